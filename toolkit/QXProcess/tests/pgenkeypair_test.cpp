// ctest-shards: 4
// Key-pair generation: RSA key pairs that `openssl rsa -check` accepts and
// whose SubjectPublicKeyInfo equals `openssl pkey -pubout`; KCDSA key pairs
// over published domain parameters that sign and verify through the key
// operations; the attributes of the options; the refused values; and the
// virtual-ID random value failing with the random generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "CaseName.h"
#include "KeyOpsTestUtil.h"
#include "PGenKeyPair.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "RAND.h"

namespace {

using namespace qxkeyops;
using qxtest::ParsedElem;

std::vector<ParsedElem> parsed(const B514Q::ByteString& der, std::vector<uint8_t>* file = nullptr) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("x.der"), bytes(der));
    if (file) *file = bytes(der);
    return qxtest::asn1parse(dir.file("x.der"));
}

class RsaKeyPair : public ::testing::TestWithParam<int> {};

TEST_P(RsaKeyPair, CheckedAndReadByOpenssl) {
    const int bits = GetParam() == PGENKEYPAIR_RSA1024 ? 1024 : 2048;
    PGenKeyPair gen;
    B514Q::ByteString none, pkcs8, spki;
    ASSERT_EQ(gen.genKeyPair(static_cast<PGenKeyPair_Algorithm>(GetParam()), none, &pkcs8, &spki), 0)
        << str(gen.getErrorInfo());
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), bytes(pkcs8));
    std::string out;
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("k.der") + " -check -noout", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("pkey -inform DER -in " + dir.file("k.der") + " -pubout -outform DER -out " +
                                  dir.file("p.der"),
                              &out),
              0)
        << out;
    EXPECT_EQ(hexOf(spki), qxtest::toHex(qxtest::readFile(dir.file("p.der"))));
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("k.der") + " -noout -text", &out), 0);
    EXPECT_NE(out.find("Private-Key: (" + std::to_string(bits) + " bit"), std::string::npos) << out;

    // version 0, rsaEncryption with NULL parameters, no attributes.
    std::vector<ParsedElem> d1 = qxproc::atDepth(parsed(pkcs8), 1);
    ASSERT_EQ(d1.size(), 3u);
    EXPECT_EQ(d1[0].value, "00");
    std::vector<ParsedElem> d2 = qxproc::atDepth(parsed(pkcs8), 2);
    ASSERT_EQ(d2.size(), 2u);
    EXPECT_EQ(d2[0].value, "rsaEncryption");
    EXPECT_EQ(d2[1].type, "NULL");

    // The pair works: signed here, verified by openssl.
    B514Q::ByteString data("generated"), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(pkcs8, 1012, data, &sig, nullptr, false, 0), 0);
    qxtest::writeFile(dir.file("m"), std::string("generated"));
    qxtest::writeFile(dir.file("s"), bytes(sig));
    qxtest::writeFile(dir.file("pub.der"), bytes(spki));
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + dir.file("pub.der") + " -keyform DER -signature " +
                                  dir.file("s") + " " + dir.file("m"),
                              &out),
              0)
        << out;
}

INSTANTIATE_TEST_SUITE_P(Values, RsaKeyPair, ::testing::Values(PGENKEYPAIR_RSA1024, PGENKEYPAIR_RSA2048),
                         [](const ::testing::TestParamInfo<int>& i) { return "value" + std::to_string(i.param); });

