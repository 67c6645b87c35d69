// Threshold secret sharing: field, points, polynomials, interpolation, and
// the share encoder and decoder with their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GF256.h"
#include "KEYSHARE.h"
#include "LAGRANGE.h"
#include "POINT.h"
#include "POLYNOMIAL.h"
#include "RAND.h"
#include "SECRETSHARE.h"
#include "TestUtil.h"

namespace {

// Independent field product: shift and add, reduced by x^8+x^4+x^3+x^2+1.
uint32_t refMul(uint32_t a, uint32_t b) {
    // Both operands must be below 256. For 2 times 0x80 the shift gives 0x100; bit 8 is set, so
    // 0x11d is XORed in and 0x1d remains.
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) r ^= a << i;
    }
    // Goes from the top bit down, because clearing one bit can set lower ones that still need
    // reducing.
    for (int i = 15; i >= 8; --i)
        if (r & (1u << i)) r ^= 0x11du << (i - 8);
    return r;
}

// Tries every non-zero element, which is slow but independent of the engine's tables. Zero has no
// inverse and gives 0.
uint32_t refInv(uint32_t a) {
    for (uint32_t b = 1; b < 256; ++b)
        if (refMul(a, b) == 1) return b;
    return 0;
}

using Bytes = std::vector<uint8_t>;

// Splits; returns the shares (empty on refusal).
std::vector<Bytes> split(const Bytes& secret, int N, int K, int extra = 0) {
    // Each secret octet becomes an (x, y) pair, hence two octets per share for one of the secret.
    std::vector<Bytes> shares(N, Bytes(2 * secret.size() + extra, 0xee));
    std::vector<SecretBuffer> out(N);
    // The descriptors point into the share vectors, which must not be reallocated until the
    // encoder has returned.
    for (int i = 0; i < N; ++i) out[i] = {shares[i].data(), (int32_t)shares[i].size()};
    SecretBuffer in = {const_cast<uint8_t*>(secret.data()), (int32_t)secret.size()};
    if (E_KeyShare_Encode(&in, out.data(), N, K) != 1) return {};
    // The encoder reports in length how much it wrote, and each share is cut to that.
    for (int i = 0; i < N; ++i) shares[i].resize(out[i].length);
    return shares;
}

// Recombines; returns 1/0 and the output.
int join(const std::vector<Bytes>& shares, Bytes* secret, size_t capacity = 1 << 16) {
    std::vector<SecretBuffer> in(shares.size());
    for (size_t i = 0; i < shares.size(); ++i)
        in[i] = {const_cast<uint8_t*>(shares[i].data()), (int32_t)shares[i].size()};
    secret->assign(capacity, 0);
    SecretBuffer out = {secret->data(), (int32_t)capacity};
    int rc = E_KeyShare_Decode(in.data(), (int32_t)shares.size(), &out);
    // Applied on failure as well, so callers can see how many octets a refused decoding had
    // produced.
    secret->resize(out.length);
    return rc;
}

}  // namespace

/* ---- field ---- */

