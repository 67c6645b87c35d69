// PKCS #12 files against openssl in both directions: `openssl pkcs12 -export
// -legacy` files import here, and `openssl pkcs12 -legacy` opens the files
// built here with the same key, certificate and CA certificate. Then the
// safe forms: the MAC is required and checked first with the digest the file
// names, a failed import files nothing, more than ten localKeyIds are refused,
// salts are random, and the log carries sizes and counts only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ASN1OctetString.h"
#include "CaseName.h"
#include "OpensslCa.h"
#include "PPKCS12.h"
#include "PPKCS8.h"
#include "ProcessTestUtil.h"
#include "RAttribute.h"
#include "RCertBag.h"
#include "RAuthenticatedSafe.h"
#include "RContentInfo.h"
#include "RPFX.h"
#include "RSafeBag.h"
#include "RSafeContents.h"
#include "RMacData.h"
#include "RDigestInfo.h"
#include "RAlgorithmIdentifier.h"
#include "TestUtil.h"
#include "ULog.h"

namespace {

using namespace qxproc;

const char kPassword[] = "p12-Secret";
const char kLegacy[] = " -legacy";

// A CA, one user key with its certificate and a CRL, made once.
class Pkcs12Env {
public:
    static Pkcs12Env& get() {
        static Pkcs12Env env;
        return env;
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    B514Q::ByteString userKey;   // PrivateKeyInfo
    B514Q::ByteString userCert;  // DER
    B514Q::ByteString caCert;    // DER
    B514Q::ByteString crl;       // DER
    B514Q::ByteString caKey;     // PrivateKeyInfo of the CA
    std::string error;

private:
    Pkcs12Env() {
        qxtest::OpensslCa ca(dir, "rsa:1024", "/C=KR/O=Test/CN=P12-CA");
        if (!ca.ok() || !ca.issue("user", "rsa:1024", "/C=KR/O=Test/CN=P12-User", "10") ||
            !ca.crl("crl", "R\t301231235959Z\t240101000000Z\t0B\tunknown\t/CN=x\n")) {
            error = ca.error();
            return;
        }
        std::string out;
        if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(dir.file("user.key")) + " -outform DER -out " +
                                qxtest::shq(dir.file("user.p8")),
                            &out) != 0) {
            error = out;
            return;
        }
        if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(ca.keyFile()) + " -outform DER -out " +
                                qxtest::shq(dir.file("ca.p8")),
                            &out) != 0) {
            error = out;
            return;
        }
        caKey = bsOf(qxtest::readFile(dir.file("ca.p8")));
        userKey = bsOf(qxtest::readFile(dir.file("user.p8")));
        userCert = bsOf(qxtest::readFile(dir.file("user.der")));
        caCert = bsOf(qxtest::readFile(ca.derFile()));
        crl = bsOf(qxtest::readFile(dir.file("crl.der")));
    }
    qxtest::TempDir dir;
};

class Pkcs12Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env().error.empty()) << env().error;
        ASSERT_GT(env().userKey.getLength(), 0);
    }
    static Pkcs12Env& env() { return Pkcs12Env::get(); }
    // A PFX of the user pair and the CA certificate built here.
    B514Q::ByteString build(PPKCS12& p) {
        p.setPassword(kPassword);
        EXPECT_EQ(p.setKeyAndCert(env().userKey, env().userCert), 0);
        EXPECT_EQ(p.setOtherCertificate(env().caCert), 0);
        B514Q::ByteString out;
        EXPECT_EQ(p.makePKCS12Data(&out), 0) << str(p.getErrorInfo());
        return out;
    }
    void expectUserPair(PPKCS12& p) {
        ASSERT_EQ(p.getKeyCount(), 1);
        B514Q::ByteString k, c;
        ASSERT_EQ(p.getKeyAndCert(0, &k, &c), 0) << str(p.getErrorInfo());
        EXPECT_TRUE(hexOf(k) == hexOf(env().userKey)) << "key differs";
        EXPECT_TRUE(hexOf(c) == hexOf(env().userCert)) << "certificate differs";
    }
    // Nothing filed: no pair array, no lists.
    static void expectEmpty(PPKCS12& p) {
        EXPECT_EQ(p.getKeyCount(), 0);
        EXPECT_EQ(p.getOtherCertCount(), 0);
        EXPECT_EQ(p.getCrlCount(), 0);
        B514Q::ByteString k, c;
        EXPECT_EQ(p.getKeyAndCert(0, &k, &c), 1);
    }
    qxtest::TempDir dir;
};

