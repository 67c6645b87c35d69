// ECDSA: known answers, digest reduction, key generation, range checks,
// public-key checks and signatures exchanged with openssl in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ASN1_ECDSA.h"
#include "ASN1_ENUM.h"
#include "ECDSA.h"
#include "ECurve.h"
#include "EcTestUtil.h"
#include "PointCode.h"
#include "RAND.h"
#include "SHA1.h"
#include "SHA256.h"
#include "TestUtil.h"
#include "VectorFile.h"

using namespace ectest;
using qxtest::fromHex;
using qxtest::shq;
using qxtest::toHex;

namespace {

// Exercises ECDSA from known answers through digest reduction, key generation and refusals to
// signatures exchanged with openssl. The helpers carry digests, points and DER as byte vectors and
// r, s and d as ENUM values; sign and verify take the digest by value, so one vector can serve
// both. Signing and key generation are expected to return 1 or 0, verification 1 or -1. Two pieces
// of global state are changed on the way, Point_Compress_Flag and the source of the random
// generator, and each is put back before later checks rely on it.
std::vector<uint8_t> digestOf(const std::string& hash, const std::vector<uint8_t>& msg) {
    // Each name other than SHA-1 is treated as SHA-256, so vectors with a further hash need a
    // branch here or they fail with a wrong digest.
    std::vector<uint8_t> d(hash == "SHA-1" ? 20 : 32);
    if (hash == "SHA-1")
        E_SHA1(d.data(), msg.data(), (uint32_t)msg.size());
    else
        E_SHA256(d.data(), msg.data(), (uint32_t)msg.size());
    return d;
}

ECKEY publicKey(const std::vector<uint8_t>& point) {
    ECKEY k;
    // With d and Q zeroed, verification can work only from the encoded octets, as it would for a
    // key received from outside.
    memset(&k, 0, sizeof k);
    k.encoded = fromBytes(point);
    return k;
}

// Verify on a copy of the digest (verification reduces the buffer).
int verify(const ECURVE& c, const std::vector<uint8_t>& point, std::vector<uint8_t> digest, const ENUM& r,
           const ENUM& s) {
    ECKEY k = publicKey(point);
    return E_ECDSA_Verify(&c, &k, digest.data(), (int32_t)digest.size(), &r, &s);
}

int sign(const ECURVE& c, const ENUM& d, std::vector<uint8_t> digest, ENUM* r, ENUM* s) {
    return E_ECDSA_Sign(&c, &d, r, s, digest.data(), (int32_t)digest.size());
}

std::vector<uint8_t> encodedPoint(const ECKEY& k) { return toBytes(k.encoded); }

std::vector<uint8_t> sigToDer(const ENUM& r, const ENUM& s) {
    ENUM* v[2] = {const_cast<ENUM*>(&r), const_cast<ENUM*>(&s)};
    // The first call, with a null buffer, gives the length; the second writes and must report the
    // same number. A length of zero or less leaves an empty vector.
    int32_t n = E_ASN1_PutENUM(v, 2, nullptr);
    std::vector<uint8_t> out(n > 0 ? n : 0);
    EXPECT_EQ(n, E_ASN1_PutENUM(v, 2, out.data()));
    return out;
}

bool sigFromDer(const std::vector<uint8_t>& der, ENUM* r, ENUM* s) {
    ENUM* v[2] = {r, s};
    return E_ASN1_GetENUM(v, 2, der.data(), (int32_t)der.size()) == 1;
}

// SubjectPublicKeyInfo around the engine's own BIT STRING of the key.
std::vector<uint8_t> publicDer(const CurveInfo& ci, const ECKEY& key) {
    int32_t n = E_ASN1_GetECDSAPublicKeyBytes(&key);
    std::vector<uint8_t> bits(n > 0 ? n : 0);
    int32_t w = E_ASN1_PutECDSAPublicKey(&key, bits.data());
    EXPECT_GT(w, 0);
    // The first call sizes the buffer and the second tells how much was written, so the BIT STRING
    // is trimmed to that before it is wrapped. Surplus octets would break the enclosing SEQUENCE.
    bits.resize(w > 0 ? w : 0);
    // The algorithm identifier holds two OIDs, the general one for EC public keys and the one that
    // names the curve, from which openssl learns the domain parameters.
    auto alg = tlv(0x30, cat({derOid("1.2.840.10045.2.1"), derOid(ci.oid)}));
    return tlv(0x30, cat({alg, bits}));
}

ECKEY generate(const ECURVE& c) {
    ECKEY k;
    EXPECT_EQ(1, E_ECDSA_GenerateKeyPair(&c, &k));
    return k;
}

class EcdsaCurves : public ::testing::TestWithParam<CurveInfo> {};

std::string curveName(const ::testing::TestParamInfo<CurveInfo>& i) { return i.param.name; }

}  // namespace

