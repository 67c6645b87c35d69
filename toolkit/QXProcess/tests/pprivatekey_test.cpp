// Private-key operations: the checks of each operation and its error chain,
// one decryption code whatever the padding fault (blocks made by openssl's
// raw public-key operation), the virtual-ID random value stored in and taken
// out of a PrivateKeyInfo that openssl reads back, and the KCDSA signature
// value.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "CaseName.h"
#include "KeyOpsTestUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "RAttribute.h"
#include "RPKCS12Attributes.h"
#include "RPrivateKeyInfo.h"
#include "RSubjectPublicKeyInfo.h"
#include "OpensslCa.h"
#include "SignatureForms.h"

namespace {

using namespace qxkeyops;

const char kRandomOid[] = "1 2 410 200004 10 1 1 3";

// A PrivateKeyInfo whose RSAPrivateKey has a modulus of `octets` octets.
B514Q::ByteString rsaPkcs8OfSize(int octets) {
    std::vector<uint8_t> modulus(static_cast<size_t>(octets), 0x5b);
    modulus[0] = 0xc1;
    PPrivateKeyUtil u;
    B514Q::ByteString m = bsOf(modulus), out;
    EXPECT_EQ(u.setModulus(m), 0);
    typedef int (PPrivateKeyUtil::*LongSetter)(long);
    const LongSetter setters[] = {&PPrivateKeyUtil::setPublicExponent, &PPrivateKeyUtil::setPrivateExponent,
                                  &PPrivateKeyUtil::setPrime1,         &PPrivateKeyUtil::setPrime2,
                                  &PPrivateKeyUtil::setExponent1,      &PPrivateKeyUtil::setExponent2,
                                  &PPrivateKeyUtil::setCoefficient};
    for (LongSetter set : setters)
        EXPECT_EQ((u.*set)(3), 0);
    B514Q::ByteString rsa = u.makeRSAPriKey();
    EXPECT_EQ(u.getErrorCode(), 0);
    u.setRSAAlgorithm();
    u.setPriKey(rsa);
    EXPECT_EQ(u.makePriKeyInfo(&out), 0);
    return out;
}

B514Q::ByteString ecPkcs8() {
    qxtest::TempDir dir;
    std::string out;
    EXPECT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir.file("k.pem"), &out),
              0);
    EXPECT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") + " -outform DER -out " +
                                  dir.file("k.der"),
                              &out),
              0);
    return bsOf(qxtest::readFile(dir.file("k.der")));
}

// ------------------------------------------------------------ RSA signatures

struct RsaCheck {
    const char* name;
    int bits;
    int hash;
    int padding;
    int rc;
    const char* chainEnd;  // the end of the error chain, "" when rc is 0
};

void PrintTo(const RsaCheck& c, std::ostream* os) { *os << c.name; }

class RsaSignatureChecks : public ::testing::TestWithParam<RsaCheck> {};

TEST_P(RsaSignatureChecks, CodeAndChain) {
    const RsaCheck& c = GetParam();
    B514Q::ByteString pkcs8 = c.bits == 4096 ? rsaPkcs8OfSize(512) : rsaKey(c.bits).pkcs8;
    B514Q::ByteString data("to be signed"), sig("untouched");
    PPrivateKey pri;
    EXPECT_EQ(pri.genSignature(pkcs8, c.hash, data, &sig, nullptr, false, c.padding), c.rc) << str(pri.getErrorInfo());
    if (c.rc != 0) {
        const std::string chain = str(pri.getErrorInfo());
        EXPECT_EQ(chain.substr(chain.size() - std::min(chain.size(), std::string(c.chainEnd).size())), c.chainEnd)
            << chain;
        EXPECT_EQ(str(sig), "untouched");
        return;
    }
    B514Q::ByteString spki = rsaKey(c.bits).spki;
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, c.hash, c.padding), 0) << str(pub.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RsaSignatureChecks,
    ::testing::Values(RsaCheck{"pss_sha256_2048", 2048, 1012, 1, 0, ""},
                      RsaCheck{"v15_sha256_2048", 2048, 1012, 0, 0, ""},
                      RsaCheck{"v15_md5_1024", 1024, 1002, 0, 0, ""},
                      RsaCheck{"pss_md5", 2048, 1002, 1, 10, "The PSS for RSA(7002) is not supported."},
                      RsaCheck{"sha512_1024", 1024, 1014, 0, 10, "The Hash(1014) with RSA(4001) is not supported."},
                      RsaCheck{"has160", 2048, 1020, 0, 10, "The Hash(1020) with RSA(4002) is not supported."},
                      RsaCheck{"rsa4096", 4096, 1012, 0, 9, "nPrivateKey(2),The RSA 4096 bit is not supported."}),
    qxtest::ByName());