TEST(ShareGF256, MatchesShiftAndAddArithmetic) {
    EXPECT_EQ(0x1du, GF256_mul(2, 0x80));
    EXPECT_EQ(2u, GF256_div(0x1d, 0x80));
    // GF256_pow gives the exponent of 2 that yields its argument: 0 for 1, 1 for 2, and -1 for
    // zero, which is no power of 2.
    EXPECT_EQ(0, GF256_pow(1));
    EXPECT_EQ(1, GF256_pow(2));
    EXPECT_EQ(-1, GF256_pow(0));
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            ASSERT_EQ(refMul(a, b), GF256_mul(a, b)) << a << " " << b;
            if (b) {
                // Division is checked as multiplication by the inverse. A zero divisor has none,
                // so it is left out here and tested on its own below.
                ASSERT_EQ(refMul(a, refInv(b)), GF256_div(a, b)) << a << " " << b;
            }
        }
    }
    // the tables follow from alpha = 2
    uint32_t v = 1;
    // Walks through all 255 non-zero elements as successive powers of 2. The inverse table is
    // indexed by v - 1 because zero has no entry.
    for (int e = 0; e < 255; ++e) {
        EXPECT_EQ(v, GF2_8_powers_to_int[e]);
        EXPECT_EQ(e, GF2_8_int_to_powers[v - 1]);
        EXPECT_EQ(e, GF256_pow(v));
        v = refMul(v, 2);
    }
    GF256 e;
    // Initial values are taken modulo 256: 300 becomes 44 and -1 becomes 255.
    GF256_init(&e, 300);
    EXPECT_EQ(44u, e);
    GF256_init(&e, -1);
    EXPECT_EQ(255u, e);
    EXPECT_EQ(3u ^ 5u, GF256_sub(3, 5));
    EXPECT_EQ(3u, GF256_min(3, 5));
    EXPECT_EQ(5u, GF256_max(3, 5));
    // out-of-range operands read no table out of bounds
    EXPECT_EQ(GF256_mul(0x12, 0x34), GF256_mul(0x1112, 0x34));
    EXPECT_EQ(0u, GF256_div(7, 0));
}

/* ---- points ---- */

TEST(SharePoints, ArithmeticAndText) {
    PT a, b;
    Pt_putGF256(&a, 6, 8);
    Pt_putGF256(&b, 2, 4);
    // Divides each coordinate in the field, (6,8) by (2,4) giving (3,2), and stores the quotient
    // in a as well as returning it.
    PT q = Pt_putDiv(&a, b);
    EXPECT_EQ(3u, Pt_x(q));
    EXPECT_EQ(2u, Pt_y(q));
    EXPECT_TRUE(Pt_isSame(a, q));
    PT m = Pt_mul(q, b);
    EXPECT_EQ(6u, m.x);
    EXPECT_EQ(8u, m.y);
    Pt_putGF256(&a, 3, 9);
    Pt_min(&a, b);
    EXPECT_EQ(2u, a.x);
    EXPECT_EQ(4u, a.y);
    char text[PT_STREAM_MAX];
    Pt_putGF256(&a, 3, 5);
    // The returned count is that of the characters in "(3,5)", without the terminator; reading the
    // text back returns the same count.
    EXPECT_EQ(5, Pt_putStream(text, a));
    EXPECT_STREQ("(3,5)", text);
    PT r;
    Pt_init(&r);
    EXPECT_EQ(5, Pt_getStream(text, &r));
    EXPECT_TRUE(Pt_isSame(a, r));
    // Numbers are found amid other characters and taken modulo 256, so -1 reads as 255 and 256 as
    // 0. Text without numbers gives (0,0), and so does the case that starts with a non-ASCII byte.
    struct {
        const char* text;
        uint32_t x, y;
    } cases[] = {{"  (255,17)  \n", 255, 17}, {"12x34", 12, 34}, {"abc 7, 8", 7, 8}, {"(-1,256)", 255, 0},
                 {"", 0, 0}, {"(", 0, 0}, {"\xc3(1,2)", 0, 0}};
    for (const auto& c : cases) {
        // Preset to a value no case expects, so a parser that leaves the point untouched is
        // caught.
        Pt_putGF256(&r, 99, 99);
        Pt_getStream(c.text, &r);
        EXPECT_EQ(c.x, r.x) << c.text;
        EXPECT_EQ(c.y, r.y) << c.text;
    }
}

/* ---- polynomials and interpolation ---- */

