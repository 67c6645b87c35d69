// One record object reused for several inputs, as a caller that loops over a
// store, a CRL or a key file does: after each decode every getter and the
// re-encoding equal those of a fresh object decoded from the same bytes,
// whatever the earlier input held (parameters or none, optional fields or
// none), in both orders of each pair. The inputs are made by the openssl
// command line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "ByteStringHex.h"
#include "DerCursor.h"
#include "RAlgorithmIdentifier.h"
#include "RCertReqMsg.h"
#include "RCertificate.h"
#include "RCertificateList.h"
#include "RContentInfo.h"
#include "RDigestInfo.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RErrorMsgContent.h"
#include "REnvelopedData.h"
#include "RExtensions.h"
#include "RMacData.h"
#include "RPFX.h"
#include "RPKCS12Attributes.h"
#include "RPrivateKeyInfo.h"
#include "RRDNSequence.h"
#include "RRSAPrivateKey.h"
#include "ROtherPrimeInfos.h"
#include "RSignedData.h"
#include "RSignerInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertList.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "RValidity.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

using qxtest::hexOf;

// What the getters of one decoded record hand out, one "label=value" line each.
class Snapshot {
public:
    void add(const std::string& label, const std::string& value) { m_lines.push_back(label + "=" + value); }
    void add(const std::string& label, long value) { add(label, std::to_string(value)); }
    void bytes(const std::string& label, B514Q::ByteString& b) { add(label, hexOf(b)); }
    template <class R>
    void encoding(const std::string& label, R* r) {
        add(label, hexOf(r->toASN1Object()));
        add(label + ".code", r->getErrorCode());
    }
    void algorithm(const std::string& label, RAlgorithmIdentifier* a) {
        add(label + ".mask", a->getBitMask());
        bytes(label + ".oid", a->getAlgorithm());
        bytes(label + ".parameters", a->getParameters());
        encoding(label, a);
    }
    std::string text() const {
        std::ostringstream o;
        for (const auto& l : m_lines) o << l << "\n";
        return o.str();
    }

private:
    std::vector<std::string> m_lines;
};

void snapCertificate(RCertificate& c, Snapshot& s) {
    s.bytes("orgCert", c.getOrgCert());
    s.bytes("orgTbs", c.getOrgTBSCertificate());
    s.bytes("signature", c.getSignature());
    s.algorithm("signatureAlgorithm", c.getSignatureAlgorithm());
    RTBSCertificate* t = c.getTBSCertificate();
    s.add("tbs.mask", t->getBitMask());
    s.add("tbs.version", t->getVersion());
    s.bytes("tbs.serial", t->getSerialNumber(true));
    s.algorithm("tbs.signature", t->getSignature());
    s.encoding("tbs.issuer", t->getIssuer());
    s.encoding("tbs.validity", t->getValidity());
    s.encoding("tbs.subject", t->getSubject());
    s.algorithm("tbs.spki.algorithm", t->getSubjectPublicKeyInfo()->getAlgorithm());
    s.bytes("tbs.spki.key", t->getSubjectPublicKeyInfo()->getSubjectPublicKey());
    s.bytes("tbs.issuerUID", t->getIssuerUniqueID());
    s.bytes("tbs.subjectUID", t->getSubjectUniqueID());
    s.add("tbs.extensions.count", t->getExtensions()->count());
    s.encoding("tbs.extensions", t->getExtensions());
    s.encoding("tbs", t);
}