TEST(PPrivateKey, UndecodableAndUnknownKeys) {
    B514Q::ByteString garbage = bsHex("30030201"), data("d"), out("untouched");
    PPrivateKey pri;
    EXPECT_EQ(pri.genSignature(garbage, 1011, data, &out, nullptr, false, 0), 4108);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "PPrivateKey::genSignature-privateKeyInfo(4108),[")) << str(pri.getErrorInfo());
    EXPECT_EQ(pri.decrypt(garbage, data, &out, 0, 0), 4108);
    EXPECT_EQ(pri.encrypt(garbage, data, &out), 4108);
    EXPECT_EQ(str(out), "untouched");

    B514Q::ByteString ec = ecPkcs8();
    EXPECT_EQ(pri.genSignature(ec, 1011, data, &out, nullptr, false, 0), 9);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::GetPrivateKeyAlgorithm-this(9),"
              "[PPrivateKey.cpp:L]PPrivateKey::GetPrivateKeyAlgorithm-bsPrivateKeyAlgorithm(37),"
              "bsPrivateKeyAlgorithm(1 2 840 10045 2 1) is unknwon algorithm.");
    EXPECT_EQ(pri.encrypt(ec, data, &out), 2);
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::encrypt-pAlgorithmId(2),"
                                           "The privateKey encryption only supported for RSA key.");
    EXPECT_EQ(pri.decrypt(ec, data, &out, 0, 0), 4);
}

// --------------------------------------------------------------- decryption

TEST(PPrivateKey, DecryptChecks) {
    B514Q::ByteString pkcs1024 = rsaKey(1024).pkcs8, pkcs2048 = rsaKey(2048).pkcs8;
    B514Q::ByteString ct = bsOf(std::vector<uint8_t>(128, 1)), empty, garbage = bsHex("05"), out("untouched");
    PPrivateKey pri;
    EXPECT_EQ(pri.decrypt(garbage, empty, &out, 0, 0), 1);  // before the key is looked at
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::decrypt-bsData(1),Data length error");
    EXPECT_EQ(pri.decrypt(pkcs1024, ct, &out, 1, 1012), 5);
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::decrypt-this(5),"
                                           "The other(not SHA1) hashWithRSAOAEP 1024 is not supported.");
    EXPECT_EQ(pri.decrypt(pkcs2048, ct, &out, 1, 1014), 6);
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::decrypt-this(6),"
                                           "The other(not SHA1 or SHA256) hashWithRSAOAEP 2048 is not supported.");
    const auto recs = kcdsaVectors({{"p_bits", "1024"}});
    ASSERT_FALSE(recs.empty());
    KcdsaKey k = kcdsaKey(recs[0]);
    EXPECT_EQ(pri.decrypt(k.pkcs8, ct, &out, 0, 0), 4);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "GetPrivateKeyAlgorithm-nHashAlg(8),"));
    EXPECT_EQ(pri.encrypt(k.pkcs8, ct, &out), 2);
    EXPECT_EQ(str(out), "untouched");
}

