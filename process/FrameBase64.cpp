/*
 * Converts between bytes and Base64 text directly in buffers the caller supplies, allocating
 * nothing. Encode joins two byte ranges into one text as if they were contiguous. For reading,
 * Measure runs first: it checks length and padding and yields the character count and output size
 * that Decode needs, while Decode checks the characters themselves.
 */
#include "FrameBase64.h"

#include <cstring>

#include "SecureWipe.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit number, or to 0x80 if it is outside the alphabet. Valid values
// stay below 64, so that bit marks a bad character unmistakably.
struct DecodeTable {
    unsigned char v[256];
    DecodeTable() {
        memset(v, 0x80, sizeof v);
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
const DecodeTable kDecode;

inline void Quad(unsigned v, char* o) {
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
}

}  // namespace

void FrameBase64::Encode(const unsigned char* a, size_t na, const unsigned char* b, size_t nb, char* out) {
    // The groups that straddle a and b go through a small carry buffer.
    unsigned char carry[3];
    size_t held = 0;
    const unsigned char* parts[2] = {a, b};
    const size_t sizes[2] = {na, nb};
    for (int k = 0; k < 2; ++k) {
        const unsigned char* p = parts[k];
        size_t n = sizes[k];
        if (!p) n = 0;
        // Bytes left over from a are completed from b: with 7 bytes in a, two groups are written,
        // one byte is held, and the first two of b finish the third group.
        while (held > 0 && held < 3 && n > 0) {
            carry[held++] = *p++;
            --n;
        }
        if (held == 3) {
            Quad((unsigned(carry[0]) << 16) | (unsigned(carry[1]) << 8) | carry[2], out);
            out += 4;
            held = 0;
        }
        if (held > 0) continue;
        size_t i = 0;
        for (; i + 3 <= n; i += 3, out += 4) Quad((unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2], out);
        for (; i < n; ++i) carry[held++] = p[i];
    }
    if (held == 1) {
        Quad(unsigned(carry[0]) << 16, out);
        out[2] = out[3] = '=';
    } else if (held == 2) {
        Quad((unsigned(carry[0]) << 16) | (unsigned(carry[1]) << 8), out);
        out[3] = '=';
    }
    secureWipe(carry, sizeof carry);
}

int FrameBase64::Measure(const char* text, size_t len, size_t* decoded, size_t* dataChars) {
    if (!text || len == 0 || len % 4 != 0) return kBadText;
    size_t m = len;
    // "TWE=" leaves 3 data characters and 2 decoded bytes; "TQ==" leaves 2 and 1.
    if (text[m - 1] == '=') {
        --m;
        if (text[m - 1] == '=') --m;
    }
    if (m == 0 || m % 4 == 1) return kBadText;
    *dataChars = m;
    *decoded = m / 4 * 3 + (m % 4 == 2 ? 1 : m % 4 == 3 ? 2 : 0);
    return 0;
}

int FrameBase64::Decode(const char* text, size_t m, unsigned char* out, size_t outLen) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* t = kDecode.v;
    unsigned char* o = out;
    size_t i = 0;
    unsigned bad = 0;
    for (; i + 4 <= m; i += 4, o += 3) {
        const unsigned a = t[p[i]], b = t[p[i + 1]], c = t[p[i + 2]], d = t[p[i + 3]];
        // Errors are gathered without branching and judged once at the end, so out may briefly
        // hold bytes from bad text.
        bad |= a | b | c | d;
        const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    const size_t rest = m - i;
    // Two leftover characters give one byte, three give two.
    if (rest >= 2) {
        const unsigned a = t[p[i]], b = t[p[i + 1]], c = rest == 3 ? t[p[i + 2]] : 0;
        bad |= a | b | c;
        const unsigned v = (a << 18) | (b << 12) | (c << 6);
        o[0] = static_cast<unsigned char>(v >> 16);
        if (rest == 3) o[1] = static_cast<unsigned char>(v >> 8);
    }
    if (bad & 0x80) {
        secureWipe(out, outLen);
        return kBadText;
    }
    return 0;
}
