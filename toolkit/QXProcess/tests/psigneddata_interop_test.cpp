// ctest-shards: 3
// SignedData against the openssl command line in both directions: what the
// builder writes, `openssl cms -verify` (and `openssl smime -verify` for the
// PKCS #7 form) accepts, attached and detached, with and without signed
// attributes, PKCS #1 v1.5 and PSS; what `openssl cms -sign` and
// `openssl smime -sign` write, the parser verifies, and the same messages with
// one byte of content, signature or signed attributes changed fail with
// 0x1010, without the signer's certificate with 0x1011.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "CmsTestPki.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"

namespace {

using namespace qxcms;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

struct Hash {
    int code;
    const char* name;
};
const Hash kSha1 = {1011, "sha1"};
const Hash kSha256 = {1012, "sha256"};
const Hash kSha512 = {1014, "sha512"};

// ---- signed here, verified by openssl -------------------------------------

struct OurCase {
    std::string name;
    std::string signer;
    Hash hash;
    bool pss;
    bool detached;
    bool pkcs7;
    bool attrs;
};

void PrintTo(const OurCase& c, std::ostream* os) { *os << c.name; }

std::vector<OurCase> ourCases() {
    std::vector<OurCase> out;
    for (const char* signer : {"rsa1024", "rsa2048"})
        for (const Hash& h : {kSha1, kSha256, kSha512})
            for (bool pss : {false, true}) {
                // SHA-512 needs a 2048-bit key and is not offered with PSS.
                if (h.code == 1014 && (pss || std::string(signer) == "rsa1024")) continue;
                for (bool detached : {false, true})
                    for (bool pkcs7 : {false, true})
                        for (bool attrs : {false, true})
                            out.push_back({std::string(signer) + "_" + h.name + (pss ? "_pss" : "_v15") +
                                               (detached ? "_detached" : "_attached") + (pkcs7 ? "_p7" : "_cms") +
                                               (attrs ? "_attrs" : "_noattrs"),
                                           signer, h, pss, detached, pkcs7, attrs});
            }
    return out;
}

class SignedHere : public ::testing::TestWithParam<OurCase> {};

TEST_P(SignedHere, OpensslVerifiesAndSoDoWe) {
    const OurCase& c = GetParam();
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error().empty()) << pki.error();
    const Signer& s = pki.signer(c.signer);
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(1000, static_cast<uint32_t>(c.name.size() * 31));
    B514Q::ByteString data = bsOf(content), cert = s.cert, key = s.pkcs8, der;

