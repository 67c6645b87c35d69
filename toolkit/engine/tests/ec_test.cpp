// Curve records, comb tables, point arithmetic on the six curves (all three
// arithmetic paths), point encoding and the check of outside points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ECurve.h"
#include "EcTestUtil.h"
#include "PointCode.h"
#include "PointOp.h"
#include "PointOp2.h"
#include "TestUtil.h"
#include "VectorFile.h"

using namespace ectest;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

// Sets the arithmetic mode for one scope. It relies on EC_SetArithmeticMode returning the mode it
// replaces, which the destructor puts back even when an ASSERT leaves the test early. Tests
// declare the guard before they build the curve record, so that record and calls belong to the
// same mode.
struct ModeGuard {
    int old;
    explicit ModeGuard(int m) : old(EC_SetArithmeticMode(m)) {}
    ~ModeGuard() { EC_SetArithmeticMode(old); }
};

// The same idea for the global that selects the output form of Compress. Guards may be nested:
// they unwind in reverse order, so the outermost one restores the value found at the start.
struct FlagGuard {
    int32_t old;
    explicit FlagGuard(int32_t v) : old(Point_Compress_Flag) { Point_Compress_Flag = v; }
    ~FlagGuard() { Point_Compress_Flag = old; }
};

// 0 is the slot arithmetic of the record, 1 the fixed limbs, 2 the fixed limbs with processor
// extensions. Mode 0 comes first because ArithmeticPathsAgree takes results[0] as its reference.
const int kModes[] = {0, 1, 2};

// A scalar below n from test bytes.
ENUM scalar(const ECURVE& c, uint32_t seed) {
    // 40 bytes are 320 bits, well above the widest order used here, so the reduction mod n spreads
    // over the whole range. Zero is possible in principle. Tests that compare modes rely on a seed
    // giving the same scalar each time.
    auto b = qxtest::testBytes(40, seed);
    ENUM v = fromBytes(b), r;
    EN_Mod(&r, &v, &c.order);
    return r;
}

// On a binary curve -(x, y) is (x, x + y), on a prime curve (x, p - y). The point must be finite,
// and y must not be 0 on a prime curve, or the result would be p instead of a reduced 0. The two
// prime curves have odd order, so no point on them has y = 0.
EPOINT negate(const ECURVE& c, const EPOINT& P, bool binary) {
    EPOINT R;
    ENUM_Dump(&R.x, &P.x);
    if (binary)
        EB_Add(&R.y, &P.x, &P.y);
    else
        EN_Sub(&R.y, &c.modulus, &P.y);
    return R;
}

// Goes through the function pointer of the record, so the routine under test is the one the
// initialiser installed for this curve. The result lands in a separate point; calls with
// overlapping arguments are tried in AdditionEdgeCases.
EPOINT mul(const ECURVE& c, const ENUM& k, const EPOINT& P) {
    EPOINT R;
    c.PointMul(&c, &R, &k, &P);
    return R;
}

// Fixed-base counterpart of mul. Both must give the same point for the same k, which several tests
// use to check one against the other.
EPOINT mulBase(const ECURVE& c, const ENUM& k) {
    EPOINT R;
    c.PointMulBase(&c, &R, &k, &c.G);
    return R;
}

EPOINT add(const ECURVE& c, const EPOINT& P, const EPOINT& Q) {
    EPOINT R;
    c.PointAdd(&c, &R, &P, &Q);
    return R;
}

bool onCurve(const CurveInfo& ci, const ECURVE& c, const EPOINT& P) {
    return ci.binary ? EBP_IsCurvePoint(&c, &P) : ENP_IsCurvePoint(&c, &P);
}

bool isInf(const EPOINT& P) { return EPOINT_IsInfinity(&P) == 1; }

EPOINT infinity() {
    EPOINT P;
    EPOINT_SetInfinity(&P);
    return P;
}

// Suite whose tests run once per entry of curves(). The entry tells binary from prime, and that
// choice selects the field operations in the tests.
class EcCurves : public ::testing::TestWithParam<CurveInfo> {};

std::string curveName(const ::testing::TestParamInfo<CurveInfo>& i) { return i.param.name; }

}  // namespace

/* ------------------------------------------------------------------ */
/* Curve records                                                       */
/* ------------------------------------------------------------------ */

TEST_P(EcCurves, ParametersMatchVectorFile) {
    const CurveInfo& ci = GetParam();
    auto recs = qxtest::selectVectors(qxtest::loadVectors("ec.txt"), {{"algorithm", "EC-CURVE"}, {"curve", ci.name}});
    ASSERT_EQ(1u, recs.size());
    const auto& r = recs[0];
    ECURVE c = makeCurve(ci);
    EXPECT_EQ(hexOf(fromHexStr(r.str(ci.binary ? "f" : "p"))), hexOf(c.modulus));
    EXPECT_EQ(hexOf(fromHexStr(r.str("a"))), hexOf(c.a));
    EXPECT_EQ(hexOf(fromHexStr(r.str("b"))), hexOf(c.b));
    EXPECT_EQ(hexOf(fromHexStr(r.str("gx"))), hexOf(c.G.x));
    EXPECT_EQ(hexOf(fromHexStr(r.str("gy"))), hexOf(c.G.y));
    EXPECT_EQ(hexOf(fromHexStr(r.str("n"))), hexOf(c.order));
    EXPECT_EQ(r.num("h"), c.cofactor);
    if (ci.binary) {
        EXPECT_EQ(r.num("m"), c.fieldBits);
    } else {
        // The field size is not the size of the order: secp160r1 has a 160-bit field but a 161-bit
        // n.
        EXPECT_EQ(ci.number == 2 ? 160 : 224, c.fieldBits);
    }
}