// ---- openssl writes, this class reads ----

struct ExportCase {
    std::string name;
    std::string args;
    int rc;  // expected result of setPKCS12Data
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class Pkcs12FromOpenssl : public Pkcs12Test, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(Pkcs12FromOpenssl, ImportsOrRefusesWhole) {
    const ExportCase& c = GetParam();
    const std::string f = dir.file("in.p12");
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs12 -export -inkey " + qxtest::shq(env().file("user.key")) + " -in " +
                                  qxtest::shq(env().file("user.pem")) + " -certfile " +
                                  qxtest::shq(env().file("ca.pem")) + " -out " + qxtest::shq(f) + " -passout pass:" +
                                  kPassword + " " + c.args,
                              &out),
              0)
        << out;
    B514Q::ByteString pfx = bsOf(qxtest::readFile(f));
    PPKCS12 p;
    p.setPassword(kPassword);
    ASSERT_EQ(p.setPKCS12Data(pfx), c.rc) << str(p.getErrorInfo());
    if (c.rc != 0) {
        expectEmpty(p);
        return;
    }
    expectUserPair(p);
    ASSERT_EQ(p.getOtherCertCount(), 1);
    EXPECT_TRUE(hexOf(p.getOtherCertificate(0)) == hexOf(env().caCert));
    // a wrong password: the wrong-password code, nothing filed
    PPKCS12 w;
    w.setPassword("p12-secret");
    EXPECT_EQ(w.setPKCS12Data(pfx), 4104);
    expectEmpty(w);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, Pkcs12FromOpenssl,
    ::testing::Values(
        ExportCase{"legacy_3des_rc2_sha1",
                   "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-RC2-40 -macalg sha1", 0},
        ExportCase{"legacy_2des_3des_sha1", "-legacy -keypbe PBE-SHA1-2DES -certpbe PBE-SHA1-3DES -macalg sha1",
                   0},
        ExportCase{"legacy_mac_sha256", "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-RC2-40 -macalg sha256",
                   0},
        ExportCase{"legacy_mac_iter_1", "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -maciter -iter 1",
                   0},
        // refused before anything is decrypted or filed
        ExportCase{"no_mac", "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -nomac", 5},
        ExportCase{"mac_md5", "-legacy -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg md5", 35},
        // PBES2 safes are not read
        ExportCase{"pbes2_aes", "-keypbe AES-256-CBC -certpbe AES-256-CBC -macalg sha256", 23}),
    qxtest::ByName());

// ---- this class writes, openssl reads ----

TEST_F(Pkcs12Test, OpensslOpensOurExport) {
    PPKCS12 p;
    B514Q::ByteString pfx = build(p);
    const std::string f = dir.file("ours.p12");
    qxtest::writeFile(f, bytes(pfx));
    std::string info;
    ASSERT_EQ(qxtest::openssl("pkcs12 -info -noout -in " + qxtest::shq(f) + " -passin pass:" + kPassword + kLegacy,
                              &info),
              0)
        << info;
    EXPECT_NE(info.find("MAC: sha1, Iteration 1024"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2000"), std::string::npos)
        << info;
    EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2000"), std::string::npos)
        << info;
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + qxtest::shq(f) + " -passin pass:" + kPassword + kLegacy +
                                  " -nocerts -nodes -out " + qxtest::shq(dir.file("k.pem")),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(dir.file("k.pem")) + " -outform DER -out " +
                                  qxtest::shq(dir.file("k.der")),
                              &out),
              0)
        << out;
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(dir.file("k.der"))) == hexOf(env().userKey)) << "key differs";
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + qxtest::shq(f) + " -passin pass:" + kPassword + kLegacy +
                                  " -clcerts -nokeys -out " + qxtest::shq(dir.file("c.pem")),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("x509 -in " + qxtest::shq(dir.file("c.pem")) + " -outform DER -out " +
                                  qxtest::shq(dir.file("c.der"))),
              0);
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(dir.file("c.der"))) == hexOf(env().userCert));
    ASSERT_EQ(qxtest::openssl("pkcs12 -in " + qxtest::shq(f) + " -passin pass:" + kPassword + kLegacy +
                                  " -cacerts -nokeys -out " + qxtest::shq(dir.file("ca.pem")),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("x509 -in " + qxtest::shq(dir.file("ca.pem")) + " -outform DER -out " +
                                  qxtest::shq(dir.file("ca.der"))),
              0);
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(dir.file("ca.der"))) == hexOf(env().caCert));
    // and openssl refuses it under another password
    EXPECT_NE(qxtest::openssl("pkcs12 -info -noout -in " + qxtest::shq(f) + " -passin pass:wrong" + kLegacy, &out),
              0);
}