/* ------------------------------------------------------------------ */
/* Known answers                                                       */
/* ------------------------------------------------------------------ */

TEST(EcdsaVectors, SignAndVerifyWithGivenNonce) {
    auto recs = qxtest::selectVectors(qxtest::loadVectors("ec.txt"), {{"algorithm", "ECDSA"}});
    // Guards against a pass with no work done, if the vector file is cut short or the filter stops
    // matching.
    ASSERT_GE(recs.size(), 10u);
    for (const auto& v : recs) {
        SCOPED_TRACE(v.str("id"));
        const CurveInfo& ci = curveByName(v.str("curve"));
        ECURVE c = makeCurve(ci);
        ENUM d = fromHexStr(v.str("d")), k = fromHexStr(v.str("k"));
        ENUM r0 = fromHexStr(v.str("r")), s0 = fromHexStr(v.str("s"));
        auto digest = digestOf(v.str("hash"), v.bytes("message"));
        // public key
        std::vector<uint8_t> point;
        if (v.has("public")) {
            point = v.bytes("public");
        } else {
            point = {0x04};
            // Each coordinate is padded to the full width, because a value with a leading zero
            // octet would otherwise shift y and spoil the encoding.
            auto x = toFixed(fromHexStr(v.str("qx")), coordLen(c));
            auto y = toFixed(fromHexStr(v.str("qy")), coordLen(c));
            point.insert(point.end(), x.begin(), x.end());
            point.insert(point.end(), y.begin(), y.end());
        }
        EPOINT Q;
        c.PointMulBase(&c, &Q, &d, &c.G);
        // The comparison is with the uncompressed form, so a vector that gives its point whole
        // must give it uncompressed too.
        EXPECT_EQ(toHex(point), toHex(uncompressed(c, Q)));
        // signing with the given k
        ENUM r, s;
        // The engine gets a writable buffer, so it works on a copy and the digest stays intact for
        // the verifications below.
        auto dg = digest;
        ASSERT_EQ(1, E_ECDSA_SignWithNonce(&c, &d, &r, &s, dg.data(), (int32_t)dg.size(), &k));
        EXPECT_EQ(hexOf(r0), hexOf(r));
        EXPECT_EQ(hexOf(s0), hexOf(s));
        bool valid = v.str("result") == "valid";
        EXPECT_EQ(valid ? 1 : -1, verify(c, point, digest, r0, s0));
        if (!valid) continue;
        // one bit changed anywhere makes the signature invalid
        auto bad = digest;
        bad[bad.size() / 2] ^= 0x10;
        EXPECT_EQ(-1, verify(c, point, bad, r0, s0));
        ENUM r1 = r0, s1 = s0;
        r1.word[0] ^= 1;
        // The pair (r, n - s) also verifies, so the changed s must not be that value. Flipping
        // this bit moves s by an even amount, while n - s differs from s by an odd one because n
        // is odd.
        s1.word[0] ^= 4;
        EXPECT_EQ(-1, verify(c, point, digest, r1, s0));
        EXPECT_EQ(-1, verify(c, point, digest, r0, s1));
        auto badPoint = point;
        badPoint.back() ^= 1;  // off the curve
        EXPECT_EQ(-1, verify(c, badPoint, digest, r0, s0));
    }
}