void snapCrl(RCertificateList& c, Snapshot& s) {
    s.bytes("orgTbs", c.getOrgTBSCertList());
    s.bytes("signature", c.getSignature());
    s.algorithm("signatureAlgorithm", c.getSignatureAlgorithm());
    RTBSCertList* t = c.getTBSCertList();
    s.add("tbs.mask", t->getBitMask());
    s.add("tbs.version", t->getVersion());
    s.algorithm("tbs.signature", t->getSignature());
    s.encoding("tbs.issuer", t->getIssuer());
    s.encoding("tbs.thisUpdate", t->getThisUpdate());
    s.encoding("tbs.nextUpdate", t->getNextUpdate());
    s.add("tbs.extensions.count", t->getCrlExtensions()->count());
    s.encoding("tbs.extensions", t->getCrlExtensions());
    const int n = t->getRevokedCertificateCount();
    s.add("tbs.revoked.count", n);
    for (int i = 0; i < n; ++i) s.bytes("tbs.revoked." + std::to_string(i), t->getRevokedCertificate(i));
    s.encoding("tbs", t);
}

void snapSpki(RSubjectPublicKeyInfo& k, Snapshot& s) {
    s.algorithm("algorithm", k.getAlgorithm());
    s.bytes("key", k.getSubjectPublicKey());
}

void snapPkcs8(RPrivateKeyInfo& k, Snapshot& s) {
    s.add("version", k.getVersion());
    s.algorithm("algorithm", k.getPrivateKeyAlgorithm());
    s.bytes("key", k.getPrivateKey());
    s.encoding("attributes", k.getAttributes());
}

void snapEncryptedPkcs8(REncryptedPrivateKeyInfo& k, Snapshot& s) {
    s.algorithm("algorithm", k.getEncryptionAlgorithm());
    s.bytes("data", k.getEncryptedData());
}

void snapRsaKey(RRSAPrivateKey& k, Snapshot& s) {
    s.add("mask", k.getBitMask());
    s.bytes("version", k.getVersion());
    s.bytes("n", k.getModulus());
    s.bytes("e", k.getPublicExponent());
    s.bytes("d", k.getPrivateExponent());
    s.bytes("p", k.getPrime1());
    s.bytes("q", k.getPrime2());
    s.bytes("dp", k.getExponent1());
    s.bytes("dq", k.getExponent2());
    s.bytes("qinv", k.getCoefficient());
    s.add("others.count", k.getOtherPrimeInfos()->count());
    s.encoding("others", k.getOtherPrimeInfos());
}

void snapPfx(RPFX& p, Snapshot& s) {
    s.add("mask", p.getBitMask());
    s.add("version", p.getVersion());
    s.add("authSafe.mask", p.getAuthSafe()->getBitMask());
    s.bytes("authSafe.type", p.getAuthSafe()->getContentType());
    s.bytes("authSafe.content", p.getAuthSafe()->getContent());
    RMacData* m = p.getMacData();
    s.add("mac.mask", m->getBitMask());
    s.add("mac.iterations", m->getIterations());
    s.bytes("mac.salt", m->getMacSalt());
    s.algorithm("mac.digestAlgorithm", m->getMac()->getDigestAlgorithm());
    s.encoding("mac.digest", m->getMac());
}

void snapContentInfo(RContentInfo& c, Snapshot& s) {
    s.add("mask", c.getBitMask());
    s.bytes("type", c.getContentType());
    s.bytes("content", c.getContent());
}

void snapSignedData(RSignedData& d, Snapshot& s) {
    s.add("mask", d.getBitMask());
    s.add("version", d.getVersion());
    s.encoding("digestAlgorithms", d.getDigestAlgorithms());
    s.encoding("encapContentInfo", d.getEncapContentInfo());
    s.encoding("certificates", d.getCertificates());
    s.encoding("crls", d.getCrls());
    s.add("signerInfos.count", d.getSignerInfos()->count());
    s.encoding("signerInfos", d.getSignerInfos());
}

void snapEnvelopedData(REnvelopedData& d, Snapshot& s) {
    s.add("mask", d.getBitMask());
    s.add("version", d.getVersion());
    s.encoding("originatorInfo", d.getOriginatorInfo());
    s.add("recipientInfos.count", d.getRecipientInfos()->count());
    s.encoding("recipientInfos", d.getRecipientInfos());
    s.encoding("encryptedContentInfo", d.getEncryptedContentInfo());
    s.encoding("unprotectedAttrs", d.getUnprotectedAttrs());
}