// One result for every fault of a PKCS#1 v1.5 block: the same code and the
// same error chain, and no fault measurably faster than another.
TEST(PPrivateKey, PaddingFaultsLookAlike) {
    const RsaKey& key = rsaKey(2048);
    const int k = 256;
    const std::vector<uint8_t> msg = qxtest::testBytes(16, 5);
    auto block = [&](uint8_t b0, uint8_t b1, int psLen, bool separator) {
        std::vector<uint8_t> em(static_cast<size_t>(k), 0x33);
        em[0] = b0;
        em[1] = b1;
        if (separator) em[static_cast<size_t>(2 + psLen)] = 0x00;
        std::copy(msg.begin(), msg.end(), em.end() - static_cast<long>(msg.size()));
        return em;
    };
    struct Fault {
        const char* name;
        std::vector<uint8_t> em;
    };
    const std::vector<Fault> faults = {
        {"first_octet", block(0x01, 0x02, k - 3 - 16, true)},
        {"block_type_1", block(0x00, 0x01, k - 3 - 16, true)},
        {"block_type_0", block(0x00, 0x00, k - 3 - 16, true)},
        {"no_separator", block(0x00, 0x02, 0, false)},
        {"short_padding", block(0x00, 0x02, 7, true)},
    };
    qxtest::TempDir dir;
    auto rawEncrypt = [&](const std::vector<uint8_t>& em) {
        qxtest::writeFile(dir.file("em"), em);
        std::string out;
        EXPECT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + key.pub + " -pkeyopt rsa_padding_mode:none -in " +
                                      dir.file("em") + " -out " + dir.file("c"),
                                  &out),
                  0)
            << out;
        return bsOf(qxtest::readFile(dir.file("c")));
    };
    B514Q::ByteString pkcs8 = key.pkcs8;
    // The well-formed block decrypts to its message.
    {
        B514Q::ByteString ct = rawEncrypt(block(0x00, 0x02, k - 3 - 16, true)), plain;
        PPrivateKey pri;
        ASSERT_EQ(pri.decrypt(pkcs8, ct, &plain, 0, 0), 0) << str(pri.getErrorInfo());
        EXPECT_EQ(hexOf(plain), qxtest::toHex(msg));
    }
    std::vector<B514Q::ByteString> cts;
    std::string firstChain;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        cts.push_back(rawEncrypt(f.em));
        PPrivateKey pri;
        B514Q::ByteString out("untouched");
        EXPECT_EQ(pri.decrypt(pkcs8, cts.back(), &out, 0, 0), 4107);
        EXPECT_EQ(str(out), "untouched");
        const std::string chain = str(pri.getErrorInfo());
        EXPECT_EQ(chain.rfind("[PPrivateKey.cpp:", 0), 0u) << chain;
        EXPECT_NE(chain.find("PPrivateKey::decrypt-encrypt(4107),[QXEncrypt.cpp:"), std::string::npos) << chain;
        if (firstChain.empty()) firstChain = chain;
        EXPECT_EQ(chain, firstChain);
    }
    // The fastest of many interleaved runs of each fault: within a margin of
    // one another (the private-key operation is done whatever the block holds;
    // the margin leaves room for a loaded machine and the sanitizers).
    std::vector<double> best(faults.size(), 1e30);
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < faults.size(); ++i) {
            PPrivateKey pri;
            B514Q::ByteString out;
            const auto t0 = std::chrono::steady_clock::now();
            const int rc = pri.decrypt(pkcs8, cts[i], &out, 0, 0);
            const auto t1 = std::chrono::steady_clock::now();
            EXPECT_EQ(rc, 4107);
            best[i] = std::min(best[i], std::chrono::duration<double>(t1 - t0).count());
        }
    }
    const double lo = *std::min_element(best.begin(), best.end());
    const double hi = *std::max_element(best.begin(), best.end());
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer the instrumented error paths dominate the
    // timings; the plain build holds the margin.
    (void)lo;
    (void)hi;
#else
    EXPECT_LT(hi / lo, 2.0) << "fastest " << lo << " s, slowest " << hi << " s";
#endif
}

