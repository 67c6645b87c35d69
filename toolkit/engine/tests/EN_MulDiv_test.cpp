// Products, division and reduction of ENUM values: the documented edge cases,
// the word kernels and the division windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ENUM.h"

namespace {

// Checks signed multi-word integers, polynomials over GF(2) and their word routines against
// results worked by hand, algebraic identities, or a second path through the same operation.
// Operands are built by words and val, and read back through toInt when they fit 64 bits,
// otherwise word by word. words fills the record with 0x77 before storing, so a routine that reads
// past length meets junk instead of zeros. It keeps the given length as it is, so zero has two
// forms, length 0 and length 1 with a zero word. The wide-digit tests switch EN_SetPortableOnly on
// and then off around each comparison.
ENUM words(std::vector<uint32_t> w, uint32_t sign = 0) {
    ENUM r;
    std::memset(&r, 0x77, sizeof r);
    for (size_t i = 0; i < w.size(); ++i) r.word[i] = w[i];
    r.length = (int32_t)w.size();
    r.sign = sign;
    return r;
}

// Zero becomes one zero word, not length 0, and a value takes a second word only from 2^32 up, so
// the top word of a nonzero value is never zero.
ENUM val(int64_t v) {
    if (v == 0) return words({0});
    uint64_t m = v < 0 ? (uint64_t)(-v) : (uint64_t)v;
    if (m >> 32) return words({(uint32_t)m, (uint32_t)(m >> 32)}, v < 0);
    return words({(uint32_t)m}, v < 0);
}

// Folds the words from the top down; length 0 gives 0. Meaningful for magnitudes below 2^63, since
// higher words are shifted out. A negative zero also reads as 0, so tests that care about it check
// sign separately.
int64_t toInt(const ENUM& a) {
    uint64_t m = 0;
    for (int i = a.length - 1; i >= 0; --i) m = (m << 32) | a.word[i];
    return a.sign ? -(int64_t)m : (int64_t)m;
}

TEST(ENUMDiv, SignsOfQuotientAndRemainder) {
    // The quotient is cut towards zero and the remainder takes the dividend's sign: -7 / 2 is -3
    // rest -1, since -3 * 2 - 1 = -7, not -4 rest 1.
    struct {
        int64_t a, d, q, r;
    } cases[] = {{7, -2, -3, 1}, {-7, 2, -3, -1}, {-6, 3, -2, 0}, {7, 2, 3, 1}, {-7, -2, 3, -1}, {0, 5, 0, 0}};
    for (const auto& c : cases) {
        ENUM a = val(c.a), d = val(c.d), q, r;
        ASSERT_EQ(EN_Div(&q, &r, &a, &d), 1);
        EXPECT_EQ(toInt(q), c.q) << c.a << "/" << c.d;
        EXPECT_EQ(toInt(r), c.r) << c.a << "%" << c.d;
        // toInt cannot tell -0 from 0, so the sign field is checked itself: -6 / 3 leaves a
        // remainder of 0 that must not inherit the dividend's minus.
        if (c.r == 0) { EXPECT_EQ(r.sign, 0u); }
        if (c.q == 0) { EXPECT_EQ(q.sign, 0u); }
    }
}

TEST(ENUMDiv, ZeroDivisorWritesNothing) {
    ENUM a = val(10), q = val(77), r = val(88);
    // Both forms of zero must be refused before anything is stored; 77 and 88 are markers that
    // would show a partial write.
    for (ENUM d : {words({}), words({0})}) {
        EXPECT_EQ(EN_Div(&q, &r, &a, &d), 0);
        EXPECT_EQ(toInt(q), 77);
        EXPECT_EQ(toInt(r), 88);
    }
}

TEST(ENUMDiv, DivisorLargerThanDividend) {
    // The divisor is 2^32 + 1. The quotient must come out as one zero word, and the remainder is
    // the dividend with its sign kept.
    ENUM a = val(-5), d = words({1, 1}), q, r;
    ASSERT_EQ(EN_Div(&q, &r, &a, &d), 1);
    EXPECT_EQ(q.length, 1);
    EXPECT_EQ(q.word[0], 0u);
    EXPECT_EQ(toInt(r), -5);
}

TEST(ENUMDiv, FullWordAndOneWordDivisors) {
    // a = (2^96 - 1), d = 2^64 - 1 (bit length a multiple of 32): q = 2^32, r = 2^32 - 1
    ENUM a = words({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), d = words({0xFFFFFFFF, 0xFFFFFFFF}), q, r;
    ASSERT_EQ(EN_Div(&q, &r, &a, &d), 1);
    EXPECT_EQ(q.length, 2);
    EXPECT_EQ(q.word[0], 0u);
    EXPECT_EQ(q.word[1], 1u);
    EXPECT_EQ(toInt(r), 0xFFFFFFFFll);
    // one-word divisor with its top bit set
    ENUM d1 = words({0x80000000});
    // (2^96 - 1) / 2^31 = 2^65 - 1, which is the words 1, FFFFFFFF, FFFFFFFF from the top, with
    // rest 2^31 - 1.
    ASSERT_EQ(EN_Div(&q, &r, &a, &d1), 1);
    EXPECT_EQ(q.length, 3);
    EXPECT_EQ(q.word[2], 1u);
    EXPECT_EQ(q.word[1], 0xFFFFFFFFu);
    EXPECT_EQ(q.word[0], 0xFFFFFFFFu);
    EXPECT_EQ(toInt(r), 0x7FFFFFFF);
    // quotient digit estimate of 2^32 - 1 with a correction: a = d * (2^32 - 1) + d - 1
    ENUM dd = words({0x00000001, 0x80000000});
    ENUM prod, qq, rr, t;
    ENUM m = words({0xFFFFFFFF});
    // With d = 2^63 + 1 the dividend is d * 2^32 - 1, or 80000000:00000000:FFFFFFFF. Its top two
    // words over the divisor's top word give 2^32, one more than a digit can hold, so the estimate
    // has to be limited to 2^32 - 1. The rest d - 1 = 2^63 is the largest a division may leave.
    EN_Mul(&prod, &dd, &m);
    ENUM dm1 = dd;
    EN_SubU32(&dm1, &dm1, 1);
    EN_Add(&t, &prod, &dm1);
    ASSERT_EQ(EN_Div(&qq, &rr, &t, &dd), 1);
    EXPECT_EQ(toInt(qq), 0xFFFFFFFFll);
    EXPECT_EQ(rr.length, 2);
    EXPECT_EQ(rr.word[1], 0x80000000u);
    EXPECT_EQ(rr.word[0], 0u);
}

TEST(ENUMReduce, ModAndSubMod) {
    struct {
        // Unlike the remainder of EN_Div, the result is never negative: -7 leaves -2, and adding 5
        // gives 3. An exact multiple such as -10 must stay 0 and not become 5.
        int64_t a, m, r;
    } mods[] = {{-7, 5, 3}, {-10, 5, 0}, {10, 5, 0}, {4, 5, 4}, {-1, 1, 0}};
    for (const auto& c : mods) {
        ENUM a = val(c.a), m = val(c.m), r;
        ASSERT_EQ(EN_Mod(&r, &a, &m), 1);
        EXPECT_EQ(toInt(r), c.r) << c.a << " mod " << c.m;
        EXPECT_EQ(r.sign, 0u);
    }
    ENUM a = val(2), b = val(5), m = val(7), r;
    // 2 - 5 = -3, which is 4 modulo 7.
    EN_SubMod(&r, &a, &b, &m);
    EXPECT_EQ(toInt(r), 4);
    ENUM big = words({0x12345678, 0x9ABCDEF0, 0x1});
    EN_SubMod(&r, &big, &big, &m);
    EXPECT_EQ(toInt(r), 0);
    EXPECT_EQ(r.sign, 0u);
    // zero modulus: refused, result untouched
    ENUM z = words({0}), keep = val(42);
    EXPECT_EQ(EN_Mod(&keep, &a, &z), 0);
    EXPECT_EQ(EN_MulMod(&keep, &a, &b, &z), 0);
    EXPECT_EQ(EN_SubMod(&keep, &a, &b, &z), 0);
    EXPECT_EQ(toInt(keep), 42);
}

TEST(ENUMReduce, ModU32) {
    ENUM a = words({5, 0, 1});  // 2^64 + 5
    // 2^64 is 1 modulo 3, so the sum is 1 + 5 = 6, which is 0. The zero word in the middle still
    // has to move the running remainder up by 32 bits.
    EXPECT_EQ(EN_ModU32(&a, 3), 0u);
    EXPECT_EQ(EN_ModU32(&a, 65535), (uint32_t)(((__uint128_t)1 << 64) % 65535 + 5) % 65535);
    EXPECT_EQ(EN_ModU32(&a, 0), 0u);  // refused divisor, no trap
    ENUM z0 = words({}), z1 = words({0});
    EXPECT_EQ(EN_ModU32(&z0, 7), 0u);
    EXPECT_EQ(EN_ModU32(&z1, 7), 0u);
}

TEST(ENUMMul, SquareAndSignTable) {
    ENUM a = words({0xFFFFFFFF}), r;
    // (2^32 - 1)^2 = 2^64 - 2^33 + 1, so the high word is FFFFFFFE and the low word 1.
    EN_Sqr(&r, &a);
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.word[0], 1u);
    EXPECT_EQ(r.word[1], 0xFFFFFFFEu);
    ENUM m3 = val(-3), z = val(0);
    EN_Mul(&r, &m3, &z);
    EXPECT_EQ(r.sign, 0u);
    EXPECT_EQ(toInt(r), 0);
    ENUM z0 = words({});
    // A factor of length 0 gives a product of length 0, with no zero word added.
    EN_Mul(&r, &m3, &z0);
    EXPECT_EQ(r.length, 0);
    EN_Sqr(&r, &z0);
    EXPECT_EQ(r.length, 0);
    ENUM p = val(-6), q = val(7);
    EN_Mul(&r, &p, &q);
    EXPECT_EQ(toInt(r), -42);
    EN_Mul(&r, &p, &p);
    EXPECT_EQ(toInt(r), 36);
    EN_MulMod(&r, &p, &q, &q);
    EXPECT_EQ(toInt(r), 0);
    EXPECT_EQ(r.sign, 0u);
    ENUM five = val(5);
    // The product is -30, and -30 = -4 * 7 - 2. EN_Mod would give 5 here, so callers that need a
    // value from 0 to m - 1 cannot swap one for the other.
    EN_MulMod(&r, &p, &five, &q);  // remainder keeps the product's sign
    EXPECT_EQ(toInt(r), -2);
}

TEST(ENUMMul, CapacityRefused) {
    std::vector<uint32_t> w(101, 0xFFFFFFFF);
    ENUM a = words(w), keep = val(9);
    // Squaring 101 full words needs 202 words, for the integer and the polynomial product alike.
    // All four calls must return 0 and leave the 9 in keep.
    EXPECT_EQ(EN_Sqr(&keep, &a), 0);
    EXPECT_EQ(EN_Mul(&keep, &a, &a), 0);
    EXPECT_EQ(EB_Sqr(&keep, &a), 0);
    EXPECT_EQ(EB_Mul(&keep, &a, &a), 0);
    EXPECT_EQ(toInt(keep), 9);
    // products of full-size operands are still reduced correctly
    std::vector<uint32_t> w2(200, 0xFFFFFFFF);
    ENUM big = words(w2), m = words({0x12345677, 0xABCDEF01}), r1, r2, prod;
    // The full product would take 400 words, more than the 202 refused above, so it cannot pass
    // through a record. The expected value comes from reducing the factor first: (big mod m)^2
    // needs at most four words.
    ASSERT_EQ(EN_MulMod(&r1, &big, &big, &m), 1);
    ENUM bm;
    EN_Mod(&bm, &big, &m);
    EN_Mul(&prod, &bm, &bm);
    EN_Mod(&r2, &prod, &m);
    EXPECT_EQ(EN_IsEqual(&r1, &r2), 1);
}

TEST(ENUMP224, AgreesWithGenericProduct) {
    // p is 2^224 - 2^96 + 1, lowest word first. The operands include 0, p - 1 and patterns of long
    // zero and one runs, and are taken in both orders.
    ENUM p = words({1u, 0u, 0u, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu});
    ENUM pm1 = p;
    EN_SubU32(&pm1, &pm1, 1);
    std::vector<ENUM> vals = {val(1), val(2), val(0), pm1, words({0, 0, 0, 0, 0, 0, 0x80000000}),
                              words({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF})};
    for (auto& a : vals)
        for (auto& b : vals) {
            ENUM r1, r2;
            EN_MulMod224_12(&r1, &a, &b, &p);
            EN_MulMod(&r2, &a, &b, &p);
            EXPECT_EQ(EN_IsEqual(&r1, &r2), 1);
        }
    // operands beyond 2^224 or another modulus: still the exact product
    ENUM big = words({5, 0, 0, 0, 0, 0, 0, 0, 3}), r1, r2;
    EN_MulMod224_12(&r1, &big, &big, &p);
    EN_MulMod(&r2, &big, &big, &p);
    EXPECT_EQ(EN_IsEqual(&r1, &r2), 1);
    ENUM m = val(1000003);
    EN_MulMod224_12(&r1, &big, &pm1, &m);
    EN_MulMod(&r2, &big, &pm1, &m);
    EXPECT_EQ(EN_IsEqual(&r1, &r2), 1);
    ENUM x = pm1;
    // p - 1 is -1 modulo p, so its square is 1. Source and target are the same record, so the
    // operand must not be overwritten while it is still being read.
    EN_SqrMod224_12(&x, &x, &p);  // in place
    EXPECT_EQ(toInt(x), 1);
}

TEST(ENUMPoly, ProductSquareDivision) {
    ENUM xp1 = val(3), r, s;
    // Bit i is the coefficient of x^i and sums are XOR, so (x + 1)^2 is x^2 + 1, or 5, where
    // integers would give 9.
    EB_Mul(&r, &xp1, &xp1);
    EXPECT_EQ(toInt(r), 5);
    EB_Sqr(&s, &xp1);
    EXPECT_EQ(toInt(s), 5);
    ENUM a = val(0xB), q, rem;  // x^3 + x + 1 by x + 1
    // (x + 1)(x^2 + x) = x^3 + x, so the quotient is 6 and the rest 1.
    ASSERT_EQ(EB_Div(&q, &rem, &a, &xp1), 1);
    EXPECT_EQ(toInt(q), 6);
    EXPECT_EQ(toInt(rem), 1);
    ENUM small = val(1), big = val(0x13);
    ASSERT_EQ(EB_Div(&q, &rem, &small, &big), 1);
    EXPECT_EQ(q.length, 1);
    EXPECT_EQ(q.word[0], 0u);
    EXPECT_EQ(toInt(rem), 1);
    ENUM z = val(0), keep = val(3);
    EXPECT_EQ(EB_Div(&keep, &rem, &a, &z), 0);
    EXPECT_EQ(EB_Mod(&keep, &a, &z), 0);
    EXPECT_EQ(toInt(keep), 3);
    // GF(2^4) with x^4 + x + 1: x^3 * x = x + 1
    ENUM f = val(0x13), x3 = val(8), x1 = val(2);
    EB_MulMod(&r, &x3, &x1, &f);
    EXPECT_EQ(toInt(r), 3);
    EB_SqrMod(&r, &x3, &f);  // x^6 = x^3 + x^2
    EXPECT_EQ(toInt(r), 0xC);
}

TEST(ENUMKernels, WordKernels) {
    uint32_t a[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, r[3] = {0, 0, 0};
    // The return value is the word carried out above the three stored ones: (2^96 - 1)(2^32 - 1)
    // is FFFFFFFE:FFFFFFFF:FFFFFFFF:00000001 from the top.
    EXPECT_EQ(NMul(r, a, 3, 0xFFFFFFFF), 0xFFFFFFFEu);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], 0xFFFFFFFFu);
    uint32_t acc[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(NMulAdd(acc, a, 3, 0xFFFFFFFF), 0xFFFFFFFFu);  // (2^96-1)(2^32-1) + 2^96-1 = (2^96-1) 2^32
    EXPECT_EQ(acc[0], 0u);
    EXPECT_EQ(acc[1], 0xFFFFFFFFu);
    uint32_t sq[4];
    uint32_t two[2] = {0xFFFFFFFF, 3};
    // Each word is squared into its own pair of result words, with no cross products: 3^2 = 9
    // stands alone in sq[2]. A caller wanting the full square must add twice the product of the
    // two words itself.
    NSqrer(sq, two, 2);
    EXPECT_EQ(sq[0], 1u);
    EXPECT_EQ(sq[1], 0xFFFFFFFEu);
    EXPECT_EQ(sq[2], 9u);
    EXPECT_EQ(sq[3], 0u);
    uint32_t pr[2];
    uint32_t pa[2] = {0x80000001, 0x3};
    EXPECT_EQ(BPreMul(pr, pa, 2, 0x3), 0u);  // (x^31 + 1)(x + 1) = x^32 + x^31 + x + 1; (x+1)^2 = x^2 + 1
    EXPECT_EQ(pr[0], 0x80000003u);
    EXPECT_EQ(pr[1], 0x1u ^ 0x5u);
    uint32_t pacc[1] = {0xFFFFFFFF};
    uint32_t one[1] = {0x80000000};
    // x^31 * x^31 = x^62 lies wholly in the carry word as bit 30, so the accumulator word stays
    // unchanged.
    EXPECT_EQ(BMulAdd(pacc, one, 1, 0x80000000), 0x40000000u);
    EXPECT_EQ(pacc[0], 0xFFFFFFFFu);
    uint32_t bs[2];
    uint32_t bv[1] = {0x8000000F};
    // Squaring over GF(2) moves bit i to bit 2i: the low bits 1111 become 01010101, and bit 31
    // becomes bit 62, which is bit 30 of the upper word.
    BSqrer(bs, bv, 1);
    EXPECT_EQ(bs[0], 0x55u);
    EXPECT_EQ(bs[1], 0x40000000u);
    EXPECT_EQ(Diver(1, 0, 2), 0x80000000u);
    // The two-word dividend 2^63 - 1 over 2^31 gives 2^32 - 1, the largest quotient one word can
    // hold. The high word is one below the divisor, which is the limit for a quotient that fits.
    EXPECT_EQ(Diver(0x7FFFFFFF, 0xFFFFFFFF, 0x80000000), 0xFFFFFFFFu);
    EXPECT_EQ(Diver(5, 0, 0), 0xFFFFFFFFu);  // no trap on a zero divisor
}

TEST(ENUMKernels, DivisionWindows) {
    ENUM host = words({7, 5, 3, 1});
    // The window owns no words: it points into host, so writes through w change the host record.
    ENUMP w{0, host.word + 1, 3};  // 1:3:5
    ENUM b = words({5, 3, 1});
    EXPECT_EQ(ENUMP_UComp(&w, &b), 0);
    ENUM c = words({4, 3, 1});
    EXPECT_GT(ENUMP_UComp(&w, &c), 0);
    NSubP(&w, &w, &c);  // window becomes 1 and changes the host record
    EXPECT_EQ(w.length, 1);
    EXPECT_EQ(host.word[1], 1u);
    EXPECT_EQ(host.word[2], 0u);
    // The subtraction cut the window to one word. Its length is put back by hand so that the
    // addition covers the same three words of host.
    w.length = 3;  // 1:0:0 again over three words
    NAddP(&w, &w, &c);
    EXPECT_EQ(w.length, 3);
    EXPECT_EQ(host.word[1], 5u);
    EXPECT_EQ(host.word[3], 1u);
    ENUMP z{0, host.word, 0};
    host.word[0] = 0;
    ENUM zb = words({});
    // The comparison also changes its arguments: a zero of length 0 leaves with length 1. The
    // first word of zb holds filler, so equality requires that length 0 counts as zero.
    EXPECT_EQ(ENUMP_UComp(&z, &zb), 0);
    EXPECT_EQ(z.length, 1);
    EXPECT_EQ(zb.length, 1);
    ENUM big = words({9, 9});
    uint32_t buf[4] = {2, 0, 0, 0};
    ENUMP y{0, buf, 1}, out{0, buf + 2, 0};
    // out starts with length 0 and receives it from the call. 9:9 minus 2 is 9:7, with the word
    // above the end of y copied across.
    NSubP2(&out, &big, &y);
    EXPECT_EQ(out.length, 2);
    EXPECT_EQ(buf[2], 7u);
    EXPECT_EQ(buf[3], 9u);
}

// Division on 64-bit digits (divisors of three words and more) against the
// portable 32-bit digits, on shapes that reach each correction of the digit
// estimate: divisors with the top bit set or a half-filled top digit, all-ones
// and 2^k-1 / 2^k+1 patterns, divisors one word shorter than the dividend,
// and random values. Each result also satisfies a = q d + r, 0 <= r < |d|.
TEST(ENUMDiv, WideDigitsAgreeWithPortableDigits) {
    // A fixed nonzero seed gives the same operands in each run; zero would make this generator
    // yield zeros forever.
    uint64_t s = 0x243f6a8885a308d3ull;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)s;
    };
    auto pattern = [&next](int n, int kind) {
        std::vector<uint32_t> w((size_t)n);
        for (int i = 0; i < n; ++i) {
            switch (kind) {
                case 0: w[i] = next(); break;
                case 1: w[i] = 0xFFFFFFFFu; break;
                case 2: w[i] = i == 0 ? 1u : 0u; break;                       // 1 (top set below)
                case 3: w[i] = i == 0 ? 0xFFFFFFFFu : (i % 3 ? 0u : 0xFFFFFFFFu); break;
                default: w[i] = (next() & 1) ? 0xFFFFFFFFu : 0u; break;
            }
        }
        // The top word must not be zero, or the number would be shorter than its length says.
        // Pattern 2 thus becomes 2^(32 (n - 1)) + 1.
        if (w[n - 1] == 0) w[n - 1] = kind == 2 ? 1u : 0x80000000u;
        return w;
    };
    int round = 0;
    for (int nd : {3, 4, 5, 8, 9, 32, 33, 64, 65}) {
        for (int extra : {0, 1, 2, 3, 7, 33, 64}) {
            const int na = nd + extra;
            if (na > ENUM_MAX_WORDS) continue;
            for (int kd = 0; kd < 5; ++kd) {
                for (int ka = 0; ka < 5; ++ka) {
                    std::vector<uint32_t> dw = pattern(nd, kd), aw = pattern(na, ka);
                    // Each pair of sizes runs 25 cases, an odd number, so the dividend patterns
                    // that meet this shortened divisor change from one pair to the next.
                    if (kd == 1 && (round & 1)) dw[nd - 1] = 0x7FFFFFFFu;  // top digit not normalised
                    if (ka == 2) aw[na - 1] = 0xFFFFFFFFu;
                    ENUM a = words(aw), d = words(dw), q1, r1, q2, r2, back;
                    // Switched on for the first division and off again for the second; without the
                    // second call the portable path would be compared with itself.
                    EN_SetPortableOnly(1);
                    ASSERT_EQ(EN_Div(&q1, &r1, &a, &d), 1);
                    EN_SetPortableOnly(0);
                    ASSERT_EQ(EN_Div(&q2, &r2, &a, &d), 1);
                    EXPECT_EQ(EN_IsEqual(&q1, &q2), 1) << nd << "/" << na << " kinds " << kd << ka;
                    EXPECT_EQ(EN_IsEqual(&r1, &r2), 1) << nd << "/" << na << " kinds " << kd << ka;
                    // Agreement alone would miss an error common to both paths. The identity a = q
                    // d + r catches one, and the bound r < d below is needed too, since q - 1 with
                    // r + d also satisfies the identity.
                    ASSERT_EQ(EN_Mul(&back, &q2, &d), 1);
                    ASSERT_EQ(EN_Add(&back, &back, &r2), 1);
                    EXPECT_EQ(EN_IsEqual(&back, &a), 1) << nd << "/" << na;
                    EXPECT_LT(ENUM_UComp(&r2, &d), 0);
                    ++round;
                }
            }
        }
    }
}