TEST_F(Pkcs12Test, OpensslOpensOurExportWithThreeDesCertificates) {
    PPKCS12 p;
    ASSERT_EQ(p.setCertBagEncOID("1 2 840 113549 1 12 1 3"), 0);
    ASSERT_EQ(p.setPkcs8KeyBagEncOID("1 2 840 113549 1 12 1 4"), 0);
    B514Q::ByteString pfx = build(p);
    const std::string f = dir.file("ours.p12");
    qxtest::writeFile(f, bytes(pfx));
    std::string info;
    ASSERT_EQ(qxtest::openssl("pkcs12 -info -noout -in " + qxtest::shq(f) + " -passin pass:" + kPassword, &info), 0)
        << info;
    EXPECT_NE(info.find("pbeWithSHA1And2-KeyTripleDES-CBC"), std::string::npos) << info;
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(pfx), 0) << str(r.getErrorInfo());
    expectUserPair(r);
}

// ---- building ----

TEST_F(Pkcs12Test, RoundTripWithCrlsAndOtherCertificates) {
    PPKCS12 p;
    ASSERT_EQ(p.setCRL(env().crl), 0);
    B514Q::ByteString second = env().crl;
    ASSERT_EQ(p.setCRL(second), 0);
    B514Q::ByteString pfx = build(p);
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(pfx), 0) << str(r.getErrorInfo());
    expectUserPair(r);
    ASSERT_EQ(r.getOtherCertCount(), 1);
    EXPECT_TRUE(hexOf(r.getOtherCertificate(0)) == hexOf(env().caCert));
    ASSERT_EQ(r.getCrlCount(), 2);
    EXPECT_TRUE(hexOf(r.getCrl(0)) == hexOf(env().crl));
    EXPECT_EQ(r.getCrl(2).getLength(), 0);
}

TEST_F(Pkcs12Test, SaltsAreRandomSoTwoBuildsDiffer) {
    PPKCS12 a, b;
    B514Q::ByteString pa = build(a), pb = build(b);
    EXPECT_NE(hexOf(pa), hexOf(pb));
    // the same object twice differs as well, and both read back
    B514Q::ByteString pa2;
    ASSERT_EQ(a.makePKCS12Data(&pa2), 0);
    EXPECT_NE(hexOf(pa), hexOf(pa2));
    for (B514Q::ByteString* f : {&pa, &pb, &pa2}) {
        PPKCS12 r;
        r.setPassword(kPassword);
        ASSERT_EQ(r.setPKCS12Data(*f), 0);
        expectUserPair(r);
    }
}

// The localKeyId values of the key bags of our own export (the key safe is a
// plain data safe).
std::vector<std::string> keyBagIds(B514Q::ByteString& pfxDer) {
    std::vector<std::string> ids;
    RPFX pfx;
    if (pfx.fromASN1Object(pfxDer) != 0) return ids;
    ASN1OctetString os;
    if (os.fromASN1Object(pfx.getAuthSafe()->getContent()) != 0) return ids;
    RAuthenticatedSafe safes;
    if (safes.fromASN1Object(os.getValue()) != 0) return ids;
    RContentInfo first;
    if (first.fromASN1Object(safes.get(0)) != 0) return ids;
    ASN1OctetString inner;
    if (inner.fromASN1Object(first.getContent()) != 0) return ids;
    RSafeContents bags;
    if (bags.fromASN1Object(inner.getValue()) != 0) return ids;
    for (int i = 0; i < bags.count(); ++i) {
        RSafeBag bag;
        if (bag.fromASN1Object(bags.get(i)) != 0 || bag.getBagAttributeCount() != 1) return ids;
        RAttribute attr;
        if (attr.fromASN1Object(bag.getBagAttributes(0)) != 0) return ids;
        ids.push_back(hexOf(attr.getAttrValue(0)));
    }
    return ids;
}

