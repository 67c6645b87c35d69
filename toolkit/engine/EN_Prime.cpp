// Probable-prime tests (Miller-Rabin; Fermat with detection of non-trivial
// square roots of 1 over Barrett reduction) and prime generation: sieved RSA
// primes, safe primes, primes with auxiliary factors, and primes in a residue
// class.
//
// Every search is bounded: a generator returns 0 when the pool generator
// fails, when its arguments admit no prime of the asked form, or after a
// number of candidates far beyond what a working generator ever needs.
#include "EN_Prime.h"

#include <string.h>

#include <initializer_list>

#include "EN_Kernel.h"
#include "RAND.h"

using namespace enk;

namespace {

// The sieve loops start at index 1, leaving out the prime 2, because parity is handled by how
// candidates are drawn and by smallVerdict. Entry 0 of the residue arrays is left unset and must
// not be read.
constexpr int kTable = 2048;
constexpr int32_t kMinSievedBits = 16;  // candidates stay above every table prime

// Test verdicts inside this unit; the exported tests fold kNoRandom into 0.
constexpr int kComposite = 0;
constexpr int kProbablePrime = 1;
constexpr int kNoRandom = -1;

// A cap that grows with the size: 1024 bits allow 1000 + 65536 = 66536 candidates.
int32_t candidateLimit(int32_t bits) {
    return 1000 + 64 * bits;
}

bool isOneValue(const ENUM* a) {
    return nlen(a) == 1 && a->word[0] == 1;
}

// Zero counts as even, and testing the length first avoids reading a word that a zero value does
// not have.
bool isEven(const ENUM* a) {
    return nlen(a) == 0 || !(a->word[0] & 1u);
}

// Larger random candidates need fewer rounds for the same error, since composites of that size
// rarely pass even one. 512 bits get 8 rounds, 511 bits get 17.
int roundsFor(int32_t b) {
    if (b >= 1000) return 4;
    if (b >= 640) return 6;
    if (b >= 512) return 8;
    if (b >= 256) return 17;
    if (b >= 101) return 27;
    return 40;
}

// Values 0..3 and even values decided without random bases.
bool smallVerdict(const ENUM* n, int* verdict) {
    int32_t l = nlen(n);
    if (n->sign && l) {
        *verdict = kComposite;
        return true;
    }
    if (l <= 1 && (l == 0 || n->word[0] < 4)) {
        *verdict = (l == 1 && n->word[0] >= 2) ? kProbablePrime : kComposite;
        return true;
    }
    if (!(n->word[0] & 1u)) {
        *verdict = kComposite;
        return true;
    }
    // From here on n is positive, odd and at least 5; verdict has not been written.
    return false;
}

int millerRabin(const ENUM* n, int rounds) {
    int v;
    if (smallVerdict(n, &v)) return v;
    const int32_t b = ENUM_GetFilledBitNum(n);
    if (rounds <= 0) rounds = roundsFor(b);
    ENUM nm1, d, a, y;
    // n - 1 is split as 2^s d with d odd. For n = 13 that is 12 = 2^2 * 3, so s = 2 and d = 3. The
    // search for s ends because n - 1 is at least 4 here and so has a set bit.
    EN_SubU32(&nm1, n, 1);
    int32_t s = 0;
    while (!ENUM_IsBitSet(&nm1, s)) ++s;
    ENUM_RShift(&d, &nm1, s);
    int verdict = kProbablePrime;
    for (int i = 0; i < rounds && verdict == kProbablePrime; ++i) {
        // n has its top bit at b - 1, so a base of b - 1 bits is below n. A failed draw is kept
        // apart from "composite" so that the generators stop and do not search on.
        if (ENUM_Random(&a, b - 1, 0, 0) != 1) {
            verdict = kNoRandom;
            break;
        }
        if (EN_ExpMod(&y, &a, &d, n) != 1) {
            verdict = kComposite;
            break;
        }
        if (isOneValue(&y) || EN_IsEqual(&y, &nm1)) continue;
        bool passed = false;
        // Squares y at most s - 1 times. Reaching 1 without first meeting n - 1 exposes a square
        // root of 1 other than 1 and n - 1, which a prime does not have.
        for (int32_t j = 1; j < s; ++j) {
            if (isOneValue(&y)) break;
            if (EN_IsEqual(&y, &nm1)) {
                passed = true;
                break;
            }
            EN_SqrMod(&y, &y, n);
        }
        // The loop compares before it squares, so the last square is checked here. For n = 13 and
        // base 2, y = 2^3 = 8, one squaring gives 64 mod 13 = 12 = n - 1, and the round passes.
        if (!passed && !EN_IsEqual(&y, &nm1)) verdict = kComposite;
    }
    wipe(&a, sizeof a);
    wipe(&y, sizeof y);
    return verdict;
}

// ((2^(2k)) / m, k) for Barrett reduction; inv must be able to hold k + 1 bits.
int reciprocalOf(ENUM* inv, const ENUM* m) {
    int32_t lm = nlen(m);
    // 0 reports failure, as no non-zero modulus has a bit length of 0. barrettMulMod turns down a
    // k of 0.
    if (lm == 0) return 0;
    int32_t k = bitlen(m->word, lm);
    int32_t tl = (2 * k) / 32 + 1;
    uint32_t T[kMaxScratch];
    memset(T, 0, (size_t)tl * 4);
    // T is the single bit 2^(2k), and its quotient by m is the scaled reciprocal. For m = 13, k =
    // 4 and 256 / 13 gives 19.
    T[(2 * k) / 32] = 1u << ((2 * k) % 32);
    uint32_t q[kMaxScratch];
    divmod(q, nullptr, T, tl, m->word, lm);
    int32_t ql = top(q, tl - lm + 1);
    if (ql > ENUM_MAX_WORDS) return 0;
    store(inv, q, ql, 0);
    return k;
}

// r = x y mod m by Barrett reduction; 1, or -1 after three subtractions.
int barrettMulMod(ENUM* r, const ENUM* x, const ENUM* y, const ENUM* m, const ENUM* inv, int k) {
    // Works in local buffers, so r may be x or y. k and inv must be the pair reciprocalOf made for
    // this m, and x and y should already be below m.
    int32_t lx = nlen(x), ly = nlen(y), lm = nlen(m), li = nlen(inv);
    if (lm == 0 || k <= 0) return -1;
    uint32_t a[kMaxScratch];
    a[0] = 0;
    int32_t la = 0;
    if (lx && ly) {
        if (x == y)
            sqr(a, x->word, lx);
        else
            mul(a, x->word, lx, y->word, ly);
        la = top(a, lx + ly);
    }
    // b = a >> k
    auto shiftRight = [](uint32_t* dst, const uint32_t* src, int32_t n, int32_t sh) -> int32_t {
        int32_t s = sh / 32, t = sh % 32;
        if (s >= n) return 0;
        int32_t out = n - s;
        for (int32_t i = 0; i < out; ++i) {
            uint32_t v = src[i + s] >> t;
            // A shift by 32 is undefined for a 32-bit word, so the bits of the next word are
            // merged in only when t is not 0.
            if (t && i + s + 1 < n) v |= src[i + s + 1] << (32 - t);
            dst[i] = v;
        }
        return top(dst, out);
    };
    uint32_t bq[kMaxScratch], c[kMaxScratch], cm[kMaxScratch];
    cm[0] = 0;
    int32_t lb = shiftRight(bq, a, la, k);
    int32_t lc = 0;
    if (lb && li) {
        uint32_t prod[kMaxScratch];
        if (lb + li > kMaxScratch) return -1;
        mul(prod, bq, lb, inv->word, li);
        // c = ((a >> k) inv) >> k estimates a / m from below. For 11 * 11 mod 13, a = 121, a >> 4
        // = 7, 7 * 19 = 133 and c = 8; 121 - 104 = 17, and one subtraction leaves 4.
        lc = shiftRight(c, prod, top(prod, lb + li), k);
    }
    // r = a - c m (c m <= a by construction)
    int32_t lcm = 0;
    if (lc) {
        if (lc + lm > kMaxScratch) return -1;
        mul(cm, c, lc, m->word, lm);
        lcm = top(cm, lc + lm);
    }
    // A negative difference would mean inv or k does not belong to m. The call ends with r
    // untouched.
    if (cmp(a, la, cm, lcm) < 0) return -1;
    sub(a, a, la, cm, lcm);
    la = top(a, la);
    int subs = 0;
    while (cmp(a, la, m->word, lm) >= 0) {
        // For x and y below m the rounding in the two shifts and in inv makes c at most 3 too
        // small, so a fourth subtraction points to wrong arguments. r may then hold an unreduced
        // value along with the -1.
        if (subs == 3) {
            if (la > ENUM_MAX_WORDS) return -1;
            store(r, a, la, 0);
            return -1;
        }
        sub(a, a, la, m->word, lm);
        la = top(a, la);
        ++subs;
    }
    store(r, a, la, 0);
    return 1;
}

int fermatWithRoots(const ENUM* n, int checks) {
    // With checks below 1 no round runs and n is not looked at.
    if (checks < 1) return kProbablePrime;
    int v;
    if (smallVerdict(n, &v)) return v;
    const int32_t b = ENUM_GetFilledBitNum(n);
    ENUM t, inv, a, d, x;
    EN_SubU32(&t, n, 1);
    const int32_t k = ENUM_GetFilledBitNum(&t);
    const int kr = reciprocalOf(&inv, n);
    int verdict = kProbablePrime;
    for (int c = 0; c < checks && verdict == kProbablePrime; ++c) {
        if (ENUM_Random(&a, b - 1, 0, 0) != 1) {
            verdict = kNoRandom;
            break;
        }
        U32ToENUM(&d, 1);
        // Computes a^(n-1) from the top bit down, squaring for each bit of t and multiplying by a
        // where the bit is set.
        for (int32_t i = k - 1; i >= 0; --i) {
            ENUM_Dump(&x, &d);
            barrettMulMod(&d, &d, &d, n, &inv, kr);
            // x is the value before squaring, copied because d is squared in place. If d is 1
            // while x is neither 1 nor n - 1, then n is composite: modulo 15, 4 squares to 16 = 1.
            if (isOneValue(&d) && !isOneValue(&x) && !EN_IsEqual(&x, &t)) {
                verdict = kComposite;
                break;
            }
            if (ENUM_IsBitSet(&t, i)) barrettMulMod(&d, &d, &a, n, &inv, kr);
        }
        // The Fermat condition itself: a^(n-1) must be 1 for a prime n and a base not divisible by
        // it.
        if (verdict == kProbablePrime && !isOneValue(&d)) verdict = kComposite;
    }
    wipe(&a, sizeof a);
    wipe(&d, sizeof d);
    wipe(&x, sizeof x);
    return verdict;
}

// A sieved candidate: 1 with r set, 0 when refused, -1 when the pool
// generator failed.
int sievedCandidate(ENUM* r, int32_t bits) {
    if (bits < kMinSievedBits || bits > ENUM_MAX_BITS) return 0;
    uint32_t rho[kTable];
    for (int32_t attempt = 0; attempt < candidateLimit(bits); ++attempt) {
        if (ENUM_Random(r, bits, 1, 1) != 1 || ENUM_GetFilledBitNum(r) != bits) return -1;
        // The long divisions are done once per draw. Afterwards the search moves delta and works
        // on small residues, leaving r alone until an offset is found.
        for (int i = 1; i < kTable; ++i) rho[i] = EN_ModU32(r, primetable[i]);
        uint32_t delta = 0;
        for (int i = 1; i < kTable;) {
            // Residue 0 means divisible by the table prime; residue 1 means (r - 1) / 2 is, which
            // the safe-prime search cannot use. With rho = 1 for the prime 3, offsets 0 and 2 give
            // 1 and 0, and offset 4 gives 2 and passes.
            if ((rho[i] + delta) % primetable[i] <= 1) {
                delta += 2;
                // A new offset changes the residue for every prime, so the scan restarts. Steps of
                // 2 keep the candidate odd.
                i = 1;
                if (delta > (1u << 24)) break;
            } else {
                ++i;
            }
        }
        if (delta > (1u << 24)) continue;
        EN_AddU32(r, r, delta);
        if (ENUM_GetFilledBitNum(r) == bits) return 1;  // else the offset ran past the size: draw again
    }
    return -1;
}

// p mod each odd table prime.
void residues(uint32_t* rho, const ENUM* p) {
    for (int i = 1; i < kTable; ++i) rho[i] = EN_ModU32(p, primetable[i]);
}

}  // namespace

