// Exponentiation, Montgomery context, inverses, GCD and LCM.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ENUM.h"
#include "KernelLevels.h"
#include "EN_Kernel.h"

namespace {

ENUM fromHex(const std::string& h) {
    std::string s = (h.size() % 2) ? "0" + h : h;
    std::vector<uint8_t> b(s.size() / 2);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    ENUM r;
    std::memset(&r, 0x3C, sizeof r);
    U8ToENUM(&r, b.data(), (int32_t)b.size());
    return r;
}

ENUM val(uint32_t v, uint32_t sign = 0) {
    ENUM r;
    U32ToENUM(&r, v);
    r.sign = sign;
    return r;
}

uint64_t toU64(const ENUM& a) {
    uint64_t m = 0;
    for (int i = a.length - 1; i >= 0; --i) m = (m << 32) | a.word[i];
    return m;
}

// RFC 2409 group 2 prime (1024 bits, a multiple of 32: Montgomery-shaped) and
// its half (p - 1) / 2, a 1023-bit prime; both confirmed by `openssl prime`.
const char* kP1024 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A43"
    "1B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B"
    "1FE649286651ECE65381FFFFFFFFFFFFFFFF";
const char* kQ1023 =
    "7FFFFFFFFFFFFFFFE487ED5110B4611A62633145C06E0E68948127044533E63A0105DF531D89CD9128A5043CC71A026EF7CA8CD9E69D21"
    "8D98158536F92F8A1BA7F09AB6B6A8E122F242DABB312F3F637A262174D31BF6B585FFAE5B7A035BF6F71C35FDAD44CFD2D74F9208BE25"
    "8FF324943328F67329C0FFFFFFFFFFFFFFFF";

// Right-to-left square-and-multiply with EN_MulMod, an independent reference.
ENUM squareAndMultiply(const ENUM& b, const ENUM& e, const ENUM& m) {
    ENUM r = val(1), x;
    EN_Mod(&x, &b, &m);
    EN_Mod(&r, &r, &m);
    for (int i = 0; i < ENUM_GetFilledBitNum(&e); ++i) {
        if (ENUM_IsBitSet(&e, i)) EN_MulMod(&r, &r, &x, &m);
        EN_MulMod(&x, &x, &x, &m);
    }
    return r;
}

class PortableToggle : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { EN_SetPortableOnly(GetParam()); }
    void TearDown() override { EN_SetPortableOnly(0); }
};

TEST_P(PortableToggle, ZeroAndOneExponentsAndModulusOne) {
    ENUM m = fromHex(kP1024), b = val(12345), e0 = val(0), e1 = val(1), one = val(1), r;
    ENUM ez;
    U8ToENUM(&ez, nullptr, 0);
    for (const ENUM* e : {&e0, &ez}) {
        ASSERT_EQ(EN_ExpMod(&r, &b, e, &m), 1);
        EXPECT_EQ(toU64(r), 1u);
        ASSERT_EQ(EN_ExpMod(&r, &b, e, &one), 1);
        EXPECT_EQ(toU64(r), 0u);
        ASSERT_EQ(EN_ExpMod_Window(&r, &b, e, &one), 1);
        EXPECT_EQ(toU64(r), 0u);
    }
    ASSERT_EQ(EN_ExpMod(&r, &b, &e1, &m), 1);
    EXPECT_EQ(toU64(r), 12345u);
    ENUM e = fromHex("123456789abcdef");
    ASSERT_EQ(EN_ExpMod(&r, &b, &e, &one), 1);
    EXPECT_EQ(r.length <= 1 && (r.length == 0 || r.word[0] == 0), true);
    ENUM big = fromHex("10000000000000005"), small = val(7);
    ASSERT_EQ(EN_ExpModA(&r, &big, &e1, &small), 1);  // base reduced first
    EXPECT_EQ(toU64(r), (uint64_t)((((__uint128_t)1 << 64) + 5) % 7));
}

TEST_P(PortableToggle, FermatOnBothPaths) {
    for (const char* hp : {kP1024, kQ1023}) {
        ENUM p = fromHex(hp), pm1 = p, two = val(2), r;
        EN_SubU32(&pm1, &pm1, 1);
        ASSERT_EQ(EN_ExpMod(&r, &two, &pm1, &p), 1);
        EXPECT_EQ(toU64(r), 1u);
        EXPECT_EQ(r.length, 1);
        ASSERT_EQ(EN_ExpMod_Window(&r, &two, &pm1, &p), 1);
        EXPECT_EQ(toU64(r), 1u);
        EN_MONT_CTX ctx;
        ASSERT_EQ(EN_MONT_Exp(&r, &two, &pm1, &p, &ctx), 1);
        EXPECT_EQ(toU64(r), 1u);
        EXPECT_EQ(ctx.rbits, (uint32_t)ENUM_GetFilledBitNum(&p));
    }
}

