// The inverse of RSA's blinding factor modulo the public modulus, with no
// branch and no memory index on the factor. With u = n^-1 mod b,
// b (n - (n u - 1) / b) = 1 - n u + b n = 1 (mod n), so the full-size
// inverse needs only an inverse modulo the short b:
//   - n 2^(-64k) mod b by k Montgomery steps over n's k limbs (no division
//     by b);
//   - its inverse modulo b by a binary extended Euclid with a fixed number
//     of steps, every step's choices taken under masks;
//   - k more Montgomery steps give u = n^-1 mod b;
//   - (n u - 1) / b by exact division from the low limb up (each quotient
//     limb from the low limb times b^-1 mod 2^64), then n minus it.
// Loops run on the limb counts only.
#include "ConstTime.h"
#include "CtFault.h"
#include "EN_Kernel.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace enk {

#if defined(__SIZEOF_INT128__)

namespace {

typedef unsigned __int128 u128;
typedef uint64_t u64;

constexpr int kB = kBlindWords / 2;  // limbs of b
constexpr int kMaxN = ENUM_MAX_WORDS / 2;

// x^-1 mod 2^64 for odd x, by Newton iteration.
u64 inverse64(u64 x) {
    u64 inv = x;
    for (int i = 0; i < 6; ++i) inv *= 2 - x * inv;
    return inv;
}

// One limb of a subtraction with borrow and of an addition with carry (c:
// 0 or 1 in and out).
#if defined(__x86_64__) && !defined(QX_CT_MSAN)
inline u64 subLimb(u64 a, u64 b, u64& c) {
    unsigned long long r;
    c = _subborrow_u64((unsigned char)c, a, b, &r);
    return r;
}
inline u64 addLimb(u64 a, u64 b, u64& c) {
    unsigned long long r;
    c = _addcarry_u64((unsigned char)c, a, b, &r);
    return r;
}
#else
// (MemorySanitizer follows the marks through 128-bit arithmetic, not
// through the carry intrinsics)
inline u64 subLimb(u64 a, u64 b, u64& c) {
    const u128 d = (u128)a - b - c;
    c = (u64)(d >> 64) & 1;
    return (u64)d;
}
inline u64 addLimb(u64 a, u64 b, u64& c) {
    const u128 s = (u128)a + b + c;
    c = (u64)(s >> 64);
    return (u64)s;
}
#endif

// r = a - b over n limbs; the borrow out.
u64 subL(u64* r, const u64* a, const u64* b, int n) {
    u64 br = 0;
    for (int i = 0; i < n; ++i) r[i] = subLimb(a[i], b[i], br);
    return br;
}

// x = (x + w) 2^-64 mod b for x < b: one Montgomery step (bNeg = -b^-1 mod
// 2^64). The sum before the subtraction is below 2b.
void redcStep(u64* x, u64 w, const u64* b, u64 bNeg) {
    u64 t[kB + 2];
    u64 c = w;
    for (int i = 0; i < kB; ++i) {
        const u128 s = (u128)x[i] + c;
        t[i] = (u64)s;
        c = (u64)(s >> 64);
    }
    t[kB] = c;
    const u64 m = t[0] * bNeg;
    c = 0;
    for (int i = 0; i < kB; ++i) {
        const u128 s = (u128)m * b[i] + t[i] + c;
        t[i] = (u64)s;
        c = (u64)(s >> 64);
    }
    const u128 s = (u128)t[kB] + c;
    t[kB] = (u64)s;
    t[kB + 1] = (u64)(s >> 64);
    // t / 2^64 = t[1..kB+1], below 2b: b off it under a mask
    u64 d[kB + 1], bw[kB + 1];
    for (int i = 0; i < kB; ++i) bw[i] = b[i];
    bw[kB] = 0;
    const u64 keep = ct::bitMask(subL(d, t + 1, bw, kB + 1));
    for (int i = 0; i < kB; ++i) x[i] = d[i] ^ ((d[i] ^ t[i + 1]) & keep);
}

// s (kB + 2 limbs, two's complement) += f x for a signed f (two's
// complement in a limb, |f| <= 2^62) and x of kB limbs.
void addSignedProduct(u64* s, u64 f, const u64* x) {
    const u64 sign = (u64)0 - (f >> 63);
    const u64 mag = (f ^ sign) - sign;
    u64 p[kB + 2];
    u64 c = 0;
    for (int i = 0; i < kB; ++i) {
        const u128 t = (u128)mag * x[i] + c;
        p[i] = (u64)t;
        c = (u64)(t >> 64);
    }
    p[kB] = c;
    p[kB + 1] = 0;
    // -p = ~p + 1 where f is negative
    c = sign & 1;
    for (int i = 0; i < kB + 2; ++i) p[i] = addLimb(p[i] ^ sign, 0, c);
    c = 0;
    for (int i = 0; i < kB + 2; ++i) s[i] = addLimb(s[i], p[i], c);
}

// x = (f u + g v) 2^-j mod b for u, v < b, signed f and g with
// |f| + |g| <= 2^j, 0 < j < 64 (bNeg = -b^-1 mod 2^64): k b is added to make
// the sum a multiple of 2^j, which leaves the quotient in (-b, 2b); b is
// then added or taken away under masks.
void combine(u64* x, u64 f, const u64* u, u64 g, const u64* v, int j, const u64* b, u64 bNeg) {
    u64 s[kB + 2] = {};
    addSignedProduct(s, f, u);
    addSignedProduct(s, g, v);
    const u64 k = (s[0] * bNeg) & (((u64)1 << j) - 1);
    u64 c = 0, t[kB + 2];
    for (int i = 0; i < kB; ++i) {
        const u128 p = (u128)k * b[i] + c;
        t[i] = (u64)p;
        c = (u64)(p >> 64);
    }
    t[kB] = c;
    t[kB + 1] = 0;
    c = 0;
    for (int i = 0; i < kB + 2; ++i) s[i] = addLimb(s[i], t[i], c);
    // r = s / 2^j (arithmetic shift), kB + 1 limbs with the sign on top
    u64 r[kB + 1], bw[kB + 1], d[kB + 1];
    for (int i = 0; i < kB + 1; ++i) r[i] = (s[i] >> j) | (s[i + 1] << (64 - j));
    for (int i = 0; i < kB; ++i) bw[i] = b[i];
    bw[kB] = 0;
    const u64 negative = (u64)0 - (r[kB] >> 63);
    c = 0;
    for (int i = 0; i < kB + 1; ++i) r[i] = addLimb(r[i], bw[i] & negative, c);
    const u64 keep = ct::bitMask(subL(d, r, bw, kB + 1));
    for (int i = 0; i < kB; ++i) x[i] = d[i] ^ ((d[i] ^ r[i]) & keep);
}

// v = y^-1 mod b for y < b, b odd, both below 2^bits; all ones when the
// inverse exists (gcd 1), else zero. Binary extended Euclid with the
// invariants a = u y and m = v y (mod b): an odd a takes the smaller of a
// and m away (after an exchange when a < m), then a is halved. Each step
// shortens a or m by a bit, so 2 bits steps end with a = 0 and
// m = gcd(y, b). The steps run in batches of up to 62: within a batch, a
// and m times 2^(steps taken) are kept as combinations of the batch's first
// a and m, with coefficients of at most 62 bits (signed, in limbs); u and v
// follow at the batch's end, by combine.
u64 inverseModB(u64* v, const u64* y, const u64* b, int bits, u64 bNeg) {
    static_assert(kB == 3, "the steps below are written out for three limbs");
    // a and m in registers: the steps are one chain of dependent operations
    u64 a0 = y[0], a1 = y[1], a2 = y[2], m0 = b[0], m1 = b[1], m2 = b[2];
    u64 u[kB] = {1, 0, 0};
    for (int i = 0; i < kB; ++i) v[i] = 0;
    for (int done = 0; done < 2 * bits;) {
        const int batch = 2 * bits - done < 62 ? 2 * bits - done : 62;
        // 2^step a = fa a0 + ga m0, 2^step m = fm a0 + gm m0 (a0, m0: the
        // batch's first a and m)
        u64 fa = 1, ga = 0, fm = 0, gm = 1;
        for (int step = 0; step < batch; ++step) {
            const u64 odd = ct::bitMask(a0);
            u64 br = 0;
            subLimb(a0, m0, br);
            subLimb(a1, m1, br);
            subLimb(a2, m2, br);
            const u64 exchange = odd & ct::bitMask(br);
            u64 t = (a0 ^ m0) & exchange;
            a0 ^= t;
            m0 ^= t;
            t = (a1 ^ m1) & exchange;
            a1 ^= t;
            m1 ^= t;
            t = (a2 ^ m2) & exchange;
            a2 ^= t;
            m2 ^= t;
            t = (fa ^ fm) & exchange;
            fa ^= t;
            fm ^= t;
            t = (ga ^ gm) & exchange;
            ga ^= t;
            gm ^= t;
            // a -= m where a is odd, then a /= 2 (m doubled in the rows)
            br = 0;
            a0 = subLimb(a0, m0 & odd, br);
            a1 = subLimb(a1, m1 & odd, br);
            a2 = subLimb(a2, m2 & odd, br);
            fa -= fm & odd;
            ga -= gm & odd;
            a0 = (a0 >> 1) | (a1 << 63);
            a1 = (a1 >> 1) | (a2 << 63);
            a2 >>= 1;
            fm <<= 1;
            gm <<= 1;
        }
        u64 nu[kB];
        combine(nu, fa, u, ga, v, batch, b, bNeg);
        combine(v, fm, u, gm, v, batch, b, bNeg);
        for (int i = 0; i < kB; ++i) u[i] = nu[i];
        done += batch;
    }
    // gcd 1: m = 1
    return ct::zeroMask((m0 ^ 1) | m1 | m2);
}

}  // namespace