// KCDSA over the published (2048, 256) domain parameters.
TEST(PGenKeyPair, KcdsaOverGivenParameters) {
    const auto recs = kcdsaVectors({{"id", "kcdsa-0002"}});
    ASSERT_EQ(recs.size(), 1u);
    B514Q::ByteString p = bsOf(recs[0].bytes("p")), q = bsOf(recs[0].bytes("q")), g = bsOf(recs[0].bytes("g"));
    PGenKeyPair gen;
    B514Q::ByteString pqg = gen.makeKCDSAKeyData(p, q, g);
    ASSERT_EQ(gen.getErrorCode(), 0);
    B514Q::ByteString pkcs8, spki;
    ASSERT_EQ(gen.genKeyPair(PGENKEYPAIR_KCDSA_PQG, pqg, &pkcs8, &spki), 0) << str(gen.getErrorInfo());

    // Both identifiers: the KCDSA OID with SEQUENCE { p, q, g }; the
    // privateKey OCTET STRING holds an INTEGER x below q.
    std::vector<uint8_t> file;
    std::vector<ParsedElem> all = parsed(pkcs8, &file);
    std::vector<ParsedElem> d1 = qxproc::atDepth(all, 1), d2 = qxproc::atDepth(all, 2);
    ASSERT_EQ(d1.size(), 3u);
    EXPECT_EQ(d2[0].value, "1.2.410.200004.1.21");
    EXPECT_EQ(qxtest::toHex(d2[1].tlv(file)), hexOf(pqg));
    const std::vector<uint8_t> x = d1[2].content(file);
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(x[0], 0x02);
    std::vector<ParsedElem> s2 = qxproc::atDepth(parsed(spki, &file), 2);
    EXPECT_EQ(s2[0].value, "1.2.410.200004.1.21");
    EXPECT_EQ(qxtest::toHex(s2[1].tlv(file)), hexOf(pqg));

    B514Q::ByteString data("kcdsa"), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(pkcs8, 1012, data, &sig, &spki, false, 0), 0) << str(pri.getErrorInfo());
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1012, 0), 0) << str(pub.getErrorInfo());
}

// New domain parameters with the key pair.
TEST(PGenKeyPair, Kcdsa1024WithNewParameters) {
    PGenKeyPair gen;
    B514Q::ByteString ignored = bsHex("0201ff"), pkcs8, spki;
    ASSERT_EQ(gen.genKeyPair(PGENKEYPAIR_KCDSA1024, ignored, &pkcs8, &spki), 0) << str(gen.getErrorInfo());
    PPublicKeyUtil u;
    ASSERT_EQ(u.parsePubKeyInfo(spki), 0);
    B514Q::ByteString oid, params, p, q, g;
    u.getAlgrithm(&oid, &params);
    EXPECT_EQ(str(oid), "1 2 410 200004 1 21");
    ASSERT_EQ(u.parseKCDSAParam(params, &p, &q, &g), 0);
    EXPECT_EQ(p.getLength(), 128);
    EXPECT_EQ(q.getLength(), 20);
    B514Q::ByteString data("kcdsa 1024"), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(pkcs8, 1011, data, &sig, &spki, false, 0), 0) << str(pri.getErrorInfo());
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1011, 0), 0);
}

TEST(PGenKeyPair, Kcdsa2048Sha256WithNewParameters) {
    PGenKeyPair gen;
    B514Q::ByteString none, pkcs8, spki;
    ASSERT_EQ(gen.genKeyPair(PGENKEYPAIR_KCDSA2048_SHA256, none, &pkcs8, &spki), 0) << str(gen.getErrorInfo());
    PPublicKeyUtil u;
    ASSERT_EQ(u.parsePubKeyInfo(spki), 0);
    B514Q::ByteString oid, params, p, q, g;
    u.getAlgrithm(&oid, &params);
    EXPECT_EQ(str(oid), "1 2 410 200004 1 21");
    ASSERT_EQ(u.parseKCDSAParam(params, &p, &q, &g), 0);
    EXPECT_EQ(p.getLength(), 256);
    EXPECT_EQ(q.getLength(), 32);
    B514Q::ByteString data("kcdsa 2048"), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(pkcs8, 1012, data, &sig, &spki, false, 0), 0) << str(pri.getErrorInfo());
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1012, 0), 0);
}