// Our record written as explicit ECParameters (without seed) must be the
// very DER that openssl writes for the named curve.
TEST_P(EcCurves, ParametersMatchOpensslExplicitDer) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    std::vector<uint8_t> field;
    if (ci.binary) {
        std::vector<int> k;
        // Collects the middle exponents of the reduction polynomial in ascending order, leaving
        // out the terms 1 and x^m, which DER does not list. x^233 + x^74 + 1 gives {74}, a
        // trinomial; x^163 + x^7 + x^6 + x^3 + 1 gives {3, 6, 7}, a pentanomial.
        for (int i = 1; i < c.fieldBits; ++i)
            if (ENUM_IsBitSet(&c.modulus, i)) k.push_back(i);
        ASSERT_TRUE(ENUM_IsBitSet(&c.modulus, 0) && ENUM_IsBitSet(&c.modulus, c.fieldBits));
        std::vector<uint8_t> basis;
        if (k.size() == 1) {
            // The two basis types have different identifiers and bodies: a trinomial carries the
            // bare integer k, a pentanomial a SEQUENCE of k1 < k2 < k3. The order in which k was
            // filled is therefore the order the encoding needs.
            basis = cat({derOid("1.2.840.10045.1.2.3.2"), derUInt({(uint8_t)k[0]})});
        } else {
            ASSERT_EQ(3u, k.size());
            basis = cat({derOid("1.2.840.10045.1.2.3.3"),
                         tlv(0x30, cat({derUInt({(uint8_t)k[0]}), derUInt({(uint8_t)k[1]}), derUInt({(uint8_t)k[2]})}))});
        }
        // m as two big-endian octets; 233 becomes 00 e9.
        std::vector<uint8_t> m{(uint8_t)(c.fieldBits >> 8), (uint8_t)c.fieldBits};
        field = tlv(0x30, cat({derOid("1.2.840.10045.1.2"), tlv(0x30, cat({derUInt(m), basis}))}));
    } else {
        field = tlv(0x30, cat({derOid("1.2.840.10045.1.1"), derInt(c.modulus)}));
    }
    // ECParameters in their fixed order: version 1, field, the curve as a and b, base point,
    // order, cofactor. a and b are octet strings padded to L octets, whereas the order is an
    // INTEGER without padding. The comparison is byte for byte, so a wrong length anywhere shows
    // up as well as a wrong value.
    auto ours = tlv(0x30, cat({derUInt({1}), field,
                              tlv(0x30, cat({tlv(0x04, toFixed(c.a, L)), tlv(0x04, toFixed(c.b, L))})),
                              tlv(0x04, uncompressed(c, c.G)), derInt(c.order),
                              derUInt({(uint8_t)c.cofactor})}));
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(0, qxtest::openssl("ecparam -name " + std::string(ci.name) +
                                     " -param_enc explicit -no_seed -outform DER -out " + qxtest::shq(dir.file("p.der")),
                                 &out))
        << out;
    EXPECT_EQ(toHex(qxtest::readFile(dir.file("p.der"))), toHex(ours));
}

TEST_P(EcCurves, BasePointHasOrderN) {
    const CurveInfo& ci = GetParam();
    for (int mode : kModes) {
        ModeGuard g(mode);
        ECURVE c = makeCurve(ci);
        EXPECT_TRUE(onCurve(ci, c, c.G));
        // n is prime and G is finite, so n G = O proves that the order is exactly n.
        EXPECT_TRUE(isInf(mul(c, c.order, c.G))) << "mode " << mode;
        // (n - 1) G must be -G. This catches a multiplication that returns infinity for any large
        // scalar, which the check with n alone would let through.
        ENUM nm1;
        EN_SubU32(&nm1, &c.order, 1);
        EPOINT R = mul(c, nm1, c.G);
        EXPECT_TRUE(samePoint(negate(c, c.G, ci.binary), R)) << "mode " << mode << " " << pointStr(R);
        R = mulBase(c, nm1);
        EXPECT_TRUE(samePoint(negate(c, c.G, ci.binary), R)) << "mode " << mode << " " << pointStr(R);
        EXPECT_TRUE(isInf(mulBase(c, c.order))) << "mode " << mode;
        EXPECT_EQ(1, EC_CheckPublicPoint(&c, &c.G));
        if (ci.binary) {
            ENUM sq;
            // sqrtB is a stored constant, not derived at run time. Squaring it must give b, since
            // it is the y of the point with x = 0 that later tests build from it.
            EB_SqrMod(&sq, &c.sqrtB, &c.modulus);
            EXPECT_EQ(hexOf(c.b), hexOf(sq));
        }
    }
}

TEST(EcCurveRecord, UnknownCurveNumbersRefused) {
    ECURVE c;
    // The fill pattern makes a write to any field visible: a refused curve number must leave the
    // caller's record byte for byte as it was.
    memset(&c, 0xa5, sizeof c);
    ECURVE before = c;
    for (int n : {0, 3, 5, 9, 13, 99, -1}) {
        EXPECT_EQ(0, EC_InitCurve(&c, n)) << n;
        EXPECT_EQ(0, memcmp(&c, &before, sizeof c)) << n;
    }
}

TEST(EcCurveRecord, InitialisersRefillInPlace) {
    ECURVE c;
    // A binary record is overwritten by a prime one, so the modulus, base point and function slots
    // all have to change. What remains must equal a record initialised from zeroed memory, which
    // shows that the initialiser does not depend on earlier contents.
    EB_Init233_11(&c);
    EN_Init224_12(&c);
    ECURVE fresh;
    memset(&fresh, 0, sizeof fresh);
    EN_Init224_12(&fresh);
    EXPECT_TRUE(sameValue(c.modulus, fresh.modulus));
    EXPECT_TRUE(samePoint(c.G, fresh.G));
    EXPECT_EQ(fresh.cofactor, c.cofactor);
    EXPECT_EQ(fresh.fieldBits, c.fieldBits);
    EXPECT_EQ(fresh.MulMod, c.MulMod);
    EXPECT_EQ(fresh.PointMulBase, c.PointMulBase);
    EXPECT_EQ((EC_MULMOD_FN)EN_MulMod224_12, c.MulMod);
}

/* ------------------------------------------------------------------ */
/* Comb tables                                                         */
/* ------------------------------------------------------------------ */