TEST(EcdsaVectors, NonceOutOfRangeRefused) {
    ECURVE c = makeCurve(curveByName("secp224r1"));
    ENUM d = fromU32(12345), r, s;
    std::vector<uint8_t> dg(32, 0x5a);
    ENUM zero = fromU32(0);
    // A nonce must lie in 1 to n - 1. Both neighbours of that range are tried: 0 and n each make k
    // G the point at infinity and have no inverse modulo n.
    EXPECT_EQ(0, E_ECDSA_SignWithNonce(&c, &d, &r, &s, dg.data(), 32, &zero));
    EXPECT_EQ(0, E_ECDSA_SignWithNonce(&c, &d, &r, &s, dg.data(), 32, &c.order));
}

/* ------------------------------------------------------------------ */
/* Digest reduction                                                    */
/* ------------------------------------------------------------------ */

TEST(EcdsaTruncedMessage, LeftmostBitsOfN) {
    std::vector<uint8_t> sha256(32);
    // The first octet is 0xf1, with its top bit set, so the cases that keep a single bit of it
    // expect 1 and not a zero that an untouched buffer could also show.
    for (int i = 0; i < 32; ++i) sha256[i] = (uint8_t)(0xf1 + 7 * i);
    // The expected length is nbits / 8 rounded up, but no more than the 32 octets supplied: 233
    // bits need 30 octets, 161 need 21, and 300 stop at 32.
    struct Case {
        int32_t nbits;
        size_t outLen;
    } cases[] = {{233, 30}, {232, 29}, {224, 28}, {163, 21}, {161, 21}, {256, 32}, {300, 32}, {1, 1}, {8, 1}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.nbits);
        std::vector<uint8_t> out(40, 0xcc);
        int32_t outLen = -1;
        GetTruncedMessage(sha256.data(), 32, out.data(), &outLen, t.nbits);
        ASSERT_EQ(t.outLen, (size_t)outLen);
        // the reduced digest is the integer of the leftmost nbits bits
        ENUM full = fromBytes(sha256), expect;
        if (t.nbits < 256)
            ENUM_RShift(&expect, &full, 256 - t.nbits);
        else
            expect = full;
        EXPECT_EQ(hexOf(expect), hexOf(fromBytes(std::vector<uint8_t>(out.begin(), out.begin() + outLen))));
        // in place gives the same octets
        auto inplace = sha256;
        int32_t n2 = -1;
        // Source and destination are the same buffer here, so the shift must not overwrite an
        // octet it has yet to read.
        GetTruncedMessage(inplace.data(), 32, inplace.data(), &n2, t.nbits);
        EXPECT_EQ(outLen, n2);
        EXPECT_EQ(toHex(out.data(), outLen), toHex(inplace.data(), n2));
    }
    // sect233r1: 30 octets, the first holding only the digest's first bit
    std::vector<uint8_t> out(32);
    int32_t n = 0;
    GetTruncedMessage(sha256.data(), 32, out.data(), &n, 233);
    EXPECT_EQ(30, n);
    EXPECT_EQ(sha256[0] >> 7, out[0]);
    // secp224r1: the first 28 octets
    GetTruncedMessage(sha256.data(), 32, out.data(), &n, 224);
    EXPECT_EQ(toHex(sha256.data(), 28), toHex(out.data(), n));
    // nothing to read
    GetTruncedMessage(sha256.data(), 0, out.data(), &n, 224);
    // The previous call left n at 28, so a zero here shows that the length is written even when
    // there is no input.
    EXPECT_EQ(0, n);
    GetTruncedMessage(sha256.data(), -5, out.data(), &n, 224);
    EXPECT_EQ(0, n);
}

/* ------------------------------------------------------------------ */
/* Keys, signing, verification                                         */
/* ------------------------------------------------------------------ */