// ---------------------------------------------------------- KCDSA signatures

TEST(PPrivateKey, KcdsaNeedsTheSignersPublicKey) {
    const auto recs = kcdsaVectors({{"id", "kcdsa-0002"}});
    ASSERT_EQ(recs.size(), 1u);
    KcdsaKey k = kcdsaKey(recs[0]);
    B514Q::ByteString data("message"), sig("untouched");
    PPrivateKey pri;
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, nullptr, false, 0), 3);
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::genSignature-bsPrivateKeyAlgorithm(3),"
                                           "You must set certificate or PublicKeyInfo.");
    // The SubjectPublicKeyInfo passed as a certificate, and garbage as either.
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, &k.spki, true, 0), 4);
    B514Q::ByteString garbage = bsHex("0201");
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, &garbage, false, 0), 6);
    // A certificate whose key is RSA: its public value is no INTEGER y.
    B514Q::ByteString rsaCert;
    {
        qxtest::TempDir dir;
        qxtest::OpensslCa ca(dir, "rsa:1024", "/CN=R");
        ASSERT_TRUE(ca.ok()) << ca.error();
        rsaCert = bsOf(qxtest::readFile(ca.derFile()));
    }
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, &rsaCert, true, 0), 9);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "GetPrivateKeyAlgorithm-dsaPrivateKey(10),")) << str(pri.getErrorInfo());
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1020, data, &sig, &k.spki, false, 0), 9);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "nHashAlg(8),The 1020 with KCDSA 2048 bits is not supported."));
    EXPECT_EQ(str(sig), "untouched");

    const auto small = kcdsaVectors({{"p_bits", "1024"}});
    ASSERT_FALSE(small.empty());
    KcdsaKey s = kcdsaKey(small[0]);
    EXPECT_EQ(pri.genSignature(s.pkcs8, 1012, data, &sig, &s.spki, false, 0), 9);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::GetPrivateKeyAlgorithm-this(9),"
              "[PPrivateKey.cpp:L]PPrivateKey::GetPrivateKeyAlgorithm-nPrivateKey(5),"
              "The SHA256 with KCDSA 1024bit is not supported.");
}

// A KCDSA signature is checked with the certificate's y before it is handed
// out: a y that does not belong to x gives no signature.
TEST(PPrivateKey, KcdsaPublicKeyMustMatch) {
    const auto recs = kcdsaVectors({{"p_bits", "2048"}, {"result", "valid"}});
    ASSERT_GE(recs.size(), 2u);
    KcdsaKey k = kcdsaKey(recs[0]);
    // y of the same domain parameters but of another x: g itself (x = 1).
    PPublicKeyUtil u;
    B514Q::ByteString p = bsOf(recs[0].bytes("p")), q = bsOf(recs[0].bytes("q")), g = bsOf(recs[0].bytes("g"));
    B514Q::ByteString wrongSpki;
    ASSERT_EQ(u.setKCDSAAlgorithm(p, q, g), 0);
    ASSERT_EQ(u.setKCDSAPubKey(g), 0);
    ASSERT_EQ(u.makePublicKeyInfo(&wrongSpki), 0);

    B514Q::ByteString data("message"), sig("untouched");
    PPrivateKey pri;
    EXPECT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, &wrongSpki, false, 0), 12);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::genSignature-sign.VerifyData()(12),The signature does not verify with "
              "the public key: the certificate or PublicKeyInfo does not belong to the private key.");
    EXPECT_EQ(str(sig), "untouched");
    // Another published key pair's y, with its own (different) parameters.
    KcdsaKey other = kcdsaKey(recs[1]);
    EXPECT_NE(pri.genSignature(k.pkcs8, 1012, data, &sig, &other.spki, false, 0), 0);
    EXPECT_EQ(str(sig), "untouched");
    ASSERT_EQ(pri.genSignature(k.pkcs8, 1012, data, &sig, &k.spki, false, 0), 0) << str(pri.getErrorInfo());
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(k.spki, data, sig, 1012, 0), 0);
}