namespace {
// Reads entry i of a flat table: each entry is x then y, each of the given number of words, lowest
// word first. With 5 words, entry 3 has x at word 30 and y at word 35. The caller keeps i within
// the table.
EPOINT tableEntry(const uint32_t* table, int words, int i) {
    EPOINT P;
    memset(&P, 0, sizeof P);
    ENUM* c[2] = {&P.x, &P.y};
    for (int k = 0; k < 2; ++k) {
        for (int w = 0; w < words; ++w) c[k]->word[w] = table[(size_t)i * 2 * words + k * words + w];
        int n = words;
        while (n > 1 && c[k]->word[n - 1] == 0) --n;
        // Leading zero words are not counted, but the length stays at least 1, so zero is one
        // word. The rest of the number is cleared by the memset above.
        c[k]->length = n;
    }
    return P;
}
}  // namespace

TEST(EcCombTables, Secp160r1TableIsRecomputedByPrecompute) {
    for (int mode : {0, 2}) {
        ModeGuard g(mode);
        ECURVE c;
        EN_Init160_2(&c);
        // One entry for each value of an 8-bit column. Precompute fills it through a bare pointer,
        // so the size must not drop below 256.
        std::vector<EPOINT> table(256);
        EPOINT spare;
        ENP_FBC_Precompute160_w8(&c, table.data(), &spare, &c.G);
        for (int i = 0; i < 256; ++i) {
            EPOINT e = tableEntry(PData160_2, EC_COMB160_WORDS, i);
            ASSERT_TRUE(samePoint(e, table[i])) << "mode " << mode << " entry " << i;
        }
    }
}

TEST(EcCombTables, EntriesAreCombinationsOfPowers) {
    struct T {
        // tooth is the distance in bits between neighbouring comb teeth. Eight teeth of 21 bits
        // span 168 bits and cover a 163-bit field; eight of 20 span exactly 160.
        int curve;
        const uint32_t* table;
        int words, tooth;
    } cases[] = {{1, PData163_1, EC_COMB163_WORDS, 21},
                 {4, PData163_4, EC_COMB163_WORDS, 21},
                 {2, PData160_2, EC_COMB160_WORDS, 20}};
    for (const auto& t : cases) {
        ECURVE c;
        EC_InitCurve(&c, t.curve);
        EXPECT_TRUE(isInf(tableEntry(t.table, t.words, 0)));
        EXPECT_TRUE(samePoint(c.G, tableEntry(t.table, t.words, 1)));
        for (int i = 1; i < 256; ++i) {
            // Bit j of the index stands for 2^(tooth * j), so k is the scalar that entry i must
            // hold as a multiple of G. For tooth 21 and i = 5 the loop sets bits 0 and 42, and the
            // entry must be (1 + 2^42) G.
            ENUM k = fromU32(0), bit;
            for (int j = 0; j < 8; ++j) {
                if (!((i >> j) & 1)) continue;
                ENUM one = fromU32(1);
                ENUM_LShift(&bit, &one, t.tooth * j);
                EN_Add(&k, &k, &bit);
            }
            EPOINT e = tableEntry(t.table, t.words, i);
            ASSERT_TRUE(samePoint(e, mul(c, k, c.G))) << "curve " << t.curve << " entry " << i;
        }
        // entry 255 = entries 1 + 2 + 4 + ... + 128
        EPOINT acc = infinity();
        // The sum uses only the eight single-bit entries, so it ties the table to PointAdd without
        // going through the scalar multiplication. The first step adds to infinity.
        for (int j = 7; j >= 0; --j) acc = add(c, acc, tableEntry(t.table, t.words, 1 << j));
        EXPECT_TRUE(samePoint(tableEntry(t.table, t.words, 255), acc));
    }
}

TEST(EcCombTables, CombAgreesWithVariableBaseMultiplication) {
    for (int curve : {1, 2, 4}) {
        for (int mode : kModes) {
            ModeGuard g(mode);
            ECURVE c;
            EC_InitCurve(&c, curve);
            // The checks after the loop use positions 0, 1 and 3 of this list, so further scalars
            // belong at the end.
            std::vector<ENUM> ks = {fromU32(0), fromU32(1), fromU32(2), fromHexStr(curve == 2 ? "100000" : "200000")};
            // 2^tooth: entry 2 of the table
            for (uint32_t s = 1; s <= (mode == 0 ? 2u : 12u); ++s) ks.push_back(scalar(c, 1000 + s));
            ENUM nm1;
            EN_SubU32(&nm1, &c.order, 1);
            ks.push_back(nm1);  // 161 bits on secp160r1: beyond the table
            // 160 one bits. With teeth of 20 bits the index is 255 in all 20 columns. With teeth
            // of 21 bits the top tooth starts at bit 147, so columns 0 to 12 read entry 255 and
            // columns 13 to 20 read entry 127.
            ENUM big = fromHexStr("ffffffffffffffffffffffffffffffffffffffff");
            ks.push_back(big);
            for (const ENUM& k : ks) {
                EPOINT a = mulBase(c, k), b = mul(c, k, c.G);
                ASSERT_TRUE(samePoint(a, b)) << "curve " << curve << " mode " << mode << " k " << hexOf(k);
            }
            EPOINT e2 = mulBase(c, ks[3]);
            EXPECT_TRUE(samePoint(e2, tableEntry(curve == 2 ? PData160_2 : curve == 1 ? PData163_1 : PData163_4,
                                                 curve == 2 ? EC_COMB160_WORDS : EC_COMB163_WORDS, 2)));
            EXPECT_TRUE(isInf(mulBase(c, ks[0])));
            EXPECT_TRUE(samePoint(c.G, mulBase(c, ks[1])));
        }
    }
}

