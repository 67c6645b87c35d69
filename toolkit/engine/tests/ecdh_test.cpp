// Cofactor ECDH: both parties agree, openssl (cofactor mode) as the other
// party, refusal of bad peer keys and of a zero private scalar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ECDH.h"
#include "ECurve.h"
#include "EcTestUtil.h"
#include "PointCode.h"
#include "TestUtil.h"

using namespace ectest;
using qxtest::shq;
using qxtest::toHex;

namespace {

// Runs cofactor ECDH on the curves that curves() returns, one CurveInfo per run. Key pairs come
// from generate, and shared turns a private scalar and an encoded peer point into the octets of
// the secret, or an empty vector on refusal, so the tests compare plain byte strings. Those
// secrets are checked between the two parties, against a direct scalar multiplication and against
// openssl, and altered peer points must come back empty. Point_Compress_Flag is global and shapes
// the encoding of a new key, so it is changed only around one call and then put back.
class EcdhCurves : public ::testing::TestWithParam<CurveInfo> {};

std::string curveName(const ::testing::TestParamInfo<CurveInfo>& i) { return i.param.name; }

ECKEY generate(const ECURVE& c) {
    ECKEY k;
    EXPECT_EQ(1, E_ECDH_GenerateKeyPair(&c, &k));
    return k;
}

// The shared secret: x of h d Q in L octets, or empty when refused.
std::vector<uint8_t> shared(const ECURVE& c, const ENUM& d, const std::vector<uint8_t>& peerPoint) {
    ECKEY peer;
    memset(&peer, 0, sizeof peer);
    // Only the encoded octets are filled in; Q stays zeroed, so the agreement has to decode the
    // peer point itself.
    peer.encoded = fromBytes(peerPoint);
    EPOINT out;
    if (E_ECDH_GenerateSharedKey(&c, &d, &peer, &out) != 1) {
        EXPECT_TRUE(EPOINT_IsInfinity(&out));
        return {};
    }
    // The fixed width keeps leading zero octets, and it also means an accepted secret is never
    // empty.
    return toFixed(out.x, coordLen(c));
}

}  // namespace

TEST_P(EcdhCurves, BothPartiesAgree) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    for (int i = 0; i < 3; ++i) {
        ECKEY a = generate(c), b = generate(c);
        auto ab = shared(c, a.d, toBytes(b.encoded));
        auto ba = shared(c, b.d, toBytes(a.encoded));
        // Two refusals would compare equal as empty strings, so the length is checked first.
        ASSERT_EQ((size_t)coordLen(c), ab.size());
        EXPECT_EQ(toHex(ab), toHex(ba));
        // h a b G computed directly
        ENUM ab_d, h = fromU32((uint32_t)c.cofactor), hab;
        EN_MulMod(&ab_d, &a.d, &b.d, &c.order);
        // The factor h is multiplied in without reduction, so with h = 4 the scalar can reach
        // almost 4n. G has order n, so the extra multiples of n do not move the result.
        EN_Mul(&hab, &ab_d, &h);
        EPOINT P;
        c.PointMul(&c, &P, &hab, &c.G);
        EXPECT_EQ(toHex(toFixed(P.x, coordLen(c))), toHex(ab));
    }
}