TEST_P(PortableToggle, WindowWidthBoundaries) {
    ENUM m = fromHex(kP1024), mq = fromHex(kQ1023), b = fromHex("3243f6a8885a308d313198a2e03707344a4093822299f31d008");
    for (int eb : {2, 17, 18, 127, 128, 255, 256, 1024}) {
        ENUM e = val(1);
        ENUM_LShift(&e, &e, eb - 1);
        ENUM x = fromHex("9e3779b97f4a7c15f39cc0605cedc8341082276bf3a27251f86c6a11d0c18e95");
        EN_Mod(&x, &x, &e);
        EN_Add(&e, &e, &x);  // eb bits, mixed pattern
        ASSERT_EQ(ENUM_GetFilledBitNum(&e), eb);
        for (const ENUM* mod : {&m, &mq}) {
            ENUM want = squareAndMultiply(b, e, *mod), r1, r2;
            ASSERT_EQ(EN_ExpMod(&r1, &b, &e, mod), 1);
            ASSERT_EQ(EN_ExpMod_Window(&r2, &b, &e, mod), 1);
            EXPECT_EQ(EN_IsEqual(&r1, &want), 1) << eb;
            EXPECT_EQ(EN_IsEqual(&r2, &want), 1) << eb;
        }
    }
}

TEST_P(PortableToggle, SmallResultsAndZeroBase) {
    ENUM m = fromHex(kP1024), r;
    ENUM two = val(2), e2 = val(2), zero = val(0), e = fromHex("10001");
    ASSERT_EQ(EN_ExpMod(&r, &two, &e2, &m), 1);  // result far below 2^(32 (nl-1))
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 4u);
    EN_MONT_CTX ctx;
    ASSERT_EQ(EN_MONT_Exp(&r, &zero, &e, &m, &ctx), 1);
    EXPECT_EQ(toU64(r), 0u);
    EXPECT_EQ(r.sign, 0u);
}

TEST_P(PortableToggle, EvenAndOddModuliOfAllShapes) {
    // results by both methods agree, with moduli across word boundaries
    for (const char* hm : {"ffffffff", "100000001", "fffffffffffffffffffffffffffffffd", "8000000000000000000000000000000b",
                           "1c0000000000000000000000000000000000000000000000001", "abcdef0123456789abcdef0123456788"}) {
        ENUM m = fromHex(hm), b = fromHex("123456789abcdef0fedcba9876543210"), e = fromHex("fedcba98765432100123456789");
        EN_Mod(&b, &b, &m);
        ENUM want = squareAndMultiply(b, e, m), r;
        ASSERT_EQ(EN_ExpMod(&r, &b, &e, &m), 1);
        EXPECT_EQ(EN_IsEqual(&r, &want), 1) << hm;
        EN_MONT_CTX ctx;
        ASSERT_EQ(EN_MONT_Exp(&r, &b, &e, &m, &ctx), 1);
        EXPECT_EQ(EN_IsEqual(&r, &want), 1) << hm;
    }
}