TEST(PGenKeyPair, RefusedValues) {
    PGenKeyPair gen;
    B514Q::ByteString none, pkcs8("untouched"), spki("untouched");
    EXPECT_EQ(gen.genKeyPair(PGENKEYPAIR_KCDSA_PQG, none, &pkcs8, &spki), 1);
    EXPECT_EQ(noLines(gen.getErrorInfo()),
              "[PGenKeyPair.cpp:L]PGenKeyPair::genKeyPair-this(1),This algorithm need a PQG value.");
    EXPECT_EQ(gen.genKeyPair(static_cast<PGenKeyPair_Algorithm>(5), none, &pkcs8, &spki), 2);
    EXPECT_EQ(noLines(gen.getErrorInfo()),
              "[PGenKeyPair.cpp:L]PGenKeyPair::genKeyPair-this(2),nAlgo(5) is unknown algorithm.");
    EXPECT_EQ(gen.genKeyPair(PGENKEYPAIR_KCDSA, none, &pkcs8, &spki), 2);
    // The version-2 RSA codes are not offered by the engine.
    for (PGenKeyPair_Algorithm v : {PGENKEYPAIR_RSA1024_V2, PGENKEYPAIR_RSA2048_V2}) {
        EXPECT_EQ(gen.genKeyPair(v, none, &pkcs8, &spki), 9);
        EXPECT_TRUE(contains(gen.getErrorInfo(), "GenKeyPair-this(9),[PGenKeyPair.cpp:")) << str(gen.getErrorInfo());
        EXPECT_TRUE(contains(gen.getErrorInfo(), v == PGENKEYPAIR_RSA1024_V2 ? "The AlgID(4010) is not supported."
                                                                          : "The AlgID(4011) is not supported."))
            << str(gen.getErrorInfo());
    }
    EXPECT_EQ(str(pkcs8), "untouched");
    EXPECT_EQ(str(spki), "untouched");
}