TEST_P(EcdsaCurves, GeneratedKeysSignAndVerify) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    ECKEY key = generate(c);
    auto point = encodedPoint(key);
    ASSERT_EQ((size_t)(1 + 2 * L), point.size());
    EXPECT_EQ(0x04, point[0]);
    EXPECT_FALSE(isZero(key.d));
    // Together with the check for zero, this places d in the range 1 to n - 1.
    EXPECT_LT(ENUM_Comp(&key.d, &c.order), 0);
    EPOINT Q;
    // The public point is recomputed from d, so a key whose two halves do not belong together is
    // caught before it signs.
    c.PointMulBase(&c, &Q, &key.d, &c.G);
    EXPECT_TRUE(samePoint(Q, key.Q));
    for (uint32_t i = 0; i < 4; ++i) {
        // Three rounds use the digest length of the curve's own hash; the fourth uses 64 octets,
        // which must be cut to the bits of n.
        auto digest = qxtest::testBytes(i == 3 ? 64 : (ci.hash == std::string("SHA-1") ? 20 : 32), 100 + i);
        ENUM r, s;
        ASSERT_EQ(1, sign(c, key.d, digest, &r, &s));
        EXPECT_LT(ENUM_Comp(&r, &c.order), 0);
        EXPECT_LT(ENUM_Comp(&s, &c.order), 0);
        EXPECT_EQ(1, verify(c, point, digest, r, s));
        // a fresh nonce per signature
        ENUM r2, s2;
        ASSERT_EQ(1, sign(c, key.d, digest, &r2, &s2));
        // r depends on the nonce and not on the digest, so an equal r points to a repeated nonce.
        // Two different digests signed with one nonce are enough to compute the private key.
        EXPECT_NE(hexOf(r), hexOf(r2));
        EXPECT_EQ(1, verify(c, point, digest, r2, s2));
        auto bad = digest;
        // The top bit is flipped because it survives the cut; a change in the tail of the 64-octet
        // digest could be dropped and leave the signature valid.
        bad[0] ^= 0x80;
        EXPECT_EQ(-1, verify(c, point, bad, r, s));
    }
    // a compressed key verifies too
    int32_t old = Point_Compress_Flag;
    Point_Compress_Flag = 1;
    ECKEY ck = generate(c);
    // Put back before the assertions that follow, as one of them may leave the test early and pass
    // the compressed setting on to later tests.
    Point_Compress_Flag = old;
    auto cpoint = encodedPoint(ck);
    ASSERT_EQ((size_t)(1 + L), cpoint.size());
    EXPECT_TRUE(cpoint[0] == 0x02 || cpoint[0] == 0x03);
    auto digest = qxtest::testBytes(32, 7);
    ENUM r, s;
    ASSERT_EQ(1, sign(c, ck.d, digest, &r, &s));
    EXPECT_EQ(1, verify(c, cpoint, digest, r, s));
}

TEST_P(EcdsaCurves, SignatureValuesOutOfRangeRefused) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    ECKEY key = generate(c);
    auto point = encodedPoint(key);
    auto digest = qxtest::testBytes(32, 1);
    ENUM r, s;
    ASSERT_EQ(1, sign(c, key.d, digest, &r, &s));
    ASSERT_EQ(1, verify(c, point, digest, r, s));
    ENUM zero = fromU32(0), zero0 = zero, n = c.order, nplus;
    // The same value with a length of 0 instead of the length fromU32 gives it, so the zero check
    // has to cover both representations.
    zero0.length = 0;
    // n + r is congruent to r. In the place of r it would verify if the engine reduced the value
    // first, so the range has to be checked on the value as given.
    EN_Add(&nplus, &n, &r);
    for (const ENUM* bad : {&zero, &zero0, &n, &nplus}) {
        EXPECT_EQ(-1, verify(c, point, digest, *bad, s)) << hexOf(*bad);
        EXPECT_EQ(-1, verify(c, point, digest, r, *bad)) << hexOf(*bad);
    }
    ENUM neg = r;
    // The magnitude stays in range and only the sign differs, so a comparison of magnitudes alone
    // would let it through.
    neg.sign = 1;
    EXPECT_EQ(-1, verify(c, point, digest, neg, s));
}

