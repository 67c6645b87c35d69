#include "UBase.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each character; 0xFF for everything outside the alphabet
// (including '=', which is only accepted as trailing padding).
struct DecodeTable {
    unsigned char v[256];
    DecodeTable() {
        std::memset(v, 0xFF, sizeof v);
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
const DecodeTable kDecode;

// Largest input whose text, terminator included, still fits a 32-bit length.
const uint32_t kMaxEncodeInput = (0xFFFFFFFFu - 1u) / 4u * 3u;

uint32_t encodedLength(uint32_t n) { return (n / 3u + (n % 3u ? 1u : 0u)) * 4u; }

// Two output characters for each 12-bit value, first character in the low byte.
struct PairTable {
    uint16_t pair[4096];
    PairTable() {
        for (int i = 0; i < 4096; ++i)
            pair[i] = static_cast<uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                            (static_cast<unsigned char>(kAlphabet[i & 63]) << 8));
    }
};
const PairTable kPairs;

inline void put2(unsigned char* o, uint32_t v12) { std::memcpy(o, &kPairs.pair[v12], 2); }

void encodeInto(const unsigned char* in, uint32_t n, unsigned char* out) {
    uint32_t i = 0;
    unsigned char* o = out;
    // Six bytes (eight characters) per step, read as one 64-bit big-endian load.
    for (; i + 8 <= n; i += 6) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        w = __builtin_bswap64(w);
        put2(o, static_cast<uint32_t>(w >> 52));
        put2(o + 2, static_cast<uint32_t>(w >> 40) & 0xFFF);
        put2(o + 4, static_cast<uint32_t>(w >> 28) & 0xFFF);
        put2(o + 6, static_cast<uint32_t>(w >> 16) & 0xFFF);
        o += 8;
    }
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        put2(o, v >> 12);
        put2(o + 2, v & 0xFFF);
        o += 4;
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (n - i == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = '=';
    }
}

// Measures a Base64 text: the number of data characters (trailing '=' of at
// most two dropped) and the number of bytes they give. 1 when the text can't
// denote whole bytes.
int measureDecode(const unsigned char* p, uint32_t len, uint32_t* dataChars, uint32_t* outLen) {
    uint32_t m = len;
    if (m > 0 && p[m - 1] == '=') {
        --m;
        if (m > 0 && p[m - 1] == '=') --m;
    }
    if (m == 0 || m % 4 == 1) return 1;
    *dataChars = m;
    *outLen = (m / 4) * 3 + (m % 4 == 2 ? 1 : m % 4 == 3 ? 2 : 0);
    return 0;
}

// Decodes m data characters into out (room for the measured length).
// Returns 0, or 1 at the first character outside the alphabet.
int decodeInto(const unsigned char* p, uint32_t m, unsigned char* out) {
    const unsigned char* t = kDecode.v;
    uint32_t i = 0;
    unsigned char* o = out;
    for (; i + 4 <= m; i += 4) {
        unsigned a = t[p[i]], b = t[p[i + 1]], c = t[p[i + 2]], d = t[p[i + 3]];
        if ((a | b | c | d) & 0x80) return 1;
        uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
    }
    uint32_t rest = m - i;
    if (rest >= 2) {
        unsigned a = t[p[i]], b = t[p[i + 1]];
        unsigned c = rest == 3 ? t[p[i + 2]] : 0;
        if ((a | b | c) & 0x80) return 1;
        uint32_t v = (a << 18) | (b << 12) | (c << 6);
        o[0] = static_cast<unsigned char>(v >> 16);
        if (rest == 3) o[1] = static_cast<unsigned char>(v >> 8);
    }
    return 0;
}

}  // namespace