// The two-table comb of secp224r1's base point (bits i and i + 14 of every
// 28-bit tooth per column) against the slot window on G, on both fixed-limb
// paths: 0, 1, 2, the first bits of each table (2^14, 2^27, 2^28, 2^42),
// the top bits, n - 2, n - 1 and random scalars.
TEST(EcCombTables, Secp224r1TwoTableCombAgreesWithWindow) {
    ECURVE ref;
    {
        ModeGuard g(0);
        // Built and used only under mode 0, so the expected points come from the slot arithmetic
        // and not from the comb being tested.
        ref = makeCurve(curveByName("secp224r1"));
    }
    ENUM nm1, nm2;
    EN_SubU32(&nm1, &ref.order, 1);
    EN_SubU32(&nm2, &ref.order, 2);
    // With 28-bit teeth split into halves of 14 bits, 2^14 is the first bit of the upper half of
    // tooth 0, 2^27 its last bit, 2^28 the first bit of tooth 1, and 40000000000 hex = 2^42 the
    // first bit of the upper half of tooth 1. A wrong shift or a swapped table shows at these
    // edges.
    std::vector<ENUM> ks = {fromU32(0), fromU32(1), fromU32(2), fromU32(1u << 14), fromU32(1u << 27),
                            fromU32(1u << 28), fromHexStr("40000000000"), nm1, nm2,
                            fromHexStr("80000000000000000000000000000000000000000000000000000000"),
                            fromHexStr("ffffffffffffffffffffffffffffffffffffffffffffffffffffff")};
    for (uint32_t s = 0; s < 8; ++s) ks.push_back(scalar(ref, 9100 + s));
    // Parallel to ks: want[i] is ks[i] G.
    std::vector<EPOINT> want;
    {
        ModeGuard slots(0);
        for (const ENUM& k : ks) want.push_back(mul(ref, k, ref.G));
    }
    for (int mode : {1, 2}) {
        ModeGuard g(mode);
        ECURVE c = makeCurve(curveByName("secp224r1"));
        for (size_t i = 0; i < ks.size(); ++i)
            EXPECT_TRUE(samePoint(mulBase(c, ks[i]), want[i])) << "mode " << mode << " k " << hexOf(ks[i]);
    }
}

/* ------------------------------------------------------------------ */
/* Point arithmetic                                                    */
/* ------------------------------------------------------------------ */

TEST_P(EcCurves, AdditionEdgeCases) {
    const CurveInfo& ci = GetParam();
    for (int mode : kModes) {
        ModeGuard g(mode);
        ECURVE c = makeCurve(ci);
        EPOINT P = mul(c, scalar(c, 7), c.G);
        EPOINT Q = mul(c, scalar(c, 8), c.G);
        EPOINT O = infinity();
        // Equal x with opposite y: the slope of the addition formula would divide by zero, so this
        // case has to be recognised and answered with infinity.
        EXPECT_TRUE(isInf(add(c, P, negate(c, P, ci.binary)))) << mode;
        EXPECT_TRUE(samePoint(P, add(c, P, O))) << mode;
        EXPECT_TRUE(samePoint(P, add(c, O, P))) << mode;
        EXPECT_TRUE(isInf(add(c, O, O))) << mode;
        ENUM two = fromU32(2), three = fromU32(3);
        // Equal points make the same divisor zero, yet the answer is finite: PointAdd must change
        // to doubling. The products 2 P and 3 P check the result by another route.
        EPOINT P2 = add(c, P, P);
        EXPECT_TRUE(samePoint(P2, mul(c, two, P))) << mode;
        EXPECT_TRUE(samePoint(add(c, P2, P), mul(c, three, P))) << mode;
        EXPECT_TRUE(onCurve(ci, c, P2));
        // commutativity and result in place
        EPOINT PQ = add(c, P, Q), QP = add(c, Q, P);
        EXPECT_TRUE(samePoint(PQ, QP)) << mode;
        // The result may share storage with an operand. If a coordinate were written before the
        // last read of the old one, the result would differ from PQ. The next two cases go
        // further: all three points the same object, then the scalar multiplication onto its own
        // input.
        EPOINT inplace = P;
        c.PointAdd(&c, &inplace, &inplace, &Q);
        EXPECT_TRUE(samePoint(PQ, inplace)) << mode;
        inplace = P;
        c.PointAdd(&c, &inplace, &inplace, &inplace);
        EXPECT_TRUE(samePoint(P2, inplace)) << mode;
        inplace = P;
        c.PointMul(&c, &inplace, &three, &inplace);
        EXPECT_TRUE(samePoint(mul(c, three, P), inplace)) << mode;
    }
}

TEST_P(EcCurves, SmallScalarsAgreeWithRepeatedAddition) {
    const CurveInfo& ci = GetParam();
    ModeGuard g(2);
    ECURVE c = makeCurve(ci);
    EPOINT P = mul(c, scalar(c, 99), c.G);
    // acc is k P when it is compared, because the addition follows the check. The first rounds
    // pass through special cases: k = 0 expects infinity, the step to 1 adds to infinity, and the
    // step to 2 is a doubling. Going up to 40 crosses the powers 16 and 32, where recoded scalars
    // gain a digit.
    EPOINT acc = infinity();
    for (uint32_t k = 0; k <= 40; ++k) {
        ENUM kk = fromU32(k);
        ASSERT_TRUE(samePoint(acc, mul(c, kk, P))) << "k " << k;
        acc = add(c, acc, P);
    }
}

// The three arithmetic paths (record slots, fixed limbs, fixed limbs with
// processor extensions) compute the same points.
TEST_P(EcCurves, ArithmeticPathsAgree) {
    const CurveInfo& ci = GetParam();
    std::vector<ENUM> ks;
    {
        ECURVE c = makeCurve(ci);
        // The scalars are drawn once, outside the mode loop, so a difference between results can
        // only come from the point arithmetic. 31 and 32 stand on either side of a 5-bit boundary.
        for (uint32_t s = 0; s < 3; ++s) ks.push_back(scalar(c, 500 + s));
        ks.push_back(fromU32(31));
        ks.push_back(fromU32(32));
    }
    std::vector<std::vector<EPOINT>> results;
    for (int mode : kModes) {
        ModeGuard g(mode);
        ECURVE c = makeCurve(ci);
        EPOINT P = mul(c, scalar(c, 42), c.G);
        // The order of the pushes is the key for reading a failure: 0 is P, then for ks[j] the
        // product with P at 1 + 2j and with G at 2 + 2j, then a sum and a doubling. Result 7 is
        // thus 31 P and result 8 is 31 G.
        std::vector<EPOINT> r;
        r.push_back(P);
        for (const ENUM& k : ks) {
            r.push_back(mul(c, k, P));
            r.push_back(mulBase(c, k));
        }
        r.push_back(add(c, r[1], r[2]));
        r.push_back(add(c, r[1], r[1]));
        results.push_back(r);
    }
    for (size_t m = 1; m < results.size(); ++m)
        for (size_t i = 0; i < results[0].size(); ++i)
            EXPECT_TRUE(samePoint(results[0][i], results[m][i])) << "mode " << kModes[m] << " result " << i;
}