// Decodes `b` into `r` and snapshots it with its code and re-encoding.
template <class R>
std::string decodeAndSnap(R& r, const Bytes& b, bool copy, void (*snap)(R&, Snapshot&)) {
    Snapshot s;
    s.add("code", r.fromASN1Object(b.data(), static_cast<int>(b.size()), copy));
    s.bytes("encoding", r.toASN1Object());
    s.add("encoding.code", r.getErrorCode());
    snap(r, s);
    return s.text();
}

// Every ordered pair (a, b) of the inputs: b decoded into an object that
// read a first equals b decoded into a fresh object. Also checks that every
// input decodes and re-encodes byte for byte.
template <class R>
void checkReuse(const std::vector<std::pair<std::string, Bytes>>& inputs, void (*snap)(R&, Snapshot&)) {
    ASSERT_GE(inputs.size(), 2u);
    for (bool copy : {true, false}) {
        for (const auto& b : inputs) {
            R fresh;
            ASSERT_EQ(fresh.fromASN1Object(b.second.data(), static_cast<int>(b.second.size()), copy), 0)
                << b.first << " " << hexOf(fresh.getErrorInfo());
            EXPECT_EQ(hexOf(fresh.toASN1Object()), qxtest::toHex(b.second)) << b.first;
            R fresh2;
            const std::string expected = decodeAndSnap(fresh2, b.second, copy, snap);
            for (const auto& a : inputs) {
                if (&a == &b) continue;
                SCOPED_TRACE(a.first + " then " + b.first + (copy ? " (copy)" : " (reference)"));
                R reused;
                ASSERT_EQ(reused.fromASN1Object(a.second.data(), static_cast<int>(a.second.size()), copy), 0);
                EXPECT_EQ(decodeAndSnap(reused, b.second, copy, snap), expected);
            }
        }
    }
}

// A failed decode leaves nothing of the earlier one either: after a refused
// input the object reads as a fresh object that was handed the same input.
template <class R>
void checkReuseAfterFailure(const std::vector<std::pair<std::string, Bytes>>& inputs, const Bytes& bad,
                            void (*snap)(R&, Snapshot&)) {
    R fresh;
    const std::string expected = decodeAndSnap(fresh, bad, true, snap);
    for (const auto& a : inputs) {
        SCOPED_TRACE(a.first + " then a refused input");
        R reused;
        ASSERT_EQ(reused.fromASN1Object(a.second.data(), static_cast<int>(a.second.size()), true), 0);
        EXPECT_EQ(decodeAndSnap(reused, bad, true, snap), expected);
    }
}

Bytes derOf(const qxtest::TempDir& dir, const std::string& name) { return qxtest::readFile(dir.file(name)); }

void run(const std::string& args) {
    std::string out;
    ASSERT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
}

void shell(const std::string& cmd) {
    std::string out;
    ASSERT_EQ(qxtest::runCommand(cmd + " 2>&1", &out), 0) << cmd << "\n" << out;
}

