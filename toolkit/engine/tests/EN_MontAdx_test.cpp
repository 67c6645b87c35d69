// The MULX/ADCX/ADOX assembly kernels for 16, 24 and 32 limbs, against the
// big-number division (r 2^(64 n) = a b mod N, r < N) and (16, 24) against
// the product-scanning kernels, on operands that take every carry: moduli of all
// ones, with a lone top bit, with a short top limb, and operands 0, 1, N - 1,
// N - 2 and (N - 1) / 2 beside random ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ENUM.h"
#include "EN_MontAdx.h"
#include "EN_MontFixed.h"

namespace {

typedef std::vector<uint64_t> Limbs;

ENUM toEnum(const Limbs& x) {
    ENUM r;
    std::memset(&r, 0, sizeof r);
    for (size_t i = 0; i < x.size(); ++i) {
        r.word[2 * i] = (uint32_t)x[i];
        r.word[2 * i + 1] = (uint32_t)(x[i] >> 32);
    }
    r.length = (int32_t)(2 * x.size());
    while (r.length > 0 && r.word[r.length - 1] == 0) --r.length;
    return r;
}

std::string hex(const Limbs& x) {
    std::string s;
    char b[17];
    for (size_t i = x.size(); i-- > 0;) {
        snprintf(b, sizeof b, "%016llx", (unsigned long long)x[i]);
        s += b;
    }
    return s;
}

// a - v for a small v below a
Limbs minus(Limbs a, uint64_t v) {
    for (uint64_t& l : a) {
        const uint64_t was = l;
        l -= v;
        v = was < v ? 1 : 0;
    }
    return a;
}

Limbs half(Limbs a) {
    for (size_t i = 0; i < a.size(); ++i) a[i] = (a[i] >> 1) | (i + 1 < a.size() ? a[i + 1] << 63 : 0);
    return a;
}

struct Rng {
    uint64_t s = 0x6a09e667f3bcc909ull;
    uint64_t operator()() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Random below N: N's top limb halved.
Limbs below(const Limbs& N, Rng& rng) {
    Limbs x(N.size());
    for (uint64_t& l : x) l = rng();
    x.back() = N.back() >> 1;
    return x;
}

bool adxUsable() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
#else
    return false;
#endif
}

// r 2^(64 n) == a b (mod N) and r < N
void expectMontgomery(const Limbs& r, const Limbs& a, const Limbs& b, const Limbs& N, const std::string& what) {
    ENUM er = toEnum(r), ea = toEnum(a), eb = toEnum(b), en = toEnum(N), lhs, rhs, t;
    ASSERT_EQ(ENUM_LShift(&t, &er, 64 * (int32_t)N.size()), 1);
    ASSERT_EQ(EN_Mod(&lhs, &t, &en), 1);
    ASSERT_EQ(EN_Mul(&t, &ea, &eb), 1);
    ASSERT_EQ(EN_Mod(&rhs, &t, &en), 1);
    EXPECT_EQ(EN_IsEqual(&lhs, &rhs), 1) << what;
    ENUM reduced;
    ASSERT_EQ(EN_Mod(&reduced, &er, &en), 1);
    EXPECT_EQ(EN_IsEqual(&reduced, &er), 1) << what << ": result not below N";
}

// The kernels for n limbs against the division, and against the
// product-scanning ones where there are (cmul and csqr not null).
void checkKernels(int n, enk::FixedMulFn mul, enk::FixedSqrFn sqr, enk::FixedMulFn cmul, enk::FixedSqrFn csqr) {
    Rng rng;
    std::vector<Limbs> moduli;
    Limbs N(n);
    for (uint64_t& l : N) l = rng();
    N[0] |= 1;
    N[n - 1] |= 1ull << 63;
    moduli.push_back(N);
    moduli.push_back(Limbs(n, ~0ull));  // all ones
    Limbs sparse(n, 0);                  // 2^(64 n - 1) + 1
    sparse[0] = 1;
    sparse[n - 1] = 1ull << 63;
    moduli.push_back(sparse);
    Limbs shortTop = N;  // a top limb of a few bits: far below R
    shortTop[n - 1] = 5;
    moduli.push_back(shortTop);
    for (const Limbs& m : moduli) {
        uint64_t inv = m[0];
        for (int i = 0; i < 6; ++i) inv *= 2 - m[0] * inv;
        const uint64_t n0 = 0 - inv;
        Limbs zero(n, 0), one(n, 0);
        one[0] = 1;
        const std::vector<Limbs> ops = {zero, one, minus(m, 1), minus(m, 2), half(m), below(m, rng), below(m, rng)};
        for (const Limbs& a : ops) {
            for (const Limbs& b : ops) {
                Limbs r(n), c(n);
                mul(r.data(), a.data(), b.data(), m.data(), n0);
                const std::string what = "mul N=" + hex(m) + " a=" + hex(a) + " b=" + hex(b);
                if (cmul) {
                    cmul(c.data(), a.data(), b.data(), m.data(), n0);
                    EXPECT_EQ(hex(r), hex(c)) << what;
                }
                expectMontgomery(r, a, b, m, what);
                Limbs alias = a;  // r = a
                mul(alias.data(), alias.data(), b.data(), m.data(), n0);
                EXPECT_EQ(hex(alias), hex(r)) << what;
            }
            Limbs r(n), c(n);
            sqr(r.data(), a.data(), m.data(), n0);
            const std::string what = "sqr N=" + hex(m) + " a=" + hex(a);
            if (csqr) {
                csqr(c.data(), a.data(), m.data(), n0);
                EXPECT_EQ(hex(r), hex(c)) << what;
            }
            expectMontgomery(r, a, a, m, what);
            Limbs alias = a;
            sqr(alias.data(), alias.data(), m.data(), n0);
            EXPECT_EQ(hex(alias), hex(r)) << what;
        }
    }
}

void checkSize(int n) {
    enk::FixedMulFn mul, cmul;
    enk::FixedSqrFn sqr, csqr;
    if (!adxUsable() || !enk::adxFixedKernels(n, &mul, &sqr)) GTEST_SKIP() << "no MULX/ADX kernels here";
    ASSERT_TRUE(enk::fixedKernels(n, &cmul, &csqr));
    checkKernels(n, mul, sqr, cmul, csqr);
}

TEST(MontAdx, Limbs16MatchDivisionAndProductScanning) { checkSize(16); }

TEST(MontAdx, Limbs24MatchDivisionAndProductScanning) { checkSize(24); }

// The 32-limb pair that serves public values (2048-bit moduli) against
// the division; for 16 and 24 limbs public values take the kernels above.
TEST(MontAdx, PublicLimbs32MatchDivision) {
    enk::FixedMulFn mul = nullptr, fmul = nullptr;
    enk::FixedSqrFn sqr = nullptr, fsqr = nullptr;
    if (!adxUsable() || !enk::adxPublicKernels(32, &mul, &sqr)) GTEST_SKIP() << "no MULX/ADX kernels here";
    checkKernels(32, mul, sqr, nullptr, nullptr);
    for (int n : {16, 24}) {
        ASSERT_TRUE(enk::adxPublicKernels(n, &mul, &sqr));
        ASSERT_TRUE(enk::adxFixedKernels(n, &fmul, &fsqr));
        EXPECT_EQ(mul, fmul) << n;
        EXPECT_EQ(sqr, fsqr) << n;
    }
    for (int n : {8, 31, 33, 40, 48}) EXPECT_FALSE(enk::adxPublicKernels(n, &mul, &sqr)) << n;
}

// Other limb counts have no assembly kernel for secrets (32 limbs serve
// public values alone).
TEST(MontAdx, OtherSizesHaveNone) {
    enk::FixedMulFn mul = nullptr;
    enk::FixedSqrFn sqr = nullptr;
    for (int n : {8, 15, 17, 23, 32}) EXPECT_FALSE(enk::adxFixedKernels(n, &mul, &sqr)) << n;
    EXPECT_EQ(mul, nullptr);
}

}  // namespace