TEST_F(Pkcs12Test, TenPairsWithNumberedIdsAndNoEleventh) {
    PPKCS12 p;
    p.setPassword(kPassword);
    p.setIterationCount(1);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(p.setKeyAndCert(env().userKey, env().userCert), 0);
    EXPECT_EQ(p.setKeyAndCert(env().userKey, env().userCert), 2);
    EXPECT_NE(str(p.getErrorInfo()).find("You can only set 10 certificates and keys."), std::string::npos);
    EXPECT_EQ(p.getKeyCount(), 10);
    B514Q::ByteString pfx;
    ASSERT_EQ(p.makePKCS12Data(&pfx), 0);
    const auto ids = keyBagIds(pfx);
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids[0], "040401000000");
    EXPECT_EQ(ids[9], "04040a000000");
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(pfx), 0) << str(r.getErrorInfo());
    EXPECT_EQ(r.getKeyCount(), 10);
}

TEST_F(Pkcs12Test, KeysThatDoNotDecodeAreRefused) {
    PPKCS12 p;
    B514Q::ByteString notKey = bsHex("300302010a");
    EXPECT_EQ(p.setKeyAndCert(notKey, env().userCert), 4);
    PPKCS12 q;
    q.setPKCS8ShroudedKeyDirectly();
    EXPECT_EQ(q.setKeyAndCert(env().userKey, env().userCert), 3);
    EXPECT_EQ(q.getKeyCount(), 0);
}

TEST_F(Pkcs12Test, UnknownCertificateTypesStopTheBuild) {
    for (const char* hex : {"02010203", ""}) {
        SCOPED_TRACE(hex);
        B514Q::ByteString odd = bsHex(hex), out;
        PPKCS12 pair;
        pair.setPassword(kPassword);
        ASSERT_EQ(pair.setKeyAndCert(env().userKey, odd), 0);
        EXPECT_EQ(pair.makePKCS12Data(&out), 15);
        EXPECT_NE(str(pair.getErrorInfo()).find("Unknown Cert Type."), std::string::npos);
        PPKCS12 other;
        other.setPassword(kPassword);
        ASSERT_EQ(other.setOtherCertificate(odd), 0);
        EXPECT_EQ(other.makePKCS12Data(&out), 27);
        EXPECT_EQ(out.getLength(), 0);
    }
}

TEST_F(Pkcs12Test, UntabledOidsAreRefusedBySettersOrAtTheFirstEncryption) {
    PPKCS12 p;
    EXPECT_EQ(p.setCertBagEncOID("1 2 3"), 1);
    EXPECT_NE(str(p.getErrorInfo()).find("m_bsCertBagEncOID(1 2 3) is unknown cert bag encryption algorithm."),
              std::string::npos);
    EXPECT_EQ(p.setPkcs8KeyBagEncOID("1 2 840 113549 1 5 13"), 1);
    ASSERT_EQ(p.setPkcs8KeyBagEncOID("1 2 840 113549 1 12 1 1"), 0);  // accepted, no cipher for it
    p.setPassword(kPassword);
    ASSERT_EQ(p.setKeyAndCert(env().userKey, env().userCert), 0);
    B514Q::ByteString out;
    EXPECT_EQ(p.makePKCS12Data(&out), 2);
    EXPECT_NE(str(p.getErrorInfo()).find("bsAlgorithm(1 2 840 113549 1 12 1 1) is unknown algorithm."),
              std::string::npos);
}

TEST_F(Pkcs12Test, WtlsCertificatesTravelAsPem) {
    B514Q::ByteString wtls = bsHex("0102030405060708090a");
    PPKCS12 p;
    p.setPassword(kPassword);
    ASSERT_EQ(p.setKeyAndCert(env().userKey, wtls), 0);
    ASSERT_EQ(p.setOtherCertificate(wtls), 0);
    B514Q::ByteString pfx;
    ASSERT_EQ(p.makePKCS12Data(&pfx), 0) << str(p.getErrorInfo());
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(pfx), 0) << str(r.getErrorInfo());
    B514Q::ByteString k, c;
    ASSERT_EQ(r.getKeyAndCert(0, &k, &c), 0);
    EXPECT_EQ(hexOf(c), hexOf(wtls));
    ASSERT_EQ(r.getOtherCertCount(), 1);
    EXPECT_EQ(hexOf(r.getOtherCertificate(0)), hexOf(wtls));
}