// Keys of several kinds, some whose algorithm identifiers carry parameters
// (RSA: NULL, EC: the curve, PSS: the hash and salt) and some that do not
// (Ed25519, PSS without restrictions).
struct KeyGen {
    const char* name;
    const char* genpkey;
};
const KeyGen kKeyGens[] = {
    {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024"},
    {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
    {"ed25519", "-algorithm ED25519"},
    {"pss_params",
     "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt "
     "rsa_pss_keygen_saltlen:32"},
    {"pss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024"},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
};

const char* kCrlConfig = R"(
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
[ crl_ext ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp
[ idp ]
fullname = URI:http://crl.example.test/ca.crl
onlyuser = TRUE
)";

// All inputs, made once.
struct Inputs {
    qxtest::TempDir dir;
    std::vector<std::pair<std::string, Bytes>> certs, crls, spkis, pkcs8, encPkcs8, rsaKeys, pfx, cms, signedData,
        envelopedData;
};

Inputs* g_inputs = nullptr;

// The content of a ContentInfo's [0] EXPLICIT wrapper.
Bytes innerContent(const qxtest::TempDir& dir, const std::string& file) {
    const Bytes all = qxtest::readFile(dir.file(file));
    for (const auto& e : qxtest::asn1parse(dir.file(file)))
        if (e.depth == 2 && e.offset > 0) return e.tlv(all);
    return {};
}

void makeInputs(Inputs& in) {
    const std::string d = in.dir.path();
    for (const KeyGen& k : kKeyGens) {
        const std::string key = d + "/" + k.name + ".key";
        run(std::string("genpkey ") + k.genpkey + " -out " + key);
        run("pkey -in " + key + " -pubout -outform DER -out " + d + "/" + k.name + ".spki");
        run("pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + d + "/" + k.name + ".p8");
        in.spkis.push_back({k.name, derOf(in.dir, std::string(k.name) + ".spki")});
        in.pkcs8.push_back({k.name, derOf(in.dir, std::string(k.name) + ".p8")});
        // self-signed certificates: the signature algorithm follows the key
        run("req -x509 -new -key " + key + " -out " + d + "/" + k.name + ".crt -outform DER -days 30 -subj '/C=KR/CN=" +
            k.name + "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
        in.certs.push_back({k.name, derOf(in.dir, std::string(k.name) + ".crt")});
    }
    // a version 1 certificate: no version field, no extensions
    run("req -new -key " + d + "/p256.key -subj /CN=v1 -out " + d + "/v1.csr");
    run("x509 -req -in " + d + "/v1.csr -signkey " + d + "/p256.key -days 30 -outform DER -out " + d + "/v1.crt");
    in.certs.push_back({"v1", derOf(in.dir, "v1.crt")});

    // CRLs: one with revoked entries and extensions (RSA-PSS with parameters),
    // one empty and without extensions (ECDSA, no parameters)
    qxtest::writeFile(in.dir.file("ca.cnf"), std::string(kCrlConfig));
    qxtest::writeFile(in.dir.file("crlnumber"), std::string("1000\n"));
    qxtest::writeFile(in.dir.file("index.txt"),
                      std::string("R\t301231000000Z\t260101000000Z,keyCompromise\t01\tunknown\t/CN=a\n"
                                  "R\t301231000000Z\t260102000000Z\t0A\tunknown\t/CN=b\n"));
    shell("cd " + d + " && openssl x509 -inform DER -in pss_params.crt -out pss_params.pem && OPENSSL_CONF=/dev/null " +
          "openssl ca -config ca.cnf -gencrl -crlexts crl_ext -keyfile pss_params.key -cert pss_params.pem " +
          "-out full.pem -batch && openssl crl -in full.pem " +
          "-outform DER -out full.crl");
    qxtest::writeFile(in.dir.file("index.txt"), std::string(""));
    shell("cd " + d + " && openssl x509 -inform DER -in p256.crt -out p256.pem && OPENSSL_CONF=/dev/null " +
          "openssl ca -config ca.cnf -gencrl -keyfile p256.key -cert p256.pem -out empty.pem -batch && " +
          "openssl crl -in empty.pem -outform DER -out empty.crl");
    qxtest::writeFile(in.dir.file("index.txt"),
                      std::string("R\t301231000000Z\t260103000000Z,superseded\t7F\tunknown\t/CN=c\n"));
    shell("cd " + d + " && openssl x509 -inform DER -in rsa.crt -out rsa.pem && OPENSSL_CONF=/dev/null " +
          "openssl ca -config ca.cnf -gencrl -keyfile rsa.key -cert rsa.pem -out one.pem -batch && " +
          "openssl crl -in one.pem -outform DER -out one.crl");
    in.crls.push_back({"pss_full", derOf(in.dir, "full.crl")});
    in.crls.push_back({"ecdsa_empty", derOf(in.dir, "empty.crl")});
    in.crls.push_back({"rsa_one_entry", derOf(in.dir, "one.crl")});

    // encrypted PKCS#8: PBES2 (parameters nested two levels) and a PKCS#12 PBE scheme
    run("pkcs8 -topk8 -in " + d + "/p256.key -v2 aes-256-cbc -v2prf hmacWithSHA256 -passout pass:pw -outform DER -out " +
        d + "/pbes2.p8");
    run("pkcs8 -topk8 -in " + d + "/rsa.key -v1 PBE-SHA1-3DES -passout pass:pw -outform DER -out " + d + "/pbe.p8");
    in.encPkcs8.push_back({"pbes2", derOf(in.dir, "pbes2.p8")});
    in.encPkcs8.push_back({"pbe_sha1_3des", derOf(in.dir, "pbe.p8")});

    // RSA keys: two primes, and three primes (otherPrimeInfos present)
    run("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_primes:3 -out " + d + "/rsa3.key");
    run("rsa -in " + d + "/rsa3.key -traditional -outform DER -out " + d + "/rsa3.der");
    run("rsa -in " + d + "/rsa.key -traditional -outform DER -out " + d + "/rsa2.der");
    in.rsaKeys.push_back({"three_primes", derOf(in.dir, "rsa3.der")});
    in.rsaKeys.push_back({"two_primes", derOf(in.dir, "rsa2.der")});

    // PKCS#12: with a MAC (iteration count 2048), and without one
    run("pkcs12 -export -inkey " + d + "/p256.key -in " + d + "/p256.pem -passout pass:pw -iter 2048 -out " + d +
        "/mac.p12");
    run("pkcs12 -export -inkey " + d + "/p256.key -in " + d + "/p256.pem -passout pass:pw -nomac -out " + d +
        "/nomac.p12");
    run("pkcs12 -export -inkey " + d + "/rsa.key -in " + d + "/rsa.pem -passout pass:pw -macalg sha1 -out " +
        d + "/sha1mac.p12");
    in.pfx.push_back({"mac_sha256", derOf(in.dir, "mac.p12")});
    in.pfx.push_back({"no_mac", derOf(in.dir, "nomac.p12")});
    in.pfx.push_back({"mac_sha1", derOf(in.dir, "sha1mac.p12")});

    // CMS: signed with certificates and signed attributes, signed without
    // either, enveloped for an RSA recipient
    qxtest::writeFile(in.dir.file("msg.txt"), std::string("reuse\n"));
    run("cms -sign -in " + d + "/msg.txt -signer " + d + "/p256.pem -inkey " + d + "/p256.key -outform DER -out " + d +
        "/full.cms");
    run("cms -sign -in " + d + "/msg.txt -signer " + d + "/rsa.pem -inkey " + d + "/rsa.key -nocerts -noattr -nodetach " +
        "-outform DER -out " + d + "/bare.cms");
    run("cms -encrypt -in " + d + "/msg.txt -aes-128-cbc -outform DER -out " + d + "/env.cms " + d + "/rsa.pem");
    run("cms -encrypt -in " + d + "/msg.txt -aes-256-cbc -keyid -outform DER -out " + d + "/envkid.cms " + d +
        "/rsa.pem");
    in.cms.push_back({"signed_full", derOf(in.dir, "full.cms")});
    in.cms.push_back({"signed_bare", derOf(in.dir, "bare.cms")});
    in.cms.push_back({"enveloped", derOf(in.dir, "env.cms")});
    in.signedData.push_back({"full", innerContent(in.dir, "full.cms")});
    in.signedData.push_back({"bare", innerContent(in.dir, "bare.cms")});
    in.envelopedData.push_back({"issuer_serial", innerContent(in.dir, "env.cms")});
    in.envelopedData.push_back({"key_id", innerContent(in.dir, "envkid.cms")});
}

class RecordReuse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_inputs = new Inputs;
        makeInputs(*g_inputs);
    }
    static void TearDownTestSuite() {
        delete g_inputs;
        g_inputs = nullptr;
    }
    void SetUp() override {
        if (::testing::Test::HasFatalFailure()) GTEST_SKIP();
        ASSERT_NE(g_inputs, nullptr);
    }
};

TEST_F(RecordReuse, Certificates) { checkReuse<RCertificate>(g_inputs->certs, snapCertificate); }
TEST_F(RecordReuse, CertificateRevocationLists) { checkReuse<RCertificateList>(g_inputs->crls, snapCrl); }
TEST_F(RecordReuse, SubjectPublicKeyInfos) { checkReuse<RSubjectPublicKeyInfo>(g_inputs->spkis, snapSpki); }
TEST_F(RecordReuse, PrivateKeyInfos) { checkReuse<RPrivateKeyInfo>(g_inputs->pkcs8, snapPkcs8); }
TEST_F(RecordReuse, EncryptedPrivateKeyInfos) {
    checkReuse<REncryptedPrivateKeyInfo>(g_inputs->encPkcs8, snapEncryptedPkcs8);
}
TEST_F(RecordReuse, RsaPrivateKeys) { checkReuse<RRSAPrivateKey>(g_inputs->rsaKeys, snapRsaKey); }
TEST_F(RecordReuse, Pkcs12) { checkReuse<RPFX>(g_inputs->pfx, snapPfx); }
TEST_F(RecordReuse, CmsContentInfos) { checkReuse<RContentInfo>(g_inputs->cms, snapContentInfo); }
TEST_F(RecordReuse, CmsSignedData) { checkReuse<RSignedData>(g_inputs->signedData, snapSignedData); }
TEST_F(RecordReuse, CmsEnvelopedData) { checkReuse<REnvelopedData>(g_inputs->envelopedData, snapEnvelopedData); }

// The inputs of the report: NULL parameters, then none.
TEST(RecordReuseAlgorithmIdentifier, ParametersOfAnEarlierDecodeDoNotSurvive) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"sha256WithRSA_null", qxtest::fromHex("300d06092a864886f70d01010b0500")},
        {"ecdsaWithSHA256", qxtest::fromHex("300a06082a8648ce3d040302")},
        {"three_components", qxtest::fromHex("300f06092a864886f70d01010b05000500")},
    };
    auto snap = [](RAlgorithmIdentifier& a, Snapshot& s) {
        s.add("mask", a.getBitMask());
        s.bytes("oid", a.getAlgorithm());
        s.bytes("parameters", a.getParameters());
    };
    checkReuse<RAlgorithmIdentifier>(inputs, +snap);
    RAlgorithmIdentifier a;
    ASSERT_EQ(a.fromASN1Object(inputs[0].second.data(), static_cast<int>(inputs[0].second.size()), true), 0);
    ASSERT_EQ(a.fromASN1Object(inputs[1].second.data(), static_cast<int>(inputs[1].second.size()), true), 0);
    EXPECT_EQ(a.getBitMask(), 0);
    EXPECT_EQ(a.getParameters().getLength(), 0);
}