    PSignedData sd;
    sd.addOption(static_cast<unsigned char>(PSignedData::OPT_CONTENT_INFO | (c.pkcs7 ? PSignedData::OPT_PKCS7 : 0) |
                                            (c.detached ? PSignedData::OPT_DETACHED : 0) |
                                            (c.pss ? PSignedData::OPT_RSA_PSS : 0)));
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    if (c.attrs) {
        const time_t t = 1700000000;
        sd.setSignedTime(&t);
    }
    ASSERT_EQ(sd.addSignerCert(cert, key, c.hash.code), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&der), 0) << str(sd.getErrorInfo());

    writeFile(dir.file("msg.der"), bytes(der));
    writeFile(dir.file("data.bin"), content);
    const std::string detachedArg = c.detached ? " -content " + dir.file("data.bin") : "";
    std::string out;
    EXPECT_EQ(openssl("cms -verify -inform DER -binary -CAfile " + pki.rootPem() + " -in " + dir.file("msg.der") +
                          detachedArg + " -out " + dir.file("out.bin"),
                      &out),
              0)
        << out;
    EXPECT_EQ(readFile(dir.file("out.bin")), content);
    // openssl writes the structure it read back as DER: the same octets.
    ASSERT_EQ(openssl("cms -cmsout -inform DER -outform DER -in " + dir.file("msg.der") + " -out " +
                          dir.file("again.der"),
                      &out),
              0)
        << out;
    EXPECT_EQ(readFile(dir.file("again.der")), bytes(der));
    if (c.pkcs7 && !c.pss) {
        EXPECT_EQ(openssl("smime -verify -inform DER -binary -CAfile " + pki.rootPem() + " -in " +
                              dir.file("msg.der") + detachedArg + " -out " + dir.file("out7.bin"),
                          &out),
                  0)
            << out;
        EXPECT_EQ(readFile(dir.file("out7.bin")), content);
    }

    PSignedDataProcess p;
    if (c.detached) p.setContent(data);
    EXPECT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    B514Q::ByteString back;
    p.getTobeSignedData(&back);
    EXPECT_EQ(bytes(back), content);

    // One changed content byte: the digest (or the signature) no longer fits.
    std::vector<uint8_t> changed = content;
    changed[500] ^= 0x01;
    B514Q::ByteString changedData = bsOf(changed);
    PSignedDataProcess q;
    B514Q::ByteString msg = der;
    if (c.detached) {
        q.setContent(changedData);
    } else {
        std::vector<uint8_t> raw = bytes(der);
        const long at = findBytes(raw, content);
        ASSERT_GE(at, 0);
        raw[static_cast<size_t>(at) + 500] ^= 0x01;
        msg = bsOf(raw);
    }
    EXPECT_EQ(q.parseSignedData(msg, true), 0x1010) << str(q.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(Table, SignedHere, ::testing::ValuesIn(ourCases()), qxtest::ByName());

// ---- signed by openssl, verified here -------------------------------------

struct OsslCase {
    std::string name;
    std::string signer;
    std::string command;  // "cms" or "smime"
    std::string md;
    std::string flags;
    bool detached;
    bool hasAttrs;
};

void PrintTo(const OsslCase& c, std::ostream* os) { *os << c.name; }

std::vector<OsslCase> osslCases() {
    std::vector<OsslCase> out;
    struct Flags {
        const char* name;
        const char* args;
        bool attrs;
    };
    const Flags flags[] = {
        {"default", "", true},
        {"noattr", "-noattr", false},
        {"nosmimecap", "-nosmimecap", true},
        {"keyid", "-keyid", true},
        {"stream", "-stream", true},
        {"cades", "-cades", true},
        {"pss", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:digest", true},
        {"pss_noattr", "-noattr -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:digest", false},
        // The salt length is read from the signature's parameters: openssl's
        // own choice, the largest the key allows, and a fixed 20.
        {"pss_saltdefault", "-keyopt rsa_padding_mode:pss", true},
        {"pss_saltmax", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max", true},
        {"pss_salt20", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:20", true},
        {"pss_saltmax_noattr", "-noattr -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max", false},
    };
    for (const char* md : {"sha1", "sha256", "sha512"})
        for (const Flags& f : flags)
            for (bool detached : {false, true}) {
                const std::string name = f.name;
                if (name.rfind("pss", 0) == 0 && std::string(md) == "sha512") continue;
                // A streamed DER message carries its content in any case.
                if (name == "stream" && detached) continue;
                // openssl names a signer by key identifier only when the
                // certificate has the extension.
                const char* signer = name == "keyid" ? "rsa2048ski" : "rsa2048";
                out.push_back({"cms_" + std::string(md) + "_" + name + (detached ? "_detached" : "_attached"), signer,
                               "cms", md, f.args, detached, f.attrs});
            }
    for (const char* md : {"sha1", "sha256"})
        for (bool detached : {false, true}) {
            out.push_back({std::string("cms1024_") + md + (detached ? "_detached" : "_attached"), "rsa1024", "cms", md,
                           "", detached, true});
            out.push_back({std::string("cms1024_pss_saltmax_") + md + (detached ? "_detached" : "_attached"),
                           "rsa1024", "cms", md, "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max", detached,
                           true});
            out.push_back({std::string("smime_") + md + (detached ? "_detached" : "_attached"), "rsa2048", "smime", md,
                           "", detached, true});
            out.push_back({std::string("smime_noattr_") + md + (detached ? "_detached" : "_attached"), "rsa2048",
                           "smime", md, "-noattr", detached, false});
        }
    return out;
}

class SignedByOpenssl : public ::testing::TestWithParam<OsslCase> {};

TEST_P(SignedByOpenssl, VerifiesHereAndTamperingFails) {
    const OsslCase& c = GetParam();
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error().empty()) << pki.error();
    const Signer& s = pki.signer(c.signer);
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(1200, static_cast<uint32_t>(c.name.size() * 7 + 3));
    writeFile(dir.file("data.bin"), content);
    std::string out;
    ASSERT_EQ(openssl(c.command + " -sign -binary -outform DER -md " + c.md + " -in " + dir.file("data.bin") +
                          " -signer " + s.certPem + " -inkey " + s.keyPem + " " + c.flags +
                          (c.detached ? "" : " -nodetach") + " -out " + dir.file("msg.der"),
                      &out),
              0)
        << out;
    const std::vector<uint8_t> raw = readFile(dir.file("msg.der"));
    B514Q::ByteString der = bsOf(raw), data = bsOf(content);

    PSignedDataProcess p;
    if (c.detached) p.setContent(data);
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    ASSERT_EQ(p.getSignerInfoCnt(), 1);
    B514Q::ByteString back, signerCert, signature;
    p.getTobeSignedData(&back);
    EXPECT_EQ(bytes(back), content);
    signerCert = p.getSignerCert(0);
    EXPECT_EQ(p.getErrorCode(), 0) << str(p.getErrorInfo());
    EXPECT_EQ(bytes(signerCert), bytes(s.cert));
    ASSERT_EQ(p.getSignerInfo_Signature(0, &signature), 0);
    int count = -1;
    ASSERT_EQ(p.getSignerInfo_SignedAttributeCnt(0, &count), 0);
    EXPECT_EQ(count > 0, c.hasAttrs);

    // A changed byte of the content.
    {
        PSignedDataProcess q;
        std::vector<uint8_t> changed = content;
        changed[17] ^= 0x80;
        B514Q::ByteString changedData = bsOf(changed), msg = der;
        if (c.detached) {
            q.setContent(changedData);
        } else {
            std::vector<uint8_t> m = raw;
            const long at = findBytes(m, content);
            ASSERT_GE(at, 0);
            m[static_cast<size_t>(at) + 17] ^= 0x80;
            msg = bsOf(m);
        }
        EXPECT_EQ(q.parseSignedData(msg, true), 0x1010) << str(q.getErrorInfo());
    }
    // A changed byte of the signature value.
    {
        std::vector<uint8_t> m = raw;
        const long at = findBytes(m, bytes(signature));
        ASSERT_GE(at, 0);
        m[static_cast<size_t>(at) + 9] ^= 0x04;
        B514Q::ByteString msg = bsOf(m);
        PSignedDataProcess q;
        if (c.detached) q.setContent(data);
        EXPECT_EQ(q.parseSignedData(msg, true), 0x1010) << str(q.getErrorInfo());
    }
    // A changed byte of a signed attribute (inside the messageDigest value).
    if (c.hasAttrs) {
        B514Q::ByteString digestTlv;
        for (int i = 0; i < count; ++i) {
            B514Q::ByteString type, value;
            ASSERT_EQ(p.getSignerInfo_SignedAttribute(0, i, &type, &value), 0);
            if (str(type) == "1 2 840 113549 1 9 4") digestTlv = value;
        }
        ASSERT_GT(digestTlv.getLength(), 2);
        std::vector<uint8_t> m = raw;
        const long at = findBytes(m, bytes(digestTlv));
        ASSERT_GE(at, 0);
        m[static_cast<size_t>(at) + 3] ^= 0x10;
        B514Q::ByteString msg = bsOf(m);
        PSignedDataProcess q;
        if (c.detached) q.setContent(data);
        EXPECT_EQ(q.parseSignedData(msg, true), 0x1010) << str(q.getErrorInfo());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SignedByOpenssl, ::testing::ValuesIn(osslCases()), qxtest::ByName());

// ---- certificates, several signers ----------------------------------------

class OpensslMessages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pki().error().empty()) << pki().error();
        content = qxtest::testBytes(700, 99);
        writeFile(dir.file("data.bin"), content);
    }
    Pki& pki() { return Pki::get(); }
    B514Q::ByteString sign(const std::string& args) {
        std::string out;
        EXPECT_EQ(openssl("cms -sign -binary -outform DER -nodetach -in " + dir.file("data.bin") + " " + args +
                              " -out " + dir.file("msg.der"),
                          &out),
                  0)
            << out;
        return bsOf(readFile(dir.file("msg.der")));
    }
    std::string signerArgs(const std::string& name) {
        const Signer& s = pki().signer(name);
        return " -signer " + s.certPem + " -inkey " + s.keyPem;
    }
    qxtest::TempDir dir;
    std::vector<uint8_t> content;
};

// The salt length of the RSASSA-PSS parameters is the one the signature is
// checked with: openssl's largest salt (222 octets for RSA-2048 and SHA-256)
// verifies, the same message naming 221 does not; a parameter hash other
// than the digest algorithm is refused before any signature is checked.
TEST_F(OpensslMessages, PssParametersAreTheOnesUsed) {
    B514Q::ByteString der = sign(signerArgs("rsa2048") +
                                 " -md sha256 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max");
    {
        PSignedDataProcess p;
        ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    }
    const std::vector<uint8_t> raw = bytes(der);
    const std::vector<uint8_t> salt = qxtest::hexv("a204020200de");
    const long at = findBytes(raw, salt);
    ASSERT_GE(at, 0);
    {
        std::vector<uint8_t> m = raw;
        m[static_cast<size_t>(at) + 5] = 0xdd;
        B514Q::ByteString msg = bsOf(m);
        PSignedDataProcess p;
        EXPECT_EQ(p.parseSignedData(msg, true), 0x1010) << str(p.getErrorInfo());
    }
    {
        // The parameter hash (sha256, ...04 02 01) named as sha384 (...04 02 02).
        const std::vector<uint8_t> hashAlg = qxtest::hexv("a00f300d06096086480165030402010500");
        const long h = findBytes(raw, hashAlg);
        ASSERT_GE(h, 0);
        std::vector<uint8_t> m = raw;
        m[static_cast<size_t>(h) + 14] = 0x02;
        B514Q::ByteString msg = bsOf(m);
        PSignedDataProcess p;
        EXPECT_NE(p.parseSignedData(msg, true), 0);
        EXPECT_NE(str(p.getErrorInfo()).find("rsa_pssParams.hashAlg"), std::string::npos) << str(p.getErrorInfo());
    }
}

TEST_F(OpensslMessages, WithoutCertificatesNeedsTheAddedOne) {
    B514Q::ByteString der = sign(signerArgs("rsa2048") + " -nocerts");
    {
        PSignedDataProcess p;
        EXPECT_EQ(p.parseSignedData(der, true), 0x1011) << str(p.getErrorInfo());
        EXPECT_NE(str(p.getErrorInfo()).find("Can't verify signature. Because there is not signer certificate."),
                  std::string::npos);
    }
    {
        // The parse refuses even without verification: nothing could ever
        // check the message.
        PSignedDataProcess p;
        EXPECT_EQ(p.parseSignedData(der, false), 0x1011);
    }
    {
        PSignedDataProcess p;
        B514Q::ByteString wrong = pki().signer("other2048").cert;
        ASSERT_EQ(p.addSignerCert(wrong), 0);
        EXPECT_EQ(p.parseSignedData(der, true), 0x1011);
    }
    {
        PSignedDataProcess p;
        B514Q::ByteString cert = pki().signer("rsa2048").cert;
        ASSERT_EQ(p.addSignerCert(cert), 0);
        ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
        B514Q::ByteString caPubs;
        EXPECT_EQ(p.getCaPubs(&caPubs), 5);
        EXPECT_EQ(bytes(p.getSignerCert(0)), bytes(cert));
    }
}

TEST_F(OpensslMessages, SeveralSignersAndTheCaSet) {
    B514Q::ByteString der =
        sign(signerArgs("rsa2048") + signerArgs("rsa1024") + " -md sha256 -certfile " + pki().rootPem());
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    ASSERT_EQ(p.getSignerInfoCnt(), 2);
    // openssl writes the SignerInfos SET in DER order: either signer may come first.
    const std::vector<uint8_t> first = bytes(p.getSignerCert(0)), second = bytes(p.getSignerCert(1));
    const std::vector<uint8_t> a = bytes(pki().signer("rsa2048").cert), b = bytes(pki().signer("rsa1024").cert);
    EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
    B514Q::ByteString caPubs;
    ASSERT_EQ(p.getCaPubs(&caPubs), 0) << str(p.getErrorInfo());
    // One certificate (the root) in a SEQUENCE OF Certificate.
    writeFile(dir.file("capubs.der"), bytes(caPubs));
    const auto elems = qxtest::asn1parse(dir.file("capubs.der"));
    ASSERT_FALSE(elems.empty());
    const auto top = qxproc::atDepth(elems, 1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].tlv(bytes(caPubs)), bytes(pki().rootDer()));

    // The second signer's signature broken: the run goes on and reports 0x1010,
    // and both signers stay readable.
    B514Q::ByteString sig;
    ASSERT_EQ(p.getSignerInfo_Signature(1, &sig), 0);
    std::vector<uint8_t> m = bytes(der);
    const long at = findBytes(m, bytes(sig));
    ASSERT_GE(at, 0);
    m[static_cast<size_t>(at) + 5] ^= 1;
    B514Q::ByteString broken = bsOf(m);
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(broken, true), 0x1010);
    EXPECT_EQ(q.getSignerInfoCnt(), 2);
    EXPECT_EQ(bytes(q.getSignerCert(1)), second);
}

