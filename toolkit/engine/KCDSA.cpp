// KCDSA: signing, verification (and the variant pair), domain-parameter
// generation with the HAS-160 based generator, and key generation.
#include "KCDSA.h"

#include <atomic>
#include <string.h>

#include "ConstTime.h"
#include "ECField.h"
#include "EN_Kernel.h"
#include "FIPS186.h"
#include "HAS160.h"
#include "RAND.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"
#include "SecureWipe.h"

namespace qx_kcdsa __attribute__((visibility("hidden"))) {

using qx_mem::wipe;

namespace {

std::atomic<E_KCDSA_TEST_RANDOM> g_testRandom{nullptr};
std::atomic<void*> g_testArg{nullptr};

constexpr int32_t kMinPBits = 256;
constexpr int32_t kMinQBits = 16;

template <int N>
struct Secrets {
    ENUM v[N];
    Secrets() = default;
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
    ~Secrets() { wipe(v, sizeof v); }
    ENUM& operator[](int i) { return v[i]; }
};

int32_t bits(const ENUM* a) { return ENUM_GetFilledBitNum(a); }

bool lengthSane(const ENUM* a) { return a->length >= 0 && a->length <= ENUM_MAX_WORDS; }

int ucmp(const ENUM* a, const ENUM* b) {
    int32_t ba = bits(a), bb = bits(b);
    if (ba != bb) return ba < bb ? -1 : 1;
    for (int32_t i = (ba + 31) / 32 - 1; i >= 0; --i)
        if (a->word[i] != b->word[i]) return a->word[i] < b->word[i] ? -1 : 1;
    return 0;
}

bool isZero(const ENUM* a) { return bits(a) == 0; }

// Hash selectors: 1 SHA-1, 2 SHA-256, 3 SHA-512, otherwise HAS-160.
int32_t hashLength(int hash) {
    switch (hash) {
        case 2: return E_SHA256_DIGEST_LENGTH;
        case 3: return E_SHA512_DIGEST_LENGTH;
        case 1: return E_SHA1_DIGEST_LENGTH;
        default: return E_HAS160_DIGEST_LENGTH;
    }
}

void hashOnce(int hash, uint8_t* out, const uint8_t* in, int32_t len) {
    switch (hash) {
        case 1: E_SHA1(out, in, (uint32_t)len); break;
        case 2: E_SHA256(out, in, (uint32_t)len); break;
        case 3: E_SHA512(out, in, (uint32_t)len); break;
        default: E_HAS160(out, in, (uint32_t)len); break;
    }
}

// The test source, when one is set and supplies the value.
bool testValue(int what, uint8_t* out, int32_t len) {
    E_KCDSA_TEST_RANDOM src = g_testRandom.load();
    return src && src(what, out, len, g_testArg.load()) == 1;
}

// The octets of one draw for a value below m of mLen octets: mLen from the
// test source when one is set, else mLen + 8 from the generator. Their
// count, or -1 when the generator failed.
int32_t drawOctets(uint8_t* buf, int32_t mLen, int what) {
    if (testValue(what, buf, mLen)) return mLen;
    memset(buf, 0, (size_t)mLen + 8);
    return E_GetRandBytes(buf, mLen + 8) == 0 ? mLen + 8 : -1;
}

// r = a uniformly random number in [1, m - 1]: bits(m) + 64 random bits
// reduced mod m, drawn again when zero. 1, or 0 when the generator failed.
int randomBelow(ENUM* r, const ENUM* m, int what) {
    const int32_t mLen = (bits(m) + 7) / 8;
    uint8_t buf[E_KCDSA_MAX_P_BYTES + 8];
    for (int tries = 0; tries < 100; ++tries) {
        Secrets<1> s;
        const int32_t n = drawOctets(buf, mLen, what);
        if (n < 0) break;
        U8ToENUM(&s[0], buf, n);
        wipe(buf, sizeof buf);
        if (EN_Mod(r, &s[0], m) != 1) return 0;
        if (!isZero(r)) return 1;
    }
    wipe(buf, sizeof buf);
    U8ToENUM(r, nullptr, 0);
    return 0;
}

// p, q, g usable for arithmetic: sizes within the records, q < p, 1 < g < p.
bool domainUsable(KCDSAKEY* key) {
    if (!key || !lengthSane(&key->p) || !lengthSane(&key->q) || !lengthSane(&key->g)) return false;
    const int32_t pb = bits(&key->p);
    if (pb < kMinPBits || pb > E_KCDSA_MAX_P_BITS || !(key->p.word[0] & 1u)) return false;
    if (bits(&key->q) < kMinQBits || ucmp(&key->q, &key->p) >= 0) return false;
    if (bits(&key->g) < 2 || ucmp(&key->g, &key->p) >= 0) return false;
    return true;
}

bool signingKeyUsable(KCDSAKEY* key) { return domainUsable(key) && ecf::scalarInRange(&key->x, &key->q); }

bool verifyingKeyUsable(KCDSAKEY* key) {
    return domainUsable(key) && lengthSane(&key->y) && !isZero(&key->y) && ucmp(&key->y, &key->p) < 0;
}

// E = (R xor digest) mod q over hLen octets.
int reduceE(ENUM* E, const uint8_t* r, const uint8_t* digest, int32_t hLen, const ENUM* q) {
    uint8_t x[E_KCDSA_MAX_HASH_BYTES];
    for (int32_t i = 0; i < hLen; ++i) x[i] = (uint8_t)(r[i] ^ digest[i]);
    Secrets<1> s;
    U8ToENUM(&s[0], x, hLen);
    wipe(x, sizeof x);
    return EN_Mod(E, &s[0], q);
}

// Hashes W: exactly pLen octets, or (variant) its minimal form, which must
// then be pLen octets long. Returns 0 when the variant's W is short.
int hashW(int hash, uint8_t* out, const ENUM* W, int32_t pLen, bool minimal) {
    uint8_t w[E_KCDSA_MAX_P_BYTES];
    int32_t n = pLen;
    if (minimal) {
        n = ENUMToU8(w, W);
        if (n != pLen) return 0;
    } else {
        ENUMToU82(w, W, pLen);
    }
    hashOnce(hash, out, w, n);
    wipe(w, sizeof w);
    return 1;
}

/* ---- Constant-time core: arithmetic mod q in fixed limbs ---- */

// Arithmetic modulo q in N limbs (Montgomery form) and the exponentiation
// of g by a secret exponent on the wide kernels: no branch and no index on
// x, k or x^-1. False from init where q or the kernels do not fit; the
// callers then take the ENUM arithmetic.
template <int N>
struct ModQ {
    ecf::Fp<N> F;
    uint64_t rrr[N];  // R^3 mod q: hi R^2 from a high half
    const KCDSAKEY* key;