TEST_F(RecordReuse, NothingSurvivesARefusedDecode) {
    // a SEQUENCE whose first component is not what any of these records reads
    const Bytes bad = qxtest::fromHex("30030101ff");
    checkReuseAfterFailure<RCertificate>(g_inputs->certs, bad, snapCertificate);
    checkReuseAfterFailure<RCertificateList>(g_inputs->crls, bad, snapCrl);
    checkReuseAfterFailure<RPrivateKeyInfo>(g_inputs->pkcs8, bad, snapPkcs8);
    checkReuseAfterFailure<RPFX>(g_inputs->pfx, bad, snapPfx);
    checkReuseAfterFailure<RSignedData>(g_inputs->signedData, bad, snapSignedData);
}

// CMP request and error contents from the messages `openssl cmp` wrote
// (data/cmp): a CertReqMsg with a full template and a signature POP, one with
// raVerified, one with a key-encipherment POP; error contents with and
// without their optional fields.
Bytes cmpBodyContent(const std::string& name) {
    const Bytes file = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/cmp/" + name + ".der");
    qx::DerCursor in(file.data(), static_cast<long>(file.size()));
    qx::DerElement msg, header, body, content;
    if (!in.next(&msg)) return {};
    qx::DerCursor parts(msg.content, msg.contentLength);
    if (!parts.next(&header) || !parts.next(&body)) return {};
    qx::DerCursor inner(body.content, body.contentLength);
    if (!inner.next(&content)) return {};
    return Bytes(content.tlv, content.tlv + content.tlvLength);
}
Bytes firstChild(const Bytes& der) {
    qx::DerCursor in(der.data(), static_cast<long>(der.size()));
    qx::DerElement e, c;
    if (!in.next(&e)) return {};
    qx::DerCursor inner(e.content, e.contentLength);
    if (!inner.next(&c)) return {};
    return Bytes(c.tlv, c.tlv + c.tlvLength);
}