TEST_P(EcdsaCurves, BadPublicKeysRefused) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    const int L = coordLen(c);
    ECKEY key = generate(c);
    auto point = encodedPoint(key);
    auto digest = qxtest::testBytes(32, 2);
    ENUM r, s;
    ASSERT_EQ(1, sign(c, key.d, digest, &r, &s));
    std::vector<std::vector<uint8_t>> bad;
    std::vector<uint8_t> inf(1 + 2 * L, 0);
    inf[0] = 0x04;
    bad.push_back(inf);
    bad.push_back({});
    auto p = point;
    p[0] = 0x06;
    bad.push_back(p);
    p = point;
    // Octets 1 to L hold x, so p[L] is the last octet of x. Its low bit changes while y stays as
    // it was.
    p[L] ^= 0x01;
    bad.push_back(p);
    if (ci.binary) {
        // (0, sqrt b), a point of order 2
        std::vector<uint8_t> t{0x04};
        std::vector<uint8_t> zx(L, 0);
        auto sb = toFixed(c.sqrtB, L);
        t.insert(t.end(), zx.begin(), zx.end());
        t.insert(t.end(), sb.begin(), sb.end());
        bad.push_back(t);
        // Q + (0, sqrt b): on the curve, outside the subgroup
        EPOINT T, QT;
        T.x = fromU32(0);
        T.y = c.sqrtB;
        // Verification computes u2 (Q + T), which equals u2 Q whenever u2 is even. Without a check
        // of the subgroup, about half of all signatures would verify under this key.
        c.PointAdd(&c, &QT, &key.Q, &T);
        bad.push_back(uncompressed(c, QT));
    }
    for (const auto& b : bad) EXPECT_EQ(-1, verify(c, b, digest, r, s)) << toHex(b);
    // The unaltered key still verifies, so the refusals above are due to the keys and not to the
    // signature.
    EXPECT_EQ(1, verify(c, point, digest, r, s));
}

// A digest that is a multiple of n makes u1 = 0, so that u1 G is the point at
// infinity and the sum in verification has it as an operand.
TEST_P(EcdsaCurves, DigestMultipleOfOrderVerifies) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    ECKEY key = generate(c);
    auto point = encodedPoint(key);
    // the digest whose leftmost bits are n itself
    const int nbits = ENUM_GetFilledBitNum(&c.order);
    // Four octets more than n needs, so that there are bits below the cut to change later. For a
    // 233-bit n this gives 34 octets.
    std::vector<uint8_t> digest((nbits + 7) / 8 + 4, 0);
    ENUM shifted;
    // Moves n up to the top of the buffer. For 233 bits in 34 octets the shift is 272 - 233 = 39,
    // and the low 39 bits stay zero.
    ENUM_LShift(&shifted, &c.order, 8 * (int)digest.size() - nbits);
    ENUMToU82(digest.data(), &shifted, (int32_t)digest.size());
    ENUM r, s;
    ASSERT_EQ(1, sign(c, key.d, digest, &r, &s));
    EXPECT_EQ(1, verify(c, point, digest, r, s));
    auto bad = digest;
    bad.back() ^= 1;  // below the cut: the same e, still valid
    EXPECT_EQ(1, verify(c, point, bad, r, s));
    bad = digest;
    // This bit lies within the leftmost bits that are kept, so e is no longer a multiple of n and
    // the signature must fail.
    bad[0] ^= 0x01;
    EXPECT_EQ(-1, verify(c, point, bad, r, s));
    // u1 G + u2 Q = infinity: with d = 1 and r = n - e the sum vanishes
    auto gpoint = uncompressed(c, c.G);
    auto dg = qxtest::testBytes(20, 3);
    ENUM e = fromBytes(dg), rr, ss = fromU32(5);
    EN_Mod(&e, &e, &c.order);
    // With d = 1, Q is G and the sum is (e + r) / s times G, which is infinity for e + r = n
    // whatever s is. In small numbers, n = 7, e = 3, r = 4, s = 5: 1/s is 3, u1 = 2, u2 = 5, and 2
    // + 5 = 7. Infinity has no x to compare with r, so the answer must be a refusal.
    EN_Sub(&rr, &c.order, &e);
    EXPECT_EQ(-1, verify(c, gpoint, dg, rr, ss));
}