// Parameters with a component after p, q and g: the key signs with p, q and g alone.
TEST(PPrivateKey, KcdsaParametersBeyondPqg) {
    const auto recs = kcdsaVectors({{"id", "kcdsa-0001"}});
    ASSERT_EQ(recs.size(), 1u);
    const qxtest::VectorRecord& r = recs[0];
    B514Q::ByteString withJ;
    {
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("g.cnf"), "asn1=SEQUENCE:pqgj\n[pqgj]\np=INTEGER:0x" + r.str("p") +
                                                 "\nq=INTEGER:0x" + r.str("q") + "\ng=INTEGER:0x" + r.str("g") +
                                                 "\nj=INTEGER:0x" + r.str("j") + "\n");
        std::string out;
        ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + dir.file("g.cnf") + " -noout -out " + dir.file("g.der"),
                                  &out),
                  0)
            << out;
        withJ = bsOf(qxtest::readFile(dir.file("g.der")));
    }
    KcdsaKey k = kcdsaKey(r);
    // Both containers with the four-component parameters.
    RPrivateKeyInfo info;
    ASSERT_EQ(info.fromASN1Object(k.pkcs8), 0);
    info.getPrivateKeyAlgorithm()->setParameters(withJ);
    B514Q::ByteString pkcs8 = info.toASN1Object();
    RSubjectPublicKeyInfo pubInfo;
    ASSERT_EQ(pubInfo.fromASN1Object(k.spki), 0);
    pubInfo.getAlgorithm()->setParameters(withJ);
    B514Q::ByteString spki = pubInfo.toASN1Object();
    ASSERT_NE(hexOf(spki).find(hexOf(withJ)), std::string::npos);
    B514Q::ByteString data("signed with p, q and g"), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(pkcs8, 1011, data, &sig, &spki, false, 0), 0) << str(pri.getErrorInfo());
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1011, 0), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(pub.verifySignature(k.spki, data, sig, 1011, 0), 0) << str(pub.getErrorInfo());
}

TEST(PPrivateKey, KcdsaSignValue) {
    PPrivateKey pri;
    const std::vector<uint8_t> r = qxtest::testBytes(32, 1);
    std::vector<uint8_t> s = qxtest::testBytes(32, 2);
    s[0] = 0x9c;  // top bit set: written with a leading 00
    B514Q::ByteString R = bsOf(r), S = bsOf(s);
    B514Q::ByteString& der = pri.makeKCDSASignValue(R, S);
    EXPECT_EQ(pri.getErrorCode(), 0);
    EXPECT_EQ(hexOf(der), qxtest::toHex(qxtest::kcdsaSignatureDer(r, s)));
    EXPECT_NE(hexOf(der).find("022100" + qxtest::toHex(s)), std::string::npos);
    B514Q::ByteString copy = der, r2, s2;
    ASSERT_EQ(pri.parseKCDSASignValue(copy, &r2, &s2), 0);
    EXPECT_EQ(hexOf(r2), qxtest::toHex(r));
    EXPECT_EQ(hexOf(s2), qxtest::toHex(s));
    B514Q::ByteString bad = bsHex("3003020101"), keep("untouched");
    EXPECT_EQ(pri.parseKCDSASignValue(bad, &keep, &keep), 1);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "parseKCDSASignValue-kcdsaSign(1),"));
    EXPECT_EQ(str(keep), "untouched");
}

// ------------------------------------------------------ virtual-ID random value

B514Q::ByteString attributeDer(const char* oid, const std::string& valueHex) {
    RAttribute a;
    EXPECT_EQ(a.setAttrType(oid), 0);
    B514Q::ByteString v = bsHex(valueHex);
    a.addAttrValue(v);
    return B514Q::ByteString(a.toASN1Object());
}

