// RSA: raw operations, the CRT private operation with blinding and a
// public-exponent check, PKCS#1 v1.5 blocks, RSAES-OAEP and RSASSA-PSS.
// Key generation is in RSA_KeyGen.cpp.
#include "RSA.h"

#include <atomic>
#include <string.h>

#include "ConstTime.h"
#include "CtFault.h"
#include "EN_Kernel.h"
#include "RAND.h"
#include "RSA_Local.h"
#include "SHA1.h"
#include "SHA256.h"

namespace qx_rsa {

namespace {

std::atomic<E_RSA_TEST_RANDOM> g_testRandom{nullptr};
std::atomic<void*> g_testArg{nullptr};

constexpr int32_t kMaxK = E_RSA_MAX_MODULUS_BYTES;
constexpr int32_t kBlindBits = 160;

bool isZero(const ENUM* a) { return ENUM_GetFilledBitNum(a) == 0; }

int32_t bits(const ENUM* a) { return ENUM_GetFilledBitNum(a); }

bool isOdd(const ENUM* a) { return a->length > 0 && (a->word[0] & 1u); }

// Compares magnitudes without touching the records (a zero of length 0 is
// rewritten by the record comparisons, so they work on copies).
int ucmp(const ENUM* a, const ENUM* b) {
    int32_t ba = bits(a), bb = bits(b);
    if (ba != bb) return ba < bb ? -1 : 1;
    for (int32_t i = (ba + 31) / 32 - 1; i >= 0; --i)
        if (a->word[i] != b->word[i]) return a->word[i] < b->word[i] ? -1 : 1;
    return 0;
}

bool lengthSane(const ENUM* a) { return a->length >= 0 && a->length <= ENUM_MAX_WORDS; }

// CRT: r = c^d mod n from the prime factors.
int crt(ENUM* r, const ENUM* c, RSAKEY* key) {
    Secrets<5> s;
    ENUM& m1 = s[0];
    ENUM& m2 = s[1];
    ENUM& h = s[2];
    ENUM& t = s[3];
    ENUM& R = s[4];
    // the two half-size exponentiations run interleaved where the kernel allows
    if (enk::expModPair(&m1, c, &key->dP, &key->p, &m2, c, &key->dQ, &key->q) != 1) return 0;
    if (EN_SubMod(&h, &m1, &m2, &key->p) != 1) return 0;
    if (EN_MulMod(&h, &h, &key->qInv, &key->p) != 1) return 0;
    if (EN_Mul(&t, &key->q, &h) != 1) return 0;
    if (EN_Add(r, &m2, &t) != 1) return 0;
    if (key->primes >= 3) {
        if (EN_Mul(&R, &key->p, &key->q) != 1) return 0;
        for (int i = 0; i < key->primes - 2 && i < 2; ++i) {
            if (i == 1) {
                if (EN_Mul(&t, &R, &key->r[0]) != 1) return 0;
                ENUM_Dump(&R, &t);
            }
            // m_i = c^d_i mod r_i; h = (m_i - m) t_i mod r_i; m = m + R h
            if (EN_ExpModA(&m1, c, &key->dr[i], &key->r[i]) != 1) return 0;
            if (EN_SubMod(&h, &m1, r, &key->r[i]) != 1) return 0;
            if (EN_MulMod(&h, &h, &key->t[i], &key->r[i]) != 1) return 0;
            if (EN_Mul(&t, &R, &h) != 1) return 0;
            if (EN_Add(r, r, &t) != 1) return 0;
        }
    }
    return 1;
}

}  // namespace

// r = b^-1 mod n for a small odd b, without a full-size inverse: with
// u = n^-1 mod b, b (n - (n u - 1) / b) = 1 - n u + b n = 1 (mod n).
bool smallInverse(ENUM* r, const ENUM* b, const ENUM* n) {
    Secrets<4> s;
    ENUM& nb = s[0];
    ENUM& u = s[1];
    ENUM& t = s[2];
    ENUM& q = s[3];
    if (EN_Mod(&nb, n, b) != 1) return false;
    if (EN_Inv(&u, &nb, b) != 1 || isZero(&u)) return false;
    if (EN_Mul(&t, n, &u) != 1 || EN_SubU32(&t, &t, 1) != 1) return false;
    if (EN_Div(&q, nullptr, &t, b) != 1) return false;
    return EN_Sub(r, n, &q) == 1;
}

int32_t modulusBytes(const ENUM* n) { return (bits(n) + 7) / 8; }

bool publicKeyUsable(RSAKEY* key) {
    if (!key || !lengthSane(&key->n) || !lengthSane(&key->e)) return false;
    int32_t nb = bits(&key->n);
    if (nb < E_RSA_MIN_MODULUS_BITS || nb > E_RSA_MAX_MODULUS_BITS || !isOdd(&key->n)) return false;
    if (!isOdd(&key->e) || bits(&key->e) < 2) return false;
    return ucmp(&key->e, &key->n) < 0;
}

// Bit length of a private part (its record's length is public), found under
// masks over the words; only the length, the key's size, is made public.
int32_t partBits(const ENUM* a) {
    if (!lengthSane(a)) return -1;
    uint32_t b = 0;
    for (int32_t i = 0; i < a->length; ++i) {
        const uint32_t w = a->word[i];
        const uint32_t here = (uint32_t)(32 * i) + ct::bitLength(w);
        const uint32_t take = ~(uint32_t)ct::zeroMask(w);
        b = (b & ~take) | (here & take);
    }
    return ct::declassified((int32_t)b);
}

bool privateKeyUsable(RSAKEY* key) {
    if (!publicKeyUsable(key)) return false;
    const int32_t nb = bits(&key->n);
    auto fits = [nb](const ENUM* v) { return lengthSane(v) && partBits(v) <= nb; };
    if (!fits(&key->qInv)) return false;
    if (partBits(&key->qInv) == 0) return fits(&key->d) && partBits(&key->d) != 0;
    // CRT: every prime above 1, and together no longer than n.
    if (key->primes < 2 || key->primes > 4) return false;
    if (!fits(&key->p) || !fits(&key->q) || !fits(&key->dP) || !fits(&key->dQ)) return false;
    if (partBits(&key->p) < 2 || partBits(&key->q) < 2) return false;
    int32_t sum = partBits(&key->p) + partBits(&key->q);
    for (int i = 0; i < key->primes - 2; ++i) {
        if (!fits(&key->r[i]) || !fits(&key->dr[i]) || !fits(&key->t[i])) return false;
        if (partBits(&key->r[i]) < 2) return false;
        sum += partBits(&key->r[i]);
    }
    return sum <= nb + key->primes;
}

int publicOp(ENUM* r, const ENUM* m, RSAKEY* key) { return EN_ExpMod(r, m, &key->e, &key->n) == 1; }

int privateRaw(ENUM* r, const ENUM* c, RSAKEY* key) {
    if (partBits(&key->qInv) == 0) return EN_ExpModA(r, c, &key->d, &key->n) == 1;
    return crt(r, c, key);
}

namespace {

// The words of a blinded private operation, wiped when it ends.
struct BlindedWords {
    uint32_t b[enk::kBlindWords];  // blinding factor
    uint32_t bInv[ENUM_MAX_WORDS]; // its inverse mod n
    uint32_t cb[ENUM_MAX_WORDS];   // blinded input c b^e mod n
    uint32_t m[ENUM_MAX_WORDS];    // blinded result cb^d mod n
    alignas(8) uint32_t chk[ENUM_MAX_WORDS];  // m^e mod n
    uint32_t res[ENUM_MAX_WORDS];  // m bInv mod n
    BlindedWords() = default;
    BlindedWords(const BlindedWords&) = delete;
    BlindedWords& operator=(const BlindedWords&) = delete;
    ~BlindedWords() { wipe(this, sizeof *this); }
};

// True when a (na words) is below n (nl words), na >= nl, by the borrow of
// a - n; only the answer is made public.
bool belowModulus(const uint32_t* a, int32_t na, const uint32_t* n, int32_t nl) {
    uint64_t br = 0;
    for (int32_t i = 0; i < na; ++i) {
        const uint64_t v = (uint64_t)a[i] - (i < nl ? n[i] : 0) - br;
        br = (v >> 63) & 1;
    }
    return ct::declassified(br) != 0;
}

// True when a and b (n words each) are equal; only the answer is public.
bool sameWords(const uint32_t* a, const uint32_t* b, int32_t n) {
    uint32_t diff = 0;
    for (int32_t i = 0; i < n; ++i) diff |= a[i] ^ b[i];
    return ct::declassified(ct::zeroMask(diff)) != 0;
}

// A blinding factor of kBlindBits bits (its top bit and bit 0 set) and its
// inverse mod n. The factor, and everything derived from it, is marked
// secret for the constant-time checks. False on a random failure or when no
// drawn factor has an inverse (it would share a factor with n).
bool drawBlinding(BlindedWords& w, const ENUM* n, int32_t nl) {
    Secrets<1> s;
    for (int tries = 0; tries < 8; ++tries) {
        if (ENUM_Random(&s[0], kBlindBits, 0, 1) != 1) return false;
        memset(w.b, 0, sizeof w.b);
        memcpy(w.b, s[0].word, kBlindBits / 8);
        ct::classify(w.b, sizeof w.b);
        if (enk::blindingInverse(w.bInv, w.b, kBlindBits / 32, n->word, nl)) return true;
    }
    return false;
}

// The blinded private operation on the wide kernels, over words of fixed
// counts: no branch and no memory index on the blinding factor, its inverse
// and powers, the blinded input and result or the unblinded result, only on
// the key's sizes and on the answers of the checks. The result is made
// public when it leaves. 1 (r set), 0 on a failure, -1 where the kernels
// do not apply (the record path then runs).
int blindedWide(ENUM* r, const ENUM* c, RSAKEY* key) {
    const int level = enk::kernelLevel();
    const bool crtKey = partBits(&key->qInv) != 0;
    if (level == 1 || !enk::wideAvailable() || (crtKey && key->primes != 2)) return -1;
    const ENUM* n = &key->n;
    const int32_t nl = enk::nlen(n), ne = enk::nlen(&key->e), nc = enk::nlen(c);
    BlindedWords w;
    if (!drawBlinding(w, n, nl)) return 0;
    // cb = c b^e mod n, the product taken with the exponentiation's last step
    if (!enk::montExpWide(w.cb, w.b, kBlindBits / 32, key->e.word, ne, n->word, nl, level, c->word, nc, true))
        return -1;
    ct::classify(w.cb, (size_t)nl * 4);
    int32_t nm = nl;
    if (crtKey) {
        const enk::CrtKey K{key->p.word, key->q.word,  key->dP.word,  key->dQ.word,  key->qInv.word,
                            key->p.length, key->q.length, key->dP.length, key->dQ.length, key->qInv.length};
        if (!enk::crtWide(w.m, w.cb, nl, K, level)) return -1;
        nm = key->p.length + key->q.length;
    } else if (!enk::montExpWide(w.m, w.cb, nl, key->d.word, key->d.length, n->word, nl, level, nullptr, 0,
                                 true)) {
        return -1;
    }
    ct::classify(w.m, (size_t)nm * 4);
    ctfault::branchOn(ctfault::kRsaBlindBranch, w.m[0]);
    ctfault::readAt(ctfault::kRsaBlindRead, reinterpret_cast<const uint64_t*>(w.chk), w.m[0], nl / 2);
    // Release nothing that the public key does not confirm: a fault in the
    // CRT (or CRT values that disagree with n and e) is caught here.
    if (nm < nl || !belowModulus(w.m, nm, n->word, nl)) return 0;
    if (!enk::montExpWide(w.chk, w.m, nl, key->e.word, ne, n->word, nl, level, nullptr, 0, true)) return 0;
    if (!sameWords(w.chk, w.cb, nl)) return 0;
    // res = m bInv mod n, as an exponentiation by one with the product
    const uint32_t one = 1;
    if (!enk::montExpWide(w.res, w.m, nl, &one, 1, n->word, nl, level, w.bInv, nl, true)) return 0;
    ct::declassify(w.res, (size_t)nl * 4);
    enk::store(r, w.res, nl, 0);
    return 1;
}

// The blinded private operation on records, where the wide kernels do not
// apply (the 32-bit word path, keys of more than two primes).
int blindedRecords(ENUM* r, const ENUM* c, RSAKEY* key) {
    Secrets<7> s;
    ENUM& b = s[0];     // blinding factor
    ENUM& bInv = s[1];  // its inverse
    ENUM& cb = s[2];    // blinded input
    ENUM& m = s[3];     // blinded result
    ENUM& chk = s[4];
    ENUM& one = s[5];
    ENUM& res = s[6];
    // A random b with gcd(b, n) = 1 (anything else would factor n).
    int found = 0, randomOk = 1;
    for (int tries = 0; tries < 8 && !found && randomOk; ++tries) {
        randomOk = ENUM_Random(&b, kBlindBits, 0, 1) == 1;
        found = randomOk && smallInverse(&bInv, &b, &key->n);
    }
    if (!found) return 0;
    // cb = c b^e mod n, the product taken with the exponentiation's last step
    if (enk::expModMul(&cb, &b, &key->e, c, &key->n) != 1) return 0;
    if (!privateRaw(&m, &cb, key)) return 0;
    // Release nothing that the public key does not confirm.
    if (ucmp(&m, &key->n) >= 0) return 0;
    if (EN_ExpMod(&chk, &m, &key->e, &key->n) != 1) return 0;
    if (ucmp(&chk, &cb) != 0) return 0;
    // res = m bInv mod n, as an exponentiation by one with the product
    U32ToENUM(&one, 1);
    if (enk::expModMul(&res, &m, &one, &bInv, &key->n) != 1) return 0;
    ENUM_Dump(r, &res);
    return 1;
}

}  // namespace

int privateOp(ENUM* r, const ENUM* c, RSAKEY* key) {
    int done = 0;
    if (privateKeyUsable(key) && c && lengthSane(c) && !c->sign && ucmp(c, &key->n) < 0) {
        done = blindedWide(r, c, key);
        if (done < 0) done = blindedRecords(r, c, key);
    }
    if (done != 1) {
        U8ToENUM(r, nullptr, 0);
        return -1;
    }
    return 1;
}

int32_t hashLength(int hash) { return hash == 2 ? E_SHA256_DIGEST_LENGTH : E_SHA1_DIGEST_LENGTH; }

void hashParts(int hash, uint8_t* out, const uint8_t* a, int32_t aLen, const uint8_t* b, int32_t bLen,
               const uint8_t* c, int32_t cLen) {
    if (hash == 2) {
        E_SHA256_CTX ctx;
        E_SHA256_Init(&ctx);
        if (aLen > 0) E_SHA256_Update(&ctx, a, (uint32_t)aLen);
        if (bLen > 0) E_SHA256_Update(&ctx, b, (uint32_t)bLen);
        if (cLen > 0) E_SHA256_Update(&ctx, c, (uint32_t)cLen);
        E_SHA256_Final(&ctx, out);
    } else {
        E_SHA1_CTX ctx;
        E_SHA1_Init(&ctx);
        if (aLen > 0) E_SHA1_Update(&ctx, a, (uint32_t)aLen);
        if (bLen > 0) E_SHA1_Update(&ctx, b, (uint32_t)bLen);
        if (cLen > 0) E_SHA1_Update(&ctx, c, (uint32_t)cLen);
        E_SHA1_Final(&ctx, out);
    }
}

namespace {

// 00 02 PS(>= 8 non-zero octets) 00 M, checked without branches on the
// content so that every malformed block looks the same from outside: an
// all-ones mask when the block is well formed, with the separator's index.
uint32_t v15BlockGood(const uint8_t* em, int32_t k, uint32_t* zeroIndex) {
    uint32_t good = ctEq(em[0], 0) & ctEq(em[1], 2);
    uint32_t looking = 0xFFFFFFFFu;
    uint32_t index = 0;
    for (int32_t i = 2; i < k; ++i) {
        const uint32_t isZ = ctIsZero(em[i]);
        index = ctSel(looking & isZ, (uint32_t)i, index);
        looking &= ~isZ;
    }
    good &= ~looking;
    good &= ~ctLt(index, 2 + 8);
    *zeroIndex = index;
    return good;
}

// HMAC-SHA-256 with a key of at most one block, over one message.
void hmacSha256(uint8_t* out, const uint8_t* key, size_t keyLen, const uint8_t* msg, int32_t msgLen) {
    uint8_t pad[64];
    uint8_t inner[E_SHA256_DIGEST_LENGTH];
    memset(pad, 0x36, sizeof pad);
    for (size_t i = 0; i < keyLen && i < sizeof pad; ++i) pad[i] ^= key[i];
    hashParts(2, inner, pad, (int32_t)sizeof pad, msg, msgLen);
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] ^= 0x36 ^ 0x5c;
    hashParts(2, out, pad, (int32_t)sizeof pad, inner, (int32_t)sizeof inner);
    wipe(pad, sizeof pad);
    wipe(inner, sizeof inner);
}

constexpr int32_t kLengthCandidates = 128;

// The PRF of implicit rejection: HMAC-SHA-256(kdk, counter(2) || label ||
// bit length(2)) blocks, counters from 0, cut to outLen octets.
void implicitPrf(uint8_t* out, int32_t outLen, const char* label, const uint8_t* kdk) {
    const size_t labelLen = strlen(label);
    uint8_t msg[2 + 16 + 2];
    const uint32_t bitLen = (uint32_t)outLen * 8;
    uint8_t block[E_SHA256_DIGEST_LENGTH];
    for (int32_t pos = 0, i = 0; pos < outLen; pos += E_SHA256_DIGEST_LENGTH, ++i) {
        msg[0] = (uint8_t)(i >> 8);
        msg[1] = (uint8_t)i;
        memcpy(msg + 2, label, labelLen);
        msg[2 + labelLen] = (uint8_t)(bitLen >> 8);
        msg[3 + labelLen] = (uint8_t)bitLen;
        hmacSha256(block, kdk, E_SHA256_DIGEST_LENGTH, msg, (int32_t)(labelLen + 4));
        const int32_t n = outLen - pos < E_SHA256_DIGEST_LENGTH ? outLen - pos : E_SHA256_DIGEST_LENGTH;
        memcpy(out + pos, block, (size_t)n);
    }
    wipe(block, sizeof block);
}

}  // namespace