// d G against openssl, which derives the public key of a private key given
// without one.
TEST_P(EcCurves, ScalarMultiplicationMatchesOpenssl) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    qxtest::TempDir dir;
    for (uint32_t s = 0; s < 3; ++s) {
        ENUM d = scalar(c, 7000 + s);
        // Zero is not a valid private key, so openssl could give no public point to compare with.
        if (isZero(d)) continue;
        // ECPrivateKey with version 1, the key octets and the curve identifier under tag [0]; the
        // optional public key is left out. The key is padded to the length of the order, not of a
        // coordinate: on secp160r1 that is 21 octets for 161 bits, against 20 per coordinate.
        auto key = tlv(0x30, cat({derUInt({1}), tlv(0x04, toFixed(d, (ENUM_GetFilledBitNum(&c.order) + 7) / 8)),
                                  tlv(0xa0, derOid(ci.oid))}));
        qxtest::writeFile(dir.file("k.der"), key);
        std::string out;
        ASSERT_EQ(0, qxtest::openssl("ec -inform DER -in " + qxtest::shq(dir.file("k.der")) +
                                         " -pubout -outform DER -out " + qxtest::shq(dir.file("p.der")),
                                     &out))
            << out;
        auto point = spkiPoint(qxtest::readFile(dir.file("p.der")));
        EXPECT_EQ(toHex(point), toHex(uncompressed(c, mulBase(c, d)))) << "d " << hexOf(d);
        EXPECT_EQ(toHex(point), toHex(uncompressed(c, mul(c, d, c.G)))) << "d " << hexOf(d);
    }
}

TEST(EcBinaryArithmetic, PointWithZeroX) {
    for (int mode : kModes) {
        ModeGuard g(mode);
        for (int curve : {1, 4, 10, 11}) {
            ECURVE c;
            EC_InitCurve(&c, curve);
            EPOINT T;
            T.x = fromU32(0);
            // At x = 0 the curve equation y^2 + xy = x^3 + ax^2 + b shrinks to y^2 = b, so y is
            // the square root of b. Negation adds x to y and changes nothing here, so T is its own
            // negative and T + T is infinity.
            ENUM_Dump(&T.y, &c.sqrtB);
            ASSERT_EQ(1, EBP_IsCurvePoint(&c, &T));
            EXPECT_TRUE(isInf(add(c, T, T))) << curve;
            for (uint32_t k : {1u, 2u, 3u, 1000u}) {
                ENUM kk = fromU32(k);
                EXPECT_TRUE(isInf(mul(c, kk, T))) << curve << " k " << k;
            }
            // The preset 7 is no possible answer, so a call that leaves the output alone fails.
            // The compression bit normally comes from y / x, which does not exist for x = 0; the
            // bit has to be 0 then.
            uint32_t bit = 7;
            EB_CompressY(&c, &bit, &T.x, &T.y);
            EXPECT_EQ(0u, bit);
        }
    }
}

TEST(EcBinaryArithmetic, LadderStepsMatchDefinition) {
    // BMdouble: X <- X^4 + b Z^4, Z <- X^2 Z^2
    ECURVE c;
    EB_Init233_11(&c);
    // Starting with Z = 1 turns the doubling formula into X = x^4 + b and Z = x^2, which the
    // squarings below compute directly.
    ENUM X = c.G.x, Z = fromU32(1);
    BMdouble(&c, &X, &Z);
    ENUM x2, x4;
    EB_SqrMod(&x2, &c.G.x, &c.modulus);
    EB_SqrMod(&x4, &x2, &c.modulus);
    EB_Add(&x4, &x4, &c.b);
    EXPECT_EQ(hexOf(x4), hexOf(X));
    EXPECT_EQ(hexOf(x2), hexOf(Z));
    // BMadd of G and 2G (difference G) gives the x of 3G
    EPOINT G2 = add(c, c.G, c.G), G3 = add(c, G2, c.G);
    // The ladder addition needs the affine x of the difference of its two points, here 2G - G = G.
    // Passing points with another difference would give a meaningless x. The sum replaces X1 and
    // Z1.
    ENUM X1 = G2.x, Z1 = fromU32(1), X2 = c.G.x, Z2 = fromU32(1), zi, x3;
    BMadd(&c, &X1, &Z1, &X2, &Z2, &c.G.x);
    // The ladder keeps x as the fraction X / Z, so it takes one inversion to compare it with the
    // affine x of 3G.
    EB_Inv(&zi, &Z1, &c.modulus);
    EB_MulMod(&x3, &X1, &zi, &c.modulus);
    EXPECT_EQ(hexOf(G3.x), hexOf(x3));
}

/* ------------------------------------------------------------------ */
/* Joint multiplication of verification (secp224r1)                    */
/* ------------------------------------------------------------------ */

