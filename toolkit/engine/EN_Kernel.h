// Word-array kernels shared by the big-number units. Magnitudes are arrays of
// 32-bit words, least significant first, with explicit lengths; they are not
// bound by the ENUM record's capacity, so that products and shifted operands
// of full-size records can be formed in scratch space.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "SecureWipe.h"
#include "ENUM.h"

namespace enk {

// Scratch size able to hold any product of two records plus division slack.
constexpr int kMaxScratch = 2 * ENUM_MAX_WORDS + 8;

// Length of a record clamped into 0..ENUM_MAX_WORDS, so that a corrupt record
// can never lead a routine outside the word array.
inline int32_t len(const ENUM* a) {
    int32_t n = a->length;
    if (n < 0) return 0;
    if (n > ENUM_MAX_WORDS) return ENUM_MAX_WORDS;
    return n;
}

inline bool valid(const ENUM* a) {
    return a->length >= 0 && a->length <= ENUM_MAX_WORDS;
}

inline int32_t top(const uint32_t* w, int32_t n) {
    while (n > 0 && w[n - 1] == 0) --n;
    return n;
}

// Normalised length of a record's magnitude.
inline int32_t nlen(const ENUM* a) { return top(a->word, len(a)); }

inline bool isZero(const ENUM* a) { return nlen(a) == 0; }

inline void setZero(ENUM* r, int32_t length) {
    r->sign = 0;
    r->word[0] = 0;
    r->length = length;
}

inline void setWord(ENUM* r, uint32_t w) {
    r->sign = 0;
    r->word[0] = w;
    r->length = 1;
}

// Stores the magnitude w[0..n) (n normalised by this call) with the sign given;
// zero is stored with sign 0. Caller guarantees n <= ENUM_MAX_WORDS after
// normalisation. w may be r->word.
inline void store(ENUM* r, const uint32_t* w, int32_t n, uint32_t sign) {
    n = top(w, n);
    if (w != r->word && n > 0) memmove(r->word, w, (size_t)n * 4);
    r->length = n;
    r->sign = n ? (sign & 1u) : 0u;
}

int cmp(const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb);
// r = a + b for na >= nb; r has na words; returns the carry. r may alias a or b.
uint32_t add(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb);
// r = a - b for a >= b; r has na words. r may alias a or b. Returns the borrow.
uint32_t sub(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb);
// r[0..na+nb) = a * b; r distinct from a and b. na, nb >= 1.
void mul(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb);
// r[0..2na) = a^2; r distinct from a. na >= 1.
void sqr(uint32_t* r, const uint32_t* a, int32_t na);
// Long division of a (na words) by d (nd >= 1 words, d[nd-1] != 0).
// q receives na - nd + 1 words (may be null), rem receives nd words (may be
// null). Requires na >= nd and na <= kMaxScratch - 2. q/rem distinct from a, d.
void divmod(uint32_t* q, uint32_t* rem, const uint32_t* a, int32_t na, const uint32_t* d, int32_t nd);
// Bit length of a magnitude.
int32_t bitlen(const uint32_t* a, int32_t n);

// Carry-less 32 x 32 -> 64-bit product.
uint64_t clmul32(uint32_t a, uint32_t b);

// base^e mod N for odd N (nl words, top word non-zero) and 0 <= base < N,
// over 64-bit limbs; r receives nl words. level picks the kernels: 0 any the
// processor has (AVX-512 IFMA, then the fixed-size kernels of 16 and 24
// limbs with AVX2 table reads, then MULX/ADCX/ADOX), 3 the same without
// IFMA, 4 MULX/ADCX/ADOX alone, 2 the plain 128-bit C kernel. False when the build has no 128-bit integer type.
// With mul (nm words, 0 <= mul < N) the result is base^e mul mod N, the
// product taken by the step that leaves the Montgomery domain. Exponents of
// more than two words are taken as secret (fixed windows, masked table
// reads) and so is the modulus then, unless publicModulus says otherwise
// (R^2 by masked doublings instead of a division).
bool montExpWide(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne,
                 const uint32_t* N, int32_t nl, int level, const uint32_t* mul = nullptr, int32_t nm = 0,
                 bool publicModulus = false);
bool wideAvailable();
// The kernels that the last exponentiation with a secret exponent on this
// thread ran on (montExpWide, montExpWide2, crtWide), by name: what the
// timing check says it measured.
const char* secretExpKernels();
// The kernel level set by EN_SetPortableOnly (0 when never set).
int kernelLevel();
// True where the processor has BMI2 (MULX) and ADX (ADCX/ADOX), or where
// assumeAdxForTests has them taken as available. Every kernel built on
// those instructions (the Montgomery products here, secp224r1's field
// arithmetic) is chosen by this one answer, so the seam reaches them all.
bool adxUsable();
// Test seam for the constant-time check: valgrind runs MULX/ADCX/ADOX but
// hides ADX from cpuid, so the check has the kernels taken as available.
void assumeAdxForTests(bool on);

// One exponentiation of a pair: r (nl words) = base^e mod N, N odd with its
// top word non-zero, 0 <= base < N, e non-zero.
struct WideExpJob {
    uint32_t* r;
    const uint32_t* base;
    int32_t nb;
    const uint32_t* e;
    int32_t ne;
    const uint32_t* N;
    int32_t nl;
};
// Both exponentiations of a pair at once, interleaved on the vector kernel,
// with fixed windows and table reads that do not depend on the exponents.
// False (nothing written) when that kernel is not available at this level
// or the moduli are too long for it: the caller then makes them one by one.
bool montExpWide2(const WideExpJob& a, const WideExpJob& b, int level);

// r (nl words) = b1^e1 b2^e2 mod N for public values only: N odd with its
// top word non-zero, 0 <= b1, b2 < N (nb1, nb2 <= nl words), exponents of
// any length, zero included. One chain of squarings serves both powers,
// each base with its own table of odd powers read by sliding windows: the
// time and the memory reads follow the exponents' bits. The kernels are
// those of montExpWide at the level (AVX-512 IFMA where it reaches).
// With keepSecond, b2 is a base that stays (a domain's generator): its odd
// powers are kept for N, for the next exponentiations with them (the last
// eight such bases, shared between threads, matched word for word).
// False (nothing written) for a refused modulus or where the build has no
// 128-bit integer type.
bool montExp2Public(uint32_t* r, const uint32_t* b1, int32_t nb1, const uint32_t* e1, int32_t ne1,
                    const uint32_t* b2, int32_t nb2, const uint32_t* e2, int32_t ne2, const uint32_t* N, int32_t nl,
                    int level, bool keepSecond = false);

// The parts of a two-prime CRT key as words (odd primes with non-zero top
// words, 0 < dP, dQ; qInv = q^-1 mod p).
struct CrtKey {
    const uint32_t *p, *q, *dP, *dQ, *qInv;
    int32_t np, nq, ndP, ndQ, nqInv;
};
// m (np + nq words) = c^d mod p q for 0 <= c < p q (nc words) by the CRT,
// with no branch and no memory index on the key's words or on the values,
// only on the word counts: c mod p and c mod q and the recombination
// m2 + q ((m1 - m2) qInv mod p) in Montgomery form (R^2 by doublings under
// masks, no division by a prime), the exponentiations on fixed windows.
// False (nothing written) where the word counts do not fit the kernels.
bool crtWide(uint32_t* m, const uint32_t* c, int32_t nc, const CrtKey& K, int level);

// Words of RSA's blinding factor at most (192 bits).
constexpr int32_t kBlindWords = 6;
// r (nl words) = b^-1 mod n for a secret odd b > 1 of nb <= kBlindWords words
// and n of nl words, with no branch and no memory index on b or on the
// values derived from it, only on the word counts. True when the inverse
// exists (the one answer made public); false too where the build has no
// 128-bit integer type.
bool blindingInverse(uint32_t* r, const uint32_t* b, int32_t nb, const uint32_t* n, int32_t nl);

// r1 = b1^e1 mod m1 and r2 = b2^e2 mod m2, as two EN_ExpMod calls would
// give them, on the interleaved kernel where it applies (odd moduli). r1
// and r2 distinct from every input. 1, or 0 when either is refused.
int expModPair(ENUM* r1, const ENUM* b1, const ENUM* e1, const ENUM* m1, ENUM* r2, const ENUM* b2,
               const ENUM* e2, const ENUM* m2);

// r = b^e mul mod m, as EN_ExpMod followed by EN_MulMod would give it; on
// the wide kernel (odd m) the product costs one Montgomery product instead
// of a long division. r distinct from every input. 1, or 0 when refused.
int expModMul(ENUM* r, const ENUM* b, const ENUM* e, const ENUM* mul, const ENUM* m);

// r = b1^e1 b2^e2 mod m for public values, as two EN_ExpMod calls and an
// EN_MulMod would give it; for odd m one simultaneous exponentiation
// (montExp2Public) in variable time, with b2's powers kept for m when
// keepSecond. r distinct from every input. 1, or 0 when m is refused.
int expMod2Public(ENUM* r, const ENUM* b1, const ENUM* e1, const ENUM* b2, const ENUM* e2, const ENUM* m,
                  bool keepSecond = false);

using qx_mem::wipe;

}  // namespace enk
