// RSA key generation: two primes, three or four primes, n = p q^2, and two
// primes from safe primes.
#include <string.h>

#include "RSA.h"
#include "RSA_Local.h"

using namespace qx_rsa;

namespace {

bool argumentsUsable(RSAKEY* key, int32_t bits, uint32_t e) {
    return key && bits >= E_RSA_MIN_MODULUS_BITS && bits <= E_RSA_MAX_MODULUS_BITS && e >= 3 && (e & 1u);
}

bool isOne(const ENUM* a) { return ENUM_GetFilledBitNum(a) == 1; }

// gcd(p - 1, e) == 1.
bool coprimeMinusOne(const ENUM* p, const ENUM* e) {
    Secrets<2> s;
    EN_SubU32(&s[0], p, 1);
    EN_GCD(&s[1], &s[0], e);
    return isOne(&s[1]);
}

// A prime of `bits` bits with gcd(p - 1, e) = 1, different from every
// record of `others`. Strong primes when strong is set.
bool drawPrime(ENUM* p, int32_t bits, const ENUM* e, const ENUM* const* others, int nOthers, bool strong) {
    for (;;) {
        int ok = strong ? EN_GeneratePrimeStrongRSA(p, bits) : EN_GeneratePrimeRSA(p, bits);
        if (ok != 1) return false;
        if (!coprimeMinusOne(p, e)) continue;
        bool distinct = true;
        for (int i = 0; i < nOthers; ++i) {
            ENUM a, b;
            ENUM_Dump(&a, p);
            ENUM_Dump(&b, others[i]);
            if (ENUM_Comp(&a, &b) == 0) distinct = false;
        }
        if (distinct) return true;
    }
}

// a^-1 mod p for a prime p, by Fermat's little theorem: an exponentiation by
// p - 2 on the fixed windows instead of a Euclid over the secret p. False
// when a is a multiple of p.
bool inverseModPrime(ENUM* r, const ENUM* a, const ENUM* p) {
    Secrets<1> s;
    if (EN_SubU32(&s[0], p, 2) != 1 || EN_ExpMod(r, a, &s[0], p) != 1) return false;
    return ENUM_GetFilledBitNum(r) != 0;
}

// The private values from the secret moduli: d and every dX are inverses of
// the public e (smallInverse: a division by e, no Euclid over the secret
// lambda or X - 1), each the one value below its modulus that EN_Inv or
// d mod (X - 1) gives.
bool inverseOfE(ENUM* r, const RSAKEY* key, const ENUM* m) { return smallInverse(r, &key->e, m); }

void swapIfGreater(ENUM* p, ENUM* q) {
    ENUM a, b;
    ENUM_Dump(&a, p);
    ENUM_Dump(&b, q);
    if (ENUM_UComp(&b, &a) > 0) {
        ENUM_Dump(p, &b);
        ENUM_Dump(q, &a);
    }
    wipe(&a, sizeof a);
    wipe(&b, sizeof b);
}

// d = e^-1 mod lambda, dX = d mod (X - 1) for each CRT modulus, qInv.
bool finishTwoPrime(RSAKEY* key, const ENUM* lambda, const ENUM* qMod) {
    Secrets<2> s;
    if (!inverseOfE(&key->d, key, lambda)) return false;
    EN_SubU32(&s[0], &key->p, 1);
    if (!inverseOfE(&key->dP, key, &s[0]) || !inverseOfE(&key->dQ, key, qMod)) return false;
    return inverseModPrime(&key->qInv, &key->q, &key->p);
}

int fail(RSAKEY* key) {
    if (key) wipe(key, sizeof *key);
    return 0;
}

int twoPrime(RSAKEY* key, int32_t bits, uint32_t e, int32_t pbits, bool strong) {
    memset(key, 0, sizeof *key);
    key->primes = 2;
    U32ToENUM(&key->e, e);
    Secrets<3> s;
    ENUM& p1 = s[0];
    ENUM& q1 = s[1];
    ENUM& lambda = s[2];
    for (;;) {
        if (!drawPrime(&key->p, pbits, &key->e, nullptr, 0, strong)) return fail(key);
        const ENUM* others[1] = {&key->p};
        if (!drawPrime(&key->q, bits - pbits, &key->e, others, strong ? 1 : 0, strong)) return fail(key);
        swapIfGreater(&key->p, &key->q);
        EN_Mul(&key->n, &key->p, &key->q);
        ENUM a, b;
        ENUM_Dump(&a, &key->p);
        ENUM_Dump(&b, &key->q);
        if (ENUM_Comp(&a, &b) == 0 || ENUM_GetFilledBitNum(&key->n) != bits) continue;
        EN_SubU32(&p1, &key->p, 1);
        EN_SubU32(&q1, &key->q, 1);
        if (strong)
            EN_Mul(&lambda, &p1, &q1);
        else
            EN_LCM(&lambda, &p1, &q1);
        if (!finishTwoPrime(key, &lambda, &q1)) continue;
        return 1;
    }
}

}  // namespace