// Numbers of an exact bit length from a xorshift generator.
struct RandomBits {
    uint64_t s;
    explicit RandomBits(uint64_t seed) : s(seed) {}
    ENUM operator()(int bits) {
        ENUM x = val(0);
        int words = (bits + 31) / 32;
        for (int i = 0; i < words; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            x.word[i] = (uint32_t)s;
        }
        if (bits % 32) x.word[words - 1] &= (1u << (bits % 32)) - 1;
        x.word[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
        x.length = words;
        return x;
    }
};

// Moduli of lengths around every register and limb boundary of the vector
// kernel (and beyond its reach, where the 64-bit kernels take over): all kernel
// levels agree, and (N-1)^odd = N-1, (N-1)^even = 1 hold exactly.
TEST(ExpKernels, AllLevelsAgreeAcrossModulusLengths) {
    RandomBits randomBits(0x9e3779b97f4a7c15ull);
    for (int bits : {33, 64, 100, 412, 413, 414, 830, 831, 1022, 1024, 1038, 1039, 1040, 1246, 1247, 1500,
                     2048, 2076, 2077, 2078, 2079, 2100}) {
        ENUM m = randomBits(bits);
        m.word[0] |= 1;
        ENUM b = randomBits(bits + 7), e = randomBits(bits > 1100 ? 70 : 300);
        EN_Mod(&b, &b, &m);
        ENUM want, r;
        EN_SetPortableOnly(1);
        ASSERT_EQ(EN_ExpMod(&want, &b, &e, &m), 1);
        for (int level : qxtest::kernelLevels()) {
            if (level == 1) continue;  // the reference
            EN_SetPortableOnly(level);
            ASSERT_EQ(EN_ExpMod(&r, &b, &e, &m), 1);
            EXPECT_EQ(EN_IsEqual(&r, &want), 1) << bits << " bits, level " << level;
        }
        EN_SetPortableOnly(0);
        ENUM mm1 = m, odd = val(65537), even = val(65536);
        EN_SubU32(&mm1, &mm1, 1);
        ASSERT_EQ(EN_ExpMod(&r, &mm1, &odd, &m), 1);
        EXPECT_EQ(EN_IsEqual(&r, &mm1), 1) << bits;
        ASSERT_EQ(EN_ExpMod(&r, &mm1, &even, &m), 1);
        EXPECT_EQ(toU64(r), 1u) << bits;
        EXPECT_EQ(r.length, 1) << bits;
    }
}

// The pair of exponentiations of the RSA CRT (interleaved on the vector
// kernel where the processor has it, one after the other elsewhere) gives what
// two portable exponentiations give: moduli of equal and of different
// lengths (up to the kernel's reach and beyond it), exponents shorter and
// longer than the modulus, bases 0, 1, N - 1 and bases not yet reduced.
TEST(ExpKernels, PairAgreesWithSingleExponentiations) {
    RandomBits randomBits(0x6a09e667f3bcc908ull);
    struct Shape {
        int bits1, bits2, ebits1, ebits2;
    };
    const Shape shapes[] = {{1024, 1024, 1024, 1023}, {1024, 1016, 1020, 1016}, {512, 520, 17, 520},
                            {100, 64 + 3, 300, 5},     {2048, 2040, 2048, 2040}, {2078, 1500, 2078, 1},
                            {2100, 1024, 2100, 1024},  {1536, 1536, 1536, 1536}};
    for (const Shape& sh : shapes) {
        ENUM m1 = randomBits(sh.bits1), m2 = randomBits(sh.bits2);
        m1.word[0] |= 1;
        m2.word[0] |= 1;
        ENUM e1 = randomBits(sh.ebits1), e2 = randomBits(sh.ebits2);
        ENUM m2less1 = m2;
        EN_SubU32(&m2less1, &m2less1, 1);
        const ENUM bases1[] = {randomBits(sh.bits1 - 1), val(0), val(1), randomBits(sh.bits1 + 40)};
        const ENUM bases2[] = {randomBits(sh.bits2 - 3), m2less1, randomBits(sh.bits2 + 64), val(1)};
        for (int b = 0; b < 4; ++b) {
            ENUM want1, want2;
            EN_SetPortableOnly(1);
            ASSERT_EQ(EN_ExpMod(&want1, &bases1[b], &e1, &m1), 1);
            ASSERT_EQ(EN_ExpMod(&want2, &bases2[b], &e2, &m2), 1);
            for (int level : qxtest::kernelLevels()) {
                EN_SetPortableOnly(level);
                ENUM r1, r2;
                ASSERT_EQ(enk::expModPair(&r1, &bases1[b], &e1, &m1, &r2, &bases2[b], &e2, &m2), 1);
                EXPECT_EQ(EN_IsEqual(&r1, &want1), 1) << sh.bits1 << "/" << sh.bits2 << " base " << b << " level " << level;
                EXPECT_EQ(EN_IsEqual(&r2, &want2), 1) << sh.bits1 << "/" << sh.bits2 << " base " << b << " level " << level;
            }
        }
    }
    EN_SetPortableOnly(0);
    // a zero exponent and an even modulus take the single path and still agree
    ENUM m = randomBits(700), even = randomBits(600), e = randomBits(650), zero = val(0), b = randomBits(500);
    m.word[0] |= 1;
    even.word[0] &= ~1u;
    ENUM r1, r2, w1, w2;
    ASSERT_EQ(enk::expModPair(&r1, &b, &zero, &m, &r2, &b, &e, &even), 1);
    ASSERT_EQ(EN_ExpMod(&w1, &b, &zero, &m), 1);
    ASSERT_EQ(EN_ExpMod(&w2, &b, &e, &even), 1);
    EXPECT_EQ(EN_IsEqual(&r1, &w1), 1);
    EXPECT_EQ(EN_IsEqual(&r2, &w2), 1);
    // a refused modulus refuses the pair
    EXPECT_EQ(enk::expModPair(&r1, &b, &e, &zero, &r2, &b, &e, &m), 0);
}

// b^e mul mod m with the product taken by the exponentiation's last step
// gives what an exponentiation and a modular product give, on every kernel:
// moduli with the top bit of their top word set (where the Montgomery result
// before its last subtraction needs a word above the modulus), multipliers
// 0, 1, m - 1 and unreduced ones, exponents 1 and 65537.
TEST(ExpKernels, ExponentiationTimesMultiplierAgrees) {
    RandomBits randomBits(0x3c6ef372fe94f82bull);
    for (int bits : {2048, 2047, 1536, 1535, 1024, 1000, 521, 64, 33}) {
        ENUM m = randomBits(bits);
        m.word[0] |= 1;
        ENUM mless1 = m;
        EN_SubU32(&mless1, &mless1, 1);
        const ENUM exps[] = {val(1), val(65537), randomBits(bits)};
        const ENUM muls[] = {randomBits(bits - 1), val(0), val(1), mless1, randomBits(bits + 20)};
        const ENUM base = randomBits(bits - 2);
        for (const ENUM& e : exps)
            for (const ENUM& mul : muls) {
                ENUM p, want;
                EN_SetPortableOnly(1);
                ASSERT_EQ(EN_ExpMod(&p, &base, &e, &m), 1);
                ASSERT_EQ(EN_MulMod(&want, &p, &mul, &m), 1);
                for (int level : qxtest::kernelLevels()) {
                    EN_SetPortableOnly(level);
                    ENUM r;
                    ASSERT_EQ(enk::expModMul(&r, &base, &e, &mul, &m), 1);
                    EXPECT_EQ(EN_IsEqual(&r, &want), 1) << bits << " bits, level " << level;
                }
            }
    }
    EN_SetPortableOnly(0);
    ENUM r, zero = val(0), b = val(5);
    EXPECT_EQ(enk::expModMul(&r, &b, &b, &b, &zero), 0);  // a refused modulus
}

// b1^e1 b2^e2 mod m for public values (one chain of squarings with sliding
// windows for both) gives what two portable exponentiations and a product
// give, on every kernel level: moduli across the limb, register and kernel
// boundaries (the IFMA reach ends at 2078 bits, the 32-limb assembly covers
// 1985..2048), all ones and 2^k + 1 shapes; exponents zero, one, of equal
// and of very different lengths, of every window width; bases 0, 1, m - 1,
// m, and bases far above m.
TEST(ExpKernels, SimultaneousPublicAgreesWithTwoExponentiations) {
    RandomBits randomBits(0x510e527fade682d1ull);
    auto allOnes = [](int bits) {
        ENUM x = val(1);
        ENUM_LShift(&x, &x, bits);
        EN_SubU32(&x, &x, 1);
        return x;
    };
    std::vector<ENUM> moduli;
    for (int bits : {33, 64, 65, 127, 521, 1024, 1500, 1985, 2017, 2047, 2048, 2049, 2078, 2079, 2100, 3072}) {
        ENUM m = randomBits(bits);
        m.word[0] |= 1;
        moduli.push_back(m);
    }
    moduli.push_back(allOnes(2048));
    ENUM sparse = val(1);  // 2^2047 + 1
    ENUM_LShift(&sparse, &sparse, 2047);
    EN_AddU32(&sparse, &sparse, 1);
    moduli.push_back(sparse);
    for (const ENUM& m : moduli) {
        const int bits = ENUM_GetFilledBitNum(&m);
        ENUM mless1 = m;
        EN_SubU32(&mless1, &mless1, 1);
        struct Case {
            ENUM b1, e1, b2, e2;
        };
        const Case cases[] = {
            {randomBits(bits - 1), randomBits(256), randomBits(bits - 2), randomBits(256)},
            {randomBits(bits + 40), randomBits(255), mless1, randomBits(160)},
            {m, randomBits(300), randomBits(bits - 3), randomBits(17)},
            {val(0), randomBits(64), randomBits(bits - 1), randomBits(128)},
            {val(1), randomBits(bits), randomBits(2 * bits), val(1)},
            {randomBits(bits - 1), val(0), randomBits(bits - 1), randomBits(18)},
            {randomBits(bits - 1), randomBits(127), randomBits(bits - 1), val(0)},
            {randomBits(bits - 1), val(0), randomBits(bits - 1), val(0)},
            {mless1, val(1), randomBits(bits - 5), randomBits(2 * bits + 3)},
            {randomBits(bits - 1), allOnes(256), randomBits(bits - 1), allOnes(5)},
        };
        for (const Case& c : cases) {
            ENUM a, b, want;
            EN_SetPortableOnly(1);
            ASSERT_EQ(EN_ExpMod(&a, &c.b1, &c.e1, &m), 1);
            ASSERT_EQ(EN_ExpMod(&b, &c.b2, &c.e2, &m), 1);
            ASSERT_EQ(EN_MulMod(&want, &a, &b, &m), 1);
            for (int level : qxtest::kernelLevels()) {
                EN_SetPortableOnly(level);
                ENUM r;
                std::memset(&r, 0x5A, sizeof r);
                ASSERT_EQ(enk::expMod2Public(&r, &c.b1, &c.e1, &c.b2, &c.e2, &m), 1);
                EXPECT_EQ(EN_IsEqual(&r, &want), 1)
                    << bits << " bits, exponents of " << ENUM_GetFilledBitNum(&c.e1) << " and "
                    << ENUM_GetFilledBitNum(&c.e2) << " bits, level " << level;
            }
        }
    }
    EN_SetPortableOnly(0);
    // an independent reference: square and multiply
    ENUM m = moduli[10], b1 = randomBits(2047), b2 = randomBits(2000), e1 = randomBits(256), e2 = randomBits(250);
    ENUM r, w = squareAndMultiply(b1, e1, m), w2 = squareAndMultiply(b2, e2, m);
    ASSERT_EQ(EN_MulMod(&w, &w, &w2, &m), 1);
    ASSERT_EQ(enk::expMod2Public(&r, &b1, &e1, &b2, &e2, &m), 1);
    EXPECT_EQ(EN_IsEqual(&r, &w), 1);
    // modulus 1, an even modulus (the single exponentiations), refused moduli
    ENUM one = val(1), even = randomBits(700), zero = val(0), neg = m;
    even.word[0] &= ~1u;
    neg.sign = 1;
    ASSERT_EQ(enk::expMod2Public(&r, &b1, &e1, &b2, &e2, &one), 1);
    EXPECT_EQ(enk::isZero(&r), true);
    ENUM a, b, want;
    ASSERT_EQ(EN_ExpMod(&a, &b1, &e1, &even), 1);
    ASSERT_EQ(EN_ExpMod(&b, &b2, &e2, &even), 1);
    ASSERT_EQ(EN_MulMod(&want, &a, &b, &even), 1);
    ASSERT_EQ(enk::expMod2Public(&r, &b1, &e1, &b2, &e2, &even), 1);
    EXPECT_EQ(EN_IsEqual(&r, &want), 1);
    EXPECT_EQ(enk::expMod2Public(&r, &b1, &e1, &b2, &e2, &zero), 0);
    EXPECT_EQ(enk::expMod2Public(&r, &b1, &e1, &b2, &e2, &neg), 0);
}

// With the second base kept (a domain's generator), every result is the
// one without: first use and later ones, on every level (the 64-bit and the
// 52-bit forms kept apart), for more moduli and bases than are kept (one
// modulus with several bases, one base under several moduli), in turns that
// push tables out and bring them back.
TEST(ExpKernels, KeptSecondBaseGivesTheSameResults) {
    RandomBits randomBits(0x1f83d9abfb41bd6bull);
    struct Domain {
        ENUM m, g;
    };
    std::vector<Domain> domains;
    for (int bits : {2048, 1024, 3072, 2047, 521}) {
        ENUM m = randomBits(bits);
        m.word[0] |= 1;
        for (int k = 0; k < 3; ++k) domains.push_back({m, randomBits(bits - 1 - k)});
    }
    domains.push_back({domains[0].m, domains[3].g});  // 1024-bit g under the 2048-bit modulus
    domains.push_back({domains[0].m, val(1)});
    for (int round = 0; round < 3; ++round)
        for (const Domain& d : domains) {
            const int bits = ENUM_GetFilledBitNum(&d.m);
            const ENUM y = randomBits(bits - 2), e1 = randomBits(256), e2 = randomBits(round == 2 ? 40 : 256);
            ENUM a, b, want;
            EN_SetPortableOnly(1);
            ASSERT_EQ(EN_ExpMod(&a, &y, &e1, &d.m), 1);
            ASSERT_EQ(EN_ExpMod(&b, &d.g, &e2, &d.m), 1);
            ASSERT_EQ(EN_MulMod(&want, &a, &b, &d.m), 1);
            for (int level : qxtest::kernelLevels()) {
                EN_SetPortableOnly(level);
                for (int use = 0; use < 2; ++use) {
                    ENUM r;
                    ASSERT_EQ(enk::expMod2Public(&r, &y, &e1, &d.g, &e2, &d.m, true), 1);
                    EXPECT_EQ(EN_IsEqual(&r, &want), 1) << bits << " bits, round " << round << ", level " << level;
                }
            }
        }
    EN_SetPortableOnly(0);
}

// Threads that share the kept tables, each with domains of its own and some
// in common, more of them than are kept: every result right (and, under the
// sanitizers, no table freed while in use).
TEST(ExpKernels, KeptSecondBaseSharedBetweenThreads) {
    RandomBits randomBits(0x5be0cd19137e2179ull);
    struct Job {
        ENUM m, g, y, e1, e2, want;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < 24; ++i) {
        const int bits = i % 3 == 0 ? 2048 : i % 3 == 1 ? 1024 : 1536;
        Job j;
        j.m = randomBits(bits);
        j.m.word[0] |= 1;
        j.g = randomBits(bits - 1);
        j.y = randomBits(bits - 1);
        j.e1 = randomBits(256);
        j.e2 = randomBits(250);
        ENUM a, b;
        EN_ExpMod(&a, &j.y, &j.e1, &j.m);
        EN_ExpMod(&b, &j.g, &j.e2, &j.m);
        EN_MulMod(&j.want, &a, &b, &j.m);
        jobs.push_back(j);
    }
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                const Job& j = jobs[(size_t)(t * 3 + k * (t + 1)) % jobs.size()];
                ENUM r, want = j.want;
                if (enk::expMod2Public(&r, &j.y, &j.e1, &j.g, &j.e2, &j.m, true) != 1 || EN_IsEqual(&r, &want) != 1)
                    ++wrong;
                ++done;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(done.load(), 240);
    EXPECT_EQ(wrong.load(), 0);
}

// The fixed-size kernels (moduli of 16 and 24 limbs of 64 bits, the CRT
// halves of RSA-2048 and RSA-3072) with secret-length exponents, on fixed
// windows: every level agrees with the portable words and with plain square
// and multiply. Moduli of the kernels' limb counts at both ends of their bit
// range (top bit set, all ones: every carry of every column taken, and the
// Montgomery result before its subtraction at its largest), moduli just
// outside the range, bases 0, 1, N - 1 and unreduced ones, exponents of all
// ones and of a single bit.
TEST(ExpKernels, FixedSizeKernelsAgreeOnSecretExponents) {
    RandomBits randomBits(0xbb67ae8584caa73bull);
    auto allOnes = [](int bits) {
        ENUM x = val(1);
        ENUM_LShift(&x, &x, bits);
        EN_SubU32(&x, &x, 1);
        return x;
    };
    std::vector<ENUM> moduli;
    for (int bits : {1024, 1023, 961, 960, 1536, 1535, 1473, 1472, 1537}) {
        ENUM m = randomBits(bits);
        m.word[0] |= 1;
        moduli.push_back(m);
    }
    moduli.push_back(allOnes(1024));
    moduli.push_back(allOnes(1536));
    ENUM sparse = val(1);  // 2^1535 + 2^64 + 1: long runs of zero limbs
    ENUM_LShift(&sparse, &sparse, 1535);
    EN_AddU32(&sparse, &sparse, 1);
    ENUM bit64 = val(1);
    ENUM_LShift(&bit64, &bit64, 64);
    EN_Add(&sparse, &sparse, &bit64);
    moduli.push_back(sparse);
    for (const ENUM& m : moduli) {
        const int bits = ENUM_GetFilledBitNum(&m);
        ENUM mless1 = m;
        EN_SubU32(&mless1, &mless1, 1);
        const ENUM bases[] = {randomBits(bits - 1), val(0), val(1), mless1, randomBits(bits + 30)};
        ENUM single = val(1);
        ENUM_LShift(&single, &single, bits - 1);
        const ENUM exps[] = {randomBits(bits / 2), allOnes(bits), single};
        for (const ENUM& b : bases)
            for (const ENUM& ex : exps) {
                const ENUM* e = &ex;
                ENUM want;
                EN_SetPortableOnly(1);
                ASSERT_EQ(EN_ExpMod(&want, &b, e, &m), 1);
                for (int level : qxtest::kernelLevels()) {
                    if (level == 1) continue;  // the reference
                    EN_SetPortableOnly(level);
                    ENUM r;
                    ASSERT_EQ(EN_ExpMod(&r, &b, e, &m), 1);
                    EXPECT_EQ(EN_IsEqual(&r, &want), 1) << bits << " bits, level " << level;
                }
            }
        EN_SetPortableOnly(3);
        ENUM r;
        const ENUM b = randomBits(bits - 2), e = randomBits(200);
        ASSERT_EQ(EN_ExpMod(&r, &b, &e, &m), 1);
        ENUM want = squareAndMultiply(b, e, m);
        EXPECT_EQ(EN_IsEqual(&r, &want), 1) << bits << " bits";
    }
    EN_SetPortableOnly(0);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, PortableToggle, ::testing::ValuesIn(qxtest::kernelLevels()),
                         qxtest::kernelLevelName);

TEST(ENUMExp, RefusedModuli) {
    ENUM b = val(3), e = val(5), keep = val(42), z = val(0), neg = val(7, 1);
    EXPECT_EQ(EN_ExpMod(&keep, &b, &e, &z), 0);
    EXPECT_EQ(EN_ExpModA(&keep, &b, &e, &z), 0);
    EXPECT_EQ(EN_ExpMod_Window(&keep, &b, &e, &z), 0);
    EXPECT_EQ(EN_ExpMod(&keep, &b, &e, &neg), 0);
    EN_MONT_CTX ctx;
    EXPECT_EQ(EN_MONT_Exp(&keep, &b, &e, &z, &ctx), 0);
    EXPECT_EQ(toU64(keep), 42u);
}

TEST(ENUMExp, ResultSharingOperands) {
    ENUM m = fromHex(kP1024), e = fromHex("10001"), b = fromHex("1234567890abcdef"), want, r;
    EN_ExpMod(&want, &b, &e, &m);
    r = b;
    EN_ExpMod(&r, &r, &e, &m);
    EXPECT_EQ(EN_IsEqual(&r, &want), 1);
    r = e;  // the result given as the exponent record
    EN_ExpMod(&r, &b, &r, &m);
    EXPECT_EQ(EN_IsEqual(&r, &want), 1);
    r = m;  // ... and as the modulus record
    EN_ExpMod(&r, &b, &e, &r);
    EXPECT_EQ(EN_IsEqual(&r, &want), 1);
}

TEST(ENUMMont, ContextAndReduction) {
    ENUM n1 = fromHex("f0000000000000000000000000000001");  // word 0 is 1
    EN_MONT_CTX ctx;
    ASSERT_EQ(EN_MONT_CTX_Set(&ctx, &n1), 1);
    EXPECT_EQ(ctx.nprime, 0xFFFFFFFFu);
    EXPECT_EQ(ctx.rbits, 128u);
    ENUM p = fromHex(kP1024);
    ASSERT_EQ(EN_MONT_CTX_Set(&ctx, &p), 1);
    EXPECT_EQ((uint32_t)(ctx.nprime * p.word[0]), 0xFFFFFFFFu);  // -N^-1 mod 2^32
    // rr = R^2 mod N; Copy(rr) = R mod N; Mul(a, rr) then Copy gives a back
    ENUM a = fromHex("deadbeefcafebabe0123456789"), am, back, t;
    ASSERT_EQ(EN_MONT_Mul(&am, &a, &ctx.rr, &ctx), 1);
    ASSERT_EQ(EN_MONT_Copy(&back, &am, &ctx), 1);
    EXPECT_EQ(EN_IsEqual(&back, &a), 1);
    // Copy(t) R == t (mod N) for t < N R
    ENUM big = fromHex(std::string(kP1024) + "0123456789");
    ASSERT_EQ(EN_MONT_Copy(&t, &big, &ctx), 1);
    ENUM R = val(1), lhs, rhs;
    ENUM_LShift(&R, &R, 1024);
    EN_MulMod(&lhs, &t, &R, &p);
    EN_Mod(&rhs, &big, &p);
    EXPECT_EQ(EN_IsEqual(&lhs, &rhs), 1);
    // square by identity agrees with product of copies
    ENUM a2 = am, s1, s2;
    EN_MONT_Mul(&s1, &am, &am, &ctx);
    EN_MONT_Mul(&s2, &am, &a2, &ctx);
    EXPECT_EQ(EN_IsEqual(&s1, &s2), 1);
    ENUM z = val(0);
    EN_MONT_Copy(&t, &z, &ctx);
    EXPECT_EQ(toU64(t), 0u);
}

TEST(ENUMInv, Table) {
    ENUM r;
    ENUM a3 = val(3), n7 = val(7), a2 = val(2), n4 = val(4);
    EXPECT_EQ(EN_Inv(&r, &a3, &n7), 1);
    EXPECT_EQ(toU64(r), 5u);
    EXPECT_EQ(EN_Inv(&r, &a2, &n4), -1);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0u);
    ENUM keep = val(99), m3 = val(3, 1), m7 = val(7, 1);
    EXPECT_EQ(EN_Inv(&keep, &m3, &n7), -1);
    EXPECT_EQ(EN_Inv(&keep, &a3, &m7), -1);
    ENUM z = val(0);
    EXPECT_EQ(EN_Inv(&keep, &a3, &z), -1);
    EXPECT_EQ(toU64(keep), 99u);
    EXPECT_EQ(EN_Inv2(&r, &a3, &n7), 1);
    EXPECT_EQ(toU64(r), 5u);
    EXPECT_EQ(EN_Inv2(&keep, &a3, &n4), 0);  // even modulus refused
    // the inverse of a value modulo a large prime
    ENUM p = fromHex(kP1024), x = fromHex("123456789abcdef123456789abcdef"), xi, one;
    ASSERT_EQ(EN_Inv(&xi, &x, &p), 1);
    EN_MulMod(&one, &x, &xi, &p);
    EXPECT_EQ(toU64(one), 1u);
    EXPECT_EQ(one.length, 1);
}