TEST_F(Pkcs12Test, ShroudedKeysPassedThroughWithTheOption) {
    // a key already encrypted under the PKCS #12 three-key scheme
    PPKCS8 p8;
    p8.setAlgorithm(15);
    p8.setPassword(kPassword);
    ASSERT_EQ(p8.setPrivateKeyInfo(env().userKey), 0);
    B514Q::ByteString epki;
    ASSERT_EQ(p8.getPKCS8Data(&epki), 0);
    // PBES2 is written for scheme 15; shrouded bags need the PKCS #12 OID, so
    // take openssl's -v1 form of the same key
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v1 PBE-SHA1-3DES -in " + qxtest::shq(env().file("user.key")) +
                                  " -outform DER -out " + qxtest::shq(dir.file("k.p8")) + " -passout pass:" + kPassword,
                              &out),
              0)
        << out;
    epki = bsOf(qxtest::readFile(dir.file("k.p8")));

    PPKCS12 p;
    p.setPKCS8ShroudedKeyDirectly();
    p.setPassword(kPassword);
    ASSERT_EQ(p.setKeyAndCert(epki, env().userCert), 0);
    B514Q::ByteString pfx;
    ASSERT_EQ(p.makePKCS12Data(&pfx), 0) << str(p.getErrorInfo());
    // with the option the bag comes back byte for byte
    PPKCS12 r;
    r.setPKCS8ShroudedKeyDirectly();
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(pfx), 0) << str(r.getErrorInfo());
    B514Q::ByteString k, c;
    ASSERT_EQ(r.getKeyAndCert(0, &k, &c), 0);
    EXPECT_TRUE(hexOf(k) == hexOf(epki));
    // without it the key is decrypted
    PPKCS12 d;
    d.setPassword(kPassword);
    ASSERT_EQ(d.setPKCS12Data(pfx), 0) << str(d.getErrorInfo());
    expectUserPair(d);
    // openssl reads it too
    const std::string f = dir.file("direct.p12");
    qxtest::writeFile(f, bytes(pfx));
    EXPECT_EQ(qxtest::openssl("pkcs12 -info -noout -in " + qxtest::shq(f) + " -passin pass:" + kPassword + kLegacy,
                              &out),
              0)
        << out;
}

// ---- reading: crafted files ----

B514Q::ByteString octetTlv(B514Q::ByteString& content) {
    ASN1OctetString os;
    os.setValue(content);
    return os.toASN1Object();
}

B514Q::ByteString localKeyIdBag(const char* bagId, B514Q::ByteString& value, B514Q::ByteString* id) {
    RSafeBag bag;
    bag.setBagId(bagId);
    bag.setBagValue(value);
    if (id) {
        RAttribute attr;
        attr.setAttrType("1 2 840 113549 1 9 21");
        attr.addAttrValue(*id);
        bag.addBagAttributes(&attr);
    }
    return bag.toASN1Object();
}

// A PFX whose one data safe holds the given bags, MAC'd with SHA-1 under the password.
B514Q::ByteString craftPfx(std::vector<B514Q::ByteString>& bags, const char* password, bool withMac = true,
                           int macIterations = 1) {
    RSafeContents contents;
    for (auto& b : bags) {
        RSafeBag bag;
        EXPECT_EQ(bag.fromASN1Object(b), 0);
        EXPECT_EQ(contents.add(&bag), 0);
    }
    B514Q::ByteString safe = contents.toASN1Object();
    RContentInfo ci;
    ci.setContentType("1 2 840 113549 1 7 1");
    B514Q::ByteString safeTlv = octetTlv(safe);
    ci.setContent(safeTlv);
    RAuthenticatedSafe auth;
    EXPECT_EQ(auth.add(&ci), 0);
    B514Q::ByteString authDer = auth.toASN1Object();
    RContentInfo authCi;
    authCi.setContentType("1 2 840 113549 1 7 1");
    B514Q::ByteString authTlv = octetTlv(authDer);
    authCi.setContent(authTlv);
    RPFX pfx;
    pfx.setVersion(3);
    EXPECT_EQ(pfx.setAuthSafe(&authCi), 0);
    if (withMac) {
        PPKCS12 m;
        B514Q::ByteString pw(password), mac, salt;
        EXPECT_EQ(m.makeMac(pw, macIterations, authDer, &mac, &salt), 0);
        RAlgorithmIdentifier alg;
        alg.setAlgorithm("1 3 14 3 2 26", true);
        RDigestInfo di;
        di.setDigestAlgorithm(&alg);
        di.setDigest(mac);
        RMacData md;
        md.setMac(&di);
        md.setMacSalt(salt);
        md.setIterations(macIterations);
        EXPECT_EQ(pfx.setMacData(&md), 0);
    }
    return pfx.toASN1Object();
}