TEST_P(EcdhCurves, AgreesWithOpensslCofactorMode) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(0, qxtest::openssl("ecparam -name " + std::string(ci.name) + " -genkey -noout -out " +
                                     shq(dir.file("theirs.pem")),
                                 &out))
        << out;
    ASSERT_EQ(0, qxtest::openssl("ec -in " + shq(dir.file("theirs.pem")) + " -pubout -outform DER -out " +
                                     shq(dir.file("theirs.der")),
                                 &out))
        << out;
    auto theirPoint = spkiPoint(qxtest::readFile(dir.file("theirs.der")));
    for (int flag : {0, 1}) {
        int32_t old = Point_Compress_Flag;
        Point_Compress_Flag = flag;
        ECKEY ours = generate(c);
        // Restored before the assertions below, since a failing ASSERT returns from the test at
        // once.
        Point_Compress_Flag = old;
        qxtest::writeFile(dir.file("ours.der"), spki(ci, toBytes(ours.encoded)));
        // Without cofactor mode openssl would derive x of d Q, which differs from x of h d Q on a
        // curve with h above 1.
        ASSERT_EQ(0, qxtest::openssl("pkeyutl -derive -inkey " + shq(dir.file("theirs.pem")) + " -peerkey " +
                                         shq(dir.file("ours.der")) +
                                         " -peerform DER -pkeyopt ecdh_cofactor_mode:1 -out " +
                                         shq(dir.file("secret")),
                                     &out))
            << out;
        auto theirSecret = qxtest::readFile(dir.file("secret"));
        auto ourSecret = shared(c, ours.d, theirPoint);
        EXPECT_EQ((size_t)coordLen(c), ourSecret.size());
        EXPECT_EQ(toHex(theirSecret), toHex(ourSecret)) << "flag " << flag;
    }
}

TEST_P(EcdhCurves, BadPeerKeysRefused) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    ECKEY a = generate(c), b = generate(c);
    auto good = toBytes(b.encoded);
    // Shows that the unaltered key is accepted, so the refusals below come from the altered
    // octets.
    ASSERT_FALSE(shared(c, a.d, good).empty());
    for (uint8_t pc : {0x00, 0x01, 0x05, 0x06, 0x07}) {
        auto p = good;
        p[0] = pc;
        EXPECT_TRUE(shared(c, a.d, p).empty()) << (int)pc;
    }
    auto off = good;
    off.back() ^= 0x01;
    EXPECT_TRUE(shared(c, a.d, off).empty());
    EXPECT_TRUE(shared(c, a.d, {}).empty());
    std::vector<uint8_t> inf(1 + 2 * L, 0);
    // This encodes x = 0, y = 0, which satisfies no curve equation with a nonzero b.
    inf[0] = 0x04;
    EXPECT_TRUE(shared(c, a.d, inf).empty());
    if (ci.binary) {
        // the point of order 2, and a point with a component of order 2
        std::vector<uint8_t> t(1 + L, 0);
        t[0] = 0x02;
        EXPECT_TRUE(shared(c, a.d, t).empty());
        EPOINT T, QT;
        T.x = fromU32(0);
        T.y = c.sqrtB;
        // h is even on these binary curves, so h d (Q + T) equals h d Q. The secret would look
        // normal, and the refusal has to come from a check on the peer point itself.
        c.PointAdd(&c, &QT, &b.Q, &T);
        EXPECT_TRUE(shared(c, a.d, uncompressed(c, QT)).empty());
    }
    // d = 0 gives the point at infinity
    ENUM zero = fromU32(0);
    EXPECT_TRUE(shared(c, zero, good).empty());
}

TEST(EcdhSecret, SecretKeepsLeadingZeroOctets) {
    // search a pair whose shared x starts with a zero octet (1 in 256)
    ECURVE c = makeCurve(curveByName("secp160r1"));
    ECKEY a = generate(c);
    // With a chance of 1 in 256 per try, 3999 tries all miss with a probability of about e^-15.6,
    // or 2 in 10 million.
    for (uint32_t i = 1; i < 4000; ++i) {
        ENUM d = fromU32(i);
        EPOINT B;
        c.PointMulBase(&c, &B, &d, &c.G);
        auto s = shared(c, a.d, uncompressed(c, B));
        // A secret that lost its zero octet would have 19 octets and stop the test here.
        ASSERT_EQ(20u, s.size());
        if (s[0] == 0) {
            EPOINT P;
            ENUM ad;
            EN_MulMod(&ad, &a.d, &d, &c.order);
            c.PointMulBase(&c, &P, &ad, &c.G);
            EXPECT_EQ(toHex(toFixed(P.x, 20)), toHex(s));
            return;
        }
    }
    FAIL() << "no secret with a leading zero octet found";
}

INSTANTIATE_TEST_SUITE_P(All, EcdhCurves, ::testing::ValuesIn(curves()), curveName);