TEST(SharePolynomials, DivisionAndRemainder) {
    POLY A, B;
    Poly_putDegree(&A, 2);
    Poly_setCoefficient(&A, 0, 1);
    Poly_setCoefficient(&A, 2, 1);  // z^2 + 1
    Poly_putDegree(&B, 1);
    Poly_setCoefficient(&B, 0, 1);
    Poly_setCoefficient(&B, 1, 1);  // z + 1
    // Addition is XOR, so (z + 1)(z + 1) = z^2 + 1: the middle terms cancel. The quotient is
    // therefore z + 1 and the remainder zero.
    POLY Q = Poly_div(A, B);
    EXPECT_EQ(1, Poly_getDegree(&Q));
    EXPECT_EQ(1u, Poly_getCoefficient(&Q, 0));
    EXPECT_EQ(1u, Poly_getCoefficient(&Q, 1));
    POLY R = Poly_mod(A, B);
    // The zero polynomial is represented with degree 0 and coefficient 0.
    EXPECT_EQ(0, Poly_getDegree(&R));
    EXPECT_EQ(0u, Poly_getCoefficient(&R, 0));
    POLY P = Poly_mul(B, B);
    EXPECT_EQ(2, P.degree);
    EXPECT_EQ(0u, Poly_getCoefficient(&P, 1));
    POLY S = Poly_add(A, P);  // equal polynomials cancel
    EXPECT_EQ(0, S.degree);
    EXPECT_EQ(0u, Poly_getCoefficient(&S, 0));
    // out of range indexes are ignored
    Poly_setCoefficient(&A, 3, 7);
    Poly_setCoefficient(&A, -1, 7);
    EXPECT_EQ(2, A.degree);
    EXPECT_EQ(0u, Poly_getCoefficient(&A, 5000));
    // a generic division: A = Q B + R with deg R < deg B
    POLY X, Y;
    Poly_putDegree(&X, 7);
    // Writes the coefficients directly. The leading ones are 17 * 7 + 3 = 122 and 29 * 3 + 5 = 92,
    // both non-zero, so the degrees really are 7 and 3.
    for (int i = 0; i <= 7; ++i) X.coefficients[i] = (GF256)(17 * i + 3);
    Poly_reduce(&X);
    Poly_putDegree(&Y, 3);
    for (int i = 0; i <= 3; ++i) Y.coefficients[i] = (GF256)(29 * i + 5);
    Poly_reduce(&Y);
    POLY back = Poly_add(Poly_mul(Poly_div(X, Y), Y), Poly_mod(X, Y));
    EXPECT_LT(Poly_mod(X, Y).degree, 3);
    // Agreement at all 256 field elements proves the polynomials equal, as their degrees are far
    // below 256.
    for (uint32_t z = 0; z < 256; ++z) EXPECT_EQ(Poly_getAt(&X, z), Poly_getAt(&back, z));
}

TEST(ShareLagrange, InterpolatesThroughThePoints) {
    POINTSET set;
    Lagrange_init(&set);
    // An empty set counts as having no repeated points.
    EXPECT_EQ(1, Lagrange_uniquePoints(&set));
    const uint32_t xs[] = {1, 7, 33, 101, 127};
    const uint32_t ys[] = {200, 0, 5, 77, 255};
    for (int i = 0; i < 5; ++i) {
        PT p;
        Pt_putGF256(&p, xs[i], ys[i]);
        Lagrange_addPoint(&set, p);
    }
    POLY P = Lagrange_fit(&set);
    // Five points with distinct x determine a polynomial of degree 4 at most.
    EXPECT_LE(P.degree, 4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ys[i], Poly_getAt(&P, xs[i]));
        EXPECT_EQ(ys[i], Lagrange_fitGF256(&set, xs[i]));
    }
    // Evaluating the fitted coefficients and interpolating directly must agree everywhere, not
    // just at the given points.
    for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(Poly_getAt(&P, x), Lagrange_fitGF256(&set, x));
    PT dup;
    // Same x as an earlier point but another y: uniqueness is judged by x alone.
    Pt_putGF256(&dup, 33, 1);
    Lagrange_addPoint(&set, dup);
    EXPECT_EQ(0, Lagrange_uniquePoints(&set));
}