// u1 G + u2 Q in one chain (comb columns of G, signed 5-bit digits of u2)
// against the two products and the addition of the slot arithmetic, on both
// fixed-limb paths: random scalars, the edge scalars 0, 1, n - 2, n - 1, the
// digit boundaries 15, 16, 31, 32, runs of ones, and points Q = G and Q = -G
// that make the sum a doubling or the point at infinity. The check without
// inversion agrees: r = x mod n matches, r + 1 does not, infinity never does.
TEST(EcJointMultiplication, Secp224r1AgreesWithSeparateProducts) {
    ECURVE ref;
    {
        ModeGuard g(0);
        ref = makeCurve(curveByName("secp224r1"));
    }
    ENUM nm1, nm2;
    EN_SubU32(&nm1, &ref.order, 1);
    EN_SubU32(&nm2, &ref.order, 2);
    std::vector<ENUM> ks = {fromU32(0), fromU32(1), fromU32(15), fromU32(16), fromU32(31), fromU32(32), nm1, nm2,
                            fromHexStr("ffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
                            fromHexStr("f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f"),
                            fromHexStr("8000000000000000000000000000000000000000000000000000001")};
    for (uint32_t s = 0; s < 6; ++s) ks.push_back(scalar(ref, 7000 + s));
    EPOINT P = mul(ref, scalar(ref, 77), ref.G);
    // P is a general point. G and -G make the joint chain meet equal or opposite points, where the
    // plain addition formula fails. The index into this array is stored in the cases.
    const EPOINT points[] = {P, ref.G, negate(ref, ref.G, false)};
    struct Case {
        ENUM u1, u2;
        int q;
        EPOINT want;  // by the slot arithmetic
    };
    std::vector<Case> cases;
    {
        ModeGuard slots(0);
        for (int q = 0; q < 3; ++q)
            for (size_t i = 0; i < ks.size(); ++i)
                for (size_t j = (q == 0 ? 0 : i); j < ks.size(); j += (q == 0 ? 4 : ks.size())) {
                    // Q = +-G: u1 = u2 gives 2 u1 G or the point at infinity
                    Case k{ks[i], ks[j], q, EPOINT()};
                    k.want = add(ref, mulBase(ref, k.u1), mul(ref, k.u2, points[q]));
                    cases.push_back(k);
                }
    }
    for (int mode : {1, 2}) {
        ModeGuard g(mode);
        ECURVE c = makeCurve(curveByName("secp224r1"));
        for (const Case& k : cases) {
            EPOINT got;
            // A true return means that the joint path took the job; the point is valid only then.
            // A silent refusal in modes 1 and 2 would thus fail here.
            ASSERT_TRUE(ecp::mulAddBase(&c, &got, &k.u1, &k.u2, &points[k.q]));
            ASSERT_TRUE(samePoint(got, k.want))
                << "mode " << mode << " point " << k.q << " u1 " << hexOf(k.u1) << " u2 " << hexOf(k.u2);
            // Neither 0 nor 1, so the first call has to write the answer for the check to pass.
            int match = -1;
            ENUM r, r1;
            if (isInf(k.want)) {
                // Infinity has no x. Asking for r = 0 makes sure that a zero coordinate from the
                // internal form is not taken for a match.
                const ENUM zero = fromU32(0);
                ASSERT_TRUE(ecp::verifyBase(&c, &k.u1, &k.u2, &points[k.q], &zero, &match));
                EXPECT_EQ(match, 0);
                continue;
            }
            // The x of the sum is a field element and may exceed n, because p is larger than n on
            // this curve. The signature value is x mod n, so the check has to accept the reduced
            // form.
            EN_Mod(&r, &k.want.x, &c.order);
            ASSERT_TRUE(ecp::verifyBase(&c, &k.u1, &k.u2, &points[k.q], &r, &match));
            EXPECT_EQ(match, 1) << "mode " << mode << " u1 " << hexOf(k.u1) << " u2 " << hexOf(k.u2);
            EN_AddU32(&r1, &r, 1);
            // Keeps the wrong value in range when r is n - 1, so the mismatch comes from the
            // comparison and not from an unreduced input.
            EN_Mod(&r1, &r1, &c.order);
            ASSERT_TRUE(ecp::verifyBase(&c, &k.u1, &k.u2, &points[k.q], &r1, &match));
            EXPECT_EQ(match, 0);
        }
    }
    // other curves and the slot mode are left to the caller
    {
        ModeGuard g(2);
        ECURVE other = makeCurve(curveByName("secp160r1"));
        EPOINT R;
        // False means that nothing was computed, and the caller has to form the two products and
        // add them itself.
        EXPECT_FALSE(ecp::mulAddBase(&other, &R, &ks[1], &ks[1], &other.G));
    }
    {
        ModeGuard g(0);
        ECURVE c = makeCurve(curveByName("secp224r1"));
        EPOINT R;
        EXPECT_FALSE(ecp::mulAddBase(&c, &R, &ks[1], &ks[1], &c.G));
    }
}


// Also covers the TEST_P cases further down: googletest combines tests and parameters when it
// starts, so their order in the file does not matter.
INSTANTIATE_TEST_SUITE_P(All, EcCurves, ::testing::ValuesIn(curves()), curveName);

/* ------------------------------------------------------------------ */
/* Encoding                                                            */
/* ------------------------------------------------------------------ */

namespace {
// The encoding comes back as one big integer with the form octet on top. That octet is 02, 03 or
// 04 and never zero, so the integer keeps its full length when turned into bytes.
ENUM encode(const ECURVE& c, const EPOINT& P) {
    ENUM e;
    c.Compress(&c, &e, &P);
    return e;
}
// The bytes pass through an integer before decoding, so leading zero octets are gone before
// Decompress sees them.
int decode(const ECURVE& c, EPOINT* P, const std::vector<uint8_t>& bytes) {
    ENUM in = fromBytes(bytes);
    return c.Decompress(&c, P, &in);
}
}  // namespace

TEST(EcEncoding, Secp160r1AndSect163k1Forms) {
    ECURVE c;
    EN_Init160_2(&c);
    {
        FlagGuard f(0);
        auto b = toBytes(encode(c, c.G));
        // Two coordinates of 20 octets and the form octet: 1 + 2 * 20. Compressed it is 1 + 20. A
        // 163-bit coordinate needs 21 octets, hence 22 for the curve below.
        EXPECT_EQ(41u, b.size());
        EXPECT_EQ(0x04, b[0]);
    }
    {
        FlagGuard f(1);
        auto b = toBytes(encode(c, c.G));
        EXPECT_EQ(21u, b.size());
        // The y of this base point is even. On a binary curve the last bit of the form octet is
        // taken from y / x instead of y, so 03 below says nothing about y itself.
        EXPECT_EQ(0x02, b[0]);
    }
    EB_Init163_1(&c);
    FlagGuard f(1);
    auto b = toBytes(encode(c, c.G));
    EXPECT_EQ(22u, b.size());
    EXPECT_EQ(0x03, b[0]);
    FlagGuard f2(2);  // only 1 means compressed
    EXPECT_EQ(0x04, toBytes(encode(c, c.G))[0]);
}

TEST_P(EcCurves, EncodingRoundTripsAndMatchesOpenssl) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    std::vector<EPOINT> pts = {c.G, mulBase(c, scalar(c, 3))};
    qxtest::TempDir dir;
    for (const EPOINT& P : pts) {
        for (int flag : {0, 1}) {
            FlagGuard f(flag);
            auto bytes = toBytes(encode(c, P));
            ASSERT_EQ((size_t)(flag ? 1 + L : 1 + 2 * L), bytes.size());
            EPOINT Q;
            ASSERT_EQ(1, decode(c, &Q, bytes)) << toHex(bytes);
            EXPECT_TRUE(samePoint(P, Q)) << toHex(bytes);
            // openssl reads our form and writes the other one
            qxtest::writeFile(dir.file("p.der"), spki(ci, bytes));
            std::string out;
            ASSERT_EQ(0, qxtest::openssl("ec -pubin -inform DER -in " + qxtest::shq(dir.file("p.der")) +
                                             " -pubout -outform DER -conv_form " +
                                             (flag ? "uncompressed" : "compressed") + " -out " +
                                             qxtest::shq(dir.file("q.der")),
                                         &out))
                << out;
            auto other = spkiPoint(qxtest::readFile(dir.file("q.der")));
            EPOINT R;
            // The flag still names the other form here, so this also shows that decoding goes by
            // the form octet and ignores the setting for output.
            ASSERT_EQ(1, decode(c, &R, other)) << toHex(other);
            EXPECT_TRUE(samePoint(P, R));
            if (!flag) {
                EXPECT_EQ(toHex(bytes), toHex(uncompressed(c, P)));
            }
        }
    }
}