// The inverse of RSA's blinding factor (constant time, by an inverse modulo
// the short factor) is Euclid's inverse: factors of one to six words, odd,
// their top bit set or not, 3 the smallest, against moduli of 2 to 193 words (odd and even
// word counts, the top word small or full); a factor sharing a prime with
// the modulus has none.
TEST(ENUMInv, BlindingInverseIsEuclids) {
    ENUM p = fromHex(kP1024), q = fromHex(kQ1023), pq, big = p, t;
    EN_Mul(&pq, &p, &q);
    for (int i = 0; i < 5; ++i) {
        EN_Mul(&t, &big, &p);
        big = t;
    }
    ENUM seven = val(7);
    EN_Mul(&t, &big, &seven);  // 6 x 1024 bits and 3 more: 193 words
    big = t;
    const std::vector<ENUM> moduli = {fromHex("fffffffb0000001d"), p, q, pq, fromHex(std::string(kP1024) + "3"), big};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const ENUM& n : moduli) {
        for (int32_t nb = 1; nb <= enk::kBlindWords; ++nb) {
            for (int round = 0; round < 4; ++round) {
                uint32_t b[enk::kBlindWords] = {};
                for (int32_t i = 0; i < nb; ++i) b[i] = next() ^ (next() << 16);
                b[0] |= 1;
                if (round == 0) b[nb - 1] |= 0x80000000u;
                if (round == 1 && nb == 1) b[0] = 3;
                uint32_t got[ENUM_MAX_WORDS];
                ENUM bn, want, prod;
                U32ToENUM(&bn, 0);
                std::memcpy(bn.word, b, sizeof b);
                bn.length = nb;
                ENUM_Dump(&t, &bn);
                SCOPED_TRACE(testing::Message() << n.length << " words, factor of " << nb << " words, round " << round);
                const bool inverse = EN_Inv(&want, &t, &n) == 1;
                ASSERT_EQ(enk::blindingInverse(got, b, nb, n.word, n.length), inverse);
                if (!inverse) continue;
                ENUM g;
                U32ToENUM(&g, 0);
                std::memcpy(g.word, got, (size_t)n.length * 4);
                g.length = n.length;
                while (g.length > 0 && g.word[g.length - 1] == 0) --g.length;
                EXPECT_EQ(EN_IsEqual(&g, &want), 1);
                EN_MulMod(&prod, &g, &t, &n);
                EXPECT_EQ(toU64(prod), 1u);
            }
        }
        // a factor that shares a prime with the modulus: 3 divides n3
        ENUM three = val(3), n3;
        EN_Mul(&n3, &n, &three);
        const uint32_t b3[2] = {3 * 0x10001u, 0};
        uint32_t got[ENUM_MAX_WORDS];
        EXPECT_FALSE(enk::blindingInverse(got, b3, 2, n3.word, n3.length)) << n3.length << " words";
    }
}