/* ---- shares ---- */

TEST(KeyShare, TenOctetsThreeSharesThresholdTwo) {
    Bytes secret = qxtest::testBytes(10, 1);
    auto shares = split(secret, 3, 2);
    ASSERT_EQ(3u, shares.size());
    for (const auto& s : shares) ASSERT_EQ(20u, s.size());
    for (size_t off = 0; off < 20; off += 2) {
        std::vector<uint8_t> xs;
        for (const auto& s : shares) {
            // Every x is odd and at most 127. That leaves 64 possible values and excludes 0, where
            // the polynomial takes the value of the secret itself.
            EXPECT_EQ(1, s[off] & 1);
            EXPECT_LE(s[off], 127);
            xs.push_back(s[off]);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs.end(), std::adjacent_find(xs.begin(), xs.end()));
        // the points of two shares lie on a line through (0, secret octet)
        uint32_t s0 = secret[off / 2];
        // From y = s0 + slope * x follows slope = (y - s0) / x, and subtraction in this field is
        // XOR. Both shares must give the same slope.
        uint32_t slope0 = refMul(shares[0][off + 1] ^ s0, refInv(shares[0][off]));
        uint32_t slope1 = refMul(shares[1][off + 1] ^ s0, refInv(shares[1][off]));
        EXPECT_EQ(slope0, slope1);
        EXPECT_EQ(1u, slope0 & 1);  // the coefficient is odd
    }
    // Takes each pair in both orders, so the result may not depend on the order of the shares.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            Bytes out;
            ASSERT_EQ(1, join({shares[i], shares[j]}, &out));
            EXPECT_EQ(secret, out) << i << " " << j;
        }
    }
}

// Covers the extremes: a single share, a threshold of one, all shares needed, an empty secret, and
// 64 shares, which use up every possible x.
TEST(KeyShare, EveryThresholdSubsetRebuildsTheSecret) {
    struct Case {
        int N, K;
        size_t len;
    } cases[] = {{1, 1, 16}, {4, 1, 8}, {5, 3, 32}, {6, 6, 24}, {64, 2, 4}, {64, 64, 3}, {5, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.N) + "/" + std::to_string(c.K));
        Bytes secret = qxtest::testBytes(c.len, (uint32_t)(c.N * 100 + c.K));
        auto shares = split(secret, c.N, c.K);
        ASSERT_EQ((size_t)c.N, shares.size());
        // a handful of K-subsets (all of them when few)
        for (int start = 0; start < std::min(c.N, 6); ++start) {
            std::vector<Bytes> pick;
            // Steps through the shares by 7 modulo N, so the picks are spread out: N = 5, K = 3
            // from 0 takes shares 0, 2 and 4.
            for (int j = 0; j < c.K; ++j) pick.push_back(shares[(start + j * 7) % c.N]);
            std::vector<int> idx;
            for (int j = 0; j < c.K; ++j) idx.push_back((start + j * 7) % c.N);
            std::sort(idx.begin(), idx.end());
            // The decoder refuses repeated shares, so such a pick is skipped. A new case with N =
            // 14 and K = 3 would pick 0, 7 and 0 again.
            if (std::adjacent_find(idx.begin(), idx.end()) != idx.end()) continue;
            Bytes out;
            ASSERT_EQ(1, join(pick, &out));
            EXPECT_EQ(secret, out);
        }
        if (c.K == 1) {
            // With a threshold of one the polynomial is constant, so each y is the secret octet
            // itself.
            for (size_t i = 0; i < c.len; ++i) EXPECT_EQ(secret[i], shares[0][2 * i + 1]);
        }
        // fewer than K shares give something else
        if (c.K > 1 && c.len >= 8) {
            // The return code is ignored and only the output compared. Very short secrets are left
            // out, since a wrong result could more easily match them by chance.
            std::vector<Bytes> fewer(shares.begin(), shares.begin() + (c.K - 1));
            Bytes out;
            join(fewer, &out);
            EXPECT_NE(secret, out);
        }
    }
}