TEST_P(EcCurves, DecodingRefusesMalformedInput) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    auto good = uncompressed(c, c.G);
    EPOINT P;
    EXPECT_EQ(1, decode(c, &P, good));
    // a leading zero octet does not survive in the integer
    std::vector<uint8_t> padded{0x00};
    padded.insert(padded.end(), good.begin(), good.end());
    EXPECT_EQ(1, decode(c, &P, padded));
    // lengths
    auto shorter = good;
    shorter.pop_back();
    EXPECT_EQ(0, decode(c, &P, shorter));
    auto longer = good;
    longer.push_back(0x00);
    EXPECT_EQ(0, decode(c, &P, longer));
    // first octets
    for (uint8_t pc : {0x00, 0x01, 0x05, 0x06, 0x07, 0xff}) {
        auto b = good;
        // 06 and 07 are the hybrid forms of the standard encoding, which this decoder does not
        // accept. The coordinates stay valid, so the form octet alone causes the refusal.
        b[0] = pc;
        EXPECT_EQ(0, decode(c, &P, b)) << (int)pc;
    }
    // Empty input and a lone 00 both become the integer zero; 04 alone has a valid form octet but
    // no coordinates.
    EXPECT_EQ(0, decode(c, &P, {}));
    EXPECT_EQ(0, decode(c, &P, {0x00}));
    EXPECT_EQ(0, decode(c, &P, {0x04}));
    // compressed with the length of the uncompressed form and vice versa
    auto cmp = good;
    cmp[0] = 0x02;
    EXPECT_EQ(0, decode(c, &P, cmp));
    std::vector<uint8_t> half(good.begin(), good.begin() + 1 + L);
    EXPECT_EQ(0, decode(c, &P, half));
    // off the curve: y + 1
    auto off = good;
    off.back() ^= 0x01;
    EXPECT_EQ(0, decode(c, &P, off));
    // the point at infinity written as 04 || 0 || 0
    std::vector<uint8_t> inf(1 + 2 * L, 0);
    // (0, 0) is how infinity is represented internally, but as coordinates it does not satisfy the
    // curve equation since b is not zero. Decoding must not hand it out as a point.
    inf[0] = 0x04;
    EXPECT_EQ(0, decode(c, &P, inf));
}

// Coordinates must be field elements: x + p (prime) or x with a bit at or
// above m (binary) is refused although it reduces to a valid point.
TEST_P(EcCurves, DecodingRefusesUnreducedCoordinates) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    // a point whose unreduced x still fits in L octets: any point on a binary
    // curve whose field leaves spare bits; a point with a small x on a prime
    // curve (p fills its L octets)
    EPOINT P;
    ENUM big;
    if (ci.binary) {
        if (8 * L == c.fieldBits) return;  // no spare bits
        P = mulBase(c, scalar(c, 3001));
        ENUM one = fromU32(1), hi;
        // The highest bit that L octets can hold. For m = 163 it is bit 167, above the top field
        // bit 162, so the value fits the encoding but is no field element.
        ENUM_LShift(&hi, &one, 8 * L - 1);
        EB_Add(&big, &P.x, &hi);
    } else {
        uint32_t x = 1;
        for (; x < 100; ++x) {
            P.x = fromU32(x);
            // Looks for the first x whose right-hand side is a square. x must be small: p = 2^160
            // - 2^31 - 1 leaves little room below 2^160, and x + p has to stay within L octets, or
            // the refusal would be due to the length.
            if (EN_FindY1(&c, &P.y, &P.x, 0)) break;
        }
        ASSERT_LT(x, 100u);
        ASSERT_EQ(1, ENP_IsCurvePoint(&c, &P));
        EN_Add(&big, &P.x, &c.modulus);
        ASSERT_LE(ENUM_GetFilledBitNum(&big), 8 * L);
    }
    std::vector<uint8_t> b{0x04};
    auto x = toFixed(big, L), y = toFixed(P.y, L);
    b.insert(b.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
    EPOINT Q;
    EXPECT_EQ(0, decode(c, &Q, b)) << toHex(b);
    // Counterpart with the reduced x. It shows that the refusal above is due to the range of x and
    // not to the point.
    EXPECT_EQ(1, decode(c, &Q, uncompressed(c, P)));
    // Cutting off y leaves the oversized x behind a compressed form octet. Both 02 and 03 are
    // tried, as the range check must come before the choice of the root.
    b.resize(1 + L);
    b[0] = 0x02;
    EXPECT_EQ(0, decode(c, &Q, b));
    b[0] = 0x03;
    EXPECT_EQ(0, decode(c, &Q, b));
    // The public point check is called directly as well, since a point can reach it without having
    // been decoded.
    EPOINT U = P;
    U.x = big;
    EXPECT_EQ(0, EC_CheckPublicPoint(&c, &U));
    // y + p likewise
    if (!ci.binary) {
        U = P;
        EN_Add(&U.y, &P.y, &c.modulus);
        EXPECT_EQ(0, EC_CheckPublicPoint(&c, &U));
    }
}