    bool init(const KCDSAKEY* k) {
        key = k;
        if (enk::kernelLevel() == 1 || !enk::wideAvailable() || k->q.length > 2 * N) return false;
        if (!F.init(&k->q)) return false;
        F.mul(rrr, F.rr, F.rr);
        return true;
    }

    // vR mod q for the big-endian octets in[0..n) (n <= 16 N): lo R + hi R^2
    // from the two halves.
    void fromOctets(uint64_t* out, const uint8_t* in, int32_t n) const {
        uint64_t v[2 * N] = {0};
        for (int32_t i = 0; i < n; ++i) {
            const int32_t bit = 8 * (n - 1 - i);
            v[bit / 64] |= (uint64_t)in[i] << (bit % 64);
        }
        uint64_t hi[N];
        F.mul(out, v, F.rr);
        F.mul(hi, v + N, rrr);
        F.add(out, out, hi);
        ecf::wipe(v, sizeof v);
        ecf::wipe(hi, sizeof hi);
    }

    // A uniformly random k in [1, q - 1] as randomBelow draws it (the same
    // octets give the same value), in Montgomery form and as plain words.
    // Whether a draw was zero (drawn again) is made public.
    bool draw(uint64_t* kM, uint32_t* kw, int what) const {
        const int32_t mLen = (bits(&key->q) + 7) / 8;
        uint8_t buf[16 * N];
        if (mLen + 8 > (int32_t)sizeof buf) return false;
        for (int tries = 0; tries < 100; ++tries) {
            const int32_t n = drawOctets(buf, mLen, what);
            if (n < 0) break;
            fromOctets(kM, buf, n);
            wipe(buf, sizeof buf);
            if (ct::declassified(ct::zeroMaskL(kM, N) != 0)) continue;
            uint64_t plain[N];
            F.fromMont(plain, kM);
            for (int i = 0; i < N; ++i) {
                kw[2 * i] = (uint32_t)plain[i];
                kw[2 * i + 1] = (uint32_t)(plain[i] >> 32);
            }
            ecf::wipe(plain, sizeof plain);
            return true;
        }
        wipe(buf, sizeof buf);
        return false;
    }