void snapCertReqMsg(RCertReqMsg& m, Snapshot& s) {
    s.add("mask", m.getBitMask());
    s.add("regInfo", m.getRegInfoCount());
    RCertRequest* r = m.getCertReq();
    s.add("certReqId", r->getCertReqId());
    s.add("certReq.mask", r->getBitMask());
    RCertTemplate* t = r->getCertTemplate();
    s.add("template.mask", t->getBitMask());
    s.add("template.version", t->getVersion());
    s.encoding("template.issuer", t->getIssuer());
    s.encoding("template.subject", t->getSubject());
    s.add("validity.mask", t->getValidity()->getBitMask());
    s.add("validity.notBefore", t->getValidity()->getNotBeforeTime());
    s.add("validity.notAfter", t->getValidity()->getNotAfterTime());
    s.add("extensions", t->getExtensions()->count());
    s.bytes("key", t->getPublicKey()->getSubjectPublicKey());
    RProofOfPossession* p = m.getPop();
    s.add("pop", p->getBitMask());
    s.add("pop.raVerified", p->getRaVerified() ? 1 : 0);
    s.add("pop.signature.mask", p->getSignature()->getBitMask());
    s.bytes("pop.signature", p->getSignature()->getSignature());
    s.algorithm("pop.signature.alg", p->getSignature()->getAlgorithmIdentifier());
    s.add("pop.keyEnc", p->getKeyEncipherment()->getBitMask());
    s.add("pop.keyEnc.subsequent", p->getKeyEncipherment()->getSubsequentMessage());
    s.encoding("msg", &m);
}

