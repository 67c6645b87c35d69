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

// r = a - b over n limbs; the borrow out.
u64 subL(u64* r, const u64* a, const u64* b, int n) {
    u64 br = 0;
    for (int i = 0; i < n; ++i) {
        const u128 d = (u128)a[i] - b[i] - br;
        r[i] = (u64)d;
        br = (u64)(d >> 64) & 1;
    }
    return br;
}

// a and b exchanged where mask is all ones (n limbs).
void swapL(u64* a, u64* b, u64 mask, int n) {
    for (int i = 0; i < n; ++i) {
        const u64 t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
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

// v = y^-1 mod b for y < b, b odd, both below 2^bits; all ones when the
// inverse exists (gcd 1), else zero. Binary extended Euclid with the
// invariants a = u y and m = v y (mod b): an odd a takes the smaller of a
// and m away (after an exchange when a < m), then a is halved and u with it
// mod b. Each step shortens a or m by a bit, so 2 bits steps end with a = 0
// and m = gcd(y, b).
u64 inverseModB(u64* v, const u64* y, const u64* b, int bits) {
    u64 a[kB], m[kB], u[kB], d[kB];
    for (int i = 0; i < kB; ++i) {
        a[i] = y[i];
        m[i] = b[i];
        u[i] = 0;
        v[i] = 0;
    }
    u[0] = 1;
    for (int step = 0; step < 2 * bits; ++step) {
        const u64 odd = ct::bitMask(a[0]);
        const u64 less = ct::bitMask(subL(d, a, m, kB));
        const u64 exchange = odd & less;
        swapL(a, m, exchange, kB);
        swapL(u, v, exchange, kB);
        // a -= m and u -= v mod b where a is odd
        u64 mm[kB], vv[kB];
        for (int i = 0; i < kB; ++i) {
            mm[i] = m[i] & odd;
            vv[i] = v[i] & odd;
        }
        subL(a, a, mm, kB);
        const u64 under = ct::bitMask(subL(u, u, vv, kB));
        u64 c = 0;
        for (int i = 0; i < kB; ++i) {
            const u128 s = (u128)u[i] + (b[i] & under) + c;
            u[i] = (u64)s;
            c = (u64)(s >> 64);
        }
        // a /= 2; u = u / 2 mod b (u + b where u is odd, then the shift)
        for (int i = 0; i < kB - 1; ++i) a[i] = (a[i] >> 1) | (a[i + 1] << 63);
        a[kB - 1] >>= 1;
        const u64 uOdd = ct::bitMask(u[0]);
        c = 0;
        for (int i = 0; i < kB; ++i) {
            const u128 s = (u128)u[i] + (b[i] & uOdd) + c;
            u[i] = (u64)s;
            c = (u64)(s >> 64);
        }
        for (int i = 0; i < kB - 1; ++i) u[i] = (u[i] >> 1) | (u[i + 1] << 63);
        u[kB - 1] = (u[kB - 1] >> 1) | (c << 63);
    }
    // gcd 1: m = 1
    u64 diff = m[0] ^ 1;
    for (int i = 1; i < kB; ++i) diff |= m[i];
    const u64 ok = ct::zeroMask(diff);
    wipe(a, sizeof a);
    wipe(u, sizeof u);
    wipe(d, sizeof d);
    return ok;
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
    const u64 ok = inverseModB(u, y, b, 32 * nb);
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
    for (int i = 0; i < k + kB; ++i) {
        const u128 d = (u128)t[i] - br;
        t[i] = (u64)d;
        br = (u64)(d >> 64) & 1;
    }
    // q = t / b, exact, below n: k limbs
    u64 q[kMaxN];
    for (int i = 0; i < k; ++i) {
        q[i] = t[i] * bInv64;
        u64 c = 0;
        br = 0;
        for (int j = 0; j < kB; ++j) {
            const u128 p = (u128)q[i] * b[j] + c;
            c = (u64)(p >> 64);
            const u128 d = (u128)t[i + j] - (u64)p - br;
            t[i + j] = (u64)d;
            br = (u64)(d >> 64) & 1;
        }
        for (int j = i + kB; j < k + kB; ++j) {
            const u128 d = (u128)t[j] - c - br;
            t[j] = (u64)d;
            br = (u64)(d >> 64) & 1;
            c = 0;
        }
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