TEST_F(OpensslMessages, KeyIdentifierFromTheExtension) {
    // openssl writes the certificate's own subjectKeyIdentifier, [0] IMPLICIT.
    B514Q::ByteString der = sign(signerArgs("rsa2048ski") + " -keyid");
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    int sid = -1;
    ASSERT_EQ(p.getSignerInfo_SID(0, &sid), 0);
    EXPECT_EQ(sid, 1);
    B514Q::ByteString keyId;
    ASSERT_EQ(p.getSignerInfo_SID_SubjectKeyID(0, &keyId), 0) << str(p.getErrorInfo());
    EXPECT_EQ(qxproc::hexOf(keyId), "0102030405060708090a0b0c0d0e0f1011121314");
    B514Q::ByteString si;
    EXPECT_EQ(p.getSubKeyIdentSignerInfo(keyId, &si), 0);
    // The certificate look-up by key goes by the digest of the key bits only.
    B514Q::ByteString cert;
    EXPECT_EQ(p.getCertsBySubjectkey(keyId, &cert), 7);
}

TEST_F(OpensslMessages, CertificatesOnlyFromCrl2pkcs7) {
    std::string out;
    ASSERT_EQ(openssl("crl2pkcs7 -nocrl -outform DER -certfile " + pki().signer("rsa1024").certPem + " -certfile " +
                          pki().rootPem() + " -out " + dir.file("certs.p7b"),
                      &out),
              0)
        << out;
    B514Q::ByteString der = bsOf(readFile(dir.file("certs.p7b")));
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, false), 0) << str(p.getErrorInfo());
    EXPECT_EQ(p.getSignerInfoCnt(), 0);
    B514Q::ByteString c0, c1, c2, set;
    ASSERT_EQ(p.getCert(0, &c0), 0) << str(p.getErrorInfo());
    ASSERT_EQ(p.getCert(1, &c1), 0);
    EXPECT_EQ(bytes(c0), bytes(pki().signer("rsa1024").cert));
    EXPECT_EQ(bytes(c1), bytes(pki().rootDer()));
    EXPECT_EQ(p.getCerts(2, &c2), 3);
    ASSERT_EQ(p.getCertSet(&set), 0);
    EXPECT_EQ(set.getBuffer()[0], 0xA0);
    B514Q::ByteString crls;
    EXPECT_EQ(p.getCRLs(&crls), 1);
    EXPECT_EQ(p.getCRLCnt(), 0);
    // With verification: a SignedData without signers is refused.
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(der, true), 27);
}

}  // namespace