TEST(KeyShare, LongSecretIsStagedAndFlushed) {
    // The secret is longer than the 4096 that Secret_init sets as staging size, so the data cannot
    // pass through in one piece.
    Bytes secret = qxtest::testBytes(5000, 9);
    auto shares = split(secret, 5, 3);
    ASSERT_EQ(5u, shares.size());
    for (const auto& s : shares) ASSERT_EQ(10000u, s.size());
    // Goes through all ten triples, handing the last two shares over in swapped order.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            for (int c = b + 1; c < 5; ++c) {
                Bytes out;
                ASSERT_EQ(1, join({shares[a], shares[c], shares[b]}, &out));
                ASSERT_EQ(secret, out);
            }
}

TEST(KeyShare, FillerPairsAreSkipped) {
    Bytes secret = qxtest::testBytes(12, 4);
    auto shares = split(secret, 3, 2);
    ASSERT_EQ(3u, shares.size());
    auto withFiller = shares[1];
    // A pair with x = 0 is filler whatever its y. Offset 6 lies between the third and fourth pair;
    // an odd offset would break up real pairs. The share grows from 24 to 30 octets, yet must
    // still match an unpadded one.
    withFiller.insert(withFiller.begin() + 6, {0x00, 0x55});
    withFiller.insert(withFiller.begin(), {0x00, 0x00});
    withFiller.insert(withFiller.end(), {0x00, 0xff});
    Bytes out;
    ASSERT_EQ(1, join({shares[0], withFiller}, &out));
    EXPECT_EQ(secret, out);
    ASSERT_EQ(1, join({withFiller, shares[2]}, &out));
    EXPECT_EQ(secret, out);
}

TEST(KeyShare, RefusesBadCounts) {
    Bytes secret = qxtest::testBytes(4, 5);
    // more shares than there are x values: refused at once, not looping
    for (auto nk : std::vector<std::pair<int, int>>{{65, 2}, {100, 3}, {1000, 1}, {0, 0}, {3, 0}, {3, 4}, {-1, 1}}) {
        // At least one real buffer is set up even for a count of zero or less, while the encoder
        // gets the count as listed.
        int N = nk.first > 0 ? nk.first : 1;
        std::vector<Bytes> shares(N, Bytes(8, 0xee));
        std::vector<SecretBuffer> out(N);
        for (int i = 0; i < N; ++i) out[i] = {shares[i].data(), 8};
        SecretBuffer in = {secret.data(), 4};
        EXPECT_EQ(0, E_KeyShare_Encode(&in, out.data(), nk.first, nk.second)) << nk.first << "/" << nk.second;
        // A refusal must leave the caller's lengths unchanged.
        for (int i = 0; i < N; ++i) EXPECT_EQ(8, out[i].length);
    }
    Bytes out;
    EXPECT_EQ(0, join({}, &out));
}

TEST(KeyShare, OutputTooSmall) {
    Bytes secret = qxtest::testBytes(10, 6);
    std::vector<Bytes> shares(3, Bytes(20, 0));
    std::vector<SecretBuffer> out(3);
    for (int i = 0; i < 3; ++i) out[i] = {shares[i].data(), 20};
    // Ten octets need 20 per share, so one share is a single octet short, and the whole call must
    // be refused.
    out[2].length = 19;
    SecretBuffer in = {secret.data(), 10};
    EXPECT_EQ(0, E_KeyShare_Encode(&in, out.data(), 3, 2));
    EXPECT_EQ(20, out[0].length);
    EXPECT_EQ(19, out[2].length);
    // decoding into too small an output: 0, the length covers what was made
    auto good = split(secret, 3, 2);
    Bytes res;
    EXPECT_EQ(0, join({good[0], good[1]}, &res, 9));
    EXPECT_EQ(9u, res.size());
    EXPECT_EQ(Bytes(secret.begin(), secret.begin() + 9), res);
}