TEST(EcEncoding, BinaryZeroXDecodesToSqrtB) {
    for (int curve : {1, 4, 10, 11}) {
        ECURVE c;
        EC_InitCurve(&c, curve);
        std::vector<uint8_t> b(1 + coordLen(c), 0);
        b[0] = 0x02;
        EPOINT P;
        ASSERT_EQ(1, decode(c, &P, b)) << curve;
        EXPECT_TRUE(isZero(P.x));
        EXPECT_TRUE(sameValue(c.sqrtB, P.y));
        // but it is no public key: it has order 2
        EXPECT_EQ(0, EC_CheckPublicPoint(&c, &P));
    }
}

TEST(EcEncoding, PrimeNonSquareRefused) {
    for (int curve : {2, 12}) {
        ECURVE c;
        EC_InitCurve(&c, curve);
        int refused = 0;
        for (uint32_t x = 1; x < 40; ++x) {
            ENUM xv = fromU32(x), y;
            std::vector<uint8_t> b(1 + coordLen(c), 0);
            b[0] = 0x02;
            b.back() = (uint8_t)x;
            EPOINT P;
            int ok = decode(c, &P, b);
            // Decoding must succeed for exactly those x for which a root exists, so EN_FindY1 is
            // the yardstick. The last argument 0 asks for the even root, matching the form octet
            // 02.
            int found = EN_FindY1(&c, &y, &xv, 0);
            EXPECT_EQ(found, ok) << x;
            if (!ok) {
                ++refused;
                continue;
            }
            EXPECT_EQ(1, ENP_IsCurvePoint(&c, &P));
            EXPECT_EQ(0u, (uint32_t)ENUM_IsBitSet(&P.y, 0));
        }
        EXPECT_GT(refused, 5) << curve;  // about half of the x are not on the curve
    }
}

TEST(EcEncoding, XOnlyCompressionOfBinaryCurves) {
    for (int curve : {1, 4, 10, 11}) {
        ECURVE c;
        EC_InitCurve(&c, curve);
        ENUM t, ta, cx, x;
        // Points of the subgroup of order n satisfy Tr(x) = Tr(a), and G is one of them. The round
        // trip is tried only on such an x. The trace is one bit: 0 for curve 10, 1 for the other
        // three.
        EB_Tr(&c, &t, &c.G.x);
        EB_Tr(&c, &ta, &c.a);
        EXPECT_TRUE(sameValue(t, ta)) << curve;
        EXPECT_EQ(curve == 10 ? "00" : "01", hexOf(t)) << curve;
        EB_CompressX(&c, &cx, &c.G.x);
        EB_DecompressX(&c, &x, &cx);
        EXPECT_TRUE(sameValue(c.G.x, x)) << curve;
    }
}

/* ------------------------------------------------------------------ */
/* Check of outside points                                             */
/* ------------------------------------------------------------------ */

TEST_P(EcCurves, CheckPublicPointRefusesBadPoints) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    EPOINT P = mulBase(c, scalar(c, 11));
    EXPECT_EQ(1, EC_CheckPublicPoint(&c, &P));
    EPOINT O = infinity();
    EXPECT_EQ(0, EC_CheckPublicPoint(&c, &O));
    EPOINT off = P;
    ENUM one = fromU32(1);
    // Changing y by 1 while keeping x leaves the curve, because an x has at most two y values, y
    // and its negative.
    if (ci.binary)
        EB_Add(&off.y, &off.y, &one);
    else
        EN_AddU32(&off.y, &off.y, 1);
    EXPECT_EQ(0, EC_CheckPublicPoint(&c, &off));
    EPOINT neg = P;
    // A negative y is no field element, even if its magnitude is in range. The sign has a meaning
    // only for the prime curves, so the binary ones are not asked.
    neg.y.sign = 1;
    if (!ci.binary) {
        EXPECT_EQ(0, EC_CheckPublicPoint(&c, &neg));
    }
}

// On the curves with a cofactor, points on the curve outside the subgroup
// of order n are refused.
TEST(EcCheckPublicPoint, PointsOutsideTheSubgroupRefused) {
    for (int curve : {1, 4, 10, 11}) {
        ECURVE c;
        EC_InitCurve(&c, curve);
        int outside = 0;
        for (uint32_t s = 1; s < 40 && outside < 3; ++s) {
            ENUM x = scalar(c, 9000 + s), y;
            ENUM_MaskBit(&x, c.fieldBits - 1);
            // Not each x belongs to a point; those without a y are passed over. x = 0 is left out
            // because the point of order 2 is added separately below.
            if (isZero(x) || !EB_FindY(&c, &y, &x, 0)) continue;
            EPOINT P;
            P.x = x;
            P.y = y;
            ASSERT_EQ(1, EBP_IsCurvePoint(&c, &P));
            // Membership is decided by the definition, n P = O, so the check is compared with an
            // independent answer in both directions. The loop stops after three outside points.
            EPOINT nP = mul(c, c.order, P);
            bool inGroup = EPOINT_IsInfinity(&nP);
            EXPECT_EQ(inGroup ? 1 : 0, EC_CheckPublicPoint(&c, &P));
            if (!inGroup) ++outside;
        }
        EXPECT_GE(outside, 1) << curve;
        // G plus the point of order 2 is on the curve but outside
        EPOINT T;
        T.x = fromU32(0);
        T.y = c.sqrtB;
        // n is odd, so n (G + T) = n T = T, which is not infinity. This gives a certain outside
        // point on each curve, whatever the random x values produced.
        EPOINT GT = add(c, c.G, T);
        ASSERT_EQ(1, EBP_IsCurvePoint(&c, &GT));
        EXPECT_EQ(0, EC_CheckPublicPoint(&c, &GT)) << curve;
    }
}