TEST_F(Pkcs12Test, MoreThanTenLocalKeyIdsAreRefusedAndNothingIsFiled) {
    // first a good import, which must survive the failed one
    PPKCS12 p;
    B514Q::ByteString good = build(p);
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(good), 0);
    std::vector<B514Q::ByteString> bags;
    for (int i = 1; i <= 11; ++i) {
        const unsigned char idBytes[3] = {0x04, 0x01, static_cast<unsigned char>(i)};
        B514Q::ByteString id(idBytes, 3);
        bags.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 1", env().userKey, &id));
    }
    B514Q::ByteString crafted = craftPfx(bags, kPassword);
    EXPECT_EQ(r.setPKCS12Data(crafted), 21);
    EXPECT_NE(str(r.getErrorInfo()).find("A PFX can hold only 10 certificate and key pairs."), std::string::npos)
        << str(r.getErrorInfo());
    expectUserPair(r);
    EXPECT_EQ(r.getOtherCertCount(), 1);
    // and on a fresh object nothing at all stays
    PPKCS12 f;
    f.setPassword(kPassword);
    EXPECT_EQ(f.setPKCS12Data(crafted), 21);
    expectEmpty(f);
}

TEST_F(Pkcs12Test, ChangedFileFailsTheMacBeforeAnythingIsRead) {
    PPKCS12 p;
    B514Q::ByteString pfx = build(p);
    // flip one byte well inside the authenticated safe
    unsigned char b = 0;
    pfx.getAt(pfx.getLength() / 2, &b);
    pfx.setAt(pfx.getLength() / 2, static_cast<unsigned char>(b ^ 0x01));
    PPKCS12 r;
    r.setPassword(kPassword);
    EXPECT_EQ(r.setPKCS12Data(pfx), 4104);
    EXPECT_NE(str(r.getErrorInfo()).find("pMac->VerifyMAC"), std::string::npos) << str(r.getErrorInfo());
    expectEmpty(r);
}