TEST(KeyShare, RefusesRepeatedTruncatedAndUnequalShares) {
    Bytes secret = qxtest::testBytes(16, 7);
    auto shares = split(secret, 4, 3);
    ASSERT_EQ(4u, shares.size());
    Bytes out;
    // the same share twice
    EXPECT_EQ(0, join({shares[0], shares[0], shares[1]}, &out));
    // a share cut inside a pair
    auto cut = shares[1];
    // 31 octets remain, so the last x has no y.
    cut.pop_back();
    EXPECT_EQ(0, join({shares[0], cut, shares[2]}, &out));
    EXPECT_TRUE(out.empty());
    // a share missing its last pair, in any position
    auto shorter = shares[2];
    shorter.resize(shorter.size() - 2);
    EXPECT_EQ(0, join({shares[0], shares[1], shorter}, &out));
    EXPECT_TRUE(out.empty());
    // The short share now comes first, so the check may not rely on the first share having the
    // full length.
    EXPECT_EQ(0, join({shorter, shares[0], shares[1]}, &out));
    EXPECT_TRUE(out.empty());
    // a share that is too long
    auto longer = shares[3];
    // The added pair has an odd x, so it counts as a real point and is not skipped as filler.
    longer.push_back(0x11);
    longer.push_back(0x22);
    EXPECT_EQ(0, join({shares[0], longer, shares[1]}, &out));
    // empty shares give an empty secret
    EXPECT_EQ(1, join({Bytes(), Bytes(), Bytes()}, &out));
    EXPECT_TRUE(out.empty());
    // The unaltered shares still combine, out of order too, so the refusals above come from the
    // alterations.
    EXPECT_EQ(1, join({shares[0], shares[3], shares[1]}, &out));
    EXPECT_EQ(secret, out);
}

TEST(ShareSecretContext, KeyUsedAndBuffers) {
    GF256 v[] = {3, 5, 7};
    // The second argument is the last index to search, inclusive: 2 reaches the 7, 1 stops before
    // it, and -1 searches nothing.
    EXPECT_EQ(1, Secret_keyUsed(v, 2, 7));
    EXPECT_EQ(0, Secret_keyUsed(v, 1, 7));
    EXPECT_EQ(0, Secret_keyUsed(v, -1, 3));
    SecretContext ctx;
    Secret_init(&ctx, 3, 2);
    EXPECT_EQ(4096, ctx.stagingSize);
    ASSERT_EQ(1, Secret_createBuffers(&ctx));
    EXPECT_EQ(0, ctx.staged[2]);
    // Deleting also clears the pointer, so the context holds no stale address.
    Secret_deleteBuffers(&ctx);
    EXPECT_EQ(nullptr, ctx.staging);
    Secret_init(&ctx, 65, 2);
    EXPECT_EQ(0, Secret_createBuffers(&ctx));
}

namespace {
int failingSource(unsigned char*, int32_t) { return -1; }
}  // namespace

TEST(KeyShare, GeneratorFailureIsReported) {
    // The source is shared by the whole process. The generator is reset after each change so that
    // it does not go on with state from the previous source.
    E_RAND_SetSystemSource(failingSource);
    E_RAND_ResetForTest();
    Bytes secret = qxtest::testBytes(8, 3);
    // These checks are EXPECT and not ASSERT, so that a failure still reaches the lines that
    // restore the normal source for later tests.
    EXPECT_TRUE(split(secret, 3, 2).empty());
    EXPECT_TRUE(split(secret, 3, 1).empty());  // the x values need the generator too
    E_RAND_SetSystemSource(nullptr);
    E_RAND_ResetForTest();
    EXPECT_EQ(3u, split(secret, 3, 2).size());
}