void generateMask(int hash, uint8_t* out, int32_t outLen, const uint8_t* seed, int32_t seedLen) {
    const int32_t h = hashLength(hash);
    uint8_t t[E_SHA256_DIGEST_LENGTH];
    uint8_t counter[4];
    for (uint32_t i = 0; outLen > 0; ++i) {
        counter[0] = (uint8_t)(i >> 24);
        counter[1] = (uint8_t)(i >> 16);
        counter[2] = (uint8_t)(i >> 8);
        counter[3] = (uint8_t)i;
        hashParts(hash, t, seed, seedLen, counter, 4);
        int32_t n = outLen < h ? outLen : h;
        memcpy(out, t, (size_t)n);
        out += n;
        outLen -= n;
    }
    wipe(t, sizeof t);
}

int paddingRandom(uint8_t* out, int32_t len) {
    if (len <= 0) return 1;
    E_RSA_TEST_RANDOM src = g_testRandom.load();
    if (src) {
        if (src(out, len, g_testArg.load()) == 1) return 1;
        memset(out, 0, (size_t)len);
        return 0;
    }
    memset(out, 0, (size_t)len);
    if (E_GetRandBytes(out, len) != 0) {
        memset(out, 0, (size_t)len);
        return 0;
    }
    return 1;
}