extern "C" {

int E_RSA_GenerateKey(RSAKEY* key, int32_t bits, uint32_t e) {
    if (!argumentsUsable(key, bits, e)) return fail(key);
    return twoPrime(key, bits, e, bits / 2, false);
}

int E_RSA_GenerateStrongKey(RSAKEY* key, int32_t bits, uint32_t e) {
    if (!argumentsUsable(key, bits, e)) return fail(key);
    return twoPrime(key, bits, e, bits / 2, true);
}

int E_RSA_GenerateKey2(RSAKEY* key, int32_t bits, uint32_t e, int32_t u) {
    if (!argumentsUsable(key, bits, e)) return fail(key);
    if (u != 3 && u != 4) return twoPrime(key, bits, e, (bits + 1) / 2, false);

    memset(key, 0, sizeof *key);
    key->primes = u;
    U32ToENUM(&key->e, e);
    const int32_t rbits = bits / u;
    const int32_t pbits = (bits + u - 1) / u;
    const int32_t qbits = bits - pbits - (u - 2) * rbits;
    Secrets<5> s;
    ENUM& lambda = s[0];
    ENUM& t1 = s[1];
    ENUM& t2 = s[2];
    ENUM& prod = s[3];
    ENUM& m1 = s[4];
    for (;;) {
        if (!drawPrime(&key->p, pbits, &key->e, nullptr, 0, false)) return fail(key);
        const ENUM* pOnly[1] = {&key->p};
        if (!drawPrime(&key->q, qbits, &key->e, pOnly, 1, false)) return fail(key);
        // The extra primes are drawn again until n has exactly `bits` bits.
        int rounds = 0;
        for (; rounds < 64; ++rounds) {
            const ENUM* before[3] = {&key->p, &key->q, &key->r[0]};
            bool ok = true;
            for (int i = 0; i < u - 2 && ok; ++i) ok = drawPrime(&key->r[i], rbits, &key->e, before, 2 + i, false);
            if (!ok) return fail(key);
            EN_Mul(&prod, &key->p, &key->q);
            for (int i = 0; i < u - 2; ++i) {
                EN_Mul(&t1, &prod, &key->r[i]);
                ENUM_Dump(&prod, &t1);
            }
            if (ENUM_GetFilledBitNum(&prod) == bits) break;
        }
        if (rounds == 64) continue;
        swapIfGreater(&key->p, &key->q);
        ENUM_Dump(&key->n, &prod);

        // lambda = lcm of (prime - 1) over all primes.
        EN_SubU32(&lambda, &key->p, 1);
        const ENUM* rest[3] = {&key->q, &key->r[0], &key->r[1]};
        for (int i = 0; i < u - 1; ++i) {
            EN_SubU32(&m1, rest[i], 1);
            EN_LCM(&t1, &lambda, &m1);
            ENUM_Dump(&lambda, &t1);
        }
        if (!inverseOfE(&key->d, key, &lambda)) continue;
        EN_SubU32(&m1, &key->p, 1);
        if (!inverseOfE(&key->dP, key, &m1)) continue;
        EN_SubU32(&m1, &key->q, 1);
        if (!inverseOfE(&key->dQ, key, &m1)) continue;
        if (!inverseModPrime(&key->qInv, &key->q, &key->p)) continue;
        // t3 = (p q)^-1 mod r3, t4 = (p q r3)^-1 mod r4.
        EN_Mul(&prod, &key->p, &key->q);
        bool ok = true;
        for (int i = 0; i < u - 2 && ok; ++i) {
            EN_SubU32(&m1, &key->r[i], 1);
            ok = inverseOfE(&key->dr[i], key, &m1) && inverseModPrime(&key->t[i], &prod, &key->r[i]);
            EN_Mul(&t2, &prod, &key->r[i]);
            ENUM_Dump(&prod, &t2);
        }
        if (!ok) continue;
        return 1;
    }
}

int E_RSA_GenerateKey_p1q2(RSAKEY* key, int32_t bits, uint32_t e) {
    if (!argumentsUsable(key, bits, e)) return fail(key);
    memset(key, 0, sizeof *key);
    key->primes = 2;
    U32ToENUM(&key->e, e);
    int32_t pbits = bits / 3;
    if (pbits & 1) ++pbits;
    const int32_t qbits = (bits - pbits) / 2;
    Secrets<4> s;
    ENUM& q = s[0];
    ENUM& p1 = s[1];
    ENUM& qq1 = s[2];
    ENUM& lambda = s[3];
    for (;;) {
        if (!drawPrime(&key->p, pbits, &key->e, nullptr, 0, false)) return fail(key);
        const ENUM* pOnly[1] = {&key->p};
        if (!drawPrime(&q, qbits, &key->e, pOnly, 1, false)) return fail(key);
        // The second CRT modulus is q^2; phi(q^2) = q^2 - q.
        EN_Mul(&key->q, &q, &q);
        EN_Mul(&key->n, &key->p, &key->q);
        EN_SubU32(&p1, &key->p, 1);
        EN_Sub(&qq1, &key->q, &q);
        EN_LCM(&lambda, &p1, &qq1);
        if (!inverseOfE(&key->d, key, &lambda)) continue;
        if (!inverseOfE(&key->dP, key, &p1) || !inverseOfE(&key->dQ, key, &qq1)) continue;
        if (!inverseModPrime(&key->qInv, &key->q, &key->p)) continue;
        return 1;
    }
}

}  // extern "C"