TEST(ENUMInv, Polynomial) {
    ENUM r, x = val(2), f = val(7);
    EXPECT_EQ(EB_Inv(&r, &x, &f), 1);
    EXPECT_EQ(toU64(r), 3u);
    ENUM g = val(6), f2 = val(0xA);  // x^2 + x and x^3 + x share x
    EXPECT_EQ(EB_Inv(&r, &g, &f2), 1);
    EXPECT_EQ(toU64(r), 0u);
}

TEST(ENUMGcd, Table) {
    ENUM r;
    struct {
        uint32_t a, b, g, l;
    } cases[] = {{12, 18, 6, 36}, {0, 5, 5, 0}, {5, 0, 5, 0}, {4, 6, 2, 12}, {17, 17, 17, 17}, {1, 1, 1, 1},
                 {1u << 31, 1u << 20, 1u << 20, 1u << 31}, {3 * 5 * 7, 5 * 7 * 11, 35, 1155}};
    for (const auto& c : cases) {
        ENUM a = val(c.a), b = val(c.b);
        ASSERT_EQ(EN_GCD(&r, &a, &b), 1);
        EXPECT_EQ(toU64(r), c.g) << c.a << "," << c.b;
        EXPECT_EQ(toU64(a), c.a);
        if (c.a && c.b) {
            ASSERT_EQ(EN_LCM(&r, &a, &b), 1);
            EXPECT_EQ(toU64(r), c.l);
        }
    }
    ENUM z = val(0), keep = val(9);
    EXPECT_EQ(EN_LCM(&keep, &z, &z), 0);
    EXPECT_EQ(toU64(keep), 9u);
}

}  // namespace