/* ------------------------------------------------------------------ */
/* openssl as peer                                                     */
/* ------------------------------------------------------------------ */

TEST_P(EcdsaCurves, OpensslSignsWeVerify) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(0, qxtest::openssl("ecparam -name " + std::string(ci.name) + " -genkey -noout -out " +
                                     shq(dir.file("key.pem")),
                                 &out))
        << out;
    ASSERT_EQ(0, qxtest::openssl("ec -in " + shq(dir.file("key.pem")) + " -pubout -outform DER -out " +
                                     shq(dir.file("pub.der")),
                                 &out))
        << out;
    auto point = spkiPoint(qxtest::readFile(dir.file("pub.der")));
    // Confirms that openssl wrote the point uncompressed and that its coordinates have the width
    // the engine uses for this curve.
    ASSERT_EQ((size_t)(1 + 2 * coordLen(c)), point.size());
    // message signed with the curve's digest
    auto msg = qxtest::testBytes(1000, 77);
    qxtest::writeFile(dir.file("msg"), msg);
    std::string dgst = ci.hash == std::string("SHA-1") ? "-sha1" : "-sha256";
    ASSERT_EQ(0, qxtest::openssl("dgst " + dgst + " -sign " + shq(dir.file("key.pem")) + " -out " +
                                     shq(dir.file("sig.der")) + " " + shq(dir.file("msg")),
                                 &out))
        << out;
    ENUM r, s;
    ASSERT_TRUE(sigFromDer(qxtest::readFile(dir.file("sig.der")), &r, &s));
    auto digest = digestOf(ci.hash, msg);
    EXPECT_EQ(1, verify(c, point, digest, r, s));
    // Octet 5 is near the front and so inside the part that is kept, which makes the change count
    // on each curve.
    digest[5] ^= 1;
    EXPECT_EQ(-1, verify(c, point, digest, r, s));
    // raw digests of other lengths (64 octets: cut to the bits of n)
    for (size_t len : {20u, 32u, 64u}) {
        auto raw = qxtest::testBytes(len, 500 + (uint32_t)len);
        qxtest::writeFile(dir.file("raw"), raw);
        // pkeyutl signs its input as a finished digest without hashing it, so the same raw octets
        // go straight to verify.
        ASSERT_EQ(0, qxtest::openssl("pkeyutl -sign -inkey " + shq(dir.file("key.pem")) + " -in " +
                                         shq(dir.file("raw")) + " -out " + shq(dir.file("rsig.der")),
                                     &out))
            << out;
        ASSERT_TRUE(sigFromDer(qxtest::readFile(dir.file("rsig.der")), &r, &s));
        EXPECT_EQ(1, verify(c, point, raw, r, s)) << len;
    }
}