B514Q::ByteString withAttributes(const B514Q::ByteString& pkcs8, const std::vector<B514Q::ByteString>& attrs) {
    RPrivateKeyInfo info;
    B514Q::ByteString in = pkcs8;
    EXPECT_EQ(info.fromASN1Object(in), 0);
    RPKCS12Attributes list;
    for (B514Q::ByteString a : attrs) EXPECT_EQ(list.add(a), 0);
    EXPECT_EQ(info.setAttributes(&list), 0);
    return B514Q::ByteString(info.toASN1Object());
}

// The attribute OIDs of a PrivateKeyInfo in order, as asn1parse reads them;
// openssl must also accept the key.
std::vector<std::string> attributeOids(const B514Q::ByteString& pkcs8) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), bytes(pkcs8));
    std::string out;
    EXPECT_EQ(qxtest::openssl("pkey -inform DER -in " + dir.file("k.der") + " -noout", &out), 0) << out;
    std::vector<std::string> oids;
    for (const qxtest::ParsedElem& e : qxtest::asn1parse(dir.file("k.der")))
        if (e.depth == 3 && e.type == "OBJECT") oids.push_back(e.value);
    return oids;
}

TEST(PPrivateKeyRandom, StoredReadAndRemoved) {
    const B514Q::ByteString plain = rsaKey(1024).pkcs8;
    B514Q::ByteString key = plain, r1 = bsOf(qxtest::testBytes(20, 11)), r2 = bsOf(qxtest::testBytes(20, 12));
    PPrivateKey pri;
    ASSERT_EQ(pri.setRandomNumber(&key, r1), 0) << str(pri.getErrorInfo());
    EXPECT_EQ(attributeOids(key), std::vector<std::string>{"1.2.410.200004.10.1.1.3"});
    EXPECT_NE(hexOf(key).find("0315" "00" + hexOf(r1)), std::string::npos);

    // Kept: the key is not touched.
    B514Q::ByteString before = key, r("old");
    ASSERT_EQ(pri.getRandomNumber(&key, &r, true), 0);
    EXPECT_EQ(hexOf(r), hexOf(r1));
    EXPECT_EQ(hexOf(key), hexOf(before));
    // Removed: R was the only attribute, so the attribute field goes, and the
    // key is openssl's PrivateKeyInfo again, byte for byte.
    ASSERT_EQ(pri.getRandomNumber(&key, &r, false), 0);
    EXPECT_EQ(hexOf(r), hexOf(r1));
    EXPECT_EQ(hexOf(key), hexOf(plain));
    // Nothing left to read: 4096 with R emptied and the key unchanged.
    B514Q::ByteString r3("old");
    EXPECT_EQ(pri.getRandomNumber(&key, &r3, true), 4096);
    EXPECT_EQ(noLines(pri.getErrorInfo()), "[PPrivateKey.cpp:L]PPrivateKey::getRandomNumber-randomNumber(4096),"
                                           "PrivateKeyInfo does not have randomNumber Attrs.");
    EXPECT_EQ(r3.getLength(), 0);
    EXPECT_EQ(hexOf(key), hexOf(plain));
    // Stored twice: the second replaces the first.
    ASSERT_EQ(pri.setRandomNumber(&key, r1), 0);
    ASSERT_EQ(pri.setRandomNumber(&key, r2), 0);
    EXPECT_EQ(attributeOids(key), std::vector<std::string>{"1.2.410.200004.10.1.1.3"});
    ASSERT_EQ(pri.getRandomNumber(&key, &r, true), 0);
    EXPECT_EQ(hexOf(r), hexOf(r2));
}