    // W = g^e mod p (p's word count) for a secret exponent of q's word count.
    bool powG(uint32_t* W, const uint32_t* e) const {
        const ENUM& p = key->p;
        const ENUM& g = key->g;
        return enk::montExpWide(W, g.word, g.length, e, key->q.length, p.word, p.length, enk::kernelLevel(),
                                nullptr, 0, true);
    }
};

// W's octets for the hash: exactly pLen, or (variant) its minimal form,
// which must then be pLen octets long. Whether the variant's W is short
// (the signature is then drawn again) is made public.
bool octetsOfW(uint8_t* out, const uint32_t* W, int32_t pLen, bool minimal) {
    for (int32_t i = 0; i < pLen; ++i) out[pLen - 1 - i] = (uint8_t)(W[i / 4] >> (8 * (i % 4)));
    return !minimal || ct::declassified(out[0] != 0);
}

// sign() over ModQ: 1 signed, -1 failed, 0 not handled here (nothing
// drawn; the caller takes the ENUM arithmetic).
template <int N>
int signFixed(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest, int32_t hLen, bool variant) {
    ModQ<N> Q;
    uint64_t xM[N];
    if (!Q.init(key) || !ecf::scalarLimbs<N>(xM, &key->x)) return 0;
    const auto& F = Q.F;
    F.toMont(xM, xM);
    const int32_t pLen = (bits(&key->p) + 7) / 8;
    uint64_t kM[N], eM[N], t[N];
    uint32_t kw[2 * N], W[ENUM_MAX_WORDS];
    uint8_t w[E_KCDSA_MAX_P_BYTES], h[E_KCDSA_MAX_HASH_BYTES];
    int result = -1;
    for (int tries = 0; tries < 1000 && result != 1; ++tries) {
        if (!Q.draw(kM, kw, E_KCDSA_RAND_K) || !Q.powG(W, kw)) break;
        if (!octetsOfW(w, W, pLen, variant)) continue;
        hashOnce(hash, h, w, pLen);
        ct::declassify(h, sizeof h);  // R: the signature's first part
        Secrets<1> e;
        if (reduceE(&e[0], h, digest, hLen, &key->q) != 1 || !F.load(eM, &e[0], &key->q)) break;
        // S = x (k - E) mod q
        F.sub(t, kM, eM);
        F.mul(t, xM, t);
        F.fromMont(t, t);
        ct::declassify(t, sizeof t);  // S: the signature's second part
        if (ecf::isZeroL<N>(t)) continue;
        ecf::fromLimbs<N>(S, t);
        U8ToENUM(R, h, hLen);
        result = 1;
    }
    wipe(xM, sizeof xM);
    wipe(kM, sizeof kM);
    wipe(kw, sizeof kw);
    wipe(W, sizeof W);
    wipe(w, sizeof w);
    wipe(h, sizeof h);
    wipe(t, sizeof t);
    return result;
}

int sign(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest, int32_t hLen, bool variant) {
    if (!key || !R || !S || !digest) return -1;
    if (variant) hash = hash == 1 ? 1 : 4;
    if (hLen <= 0 || hLen > hashLength(hash) || !signingKeyUsable(key)) return -1;
    if (bits(&key->q) <= 256) {
        const int done = signFixed<4>(key, hash, R, S, digest, hLen, variant);
        if (done == 1) return 1;
        if (done == -1) {
            U8ToENUM(R, nullptr, 0);
            U8ToENUM(S, nullptr, 0);
            return -1;
        }
    }
    const int32_t pLen = (bits(&key->p) + 7) / 8;
    Secrets<4> s;
    ENUM& k = s[0];
    ENUM& W = s[1];
    ENUM& E = s[2];
    ENUM& t = s[3];
    uint8_t h[E_KCDSA_MAX_HASH_BYTES];
    for (int tries = 0; tries < 1000; ++tries) {
        if (!randomBelow(&k, &key->q, E_KCDSA_RAND_K)) break;
        if (EN_ExpMod(&W, &key->g, &k, &key->p) != 1) break;
        if (!hashW(hash, h, &W, pLen, variant)) continue;
        if (reduceE(&E, h, digest, hLen, &key->q) != 1) break;
        // S = x (k - E) mod q
        if (EN_SubMod(&t, &k, &E, &key->q) != 1) break;
        if (EN_MulMod(S, &key->x, &t, &key->q) != 1) break;
        if (isZero(S)) continue;
        U8ToENUM(R, h, hLen);
        wipe(h, sizeof h);
        return 1;
    }
    wipe(h, sizeof h);
    U8ToENUM(R, nullptr, 0);
    U8ToENUM(S, nullptr, 0);
    return -1;
}

int verify(KCDSAKEY* key, int hash, const uint8_t* digest, int32_t hLen, ENUM* R, ENUM* S, bool variant) {
    if (!key || !R || !S || !digest || !lengthSane(R) || !lengthSane(S)) return -1;
    if (variant) hash = hash == 1 ? 1 : 4;
    if (hLen <= 0 || hLen > hashLength(hash) || !verifyingKeyUsable(key)) return -1;
    // 0 < S < q, checked before any exponentiation; neither value negative.
    if (isZero(S) || S->sign || (R->sign && !isZero(R)) || ucmp(S, &key->q) >= 0) return -1;
    if (bits(R) > 8 * hLen) return -1;
    const int32_t pLen = (bits(&key->p) + 7) / 8;
    uint8_t r[E_KCDSA_MAX_HASH_BYTES], h[E_KCDSA_MAX_HASH_BYTES];
    ENUMToU82(r, R, hLen);
    ENUM E, W;
    if (reduceE(&E, r, digest, hLen, &key->q) != 1) return -1;
    // W' = y^S g^E mod p: public values, one simultaneous exponentiation,
    // with the powers of the domain's g kept
    if (enk::expMod2Public(&W, &key->y, S, &key->g, &E, &key->p, true) != 1) return -1;
    if (!hashW(hash, h, &W, pLen, variant)) return -1;
    return memcmp(h, r, (size_t)hLen) == 0 ? 1 : -1;
}

// x uniform in [1, q - 1], y = g^(x^-1 mod q) mod p.
// makeKeyPair over ModQ: x^-1 by Fermat's little theorem. 1 made, -1
// failed, 0 not handled here.
template <int N>
int makeKeyPairFixed(KCDSAKEY* key) {
    ModQ<N> Q;
    if (!Q.init(key)) return 0;
    uint64_t xM[N], t[N];
    uint32_t tw[2 * N], Y[ENUM_MAX_WORDS];
    int result = -1;
    if (Q.draw(xM, tw, E_KCDSA_RAND_X)) {
        Q.F.inv(t, xM);
        Q.F.fromMont(t, t);
        for (int i = 0; i < N; ++i) {
            tw[2 * i] = (uint32_t)t[i];
            tw[2 * i + 1] = (uint32_t)(t[i] >> 32);
        }
        if (Q.powG(Y, tw)) {
            ct::declassify(Y, sizeof Y);  // the public key
            Q.F.fromMont(t, xM);
            ecf::scalarStore<N>(&key->x, t);
            U32ToENUM(&key->y, 0);
            memcpy(key->y.word, Y, (size_t)key->p.length * 4);
            key->y.length = key->p.length;
            while (key->y.length > 1 && key->y.word[key->y.length - 1] == 0) --key->y.length;
            result = 1;
        }
    }
    wipe(xM, sizeof xM);
    wipe(t, sizeof t);
    wipe(tw, sizeof tw);
    wipe(Y, sizeof Y);
    return result;
}

int makeKeyPair(KCDSAKEY* key) {
    if (bits(&key->q) <= 256) {
        const int done = makeKeyPairFixed<4>(key);
        if (done != 0) return done == 1 ? 1 : 0;
    }
    Secrets<3> s;
    ENUM& x = s[0];
    ENUM& t = s[1];
    ENUM& y = s[2];
    if (!randomBelow(&x, &key->q, E_KCDSA_RAND_X)) return 0;
    if (EN_Inv(&t, &x, &key->q) != 1) return 0;
    if (EN_ExpMod(&y, &key->g, &t, &key->p) != 1) return 0;
    ENUM_Dump(&key->x, &x);
    ENUM_Dump(&key->y, &y);
    return 1;
}

bool isOne(const ENUM* a) { return bits(a) == 1; }

// Sets bit i of a normalised record whose bit length is at most i + 1.
void setBit(ENUM* a, int32_t i) {
    const int32_t w = i / 32;
    if (a->length <= w) {
        for (int32_t k = a->length < 0 ? 0 : a->length; k <= w; ++k) a->word[k] = 0;
        a->length = w + 1;
    }
    a->word[w] |= 1u << (i % 32);
}

}  // namespace

}  // namespace qx_kcdsa