void ctShiftLeft(uint8_t* buf, int32_t len, uint32_t shift) {
    for (int32_t s = 1; s < len; s <<= 1) {
        const uint32_t mask = ~ctIsZero(shift & (uint32_t)s);
        for (int32_t i = 0; i < len - s; ++i) buf[i] = ctSel8(mask, buf[i + s], buf[i]);
    }
}

}  // namespace qx_rsa

using namespace qx_rsa;

namespace {

// Reads a k-octet input as an integer below n.
bool inputBelowModulus(ENUM* c, const uint8_t* in, int32_t inLen, RSAKEY* key) {
    if (!U8ToENUM(c, in, inLen)) return false;
    return ucmp(c, &key->n) < 0;
}

int privateEncryptBlock(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    if (!key || !out || inLen < 0 || (inLen > 0 && !in)) return -1;
    if (!privateKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    if (inLen > k - 11) return -1;
    uint8_t em[kMaxK];
    em[0] = 0x00;
    em[1] = 0x01;
    memset(em + 2, 0xFF, (size_t)(k - inLen - 3));
    em[k - inLen - 1] = 0x00;
    if (inLen > 0) memcpy(em + k - inLen, in, (size_t)inLen);
    Secrets<2> s;
    U8ToENUM(&s[0], em, k);
    wipe(em, sizeof em);
    if (privateOp(&s[1], &s[0], key) != 1) return -1;
    ENUMToU82(out, &s[1], k);
    return k;
}

int publicDecryptBlock(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    if (!key || !out || !in || !publicKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    if (inLen != k) return -1;
    ENUM c, m;
    if (!inputBelowModulus(&c, in, inLen, key)) return -1;
    if (!publicOp(&m, &c, key)) return -1;
    uint8_t em[kMaxK];
    ENUMToU82(em, &m, k);
    if (em[0] != 0x00 || em[1] != 0x01) return -1;
    int32_t i = 2;
    while (i < k && em[i] == 0xFF) ++i;
    if (i == k || em[i] != 0x00 || i - 2 < 8) return -1;
    const int32_t len = k - i - 1;
    if (len > 0) memcpy(out, em + i + 1, (size_t)len);
    return len;
}

}  // namespace

extern "C" {

void E_RSA_SetTestRandom(E_RSA_TEST_RANDOM source, void* arg) {
    g_testArg.store(arg);
    g_testRandom.store(source);
}

int E_RSA_Mod_Exp(ENUM* out, const ENUM* in, RSAKEY* key) {
    if (!out) return -1;
    return privateOp(out, in, key);
}

int E_RSA_Public_Encrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    if (!key || !out || inLen < 0 || (inLen > 0 && !in)) return -1;
    if (!publicKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    if (inLen > k - 11) return -1;
    uint8_t em[kMaxK];
    const int32_t psLen = k - inLen - 3;
    em[0] = 0x00;
    em[1] = 0x02;
    if (!paddingRandom(em + 2, psLen)) return -1;
    // Padding octets must be non-zero: draw each zero again.
    for (int32_t i = 0; i < psLen; ++i) {
        int guard = 0;
        while (em[2 + i] == 0) {
            if (++guard > 1000 || !paddingRandom(em + 2 + i, 1)) {
                wipe(em, sizeof em);
                return -1;
            }
        }
    }
    em[2 + psLen] = 0x00;
    if (inLen > 0) memcpy(em + 3 + psLen, in, (size_t)inLen);
    ENUM m, c;
    U8ToENUM(&m, em, k);
    wipe(em, sizeof em);
    int ok = publicOp(&c, &m, key);
    wipe(&m, sizeof m);
    if (!ok) return -1;
    ENUMToU82(out, &c, k);
    return k;
}

int E_RSA_Private_Decrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    if (!key || !out || !in || !privateKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    if (inLen != k) return -1;
    Secrets<2> s;
    if (!inputBelowModulus(&s[0], in, inLen, key)) return -1;
    if (privateOp(&s[1], &s[0], key) != 1) return -1;
    uint8_t em[kMaxK];
    ENUMToU82(em, &s[1], k);

    uint32_t zeroIndex = 0;
    const uint32_t good = v15BlockGood(em, k, &zeroIndex);
    const uint32_t msgIndex = ctSel(good, zeroIndex + 1, 11);
    const int32_t tLen = k - 11;
    const uint32_t mLen = (uint32_t)k - msgIndex;
    ctShiftLeft(em + 11, tLen, msgIndex - 11);
    for (int32_t i = 0; i < tLen; ++i) {
        const uint32_t m = good & ctLt((uint32_t)i, mLen);
        out[i] = ctSel8(m, em[11 + i], out[i]);
    }
    wipe(em, sizeof em);
    return (int)ctSel(good, mLen, (uint32_t)-1);
}

int E_RSA_Private_Decrypt_Implicit(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    if (!key || !out || !in || !privateKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    if (inLen != k) return -1;
    Secrets<2> s;
    if (!inputBelowModulus(&s[0], in, inLen, key)) return -1;
    if (privateOp(&s[1], &s[0], key) != 1) return -1;
    uint8_t em[kMaxK];
    ENUMToU82(em, &s[1], k);

    // The key-derivation key: HMAC-SHA-256 over the ciphertext, keyed by
    // SHA-256 of d written on k octets.
    uint8_t dBytes[kMaxK];
    uint8_t dHash[E_SHA256_DIGEST_LENGTH];
    uint8_t kdk[E_SHA256_DIGEST_LENGTH];
    ENUMToU82(dBytes, &key->d, k);
    hashParts(2, dHash, dBytes, k);
    wipe(dBytes, sizeof dBytes);
    hmacSha256(kdk, dHash, sizeof dHash, in, inLen);
    wipe(dHash, sizeof dHash);

    // The synthetic message and its length, drawn from 128 candidates below
    // k - 10 (the last fitting one wins; none fitting leaves length 0).
    uint8_t synthetic[kMaxK];
    uint8_t candidates[kLengthCandidates * 2];
    implicitPrf(synthetic, k, "message", kdk);
    implicitPrf(candidates, sizeof candidates, "length", kdk);
    wipe(kdk, sizeof kdk);
    const uint32_t maxLen = (uint32_t)k - 10;
    uint32_t lenMask = maxLen;
    lenMask |= lenMask >> 1;
    lenMask |= lenMask >> 2;
    lenMask |= lenMask >> 4;
    lenMask |= lenMask >> 8;
    uint32_t synthLen = 0;
    for (int32_t i = 0; i < kLengthCandidates * 2; i += 2) {
        const uint32_t c = (((uint32_t)candidates[i] << 8) | candidates[i + 1]) & lenMask;
        synthLen = ctSel(ctLt(c, maxLen), c, synthLen);
    }
    wipe(candidates, sizeof candidates);

    uint32_t zeroIndex = 0;
    const uint32_t good = v15BlockGood(em, k, &zeroIndex);
    const uint32_t msgIndex = ctSel(good, zeroIndex + 1, (uint32_t)k - synthLen);
    // Both blocks are read whole; the length handed out is the message's,
    // real or synthetic, and so tells nothing about the padding.
    for (int32_t i = 0; i < k; ++i) em[i] = ctSel8(good, em[i], synthetic[i]);
    const int32_t mLen = k - (int32_t)msgIndex;
    if (mLen > 0) memcpy(out, em + msgIndex, (size_t)mLen);
    wipe(em, sizeof em);
    wipe(synthetic, sizeof synthetic);
    return mLen;
}

int E_RSA_Private_Encrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    return privateEncryptBlock(key, out, in, inLen);
}

int E_RSA_Public_Decrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen) {
    return publicDecryptBlock(key, out, in, inLen);
}

int E_RSA_Sign(RSAKEY* key, uint8_t* out, int32_t* outLen, const uint8_t* digestInfo, int32_t len) {
    int r = privateEncryptBlock(key, out, digestInfo, len);
    if (outLen) *outLen = r;
    return r < 0 ? -1 : 1;
}

int E_RSA_Verify(RSAKEY* key, const uint8_t* expected, int32_t expectedLen, const uint8_t* signature,
                 int32_t signatureLen) {
    if (!expected || expectedLen < 0) return -1;
    uint8_t payload[kMaxK];
    int32_t n = publicDecryptBlock(key, payload, signature, signatureLen);
    if (n < 0) return -1;
    if (n == expectedLen && (n == 0 || memcmp(payload, expected, (size_t)n) == 0)) return 1;
    // A signature over the bare digest of the DigestInfo is accepted too.
    if (expectedLen >= 4) {
        const int32_t off = expected[3] + 6;
        const int32_t dLen = expectedLen - off;
        if (dLen > 0 && n == dLen && memcmp(payload, expected + off, (size_t)dLen) == 0) return 1;
    }
    return -1;
}

int E_RSA_OAEP_Encrypt(RSAKEY* key, int hash, uint8_t* out, const uint8_t* in, int32_t inLen,
                       const uint8_t* label, int32_t labelLen) {
    if (!key || !out || inLen < 0 || (inLen > 0 && !in) || labelLen < 0 || (labelLen > 0 && !label))
        return -1;
    if (!publicKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    const int32_t h = hashLength(hash);
    if (k < 2 * h + 2 || inLen > k - 2 * h - 2) return -1;
    uint8_t em[kMaxK];
    uint8_t mask[kMaxK];
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + h;
    const int32_t dbLen = k - h - 1;
    em[0] = 0x00;
    hashParts(hash, db, label, labelLen);
    memset(db + h, 0, (size_t)(dbLen - h - inLen - 1));
    db[dbLen - inLen - 1] = 0x01;
    if (inLen > 0) memcpy(db + dbLen - inLen, in, (size_t)inLen);
    if (!paddingRandom(seed, h)) {
        wipe(em, sizeof em);
        return -1;
    }
    generateMask(hash, mask, dbLen, seed, h);
    for (int32_t i = 0; i < dbLen; ++i) db[i] ^= mask[i];
    generateMask(hash, mask, h, db, dbLen);
    for (int32_t i = 0; i < h; ++i) seed[i] ^= mask[i];
    ENUM m, c;
    U8ToENUM(&m, em, k);
    wipe(em, sizeof em);
    wipe(mask, sizeof mask);
    int ok = publicOp(&c, &m, key);
    wipe(&m, sizeof m);
    if (!ok) return -1;
    ENUMToU82(out, &c, k);
    return k;
}

int E_RSA_OAEP_Decrypt(RSAKEY* key, int hash, uint8_t* out, const uint8_t* in, int32_t inLen,
                       const uint8_t* label, int32_t labelLen) {
    if (!key || !out || !in || labelLen < 0 || (labelLen > 0 && !label)) return -1;
    if (!privateKeyUsable(key)) return -1;
    const int32_t k = modulusBytes(&key->n);
    const int32_t h = hashLength(hash);
    if (inLen < 2 * h + 1 || inLen != k || k < 2 * h + 2) return -1;
    Secrets<2> s;
    if (!inputBelowModulus(&s[0], in, inLen, key)) return -3;
    if (privateOp(&s[1], &s[0], key) != 1) return -3;

    uint8_t em[kMaxK];
    uint8_t mask[kMaxK];
    uint8_t lHash[E_SHA256_DIGEST_LENGTH];
    ENUMToU82(em, &s[1], k);
    uint8_t* seed = em + 1;
    uint8_t* db = em + 1 + h;
    const int32_t dbLen = k - h - 1;
    generateMask(hash, mask, h, db, dbLen);
    for (int32_t i = 0; i < h; ++i) seed[i] ^= mask[i];
    generateMask(hash, mask, dbLen, seed, h);
    for (int32_t i = 0; i < dbLen; ++i) db[i] ^= mask[i];
    hashParts(hash, lHash, label, labelLen);

    // Y = 0, lHash, zeros, 0x01, message: every check runs in full and the
    // outcome is one mask, so all malformed blocks fail alike.
    uint32_t good = ctIsZero(em[0]);
    uint32_t diff = 0;
    for (int32_t i = 0; i < h; ++i) diff |= (uint32_t)(db[i] ^ lHash[i]);
    good &= ctIsZero(diff);
    uint32_t found = 0, bad = 0, oneIndex = 0;
    for (int32_t i = h; i < dbLen; ++i) {
        const uint32_t is1 = ctEq(db[i], 1), is0 = ctIsZero(db[i]);
        oneIndex = ctSel(~found & is1, (uint32_t)i, oneIndex);
        bad |= ~found & ~is0 & ~is1;
        found |= is1;
    }
    good &= found & ~bad;
    const int32_t tLen = k - 2 * h - 2;  // room after lHash and 0x01
    const uint32_t msgIndex = ctSel(good, oneIndex + 1, (uint32_t)h + 1);
    const uint32_t mLen = (uint32_t)dbLen - msgIndex;
    ctShiftLeft(db + h + 1, tLen, msgIndex - (uint32_t)h - 1);
    for (int32_t i = 0; i < tLen; ++i) {
        const uint32_t m = good & ctLt((uint32_t)i, mLen);
        out[i] = ctSel8(m, db[h + 1 + i], out[i]);
    }
    wipe(em, sizeof em);
    wipe(mask, sizeof mask);
    return (int)ctSel(good, mLen, (uint32_t)-3);
}

int E_RSA_PSS_Sign(RSAKEY* key, int hash, uint8_t* out, int32_t* outLen, const uint8_t* digest,
                   int32_t hLen, int32_t sLen) {
    if (outLen) *outLen = -1;
    if (!key || !out || !outLen || !digest || sLen < 0) return -1;
    const int32_t h = hashLength(hash);
    if (hLen != h || !privateKeyUsable(key)) return -1;
    const int32_t modBits = bits(&key->n);
    const int32_t k = (modBits + 7) / 8;
    const int32_t emBits = modBits - 1;
    const int32_t emLen = (emBits + 7) / 8;
    if (emLen < h + sLen + 2) return -1;
    uint8_t em[kMaxK];
    uint8_t mask[kMaxK];
    uint8_t salt[kMaxK];
    static const uint8_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!paddingRandom(salt, sLen)) return -2;
    const int32_t dbLen = emLen - h - 1;
    uint8_t* db = em;
    uint8_t* H = em + dbLen;
    hashParts(hash, H, zeros, 8, digest, hLen, salt, sLen);
    memset(db, 0, (size_t)(dbLen - sLen - 1));
    db[dbLen - sLen - 1] = 0x01;
    if (sLen > 0) memcpy(db + dbLen - sLen, salt, (size_t)sLen);
    generateMask(hash, mask, dbLen, H, h);
    for (int32_t i = 0; i < dbLen; ++i) db[i] ^= mask[i];
    db[0] &= (uint8_t)(0xFFu >> (8 * emLen - emBits));
    em[emLen - 1] = 0xBC;
    Secrets<2> s;
    U8ToENUM(&s[0], em, emLen);
    wipe(em, sizeof em);
    wipe(salt, sizeof salt);
    wipe(mask, sizeof mask);
    if (privateOp(&s[1], &s[0], key) != 1) return -2;
    ENUMToU82(out, &s[1], k);
    *outLen = k;
    return 1;
}

int E_RSA_PSS_Verify(RSAKEY* key, int hash, const uint8_t* digest, int32_t hLen,
                     const uint8_t* signature, int32_t signatureLen, int32_t sLen) {
    if (!key || !digest || !signature || sLen < 0) return -1;
    const int32_t h = hashLength(hash);
    if (hLen != h || !publicKeyUsable(key)) return -1;
    const int32_t modBits = bits(&key->n);
    const int32_t k = (modBits + 7) / 8;
    const int32_t emBits = modBits - 1;
    const int32_t emLen = (emBits + 7) / 8;
    if (emLen < h + sLen + 2) return -1;
    if (signatureLen != k) return -5;
    ENUM sig, m;
    if (!inputBelowModulus(&sig, signature, signatureLen, key)) return -5;
    if (!publicOp(&m, &sig, key)) return -5;
    uint8_t em[kMaxK];
    uint8_t db[kMaxK];
    if (bits(&m) > 8 * emLen) return -5;
    ENUMToU82(em, &m, emLen);
    if (em[emLen - 1] != 0xBC) return -5;
    const int32_t dbLen = emLen - h - 1;
    const uint8_t* H = em + dbLen;
    const uint8_t topMask = (uint8_t)(0xFFu >> (8 * emLen - emBits));
    if (em[0] & (uint8_t)~topMask) return -5;
    generateMask(hash, db, dbLen, H, h);
    for (int32_t i = 0; i < dbLen; ++i) db[i] ^= em[i];
    db[0] &= topMask;
    const int32_t psLen = emLen - h - sLen - 2;
    for (int32_t i = 0; i < psLen; ++i)
        if (db[i] != 0) return -5;
    if (db[psLen] != 0x01) return -5;
    static const uint8_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t H2[E_SHA256_DIGEST_LENGTH];
    hashParts(hash, H2, zeros, 8, digest, hLen, db + dbLen - sLen, sLen);
    return memcmp(H, H2, (size_t)h) == 0 ? 1 : -5;
}

}  // extern "C"