extern "C" {

int IsPrime(const ENUM* n, int rounds) {
    return millerRabin(n, rounds) == kProbablePrime ? 1 : 0;
}

int EN_IsPrime(const ENUM* n) {
    return IsPrime(n, 0);
}

int IsPrimeRSA(const ENUM* n, int checks) {
    return fermatWithRoots(n, checks) == kProbablePrime ? 1 : 0;
}

int Reciprocal(ENUM* inv, const ENUM* m) {
    return reciprocalOf(inv, m);
}

int Reciprocal_Mod_Mul(ENUM* r, const ENUM* x, const ENUM* y, const ENUM* m, const ENUM* inv, int k) {
    return barrettMulMod(r, x, y, m, inv, k);
}

// The result has passed the sieve but no primality test, despite the success code.
int ProbablePrime(ENUM* r, int32_t bits) {
    return sievedCandidate(r, bits) == 1 ? 1 : 0;
}

int EN_GeneratePrimeRSA(ENUM* p, int32_t bits) {
    for (int32_t n = 0; n < candidateLimit(bits); ++n) {
        if (sievedCandidate(p, bits) != 1) return 0;
        int v = millerRabin(p, 0);
        if (v == kProbablePrime) return 1;
        // Retrying without random bases would be pointless, so the search ends here; a composite
        // leads to a fresh draw.
        if (v == kNoRandom) return 0;
    }
    return 0;
}

int EN_IsStrongPrime(const ENUM* p) {
    ENUM q;
    // For odd p the shift drops the low bit and gives q = (p - 1) / 2: 23 gives 11. Both must pass
    // five single-base tests.
    ENUM_RShift1(&q, p);
    for (int i = 0; i < 5; ++i)
        if (fermatWithRoots(p, 1) != kProbablePrime || fermatWithRoots(&q, 1) != kProbablePrime) return 0;
    return 1;
}

int EN_GeneratePrimeStrongRSA(ENUM* p, int32_t bits) {
    ENUM q;
    // p and q have to be prime together, which is far rarer than one prime, hence 16 times the
    // usual cap.
    for (int32_t n = 0; n < 16 * candidateLimit(bits); ++n) {
        if (sievedCandidate(p, bits) != 1) return 0;
        ENUM_RShift1(&q, p);
        bool ok = true;
        for (int i = 0; i < 5 && ok; ++i) {
            int v1 = fermatWithRoots(p, 1);
            if (v1 == kNoRandom) return 0;
            // q is tested only after p passes, and one base at a time, so most bad candidates cost
            // a single exponentiation.
            int v2 = v1 == kProbablePrime ? fermatWithRoots(&q, 1) : kComposite;
            if (v2 == kNoRandom) return 0;
            ok = v1 == kProbablePrime && v2 == kProbablePrime;
        }
        if (ok) return 1;
    }
    return 0;
}

// Gives p with p1 dividing p - 1 and p2 dividing p + 1, both 101-bit primes handed back to the
// caller. p1 p2 has at most 202 bits, so the 224-bit minimum leaves room for the random start t.
int GeneratePrime2(ENUM* p, ENUM* p1, ENUM* p2, int32_t bits, uint32_t e) {
    // e must be odd: p - 1 is even, so an even e never has gcd 1 with it
    if (bits < 224 || bits > ENUM_MAX_BITS / 2 || !(e & 1u) || !p || !p1 || !p2) return 0;
    ENUM t, P, R, u, v, w, x1, x2;
    if (ENUM_Random(&t, bits, 1, 1) != 1) return 0;
    for (ENUM* aux : {p1, p2}) {
        if (ENUM_Random(aux, 101, 1, 1) != 1 || ENUM_GetFilledBitNum(aux) != 101) return 0;
        int v1;
        int32_t steps = 0;
        while ((v1 = millerRabin(aux, 0)) == kComposite) {
            // The draw is odd, so steps of 2 visit odd numbers upwards until a probable prime
            // turns up or the step cap is reached.
            EN_AddU32(aux, aux, 2);
            if (++steps > candidateLimit(101) * 8) return 0;
        }
        if (v1 == kNoRandom) return 0;
    }
    if (EN_IsEqual(p1, p2)) return 0;  // a repeated 101-bit prime: the pool generator is broken
    EN_Mul(&P, p1, p2);
    // R = (p2^-1 mod p1) p2 - (p1^-1 mod p2) p1, made non-negative
    if (EN_Inv(&u, p2, p1) != 1 || EN_Inv(&v, p1, p2) != 1) return 0;
    EN_Mul(&x1, &u, p2);
    EN_Mul(&x2, &v, p1);
    EN_Sub(&R, &x1, &x2);
    // Both products are below P, so R is above -P and one addition is enough. With p1 = 3 and p2 =
    // 5, R = 2 * 5 - 2 * 3 = 4, which is 1 mod 3 and -1 mod 5.
    if (R.sign) EN_Add(&R, &R, &P);
    // p = t + ((R - t) mod P)
    EN_SubMod(&w, &R, &t, &P);
    // Moves t up by less than P to the nearest value in the class of R. In the small case t = 20
    // gives w = (4 - 20) mod 15 = 14 and p = 34, again 4 mod 15.
    EN_Add(p, &t, &w);
    ENUM pm1, g, E;
    U32ToENUM(&E, e);
    for (int32_t n = 0; n < candidateLimit(bits); ++n) {
        EN_SubU32(&pm1, p, 1);
        EN_GCD(&g, &E, &pm1);
        // An RSA private exponent exists only if e has no common factor with p - 1, so such
        // candidates are skipped before the costlier test.
        if (isOneValue(&g)) {
            int vv = millerRabin(p, 0);
            if (vv == kProbablePrime) return 1;
            if (vv == kNoRandom) return 0;
        }
        // Adding P keeps both divisibility conditions. P is odd, so candidates alternate in
        // parity, and millerRabin turns down the even ones at once.
        if (!EN_Add(p, p, &P)) return 0;
    }
    return 0;
}

int GeneratePrime(ENUM* p, int32_t bits, uint32_t e) {
    ENUM p1, p2;
    return GeneratePrime2(p, &p1, &p2, bits, e);
}

int EN_GeneratePrimeDH(ENUM* p, int32_t bits, const ENUM* add, const ENUM* rem) {
    if (!p || !add || bits < kMinSievedBits || bits > ENUM_MAX_BITS) return 0;
    int32_t addBits = ENUM_GetFilledBitNum(add);
    // add must be at least 2 and more than 8 bits shorter than p, so that the class holds many
    // candidates of the asked size.
    if (add->sign || addBits < 2 || addBits >= bits - 8) return 0;
    ENUM rr, g;
    if (rem) {
        if (rem->sign || EN_Mod(&rr, rem, add) != 1) return 0;
    } else {
        // Without rem the class is p = 1 mod add.
        U32ToENUM(&rr, 1);
    }
    // a class sharing a factor with add, or one the sieve would always reject,
    // holds no prime of this size
    EN_GCD(&g, add, &rr);
    if (!isOneValue(&g)) return 0;
    uint32_t addRho[kTable], remRho[kTable];
    residues(addRho, add);
    residues(remRho, &rr);
    for (int i = 1; i < kTable; ++i)
        if (addRho[i] == 0 && remRho[i] <= 1) return 0;
    uint32_t rho[kTable];
    ENUM t;
    for (int32_t n = 0; n < candidateLimit(bits); ++n) {
        if (ENUM_Random(p, bits, 0, 1) != 1 || ENUM_GetFilledBitNum(p) != bits) return 0;
        // Rounds p down to a multiple of add and adds the residue. With add = 24, rem = 23 and p =
        // 1000, 1000 - 16 + 23 = 1007, which is 23 mod 24.
        EN_Mod(&t, p, add);
        EN_Sub(p, p, &t);
        EN_Add(p, p, &rr);
        residues(rho, p);
        int32_t steps = 0;
        for (int i = 1; i < kTable && steps < (1 << 20);) {
            if (rho[i] <= 1) {
                EN_Add(p, p, add);
                // Residues follow the addition of add through small sums, which saves dividing p
                // again at each step.
                for (int j = 1; j < kTable; ++j) rho[j] = (rho[j] + addRho[j]) % primetable[j];
                ++steps;
                i = 1;
            } else {
                ++i;
            }
        }
        // Repeated additions can carry p past the asked length; such a candidate is dropped and a
        // new one drawn.
        if (steps >= (1 << 20) || ENUM_GetFilledBitNum(p) != bits) continue;
        int v = fermatWithRoots(p, 5);
        if (v == kProbablePrime) return 1;
        if (v == kNoRandom) return 0;
    }
    return 0;
}

int EN_GeneratePrimeStrongDH(ENUM* p, int32_t bits, const ENUM* add, const ENUM* rem) {
    if (!p || !add || bits < kMinSievedBits || bits > ENUM_MAX_BITS) return 0;
    int32_t addBits = ENUM_GetFilledBitNum(add);
    // add must be even so that q = (p - 1) / 2 can move by exactly add / 2 whenever p moves by
    // add.
    if (add->sign || addBits < 2 || addBits >= bits - 8 || (add->word[0] & 1u)) return 0;
    ENUM qadd, qrem, prem, g, t;
    ENUM_RShift1(&qadd, add);
    if (rem) {
        if (rem->sign || isEven(rem)) return 0;
        EN_Mod(&prem, rem, add);
        // The residue is odd here, so the shift gives (prem - 1) / 2, the class of q. For add = 24
        // and rem = 23, qadd = 12 and qrem = 11. Without rem, qrem = 1 puts p at 3 mod add.
        ENUM_RShift1(&qrem, &prem);
    } else {
        U32ToENUM(&qrem, 1);
    }
    // p = 2q + 1 in the class: q must be prime to qadd, p to add, and the
    // sieve must be able to pass both
    ENUM pr;
    ENUM_LShift1(&pr, &qrem);
    EN_AddU32(&pr, &pr, 1);
    EN_Mod(&pr, &pr, add);
    EN_GCD(&g, &qadd, &qrem);
    if (!isOneValue(&g)) return 0;
    EN_GCD(&g, add, &pr);
    if (!isOneValue(&g)) return 0;
    uint32_t addRho[kTable], qaddRho[kTable], qRemRho[kTable], pRemRho[kTable];
    residues(addRho, add);
    residues(qaddRho, &qadd);
    residues(qRemRho, &qrem);
    residues(pRemRho, &pr);
    for (int i = 1; i < kTable; ++i)
        if ((qaddRho[i] == 0 && qRemRho[i] == 0) || (addRho[i] == 0 && pRemRho[i] == 0)) return 0;
    uint32_t rp[kTable], rq[kTable];
    ENUM q;
    for (int32_t n = 0; n < 16 * candidateLimit(bits); ++n) {
        // q is drawn one bit shorter than p, because p = 2q + 1 adds one bit.
        if (ENUM_Random(&q, bits - 1, 0, 1) != 1 || ENUM_GetFilledBitNum(&q) != bits - 1) return 0;
        EN_Mod(&t, &q, &qadd);
        EN_Sub(&q, &q, &t);
        EN_Add(&q, &q, &qrem);
        ENUM_LShift1(p, &q);
        EN_AddU32(p, p, 1);
        residues(rp, p);
        residues(rq, &q);
        int32_t steps = 0;
        for (int i = 1; i < kTable && steps < (1 << 20);) {
            // Two residue arrays are kept, so testing each for 0 covers divisors of p and of q;
            // this matches the "<= 1" test on p alone used elsewhere.
            if (rp[i] == 0 || rq[i] == 0) {
                // The two additions belong together: 2(q + qadd) + 1 = p + add, so p = 2q + 1
                // holds after each step.
                EN_Add(p, p, add);
                EN_Add(&q, &q, &qadd);
                for (int j = 1; j < kTable; ++j) {
                    rp[j] = (rp[j] + addRho[j]) % primetable[j];
                    rq[j] = (rq[j] + qaddRho[j]) % primetable[j];
                }
                ++steps;
                i = 1;
            } else {
                ++i;
            }
        }
        if (steps >= (1 << 20) || ENUM_GetFilledBitNum(p) != bits) continue;
        ENUM_RShift1(&q, p);
        bool ok = true;
        for (int i = 0; i < 5 && ok; ++i) {
            int v1 = fermatWithRoots(p, 1);
            if (v1 == kNoRandom) return 0;
            int v2 = v1 == kProbablePrime ? fermatWithRoots(&q, 1) : kComposite;
            if (v2 == kNoRandom) return 0;
            ok = v1 == kProbablePrime && v2 == kProbablePrime;
        }
        if (ok) return 1;
    }
    return 0;
}

}  // extern "C"