using namespace qx_kcdsa;

extern "C" {

void E_KCDSA_SetTestRandom(E_KCDSA_TEST_RANDOM source, void* arg) {
    g_testArg.store(arg);
    g_testRandom.store(source);
}

int E_KCDSA1_Sign(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest, int32_t hLen) {
    return sign(key, hash, R, S, digest, hLen, false);
}

int E_KCDSA1_Verify(KCDSAKEY* key, int hash, const uint8_t* digest, int32_t hLen, ENUM* R, ENUM* S) {
    return verify(key, hash, digest, hLen, R, S, false);
}

int E_KCDSA1_Sign_Lorvi(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest, int32_t hLen) {
    return sign(key, hash, R, S, digest, hLen, true);
}

int E_KCDSA1_Verify_Lorvi(KCDSAKEY* key, int hash, const uint8_t* digest, int32_t hLen, ENUM* R, ENUM* S) {
    return verify(key, hash, digest, hLen, R, S, true);
}

int KCDSA_GeneratePQG(ENUM* seed, ENUM* p, ENUM* q, ENUM* J, uint32_t* count, ENUM* g, int32_t pbits,
                      int32_t qbits) {
    if (!seed || !p || !q || !J || !count || !g) return 0;
    if (qbits < kMinQBits || pbits > E_KCDSA_MAX_P_BITS || pbits < kMinPBits || pbits - qbits < 64) return 0;
    const int32_t qLen = (qbits + 7) / 8;
    const int32_t jbits = pbits - qbits;
    uint8_t s[E_KCDSA_MAX_P_BYTES + 4];
    uint8_t u[E_KCDSA_MAX_P_BYTES];
    ENUM twoJ;
    for (;;) {
        const bool fixedSeed = testValue(E_KCDSA_RAND_SEED, s, qLen);
        if (!fixedSeed && E_X962RandomBytes(s, qLen) != 1) return 0;
        // J = U | 2^(jbits-1) | 1 with U from the seed.
        int32_t n = E_HAS160_PRNG(u, jbits - 4, s, qLen);
        U8ToENUM(J, u, n);
        setBit(J, jbits - 1);
        setBit(J, 0);
        if (EN_IsPrime(J) != 1) {
            if (fixedSeed) return 0;
            continue;
        }
        ENUM_LShift(&twoJ, J, 1);
        for (uint32_t c = 1; c <= (1u << 24); ++c) {
            s[qLen] = (uint8_t)(c >> 24);
            s[qLen + 1] = (uint8_t)(c >> 16);
            s[qLen + 2] = (uint8_t)(c >> 8);
            s[qLen + 3] = (uint8_t)c;
            n = E_HAS160_PRNG(u, qbits, s, qLen + 4);
            U8ToENUM(q, u, n);
            setBit(q, qbits - 1);
            setBit(q, 0);
            if (EN_IsPrime(q) != 1) continue;
            EN_Mul(p, &twoJ, q);
            EN_AddU32(p, p, 1);
            if (bits(p) > pbits || EN_IsPrime(p) != 1) continue;
            U8ToENUM(seed, s, qLen);
            *count = c;
            // g = h^(2J) mod p for a random h, drawn again while g <= 1.
            const int32_t pLen = (bits(p) + 7) / 8;
            for (int tries = 0; tries < 1000; ++tries) {
                ENUM h;
                if (testValue(E_KCDSA_RAND_H, u, pLen)) {
                    U8ToENUM(&h, u, pLen);
                } else if (ENUM_Random(&h, pbits, 0, 0) != 1) {
                    return 0;
                }
                EN_Mod(&h, &h, p);
                EN_ExpMod(g, &h, &twoJ, p);
                if (bits(g) > 1) return 1;
            }
            return 0;
        }
        if (fixedSeed) return 0;
    }
}

int E_KCDSA_GenerateKeyPair(KCDSAKEY* key, int32_t pbits, int32_t qbits) {
    if (!key) return 0;
    memset(key, 0, sizeof *key);
    ENUM seed, J;
    uint32_t count = 0;
    if (KCDSA_GeneratePQG(&seed, &key->p, &key->q, &J, &count, &key->g, pbits, qbits) != 1 || !makeKeyPair(key)) {
        wipe(key, sizeof *key);
        return 0;
    }
    return 1;
}

int E_KCDSA_GenerateKeyPairPQG(KCDSAKEY* key) {
    if (!key || !lengthSane(&key->p) || !lengthSane(&key->q) || !lengthSane(&key->g)) return -1;
    const int32_t pb = bits(&key->p);
    if (pb < kMinPBits || pb > E_KCDSA_MAX_P_BITS || bits(&key->q) < kMinQBits || ucmp(&key->q, &key->p) >= 0)
        return -1;
    if (EN_IsPrime(&key->q) != 1 || EN_IsPrime(&key->p) != 1) return -1;
    // 1 < g < p with g^q = 1: g generates the subgroup of order q.
    ENUM t;
    if (bits(&key->g) < 2 || ucmp(&key->g, &key->p) >= 0) return -2;
    if (EN_ExpMod(&t, &key->g, &key->q, &key->p) != 1 || !isOne(&t)) return -2;
    // J = (p - 1) / 2q, exact and prime.
    ENUM pm1, twoQ, J, rem;
    EN_SubU32(&pm1, &key->p, 1);
    ENUM_LShift(&twoQ, &key->q, 1);
    if (EN_Div(&J, &rem, &pm1, &twoQ) != 1 || !isZero(&rem) || EN_IsPrime(&J) != 1) return -3;
    return makeKeyPair(key) ? 1 : -4;
}

}  // extern "C"