extern "C" {

void* T_malloc(uint32_t n) { return std::malloc(n ? n : 1); }

void T_free(void* p) {
    if (p) std::free(p);
}

void T_memset(void* p, int c, uint32_t n) {
    if (n) std::memset(p, c, n);
}

void T_memcpy(void* d, const void* s, uint32_t n) {
    if (n) std::memcpy(d, s, n);
}

int U_MemPoolCreate(MemPool** pool) {
    if (!pool) return 1;
    MemPool* p = static_cast<MemPool*>(T_malloc(sizeof(MemPool)));
    if (!p) return 1;
    p->count = 0;
    p->capacity = 0;
    p->entries = nullptr;
    *pool = p;
    return 0;
}

int _U_MemPoolAdoptHelper(MemPool* pool, uint32_t n, unsigned char* buffer, void (*release)(void*)) {
    if (!pool) return 1;
    if (pool->count >= pool->capacity) {
        if (pool->count > 0xFFFFFFFFu / sizeof(MemPoolEntry) - 10u) return 1;
        uint32_t cap = pool->count + 10u;
        MemPoolEntry* e = static_cast<MemPoolEntry*>(T_malloc(cap * static_cast<uint32_t>(sizeof(MemPoolEntry))));
        if (!e) return 1;
        T_memcpy(e, pool->entries, pool->count * static_cast<uint32_t>(sizeof(MemPoolEntry)));
        T_free(pool->entries);
        pool->entries = e;
        pool->capacity = cap;
    }
    MemPoolEntry& e = pool->entries[pool->count++];
    e.buffer = buffer;
    e.len = n;
    e.release = release;
    return 0;
}

int U_MemPoolAdoptBuffer(MemPool* pool, uint32_t n, unsigned char* buffer) {
    return _U_MemPoolAdoptHelper(pool, n, buffer, nullptr);
}

int U_MemPoolMalloc(MemPool* pool, uint32_t n, unsigned char** out) {
    if (!pool || !out) return 1;
    unsigned char* b = static_cast<unsigned char*>(T_malloc(n));
    if (!b) return 1;
    if (U_MemPoolAdoptBuffer(pool, n ? n : 1, b) != 0) {
        T_free(b);
        return 1;
    }
    *out = b;
    return 0;
}

void U_MemPoolReset(MemPool* pool, int wipe) {
    if (!pool) return;
    while (pool->count > 0) {
        MemPoolEntry& e = pool->entries[--pool->count];
        if (wipe && e.buffer) B514Q::secureZero(e.buffer, e.len);
        T_free(e.buffer);
        e.buffer = nullptr;
        e.len = 0;
    }
}

int U_MemPoolZeroAndDestroy(MemPool** pool) {
    if (!pool || !*pool) return 0;
    U_MemPoolReset(*pool, 1);
    T_free((*pool)->entries);
    T_free(*pool);
    *pool = nullptr;
    return 0;
}

int U_Base64Encode(ITEM* in, ITEM* out, MemPool* pool) {
    if (!in || !out) return 1;
    if (in->len == 0 || !in->data) {
        out->data = nullptr;
        out->len = 0;
        return 0;
    }
    if (in->len > kMaxEncodeInput) return 1;
    uint32_t textLen = encodedLength(in->len);
    unsigned char* buf = nullptr;
    if (U_MemPoolMalloc(pool, textLen + 1, &buf) != 0) return 1;
    encodeInto(in->data, in->len, buf);
    buf[textLen] = 0;
    out->data = buf;
    out->len = textLen + 1;
    return 0;
}

int U_Base64Decode(ITEM* in, ITEM* out, MemPool* pool) {
    if (!in || !out) return 1;
    out->data = nullptr;
    out->len = 0;
    if (in->len == 0 || !in->data) return 0;
    uint32_t m = 0, n = 0;
    if (measureDecode(in->data, in->len, &m, &n) != 0) return 1;
    unsigned char* buf = nullptr;
    if (U_MemPoolMalloc(pool, n, &buf) != 0) return 1;
    // On failure the partial bytes stay in the pool, which zeroes them on release.
    if (decodeInto(in->data, m, buf) != 0) return 1;
    out->data = buf;
    out->len = n;
    return 0;
}

int U_Base64DecodeInto(ITEM* in, ITEM* out) {
    if (!in || !out) return 1;
    if (in->len == 0 || !in->data) {
        out->len = 0;
        return 0;
    }
    uint32_t m = 0, n = 0;
    if (measureDecode(in->data, in->len, &m, &n) != 0) return 1;
    if (n > out->len) return 3;
    if (!out->data) return 1;
    if (decodeInto(in->data, m, out->data) != 0) {
        B514Q::secureZero(out->data, n);
        return 1;
    }
    out->len = n;
    return 0;
}

void Base10(char* in, int length, char* out) {
    if (!out) return;
    char* o = out;
    if (in && length > 0) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
        for (int i = 0; i < length; i += 3) {
            uint32_t v = uint32_t(p[i]) << 16;
            if (i + 1 < length) v |= uint32_t(p[i + 1]) << 8;
            if (i + 2 < length) v |= p[i + 2];
            for (int s = 18; s >= 0; s -= 6) *o++ = static_cast<char>('0' + (((v >> s) & 63) + 1) % 10);
        }
    }
    *o = 0;
}

}  // extern "C"