TEST_P(EcdsaCurves, WeSignOpensslVerifies) {
    const CurveInfo& ci = GetParam();
    ECURVE c = makeCurve(ci);
    qxtest::TempDir dir;
    std::string out;
    ECKEY key = generate(c);
    // The key reaches openssl in the engine's own BIT STRING, so this also tests the engine's
    // public key encoding.
    qxtest::writeFile(dir.file("pub.der"), publicDer(ci, key));
    auto msg = qxtest::testBytes(777, 88);
    qxtest::writeFile(dir.file("msg"), msg);
    auto digest = digestOf(ci.hash, msg);
    ENUM r, s;
    ASSERT_EQ(1, sign(c, key.d, digest, &r, &s));
    auto sig = sigToDer(r, s);
    // Compares the engine's DER with that of the test helper, so an encoding error shows up here
    // and not merely as an openssl failure.
    EXPECT_EQ(toHex(sigDer(r, s)), toHex(sig));
    qxtest::writeFile(dir.file("sig.der"), sig);
    std::string dgst = ci.hash == std::string("SHA-1") ? "-sha1" : "-sha256";
    EXPECT_EQ(0, qxtest::openssl("dgst " + dgst + " -keyform DER -verify " + shq(dir.file("pub.der")) +
                                     " -signature " + shq(dir.file("sig.der")) + " " + shq(dir.file("msg")),
                                 &out))
        << out;
    // a changed s is refused by openssl as well
    ENUM s2 = s;
    // Changes s by an even amount, so the result cannot be n - s, which would be valid as well.
    s2.word[0] ^= 2;
    qxtest::writeFile(dir.file("bad.der"), sigToDer(r, s2));
    EXPECT_NE(0, qxtest::openssl("dgst " + dgst + " -keyform DER -verify " + shq(dir.file("pub.der")) +
                                     " -signature " + shq(dir.file("bad.der")) + " " + shq(dir.file("msg")),
                                 &out));
    // raw digests, including one that is a multiple of n
    std::vector<std::vector<uint8_t>> raws = {qxtest::testBytes(64, 9), qxtest::testBytes(20, 10)};
    {
        const int nbits = ENUM_GetFilledBitNum(&c.order);
        std::vector<uint8_t> m((nbits + 7) / 8, 0);
        ENUM shifted;
        // Here the buffer is just long enough for n, and the shift only fills the last octet: 240
        // - 233 = 7 for a 233-bit n. The leftmost bits are n again, so e is 0 modulo n.
        ENUM_LShift(&shifted, &c.order, 8 * (int)m.size() - nbits);
        ENUMToU82(m.data(), &shifted, (int32_t)m.size());
        raws.push_back(m);
    }
    for (const auto& raw : raws) {
        ASSERT_EQ(1, sign(c, key.d, raw, &r, &s));
        qxtest::writeFile(dir.file("raw"), raw);
        qxtest::writeFile(dir.file("rsig.der"), sigToDer(r, s));
        EXPECT_EQ(0, qxtest::openssl("pkeyutl -verify -pubin -keyform DER -inkey " + shq(dir.file("pub.der")) +
                                         " -in " + shq(dir.file("raw")) + " -sigfile " + shq(dir.file("rsig.der")),
                                     &out))
            << toHex(raw) << "\n" << out;
    }
}

INSTANTIATE_TEST_SUITE_P(All, EcdsaCurves, ::testing::ValuesIn(curves()), curveName);

namespace {
int failingSource(unsigned char*, int32_t) { return -1; }

// Makes the engine's generator unable to seed for the life of the object.
struct BrokenRandom {
    BrokenRandom() {
        // The source is replaced before the reset, so a generator already seeded by earlier work
        // must seed again and meets the failing source.
        E_RAND_SetSystemSource(failingSource);
        E_RAND_ResetForTest();
    }
    ~BrokenRandom() {
        // A null source brings back the default one, and the second reset drops the failed state
        // so that later tests can draw random numbers again.
        E_RAND_SetSystemSource(nullptr);
        E_RAND_ResetForTest();
    }
};
}  // namespace

TEST(EcdsaRandom, GeneratorFailureIsReported) {
    ECURVE c = makeCurve(curveByName("sect233k1"));
    // Made while the generator still works, so the signing failure below can only come from the
    // nonce and not from a bad key.
    ECKEY good = generate(c);
    {
        BrokenRandom broken;
        ECKEY k;
        // The nonzero fill makes the check of k.d meaningful: d reads as zero only if the failed
        // call cleared it.
        memset(&k, 0x5a, sizeof k);
        EXPECT_EQ(0, E_ECDSA_GenerateKeyPair(&c, &k));
        EXPECT_TRUE(isZero(k.d));
        auto digest = qxtest::testBytes(32, 1);
        ENUM r, s;
        EXPECT_EQ(0, sign(c, good.d, digest, &r, &s));
        // A failed signature leaves zeros in r and s, values that verification refuses, so a
        // caller who overlooks the return code does not pass on a usable pair.
        EXPECT_TRUE(isZero(r));
        EXPECT_TRUE(isZero(s));
    }
    auto digest = qxtest::testBytes(32, 1);
    ENUM r, s;
    // The inner scope has ended and its destructor has run, so the same key must sign again.
    EXPECT_EQ(1, sign(c, good.d, digest, &r, &s));
}