// Products on 64-bit digits (both factors of four words and more) against the
// portable word products: odd and even word counts, unequal lengths, all-ones
// words (every carry taken) and full-size records.
TEST(ENUMMul, WideDigitsAgreeWithPortableWords) {
    uint64_t s = 0x13198a2e03707344ull;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)s;
    };
    for (int na : {4, 5, 8, 33, 64, 99, 100}) {
        for (int nb : {1, 3, 4, 5, 7, 64, 100}) {
            for (int ones = 0; ones < 2; ++ones) {
                std::vector<uint32_t> aw((size_t)na), bw((size_t)nb);
                for (auto& w : aw) w = ones ? 0xFFFFFFFFu : next();
                for (auto& w : bw) w = ones ? 0xFFFFFFFFu : next();
                // A random top word could be zero; setting its low bit keeps the stated length
                // true, and all-ones words are unaffected.
                aw[(size_t)na - 1] |= 1u;
                bw[(size_t)nb - 1] |= 1u;
                ENUM a = words(aw), b = words(bw), p1, p2, s1, s2;
                EN_SetPortableOnly(1);
                ASSERT_EQ(EN_Mul(&p1, &a, &b), 1);
                ASSERT_EQ(EN_Sqr(&s1, &a), 1);
                EN_SetPortableOnly(0);
                // With 100 by 100 words the product takes 200 words. Factors of one and three
                // words are below the wide path's limit, so they test the choice of path as well.
                ASSERT_EQ(EN_Mul(&p2, &a, &b), 1);
                ASSERT_EQ(EN_Sqr(&s2, &a), 1);
                EXPECT_EQ(EN_IsEqual(&p1, &p2), 1) << na << " x " << nb << (ones ? " all ones" : "");
                EXPECT_EQ(EN_IsEqual(&s1, &s2), 1) << na;
                // (a b) / b = a exactly
                ENUM q, r;
                // This division runs with the portable switch off, so it ties the wide product to
                // the wide division for divisors of three words and more.
                ASSERT_EQ(EN_Div(&q, &r, &p2, &b), 1);
                EXPECT_EQ(EN_IsEqual(&q, &a), 1) << na << " x " << nb;
                EXPECT_EQ(ENUM_GetFilledBitNum(&r), 0);
            }
        }
    }
}

}  // namespace