bool blindingInverse(uint32_t* r, const uint32_t* bw, int32_t nb, const uint32_t* nw, int32_t nl) {
    if (nb < 1 || nb > kBlindWords || nl < 1 || nl > ENUM_MAX_WORDS) return false;
    const int k = (nl + 1) / 2;
    u64 b[kB], n[kMaxN + 1];
    for (int i = 0; i < kB; ++i)
        b[i] = (2 * i < nb ? (u64)bw[2 * i] : 0) | (2 * i + 1 < nb ? (u64)bw[2 * i + 1] << 32 : 0);
    for (int i = 0; i < k; ++i) n[i] = (u64)nw[2 * i] | (2 * i + 1 < nl ? (u64)nw[2 * i + 1] << 32 : 0);
    const u64 bInv64 = inverse64(b[0]);
    const u64 bNeg = (u64)0 - bInv64;
    // y = n 2^(-64k) mod b, then its inverse, then u = y^-1 2^(-64k) = n^-1
    u64 y[kB] = {}, u[kB];
    for (int i = 0; i < k; ++i) redcStep(y, n[i], b, bNeg);
    const u64 ok = inverseModB(u, y, b, 32 * nb, bNeg);
    for (int i = 0; i < k; ++i) redcStep(u, 0, b, bNeg);
    ctfault::branchOn(ctfault::kBlindInvBranch, u[0]);
    ctfault::readAt(ctfault::kBlindInvRead, n, u[0], k);
    // t = n u - 1 (k + kB limbs; n u >= 1 where the inverse exists)
    u64 t[kMaxN + kB + 1];
    for (int i = 0; i < k + kB; ++i) t[i] = 0;
    for (int i = 0; i < k; ++i) {
        u64 c = 0;
        for (int j = 0; j < kB; ++j) {
            const u128 s = (u128)n[i] * u[j] + t[i + j] + c;
            t[i + j] = (u64)s;
            c = (u64)(s >> 64);
        }
        t[i + kB] = c;
    }
    u64 br = 1;
    for (int i = 0; i < k; ++i) t[i] = subLimb(t[i], 0, br);
    // q = t / b, exact, below n: k limbs, from the low limb up. owed (kB
    // limbs) is what the quotient limbs so far take from t's limbs from i
    // on: q[i] makes limb i of owed + q[i] b equal t[i], and the rest is
    // owed from limb i + 1.
    u64 q[kMaxN], owed[kB] = {};
    for (int i = 0; i < k; ++i) {
        q[i] = (t[i] - owed[0]) * bInv64;
        u64 c = 0, next[kB];
        for (int j = 0; j < kB; ++j) {
            const u128 p = (u128)q[i] * b[j] + owed[j] + c;
            if (j > 0) next[j - 1] = (u64)p;
            c = (u64)(p >> 64);
        }
        next[kB - 1] = c;
        for (int j = 0; j < kB; ++j) owed[j] = next[j];
    }
    // b^-1 = n - q
    subL(q, n, q, k);
    for (int32_t i = 0; i < nl; ++i) r[i] = (uint32_t)(q[i / 2] >> (32 * (i % 2)));
    wipe(b, sizeof b);
    wipe(y, sizeof y);
    wipe(u, sizeof u);
    wipe(t, sizeof t);
    wipe(q, sizeof q);
    return ct::declassified(ok) != 0;
}

#else

bool blindingInverse(uint32_t*, const uint32_t*, int32_t, const uint32_t*, int32_t) { return false; }

#endif

}  // namespace enk