int UBase::base64Encode(const B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    long n = in.getLength();
    if (n == 0) {
        out->empty();
        return 0;
    }
    if (n < 0 || static_cast<unsigned long>(n) > kMaxEncodeInput) return 1;
    uint32_t textLen = encodedLength(static_cast<uint32_t>(n));
    if (out == &in) {
        B514Q::ByteString text;
        if (text.setBuffSize(textLen) != 0) return 1;
        encodeInto(in.getBuffer(), static_cast<uint32_t>(n), text.getBuffer());
        text.setLength(textLen);
        *out = text;
        return out->getErrorCode() != 0 ? 1 : 0;
    }
    if (out->setBuffSize(textLen) != 0) return 1;
    encodeInto(in.getBuffer(), static_cast<uint32_t>(n), out->getBuffer());
    out->setLength(textLen);
    return 0;
}

size_t UBase::base64Length(size_t n) { return (n + 2) / 3 * 4; }

int UBase::base64EncodeTo(const unsigned char* in, size_t n, unsigned char* out) {
    if ((!in && n > 0) || !out || n > kMaxEncodeInput) return 1;
    encodeInto(in, static_cast<uint32_t>(n), out);
    return 0;
}

int UBase::base64Decode(const B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return 1;
    long n = in.getLength();
    if (n == 0) {
        out->empty();
        return 0;
    }
    if (n < 0 || n % 4 != 0 || static_cast<unsigned long>(n) > 0xFFFFFFFFul) return 1;
    MemPool* pool = nullptr;
    if (U_MemPoolCreate(&pool) != 0) return 1;
    ITEM txt = {in.getBuffer(), static_cast<uint32_t>(n)};
    ITEM bin = {nullptr, 0};
    int rc = U_Base64Decode(&txt, &bin, pool);
    if (rc == 0) {
        if (out->setBuffer(bin.data, static_cast<long>(bin.len)) != 0) rc = 1;
    } else {
        rc = 1;
    }
    U_MemPoolZeroAndDestroy(&pool);
    return rc;
}

void UBase::base10(const B514Q::ByteString& in, B514Q::ByteString* out) {
    if (!out) return;
    long n = in.getLength();
    // Digits are counted in int; far larger inputs than any caller's give nothing.
    if (n <= 0 || n > 0x20000000L) {
        out->empty();
        return;
    }
    size_t room = 3 * static_cast<size_t>(n) + 10;
    char* buf = static_cast<char*>(std::calloc(room, 1));
    if (!buf) return;
    Base10(reinterpret_cast<char*>(in.getBuffer()), static_cast<int>(n), buf);
    out->setBuffer(buf, static_cast<long>(std::strlen(buf)));
    std::free(buf);
}