TEST(PGenKeyPair, CodesAndOids) {
    PGenKeyPair gen;
    struct Row {
        int value;
        int code;
        const char* oid;
    } rows[] = {{2, 4001, "1 2 840 113549 1 1 1"}, {3, 4002, "1 2 840 113549 1 1 1"}, {6, 4010, "1 2 840 113549 1 1 1"},
                {7, 4011, "1 2 840 113549 1 1 1"}, {12, 0, "1 2 410 200004 1 21"},   {13, 7032, "1 2 410 200004 1 21"},
                {14, 7033, "1 2 410 200004 1 21"}, {15, 7030, "1 2 410 200004 1 21"}, {16, 7081, "1 2 410 200004 1 21"},
                {1, 0, nullptr},                   {5, 0, nullptr},                   {17, 0, nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        int kind = 0;
        EXPECT_EQ(gen.GetAlgorithm(static_cast<PGenKeyPair_Algorithm>(r.value), &kind), r.code);
        if (r.code != 0) {
            EXPECT_EQ(kind, 1);
        }
        B514Q::ByteString oid("untouched");
        EXPECT_EQ(gen.GetOIDbyAlgorithm(r.value, &oid), r.oid ? 0 : 1);
        EXPECT_EQ(str(oid), r.oid ? r.oid : "untouched");
    }
    B514Q::ByteString none, a, b;
    EXPECT_EQ(gen.GenKeyPair(4001, 3, none, &a, &b), 0);  // no such kind: nothing done
    EXPECT_EQ(a.getLength(), 0);
    EXPECT_EQ(gen.GetECCOID(1, &a), 1);
}

TEST(PGenKeyPair, KcdsaKeyData) {
    PGenKeyPair gen;
    B514Q::ByteString p = bsHex("80ff"), q = bsHex("7f"), g = bsHex("0102");
    B514Q::ByteString der = gen.makeKCDSAKeyData(p, q, g);
    EXPECT_EQ(gen.getErrorCode(), 0);
    EXPECT_EQ(hexOf(der), "300c020300" "80ff" "02017f" "02020102");
    B514Q::ByteString empty;
    gen.makeKCDSAKeyData(p, empty, g);
    EXPECT_EQ(gen.getErrorCode(), 2);
    EXPECT_TRUE(contains(gen.getErrorInfo(), "makeKCDSAKeyData-asnQ(2)"));
}

// The containers of keys made elsewhere.
TEST(PGenKeyPair, ContainersOfGivenKeys) {
    PGenKeyPair gen;
    B514Q::ByteString garbage = bsHex("3003020101"), out("untouched"), out2("untouched");
    EXPECT_EQ(gen.PrivateKeyInfo(2, garbage, &out), 4);
    EXPECT_TRUE(contains(gen.getErrorInfo(), "PrivateKeyInfo-rsaPrivateKey(4),"));
    EXPECT_EQ(gen.PrivateKeyInfo(13, garbage, &out), 25);
    EXPECT_EQ(gen.PublicKeyInfo(13, garbage, &out), 25);
    EXPECT_EQ(gen.PrivateKeyInfo(4, garbage, &out), 1);
    EXPECT_EQ(noLines(gen.getErrorInfo()), "[PGenKeyPair.cpp:L]PGenKeyPair::PrivateKeyInfo-this->GetOIDbyAlgorithm(1),"
                                           "nAlgo(4) is not unknown algorithm.");
    EXPECT_EQ(gen.PublicKeyInfo(4, garbage, &out), 1);
    EXPECT_EQ(noLines(gen.getErrorInfo()), "[PGenKeyPair.cpp:L]PGenKeyPair::PublicKeyInfo-this->GetOIDbyAlgorithm(1),"
                                           "nAlgo(4) is unknown algorithm.");
    EXPECT_EQ(str(out), "untouched");

    // openssl's RSA key: the private container equals openssl's PKCS#8.
    const RsaKey& key = rsaKey(1024);
    qxtest::TempDir dir;
    std::string text;
    ASSERT_EQ(qxtest::openssl("rsa -in " + key.pem + " -traditional -outform DER -out " + dir.file("p1.der"), &text), 0);
    ASSERT_EQ(qxtest::openssl("rsa -in " + key.pem + " -RSAPublicKey_out -outform DER -out " + dir.file("pub.der"),
                              &text),
              0);
    B514Q::ByteString pkcs1 = bsOf(qxtest::readFile(dir.file("p1.der")));
    B514Q::ByteString rsaPub = bsOf(qxtest::readFile(dir.file("pub.der")));
    ASSERT_EQ(gen.makeKeyPairWithGeneratedKey(PGENKEYPAIR_RSA1024, pkcs1, rsaPub, &out, &out2), 0);
    EXPECT_EQ(hexOf(out), hexOf(key.pkcs8));
    EXPECT_EQ(hexOf(out2), hexOf(key.spki));
    EXPECT_EQ(gen.makeKeyPairWithGeneratedKey(PGENKEYPAIR_RSA1024, garbage, rsaPub, &out, &out2), 1);
    EXPECT_TRUE(contains(gen.getErrorInfo(), "PrivateKeyInfo-this(1),")) << str(gen.getErrorInfo());
    EXPECT_EQ(gen.makeKeyPairWithGeneratedKey(PGENKEYPAIR_KCDSA1024, garbage, garbage, &out, &out2), 1);
    EXPECT_EQ(gen.makePrivateKeyInfoWithGeneratedKey(PGENKEYPAIR_KCDSA1024, garbage, &out), 1);
    EXPECT_EQ(gen.makePublicKeyInfoWithGeneratedKey(PGENKEYPAIR_KCDSA1024, garbage, &out), 1);
}

// -------------------------------------------------------------- attributes

struct OptionCase {
    const char* name;
    unsigned char option;
    std::vector<std::string> oids;  // attribute types in order
    std::string keyUsage;           // the key-usage BIT STRING TLV, "" without one
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AttributesOfThePrivateKeyInfo) {
    const OptionCase& c = GetParam();
    const RsaKey& key = rsaKey(1024);
    qxtest::TempDir dir;
    std::string text;
    ASSERT_EQ(qxtest::openssl("rsa -in " + key.pem + " -traditional -outform DER -out " + dir.file("p1.der"), &text), 0);
    B514Q::ByteString pkcs1 = bsOf(qxtest::readFile(dir.file("p1.der"))), pkcs8;
    PGenKeyPair gen;
    gen.setOption(c.option);
    ASSERT_EQ(gen.PrivateKeyInfo(PGENKEYPAIR_RSA1024, pkcs1, &pkcs8), 0) << str(gen.getErrorInfo());
    if (c.oids.empty()) {
        EXPECT_EQ(hexOf(pkcs8), hexOf(key.pkcs8));
        return;
    }
    std::vector<uint8_t> file;
    std::vector<ParsedElem> all = parsed(pkcs8, &file);
    std::vector<std::string> oids;
    std::vector<ParsedElem> values;
    for (const ParsedElem& e : all) {
        if (e.depth == 3 && e.type == "OBJECT") oids.push_back(e.value);
        if (e.depth == 4 && e.type == "BIT STRING") values.push_back(e);
    }
    EXPECT_EQ(oids, c.oids);
    ASSERT_EQ(values.size(), c.oids.size());
    size_t i = 0;
    if (!c.keyUsage.empty()) {
        EXPECT_EQ(qxtest::toHex(values[i++].tlv(file)), c.keyUsage);
    }
    if (i < values.size()) {
        const std::vector<uint8_t> r = values[i].content(file);
        ASSERT_EQ(r.size(), 21u);
        EXPECT_EQ(r[0], 0);
    }
    // openssl takes the key with its attributes.
    qxtest::writeFile(dir.file("k.der"), bytes(pkcs8));
    EXPECT_EQ(qxtest::openssl("pkey -inform DER -in " + dir.file("k.der") + " -noout", &text), 0) << text;
    // R is read back by the private-key operations.
    if (c.option & PGenKeyPair::kOptionRandomNumber) {
        PPrivateKey pri;
        B514Q::ByteString r;
        ASSERT_EQ(pri.getRandomNumber(&pkcs8, &r, true), 0);
        EXPECT_EQ(r.getLength(), 20);
    }
}

const char kKeyUsageOid[] = "X509v3 Key Usage";
const char kRandomOidText[] = "1.2.410.200004.10.1.1.3";

INSTANTIATE_TEST_SUITE_P(
    Bits, Options,
    ::testing::Values(OptionCase{"digitalSignature", 1, {kKeyUsageOid}, "03020080"},
                      OptionCase{"keyEncipherment", 2, {kKeyUsageOid}, "03020020"},
                      OptionCase{"both_usages", 3, {kKeyUsageOid}, "03020080"},
                      OptionCase{"random_number", 4, {kRandomOidText}, ""},
                      OptionCase{"usage_and_random", 5, {kKeyUsageOid, kRandomOidText}, "03020080"},
                      OptionCase{"unknown_bit", 8, {}, ""}),
    qxtest::ByName());

// Without the random generator there is no R: the attribute fails, never
// written empty, and no container comes out.
TEST(PGenKeyPair, RandomNumberFailsWithTheGenerator) {
    const RsaKey& key = rsaKey(1024);
    qxtest::TempDir dir;
    std::string text;
    ASSERT_EQ(qxtest::openssl("rsa -in " + key.pem + " -traditional -outform DER -out " + dir.file("p1.der"), &text), 0);
    B514Q::ByteString pkcs1 = bsOf(qxtest::readFile(dir.file("p1.der")));

    struct Broken {
        static int source(unsigned char*, int32_t) { return 1; }
    };
    E_RAND_SetSystemSource(&Broken::source);
    E_RAND_ResetForTest();
    PGenKeyPair gen;
    gen.setOption(PGenKeyPair::kOptionRandomNumber);
    B514Q::ByteString attrs("untouched"), pkcs8("untouched");
    const int rcAttrs = gen.makeAttributes(&attrs);
    const std::string chainAttrs = str(gen.getErrorInfo());
    const int rcKey = gen.PrivateKeyInfo(PGENKEYPAIR_RSA1024, pkcs1, &pkcs8);
    const std::string chainKey = noLines(gen.getErrorInfo());
    E_RAND_SetSystemSource(nullptr);
    E_RAND_ResetForTest();

    EXPECT_EQ(rcAttrs, 6);
    EXPECT_NE(chainAttrs.find("PGenKeyPair::makeAttributes-randomNum(6),[QXRandom.cpp:"), std::string::npos)
        << chainAttrs;
    EXPECT_EQ(str(attrs), "untouched");
    EXPECT_EQ(rcKey, 31);
    EXPECT_EQ(chainKey.rfind("[PGenKeyPair.cpp:L]PGenKeyPair::makeAttributes-this(31),"
                             "[PGenKeyPair.cpp:L]PGenKeyPair::makeAttributes-randomNum(6),",
                             0),
              0u)
        << chainKey;
    EXPECT_EQ(str(pkcs8), "untouched");
    // With the generator back the same object makes the attribute.
    ASSERT_EQ(gen.makeAttributes(&attrs), 0) << str(gen.getErrorInfo());
    EXPECT_NE(hexOf(attrs).find("060a2a831a8c9a440a010103311703150"), std::string::npos) << hexOf(attrs);
}

}  // namespace