void snapErrorMsg(RErrorMsgContent& e, Snapshot& s) {
    s.add("mask", e.getBitMask());
    s.add("errorCode", e.getErrorDetailsCode());
    s.add("details", e.getErrorDetails()->count());
    RPKIStatusInfo* st = e.getPKIStatusInfo();
    s.add("status", st->getPKIStatus());
    s.add("status.mask", st->getBitMask());
    s.add("failInfo", static_cast<long>(st->getPKIFailureInfo()));
    s.add("statusString", st->getPKIFreeText()->count());
    s.encoding("error", &e);
}

TEST(RecordReuseCmp, CertReqMsgs) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const char* name : {"ir_template", "cr_raverified", "cr_keyenc", "kur_sig"})
        inputs.push_back({name, firstChild(cmpBodyContent(name))});
    checkReuse<RCertReqMsg>(inputs, snapCertReqMsg);
    checkReuseAfterFailure<RCertReqMsg>(inputs, qxtest::fromHex("30030101ff"), snapCertReqMsg);
}

TEST(RecordReuseCmp, ErrorContents) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"openssl_error", cmpBodyContent("error_pbm")},
        {"status_only", qxtest::fromHex("30053003020100")},
        {"status_and_details", qxtest::fromHex("300e300302010230070c05686f6c6c61")},
    };
    checkReuse<RErrorMsgContent>(inputs, snapErrorMsg);
    checkReuseAfterFailure<RErrorMsgContent>(inputs, qxtest::fromHex("30030101ff"), snapErrorMsg);
}

}  // namespace