TEST_F(Pkcs12Test, PlainBagsPairByIdWhicheverComesFirst) {
    const unsigned char idBytes[3] = {0x04, 0x01, 0x07};
    B514Q::ByteString id(idBytes, 3);
    B514Q::ByteString certTlv = octetTlv(env().userCert);
    RCertBag certBag;
    ASSERT_EQ(certBag.setCertId("1 2 840 113549 1 9 22 1"), 0);
    certBag.setCertValue(certTlv);
    B514Q::ByteString certBagDer = certBag.toASN1Object();
    B514Q::ByteString caKey = env().caKey;
    std::vector<B514Q::ByteString> bags;
    // certificate first, then two keys of the same id: the later key stays
    bags.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 3", certBagDer, &id));
    bags.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 1", caKey, &id));
    bags.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 1", env().userKey, &id));
    B514Q::ByteString crafted = craftPfx(bags, kPassword);
    PPKCS12 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.setPKCS12Data(crafted), 0) << str(r.getErrorInfo());
    expectUserPair(r);
    // a key without its certificate is no pair
    std::vector<B514Q::ByteString> lone;
    lone.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 1", caKey, &id));
    B514Q::ByteString half = craftPfx(lone, kPassword);
    PPKCS12 h;
    h.setPassword(kPassword);
    EXPECT_EQ(h.setPKCS12Data(half), 34);
    expectEmpty(h);
    // a key bag without localKeyId stops the reading
    std::vector<B514Q::ByteString> noId;
    noId.push_back(localKeyIdBag("1 2 840 113549 1 12 10 1 1", caKey, nullptr));
    B514Q::ByteString anon = craftPfx(noId, kPassword);
    PPKCS12 a;
    a.setPassword(kPassword);
    EXPECT_EQ(a.setPKCS12Data(anon), 21);
    EXPECT_NE(str(a.getErrorInfo()).find("Processing error : PrivateKey (not found id)"), std::string::npos);
    // an unknown bag type too
    std::vector<B514Q::ByteString> odd;
    odd.push_back(localKeyIdBag("1 2 3 4", caKey, &id));
    B514Q::ByteString oddPfx = craftPfx(odd, kPassword);
    PPKCS12 o;
    o.setPassword(kPassword);
    EXPECT_EQ(o.setPKCS12Data(oddPfx), 21);
    EXPECT_NE(str(o.getErrorInfo()).find("bsType(1 2 3 4) is unknown Bag type."), std::string::npos);
    // a MAC count above the bound is refused before any derivation
    B514Q::ByteString slow = craftPfx(bags, kPassword, true, 2);
    RPFX slowPfx;
    ASSERT_EQ(slowPfx.fromASN1Object(slow), 0);
    slowPfx.getMacData()->setIterations(PPKCS12::kMaxIterations + 1);
    B514Q::ByteString slowDer = slowPfx.toASN1Object();
    PPKCS12 sl;
    sl.setPassword(kPassword);
    EXPECT_EQ(sl.setPKCS12Data(slowDer), 37);
    expectEmpty(sl);
    // and a file without MAC is refused even when everything else is sound
    B514Q::ByteString noMac = craftPfx(bags, kPassword, false);
    PPKCS12 n;
    n.setPassword(kPassword);
    EXPECT_EQ(n.setPKCS12Data(noMac), 5);
    expectEmpty(n);
}

TEST_F(Pkcs12Test, GettersBeforeReadingAndOutOfRange) {
    PPKCS12 p;
    B514Q::ByteString k, c;
    EXPECT_EQ(p.getKeyAndCert(0, &k, &c), 1);
    EXPECT_NE(str(p.getErrorInfo()).find("First, use setPKCS12Data."), std::string::npos);
    p.getOtherCertificate(0);
    EXPECT_EQ(p.getErrorCode(), 1);
    p.getCrl(0);
    EXPECT_EQ(p.getErrorCode(), 1);
    ASSERT_EQ(p.setKeyAndCert(env().userKey, env().userCert), 0);
    EXPECT_EQ(p.getKeyAndCert(1, &k, &c), 2);
    EXPECT_EQ(p.getKeyAndCert(-1, &k, &c), 2);
    EXPECT_EQ(p.getKeyAndCert(0, &k, &c), 0);
}

TEST_F(Pkcs12Test, GarbageIsRefusedWithoutFilingAnything) {
    for (const char* hex : {"", "30", "3003020103", "30030201", "3080020103"}) {
        SCOPED_TRACE(hex);
        B514Q::ByteString in = bsHex(hex);
        PPKCS12 r;
        r.setPassword(kPassword);
        EXPECT_NE(r.setPKCS12Data(in), 0);
        expectEmpty(r);
    }
}

TEST_F(Pkcs12Test, TheLogCarriesSizesAndCountsOnly) {
    const std::string log = dir.file("p12.log");
    ULog::setPath(log.c_str(), "INFO");
    PPKCS12 p;
    B514Q::ByteString pfx = build(p);
    ULog::setPath(nullptr, "OFF");
    const std::vector<uint8_t> text = qxtest::readFile(log);
    const std::string s(text.begin(), text.end());
    ASSERT_FALSE(s.empty());
    // the pair count and the PFX size are there
    EXPECT_NE(s.find(" : 1"), std::string::npos) << s;
    EXPECT_NE(s.find("PFX : " + std::to_string(pfx.getLength()) + " bytes"), std::string::npos) << s;
    // no bytes of the key, the PFX or the password, in hex or raw
    const std::string keyHex = hexOf(env().userKey).substr(60, 32);
    const std::string pfxHex = hexOf(pfx).substr(100, 32);
    for (const std::string& needle : {keyHex, pfxHex, std::string(kPassword)}) {
        EXPECT_EQ(lower(s).find(needle), std::string::npos) << needle;
    }
    std::string upperKey = keyHex;
    for (char& ch : upperKey) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(s.find(upperKey), std::string::npos);
}

}  // namespace