TEST(PPrivateKeyRandom, OtherAttributesKeepTheirPlace) {
    const B514Q::ByteString a = attributeDer("1 2 3 4", "0c0141");
    const B514Q::ByteString b = attributeDer("1 2 3 5", "0c0142");
    const B514Q::ByteString oldR = attributeDer(kRandomOid, "03030001ff");
    B514Q::ByteString key = withAttributes(rsaKey(1024).pkcs8, {a, oldR, b});
    B514Q::ByteString r = bsOf(qxtest::testBytes(20, 13)), got;
    PPrivateKey pri;
    ASSERT_EQ(pri.getRandomNumber(&key, &got, true), 0);
    EXPECT_EQ(hexOf(got), "01ff");
    // Replaced: one R, now last.
    ASSERT_EQ(pri.setRandomNumber(&key, r), 0) << str(pri.getErrorInfo());
    EXPECT_EQ(attributeOids(key), (std::vector<std::string>{"1.2.3.4", "1.2.3.5", "1.2.410.200004.10.1.1.3"}));
    ASSERT_EQ(pri.getRandomNumber(&key, &got, false), 0);
    EXPECT_EQ(hexOf(got), hexOf(r));
    EXPECT_EQ(attributeOids(key), (std::vector<std::string>{"1.2.3.4", "1.2.3.5"}));
    EXPECT_EQ(hexOf(key), hexOf(withAttributes(rsaKey(1024).pkcs8, {a, b})));

    // Of two R attributes the last wins.
    B514Q::ByteString two = withAttributes(rsaKey(1024).pkcs8, {attributeDer(kRandomOid, "03020011"), a,
                                                               attributeDer(kRandomOid, "03020022")});
    ASSERT_EQ(pri.getRandomNumber(&two, &got, true), 0);
    EXPECT_EQ(hexOf(got), "22");
}

TEST(PPrivateKeyRandom, FailuresLeaveTheKey) {
    B514Q::ByteString garbage = bsHex("3003020100"), r = bsHex("0102"), got("old");
    PPrivateKey pri;
    EXPECT_EQ(pri.setRandomNumber(&garbage, r), 1);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "setRandomNumber-priKeyInfo(1),"));
    EXPECT_EQ(hexOf(garbage), "3003020100");
    EXPECT_EQ(pri.getRandomNumber(&garbage, &got, false), 4108);
    EXPECT_EQ(got.getLength(), 0);
    EXPECT_EQ(pri.setRandomNumber(nullptr, r), 1);
    // An empty R is not stored: it would read back as no R.
    B514Q::ByteString plain = rsaKey(1024).pkcs8, none;
    EXPECT_EQ(pri.setRandomNumber(&plain, none), 6);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::setRandomNumber-randomNum(6),The randomNumber is empty.");
    EXPECT_EQ(hexOf(plain), hexOf(rsaKey(1024).pkcs8));
    // An R attribute whose value is no BIT STRING.
    B514Q::ByteString key = withAttributes(rsaKey(1024).pkcs8, {attributeDer(kRandomOid, "040100")});
    const B514Q::ByteString before = key;
    EXPECT_EQ(pri.getRandomNumber(&key, &got, false), 5);
    EXPECT_TRUE(contains(pri.getErrorInfo(), "getRandomNumber-asnBitString(5),"));
    EXPECT_EQ(hexOf(key), hexOf(before));
}

TEST(PPrivateKey, UnsupportedOperations) {
    PPrivateKey pri;
    B514Q::ByteString a("a"), out;
    EXPECT_EQ(pri.parseECDSASignValue(a, &out, &out), 2);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::parseECDSASignValue-ecdsaSign(2),The ECDSA is not supported.");
    pri.makeECDSASignValue(a, a);
    EXPECT_EQ(pri.getErrorCode(), 4);
    EXPECT_EQ(pri.genWTLSSignature(a, 1011, a, &out), 12);
    EXPECT_EQ(pri.sharedKeyWithCert(a, a, &out), 5);
    EXPECT_EQ(pri.sharedKeyWithInfo(a, a, &out), 10);
    EXPECT_EQ(pri.genSignature(a, a, a, a, &out), 17);
    EXPECT_EQ(pri.decrypt(a, 1, a, &out), 19);
    EXPECT_EQ(noLines(pri.getErrorInfo()),
              "[PPrivateKey.cpp:L]PPrivateKey::decrypt-Algorithm(19),The ECDH and DH algorithms are not supported.");
}

}  // namespace
