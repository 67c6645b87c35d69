// SOAP message signing with a WS-Security header: xmlsec1 verifies what the
// exports sign (SOAP 1.1 and 1.2, RSA-SHA1 and RSA-SHA256, HMAC-SHA1, the
// signer's token and the issuer-serial forms); the WS-Security object reads
// and verifies them back, refuses a signature that does not cover the
// message's own Body, and strips the header to the original message
// (compared with xmllint --c14n).
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DsigFixtures.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "TestUtil.h"
#include "XMLDSIGKey.h"
#include "XmlTestHandle.h"

namespace {

using dsigtest::cs;
using dsigtest::fixture;

const char kSOAP11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSOAP12[] = "http://www.w3.org/2003/05/soap-envelope";

std::string message(const char* ns, const std::string& prefix = "soap") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + prefix + ":Envelope xmlns:" + prefix + "=\"" + ns +
           "\"><" + prefix + ":Header><m:Route xmlns:m=\"urn:route\">a</m:Route></" + prefix + ":Header><" + prefix +
           ":Body><m:Order xmlns:m=\"urn:order\" qty=\"3\">K\xEC\x9E\x90\xEB\xAC\xBC &amp; &lt;x&gt;</m:Order><m:Note "
           "xmlns:m=\"urn:order\">n</m:Note></" +
           prefix + ":Body></" + prefix + ":Envelope>";
}

struct Spec {
    const char* ns = kSOAP11;
    int sigAlg = 5;
    int c14n = 1;
    int digest = 3;
    int refC14n = 0;
    bool issuerSerial = false;
    const char* uri = "Body";
    const char* keyName = nullptr;
    std::string hmacKey;
    std::string signer = "signer";
    const char* xpath = nullptr;
};

std::string result(xmltest::Handle& h) {
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    return out ? std::string(out, static_cast<size_t>(len)) : std::string();
}

// Signs message(spec.ns) through the exports; every step must succeed.
std::string signMessage(const Spec& spec, const std::string& text) {
    xmltest::Handle h;
    EXPECT_EQ(h.x()->SOAPSEC_setSOAPDocument(text.data(), static_cast<int>(text.size())), 0) << h.errText();
    EXPECT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, spec.sigAlg, spec.c14n), 0) << h.errText();
    EXPECT_EQ(QXTK_SOAPSEC_createReference(h.h, const_cast<char*>(spec.uri), spec.digest, spec.refC14n,
                                           const_cast<char*>(spec.xpath)),
              0)
        << h.errText();
    if (spec.issuerSerial) h.x()->appendX509IssuerSerialNumber();
    if (spec.sigAlg == 1) {
        std::string key = spec.hmacKey;
        EXPECT_EQ(QXTK_SOAPSEC_SetHMACKey(h.h, reinterpret_cast<unsigned char*>(cs(key)),
                                          static_cast<unsigned>(key.size())),
                  0)
            << h.errText();
    } else {
        std::vector<uint8_t> cert = fixture(spec.signer + ".der");
        std::vector<uint8_t> key = fixture(spec.signer + ".key.der");
        EXPECT_EQ(QXTK_SOAPSEC_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                         static_cast<int>(key.size())),
                  0)
            << h.errText();
    }
    if (spec.keyName) {
        EXPECT_EQ(QXTK_SOAPSEC_SetSignKeyName(h.h, const_cast<char*>(spec.keyName)), 0) << h.errText();
    }
    EXPECT_EQ(QXTK_SOAPSEC_Sign(h.h), 0) << h.errText();
    return result(h);
}

int xmlsec1Verify(const std::string& text, const char* ns, const std::string& keyArgs, std::string* out) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("msg.xml"), text);
    return dsigtest::xmlsec1("--verify --id-attr:Id " + std::string(ns) + ":Body " + keyArgs + " " +
                                 qxtest::shq(dir.file("msg.xml")),
                             out);
}

std::string signerPem() { return qxtest::shq(dsigtest::dataDir() + "/signer.pem"); }

// The canonical form xmllint prints.
std::string c14n(const std::string& text) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("d.xml"), text);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("xmllint --c14n " + qxtest::shq(dir.file("d.xml")), &out), 0) << out;
    return out;
}

// An incoming message loaded into a handle, with its signature read.
struct Incoming {
    xmltest::Handle h;
    int isSigned = -1;
    int loadCode = -1;
    int infoCode = -1;
    explicit Incoming(const std::string& text) {
        loadCode = h.x()->SOAPSEC_setSOAPSecDocument(text.data(), static_cast<int>(text.size()));
        if (loadCode == 0) infoCode = QXTK_SOAPSEC_GetSignKeyInfo(h.h, &isSigned);
    }
    QXXML_WSSecSecurity* ws() const { return h.x()->getWSSecurity(); }
};

void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

struct PeerRow {
    const char* name;
    const char* ns;
    int sigAlg;
    int digest;
    int refC14n;
    bool issuerSerial;
    const char* signer = "signer";
    const char* xpath = nullptr;
};

class SoapPeer : public ::testing::TestWithParam<PeerRow> {};

TEST_P(SoapPeer, Xmlsec1VerifiesAndWeReadBack) {
    const PeerRow& row = GetParam();
    Spec spec;
    spec.ns = row.ns;
    spec.sigAlg = row.sigAlg;
    spec.digest = row.digest;
    spec.refC14n = row.refC14n;
    spec.issuerSerial = row.issuerSerial;
    spec.signer = row.signer;
    spec.xpath = row.xpath;
    const std::string signedText = signMessage(spec, message(row.ns));
    ASSERT_FALSE(signedText.empty());
    // The token form carries the certificate, the issuer-serial form none.
    EXPECT_EQ(signedText.find("BinarySecurityToken") != std::string::npos, !row.issuerSerial);
    EXPECT_EQ(signedText.find("X509IssuerSerial") != std::string::npos, row.issuerSerial);
    EXPECT_EQ(signedText.find("X509Certificate"), std::string::npos);

    std::string out;
    EXPECT_EQ(xmlsec1Verify(signedText, row.ns, "--pubkey-cert-pem " + signerPem(), &out), 0) << out << signedText;

    Incoming in(signedText);
    ASSERT_EQ(in.loadCode, 0) << in.h.errText();
    EXPECT_EQ(in.infoCode, 0) << in.h.errText();
    EXPECT_EQ(in.isSigned, 1);
    unsigned char* cert = nullptr;
    const int certLen = in.h.x()->getCert(&cert);
    if (row.issuerSerial) {
        EXPECT_EQ(cert, nullptr);
        // The texts the peer shows for the certificate.
        std::string serial;
        ASSERT_EQ(qxtest::openssl("x509 -noout -serial -in " + signerPem(), &serial), 0);
        ASSERT_NE(in.h.x()->getSerialNumber(), nullptr);
        ASSERT_NE(in.h.x()->getIssuer(), nullptr);
        std::string issuer;
        ASSERT_EQ(qxtest::openssl("x509 -noout -issuer -nameopt RFC2253,-esc_msb -in " + signerPem(), &issuer), 0);
        EXPECT_NE(issuer.find(in.h.x()->getIssuer()), std::string::npos) << issuer;
        std::string dec;
        ASSERT_EQ(qxtest::runCommand("python3 -c 'import sys; print(int(sys.argv[1].split(\"=\")[1], 16))' " +
                                         qxtest::shq(serial.substr(0, serial.find_last_not_of("\r\n") + 1)),
                                     &dec),
                  0);
        EXPECT_EQ(dec.substr(0, dec.find('\n')), in.h.x()->getSerialNumber());
        // No certificate in the message: the caller supplies the key.
        const std::vector<uint8_t> der = fixture("signer.der");
        in.ws()->setVerifyKey(std::unique_ptr<XMLDSIGKey>(
            new XMLDSIGKey(XMLDSIGKey::kRSA, der.data(), static_cast<int>(der.size()), nullptr, 0)));
    } else {
        EXPECT_EQ(std::vector<uint8_t>(cert, cert + certLen), fixture("signer.der"));
    }
    EXPECT_TRUE(in.ws()->verify()) << in.ws()->getErrMsgs();
    EXPECT_TRUE(in.ws()->isfirstSignatureProcess());

    // One changed character in the Body: neither xmlsec1 nor we accept it.
    std::string tampered = signedText;
    replaceOnce(tampered, "qty=\"3\"", "qty=\"4\"");
    EXPECT_NE(xmlsec1Verify(tampered, row.ns, "--pubkey-cert-pem " + signerPem(), &out), 0) << out;
    Incoming bad(tampered);
    ASSERT_EQ(bad.loadCode, 0);
    if (row.issuerSerial) {
        const std::vector<uint8_t> der = fixture("signer.der");
        bad.ws()->setVerifyKey(std::unique_ptr<XMLDSIGKey>(
            new XMLDSIGKey(XMLDSIGKey::kRSA, der.data(), static_cast<int>(der.size()), nullptr, 0)));
    }
    EXPECT_FALSE(bad.ws()->verify());
    EXPECT_NE(std::string(bad.ws()->getErrMsgs()), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, SoapPeer,
                         ::testing::Values(PeerRow{"Soap11RsaSha256Token", kSOAP11, 5, 3, 0, false},
                                           PeerRow{"Soap11RsaSha1IssuerSerial", kSOAP11, 2, 1, 1, true},
                                           PeerRow{"Soap12RsaSha1Token", kSOAP12, 2, 1, 3, false},
                                           PeerRow{"Soap12RsaSha256IssuerSerial", kSOAP12, 5, 3, 0, true},
                                           PeerRow{"Soap11XPath", kSOAP11, 5, 3, 1, false, "signer",
                                                   "not(ancestor-or-self::ds:Signature)"}),
                         [](const ::testing::TestParamInfo<PeerRow>& i) { return std::string(i.param.name); });

TEST(SoapSign, HmacVerifiedByXmlsec1) {
    Spec spec;
    spec.sigAlg = 1;
    spec.digest = 1;
    spec.hmacKey = "shared secret of the test";
    spec.keyName = "team key";
    const std::string signedText = signMessage(spec, message(kSOAP11));
    ASSERT_FALSE(signedText.empty());
    EXPECT_NE(signedText.find("KeyName>team key<"), std::string::npos);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.bin"), spec.hmacKey);
    std::string out;
    EXPECT_EQ(xmlsec1Verify(signedText, kSOAP11, "--hmackey " + qxtest::shq(dir.file("k.bin")), &out), 0) << out;
    qxtest::writeFile(dir.file("w.bin"), std::string("another secret"));
    EXPECT_NE(xmlsec1Verify(signedText, kSOAP11, "--hmackey " + qxtest::shq(dir.file("w.bin")), &out), 0) << out;
}

// Header placement: wsse:Security first in the Header, the token right
// before the Signature, the Body named by a wsu:Id of the 2004 namespace.
TEST(SoapSign, HeaderLayout) {
    Spec spec;
    const std::string signedText = signMessage(spec, message(kSOAP11));
    const size_t header = signedText.find("<soap:Header>");
    const size_t security = signedText.find("<wsse:Security");
    const size_t route = signedText.find("<m:Route");
    const size_t token = signedText.find("<wsse:BinarySecurityToken");
    const size_t signature = signedText.find("<ds:Signature");
    ASSERT_NE(security, std::string::npos);
    EXPECT_LT(header, security);
    EXPECT_LT(security, token);
    EXPECT_LT(token, signature);
    EXPECT_LT(signature, route);
    EXPECT_NE(signedText.find("xmlns:wsse=\"" + std::string(QXXML_WSSecSecurity::kWSSENamespace) + "\""),
              std::string::npos);
    EXPECT_NE(signedText.find("<soap:Body xmlns:wsu=\"" + std::string(QXXML_WSSecSecurity::kWSUNamespace) +
                              "\" wsu:Id=\"Body\">"),
              std::string::npos)
        << signedText;
    EXPECT_NE(signedText.find("URI=\"#Body\""), std::string::npos);
    EXPECT_NE(signedText.find("ValueType=\"" + std::string(QXXML_WSSecSecurity::kX509v3ValueType) + "\""),
              std::string::npos);
    EXPECT_NE(signedText.find("EncodingType=\"" + std::string(QXXML_WSSecSecurity::kBase64BinaryEncoding) + "\""),
              std::string::npos);
}

// An existing wsu:Id of the named element is used, not replaced; a
// qualified name that is no Id gets a fresh one.
TEST(SoapSign, ReferenceIds) {
    std::string text = message(kSOAP11);
    replaceOnce(text, "<soap:Body>",
                "<soap:Body xmlns:u=\"" + std::string(QXXML_WSSecSecurity::kWSUNamespace) + "\" u:Id=\"b-1\">");
    Spec spec;
    const std::string a = signMessage(spec, text);
    EXPECT_NE(a.find("URI=\"#b-1\""), std::string::npos) << a;
    std::string out;
    EXPECT_EQ(xmlsec1Verify(a, kSOAP11, "--pubkey-cert-pem " + signerPem(), &out), 0) << out;

    spec.uri = "soap:Body";
    const std::string b = signMessage(spec, message(kSOAP11));
    EXPECT_NE(b.find("URI=\"#id-"), std::string::npos) << b;
    EXPECT_EQ(xmlsec1Verify(b, kSOAP11, "--pubkey-cert-pem " + signerPem(), &out), 0) << out;
}

// Wrapping: the verification holds only for a verified Reference to the
// Envelope's own Body by a wsu:Id that occurs once.
TEST(SoapVerify, BodyMustBeCovered) {
    Spec spec;
    const std::string signedText = signMessage(spec, message(kSOAP11));
    const std::string bodyOpen = "<soap:Body xmlns:wsu=\"" + std::string(QXXML_WSSecSecurity::kWSUNamespace) +
                                 "\" wsu:Id=\"Body\">";
    ASSERT_NE(signedText.find(bodyOpen), std::string::npos);
    const size_t b = signedText.find(bodyOpen);
    const size_t e = signedText.find("</soap:Body>") + std::strlen("</soap:Body>");
    const std::string body = signedText.substr(b, e - b);
    std::string movedBody = body;
    replaceOnce(movedBody, "<soap:Body ", "<m:Wrapper xmlns:m=\"urn:w\" ");
    replaceOnce(movedBody, "</soap:Body>", "</m:Wrapper>");

    struct Row {
        const char* name;
        std::string text;
    };
    std::vector<Row> rows;
    {
        // The signed Body moved into the Header, a new Body without an Id.
        std::string t = signedText;
        t.replace(b, e - b, "<soap:Body><m:Order xmlns:m=\"urn:order\" qty=\"999\">evil</m:Order></soap:Body>");
        replaceOnce(t, "</soap:Header>", movedBody + "</soap:Header>");
        rows.push_back({"moved", t});
    }
    {
        // A second element with the Body's Id.
        std::string t = signedText;
        replaceOnce(t, "</soap:Header>", movedBody + "</soap:Header>");
        rows.push_back({"duplicate", t});
    }
    {
        // The Body's Id attribute renamed: the Reference names another element.
        std::string t = signedText;
        t.replace(b, e - b, "<soap:Body><m:Order xmlns:m=\"urn:order\">evil</m:Order></soap:Body>");
        replaceOnce(t, "<soap:Header>", "<soap:Header>" + movedBody);
        rows.push_back({"other element", t});
    }
    for (const Row& row : rows) {
        Incoming in(row.text);
        ASSERT_EQ(in.loadCode, 0) << row.name << in.h.errText();
        EXPECT_EQ(in.isSigned, 1) << row.name;
        EXPECT_FALSE(in.ws()->verify()) << row.name;
        EXPECT_NE(std::string(in.ws()->getErrMsgs()), "") << row.name;
    }
    // The original passes.
    Incoming ok(signedText);
    EXPECT_TRUE(ok.ws()->verify()) << ok.ws()->getErrMsgs();
}

TEST(SoapVerify, OnlyOtherElementSigned) {
    Spec spec;
    spec.uri = "m:Note";
    const std::string signedText = signMessage(spec, message(kSOAP11));
    std::string out;
    // The signature is sound; it just does not cover the Body.
    EXPECT_EQ(xmlsec1Verify(signedText, kSOAP11, "--id-attr:Id urn:order:Note --pubkey-cert-pem " + signerPem(), &out),
              0)
        << out;
    Incoming in(signedText);
    EXPECT_FALSE(in.ws()->verify());
    EXPECT_NE(std::string(in.ws()->getErrMsgs()).find("Body"), std::string::npos) << in.ws()->getErrMsgs();
}

TEST(SoapVerify, CoversBodyTable) {
    const std::string withId = "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\" xmlns:u=\"" +
                               QXXML_WSSecSecurity::kWSUNamespace + "\"><s:Header/><s:Body u:Id=\"B\"/></s:Envelope>";
    struct Row {
        const char* name;
        std::string doc;
        std::vector<std::u16string> uris;
        bool covered;
    } rows[] = {
        {"named", withId, {u"#B"}, true},
        {"other uri", withId, {u"#C", u""}, false},
        {"whole document", withId, {u""}, false},
        {"no id", "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\"><s:Body Id=\"B\"/></s:Envelope>", {u"#B"}, false},
        {"nested body",
         "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\" xmlns:u=\"" + QXXML_WSSecSecurity::kWSUNamespace +
             "\"><s:Header><s:Body u:Id=\"B\"/></s:Header><s:Body/></s:Envelope>",
         {u"#B"},
         false},
        {"id twice",
         "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\" xmlns:u=\"" + QXXML_WSSecSecurity::kWSUNamespace +
             "\"><s:Header><x Id=\"B\"/></s:Header><s:Body u:Id=\"B\"/></s:Envelope>",
         {u"#B"},
         false},
    };
    for (const Row& row : rows) {
        xmltest::Handle h;
        ASSERT_EQ(h.load(row.doc), 0) << row.name;
        std::string why;
        EXPECT_EQ(QXXML_WSSecSecurity::coversBody(h.x()->getDocument(), row.uris, &why), row.covered) << row.name;
        EXPECT_EQ(why.empty(), row.covered) << row.name;
    }
}

// Processing's last steps give back the message as it was before signing.
TEST(SoapVerify, RemovalGivesOriginal) {
    for (const char* ns : {kSOAP11, kSOAP12}) {
        const std::string original = message(ns);
        Spec spec;
        spec.ns = ns;
        const std::string signedText = signMessage(spec, original);
        Incoming in(signedText);
        ASSERT_TRUE(in.ws()->verify()) << in.ws()->getErrMsgs();
        in.ws()->removeWsuId();
        in.ws()->removeSecurityHeader();
        const std::string stripped = in.h.serialise();
        EXPECT_EQ(stripped.find("wsu"), std::string::npos) << stripped;
        EXPECT_EQ(stripped.find("Security"), std::string::npos) << stripped;
        EXPECT_EQ(c14n(stripped), c14n(original));
    }
}

// Header order decides which step comes first.
TEST(SoapVerify, HeaderOrder) {
    auto msg = [](const std::string& entries) {
        return "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\"><s:Header><wsse:Security xmlns:wsse=\"" +
               QXXML_WSSecSecurity::kWSSENamespace + "\">" + entries + "</wsse:Security></s:Header><s:Body/></s:Envelope>";
    };
    const std::string sig =
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
        "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<ds:Reference URI=\"#B\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue>AA==</ds:DigestValue></ds:Reference></ds:SignedInfo>"
        "<ds:SignatureValue>AA==</ds:SignatureValue></ds:Signature>";
    const std::string key = "<xenc:EncryptedKey xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\"/>";
    const std::string list = "<xenc:ReferenceList xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\"/>";
    struct Row {
        const char* name;
        std::string entries;
        bool first;
    } rows[] = {
        {"signature only", sig, true},
        {"signature then key", sig + key, true},
        {"key then signature", key + sig, false},
        {"list then signature", list + sig, false},
    };
    for (const Row& row : rows) {
        Incoming in(msg(row.entries));
        ASSERT_EQ(in.loadCode, 0) << row.name << in.h.errText();
        EXPECT_EQ(in.isSigned, 1) << row.name;
        EXPECT_EQ(in.ws()->isfirstSignatureProcess(), row.first) << row.name;
    }
}

// ---- codes and state of the signing exports ----

struct Outgoing {
    xmltest::Handle h;
    explicit Outgoing(const std::string& text = message(kSOAP11)) {
        EXPECT_EQ(h.x()->SOAPSEC_setSOAPDocument(text.data(), static_cast<int>(text.size())), 0) << h.errText();
    }
};

TEST(SoapSignCodes, SignatureMethod) {
    struct Row {
        const char* name;
        bool loaded;
        int sigAlg;
        int c14n;
        int code;
    } rows[] = {
        {"rsa sha256", true, 5, 0, 0},       {"with comments", true, 2, 2, 0}, {"hmac", true, 1, 1, 0},
        {"exclusive refused", true, 5, 3, 10403}, {"c14n 4", true, 5, 4, 10403}, {"c14n -1", true, 5, -1, 10403},
        {"unknown method", true, 9, 1, 10402},     {"method before document", false, 9, 1, 10402},
        {"no document", false, 5, 1, 10400},
    };
    for (const Row& row : rows) {
        xmltest::Handle h;
        if (row.loaded) {
            const std::string text = message(kSOAP11);
            ASSERT_EQ(h.x()->SOAPSEC_setSOAPDocument(text.data(), static_cast<int>(text.size())), 0);
        }
        EXPECT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, row.sigAlg, row.c14n), row.code) << row.name;
        if (row.code != 0) {
            EXPECT_EQ(h.errText().rfind("SOAPSEC_setSignatureAlg > ", 0), 0u) << row.name;
        }
    }
    EXPECT_EQ(QXTK_SOAPSEC_SignatureMethod(nullptr, 5, 1), 10100);
}

TEST(SoapSignCodes, CreateReference) {
    struct Row {
        const char* name;
        const char* uri;
        int digest;
        int c14n;
        const char* xpath;
        int code;
    } rows[] = {
        {"exclusive transform", "Body", 3, 3, nullptr, 0},
        {"c14n 5", "Body", 3, 5, nullptr, 10403},
        {"digest 9", "Body", 9, 0, nullptr, 10404},
        {"c14n checked first", "Body", 9, 5, nullptr, 10403},
        {"xpath", "Body", 1, 1, "not(ancestor-or-self::ds:Signature)", 0},
    };
    for (const Row& row : rows) {
        Outgoing o;
        ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, 5, 1), 0);
        EXPECT_EQ(QXTK_SOAPSEC_createReference(o.h.h, const_cast<char*>(row.uri), row.digest, row.c14n,
                                               const_cast<char*>(row.xpath)),
                  row.code)
            << row.name;
    }
    // Before the signature method: no signature to add to.
    Outgoing o;
    EXPECT_EQ(QXTK_SOAPSEC_createReference(o.h.h, cs("Body"), 3, 0, nullptr), 10400);
}

// A null uri gives a Reference without a URI attribute; the XPath
// transform always declares "ds".
TEST(SoapSignCodes, ReferenceMarkup) {
    Outgoing o;
    ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_SOAPSEC_createReference(o.h.h, nullptr, 3, 0, nullptr), 0);
    ASSERT_EQ(QXTK_SOAPSEC_createReference(o.h.h, cs("Body"), 3, 1, cs("not(ancestor-or-self::ds:Signature)")), 0);
    ASSERT_EQ(QXTK_SOAPSEC_createReference(o.h.h, cs(""), 3, 0, nullptr), 0);
    const std::string text = o.h.serialise();
    EXPECT_NE(text.find("<ds:Reference>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ds:Reference URI=\"#Body\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<ds:Reference URI=\"\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<ds:XPath xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("Type="), std::string::npos) << text;
}

// References reach only the message: http: and file: are taken as given
// and never opened, so signing fails.
TEST(SoapSignCodes, NoOutsideReferences) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("secret.xml"), std::string("<secret/>"));
    for (const std::string& uri : {std::string("file://") + dir.file("secret.xml"), std::string("http://127.0.0.1:9/x")}) {
        Outgoing o;
        ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, 5, 1), 0);
        ASSERT_EQ(QXTK_SOAPSEC_createReference(o.h.h, cs(uri), 3, 0, nullptr), 0);
        const std::vector<uint8_t> cert = fixture("signer.der");
        const std::vector<uint8_t> key = fixture("signer.key.der");
        std::vector<uint8_t> c = cert, k = key;
        ASSERT_EQ(QXTK_SOAPSEC_SetSigner(o.h.h, c.data(), static_cast<int>(c.size()), k.data(),
                                         static_cast<int>(k.size())),
                  0);
        EXPECT_NE(QXTK_SOAPSEC_Sign(o.h.h), 0) << uri;
        EXPECT_EQ(o.h.errText().rfind("SOAPSEC_sign > ", 0), 0u) << o.h.errText();
        EXPECT_EQ(result(o.h), "") << uri;
    }
}

// SetHMACKey and SetSignKeyName answer the recorded code.
TEST(SoapSignCodes, RecordedCodesReturned) {
    struct Row {
        const char* name;
        int sigAlg;
        const char* hmacKey;  // null: SetSignKeyName with keyName
        const char* keyName;
        int code;
        const char* prefix;
    } rows[] = {
        {"hmac empty key", 1, "", nullptr, 10408, "SOAPSEC_setHMACKey > "},
        {"hmac null key", 1, nullptr, nullptr, 10408, "SOAPSEC_setHMACKey > "},
        {"hmac on rsa", 5, "k", nullptr, 10408, "SOAPSEC_setHMACKey > "},
        {"hmac ok", 1, "k", nullptr, 0, nullptr},
        {"empty key name", 5, nullptr, "", 10407, "SOAPSEC_setSignKeyName > "},
        {"key name ok", 5, nullptr, "name", 0, nullptr},
    };
    for (const Row& row : rows) {
        Outgoing o;
        ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, row.sigAlg, 1), 0);
        int rc;
        if (row.keyName) {
            rc = QXTK_SOAPSEC_SetSignKeyName(o.h.h, const_cast<char*>(row.keyName));
        } else {
            rc = QXTK_SOAPSEC_SetHMACKey(o.h.h, reinterpret_cast<unsigned char*>(const_cast<char*>(row.hmacKey)),
                                         row.hmacKey ? static_cast<unsigned>(std::strlen(row.hmacKey)) : 0);
        }
        EXPECT_EQ(rc, row.code) << row.name;
        if (row.prefix) {
            EXPECT_EQ(o.h.errText().rfind(row.prefix, 0), 0u) << row.name << ": " << o.h.errText();
        }
    }
    EXPECT_EQ(QXTK_SOAPSEC_SetSignKeyName(nullptr, cs("x")), 10100);
    EXPECT_EQ(QXTK_SOAPSEC_SetHMACKey(nullptr, nullptr, 0), 10100);
}

TEST(SoapSignCodes, Signer) {
    std::vector<uint8_t> cert = fixture("signer.der");
    struct Row {
        const char* name;
        int sigAlg;
        bool withCert;
        int code;
    } rows[] = {{"nothing", 5, false, 10405}, {"hmac method", 1, true, 10406}, {"rsa", 2, true, 0}};
    for (const Row& row : rows) {
        Outgoing o;
        ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, row.sigAlg, 1), 0);
        EXPECT_EQ(QXTK_SOAPSEC_SetSigner(o.h.h, row.withCert ? cert.data() : nullptr,
                                         row.withCert ? static_cast<int>(cert.size()) : 0, nullptr, 0),
                  row.code)
            << row.name;
    }
    // A certificate that does not load is the crypto provider's failure.
    Outgoing o;
    ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(o.h.h, 5, 1), 0);
    unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(QXTK_SOAPSEC_SetSigner(o.h.h, junk, sizeof(junk), nullptr, 0), 12011);
}

// After signing the KeyInfo fields and flags are cleared; a failed signing
// clears nothing.
TEST(SoapSignState, SignClearsKeyInfo) {
    Incoming in(signMessage(Spec(), message(kSOAP11)));
    unsigned char* cert = nullptr;
    ASSERT_GT(in.h.x()->getCert(&cert), 0);
    ASSERT_NE(cert, nullptr);
    // Sign the loaded message again on the same handle.
    ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(in.h.h, 5, 1), 0) << in.h.errText();
    ASSERT_EQ(QXTK_SOAPSEC_createReference(in.h.h, cs("Body"), 3, 0, nullptr), 0) << in.h.errText();
    EXPECT_NE(QXTK_SOAPSEC_Sign(in.h.h), 0);  // no signer yet
    EXPECT_GT(in.h.x()->getCert(&cert), 0);   // nothing cleared
    std::vector<uint8_t> c = fixture("signer.der"), k = fixture("signer.key.der");
    ASSERT_EQ(QXTK_SOAPSEC_SetSigner(in.h.h, c.data(), static_cast<int>(c.size()), k.data(),
                                     static_cast<int>(k.size())),
              0);
    ASSERT_EQ(QXTK_SOAPSEC_Sign(in.h.h), 0) << in.h.errText();
    EXPECT_EQ(in.h.x()->getCert(&cert), 0);
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(in.h.x()->getIssuer(), nullptr);
    EXPECT_EQ(in.h.x()->getSerialNumber(), nullptr);
    EXPECT_EQ(in.h.x()->getKeyName(), nullptr);
}

// Issuer-serial is a one-signature choice: after Sign the next signer on
// the handle goes back to the token form.
TEST(SoapSignState, IssuerSerialFlagCleared) {
    xmltest::Handle h;
    const std::string text = message(kSOAP11);
    ASSERT_EQ(h.x()->SOAPSEC_setSOAPDocument(text.data(), static_cast<int>(text.size())), 0);
    std::vector<uint8_t> c = fixture("signer.der"), k = fixture("signer.key.der");
    auto signOnce = [&] {
        ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, 5, 1), 0);
        ASSERT_EQ(QXTK_SOAPSEC_createReference(h.h, cs("Body"), 3, 0, nullptr), 0);
        ASSERT_EQ(QXTK_SOAPSEC_SetSigner(h.h, c.data(), static_cast<int>(c.size()), k.data(),
                                         static_cast<int>(k.size())),
                  0);
        ASSERT_EQ(QXTK_SOAPSEC_Sign(h.h), 0) << h.errText();
    };
    h.x()->appendX509IssuerSerialNumber();
    signOnce();
    EXPECT_EQ(result(h).find("BinarySecurityToken"), std::string::npos);
    signOnce();
    EXPECT_NE(result(h).find("BinarySecurityToken"), std::string::npos);
}

TEST(SoapSignInfo, UnsignedMessage) {
    Incoming in(message(kSOAP12));
    ASSERT_EQ(in.loadCode, 0);
    EXPECT_EQ(in.infoCode, 0);
    EXPECT_EQ(in.isSigned, 0);
    EXPECT_EQ(QXTK_SOAPSEC_GetSignKeyInfo(nullptr, &in.isSigned), 10100);
    xmltest::Handle fresh;
    int isSigned = -1;
    EXPECT_EQ(QXTK_SOAPSEC_GetSignKeyInfo(fresh.h, &isSigned), 10400);
    EXPECT_EQ(QXTK_SOAPSEC_GetSignKeyInfo(fresh.h, nullptr), 10102);

    // The KeyInfo fields read from a signed message stay when an unsigned
    // one is read on the same handle.
    Incoming both(signMessage(Spec(), message(kSOAP11)));
    ASSERT_EQ(both.isSigned, 1);
    const std::string unsignedText = message(kSOAP11);
    ASSERT_EQ(both.h.x()->SOAPSEC_setSOAPSecDocument(unsignedText.data(), static_cast<int>(unsignedText.size())), 0);
    isSigned = -1;
    EXPECT_EQ(QXTK_SOAPSEC_GetSignKeyInfo(both.h.h, &isSigned), 0);
    EXPECT_EQ(isSigned, 0);
    unsigned char* cert = nullptr;
    const int len = both.h.x()->getCert(&cert);
    EXPECT_EQ(std::vector<uint8_t>(cert, cert + len), fixture("signer.der"));
}

// The Header is the Envelope's child named by the Envelope's own prefix.
TEST(SoapSignCodes, HeaderPrefixRule) {
    struct Row {
        const char* name;
        std::string text;
        int code;
    } rows[] = {
        {"same prefix", message(kSOAP11, "S"), 0},
        {"other prefix",
         "<S:Envelope xmlns:S=\"" + std::string(kSOAP11) + "\"><soap:Header xmlns:soap=\"" + kSOAP11 +
             "\"/><S:Body/></S:Envelope>",
         10401},
        {"no header", "<soap:Envelope xmlns:soap=\"" + std::string(kSOAP12) + "\"><soap:Body/></soap:Envelope>", 10401},
    };
    for (const Row& row : rows) {
        xmltest::Handle h;
        EXPECT_EQ(h.x()->SOAPSEC_setSOAPDocument(row.text.data(), static_cast<int>(row.text.size())), row.code)
            << row.name;
        // An incoming message loads without the test.
        xmltest::Handle in;
        EXPECT_EQ(in.x()->SOAPSEC_setSOAPSecDocument(row.text.data(), static_cast<int>(row.text.size())), 0)
            << row.name;
    }
    // Signing with another prefix works end to end.
    Spec spec;
    const std::string signedText = signMessage(spec, message(kSOAP11, "S"));
    std::string out;
    EXPECT_EQ(xmlsec1Verify(signedText, kSOAP11, "--pubkey-cert-pem " + signerPem(), &out), 0) << out;
}

// KCDSA signers (no outside peer speaks them): the token carries the
// signer's certificate and the message verifies back; a changed Body fails.
TEST(SoapSign, KcdsaRoundTrip) {
    for (int sigAlg : {3, 4}) {
        Spec spec;
        spec.sigAlg = sigAlg;
        spec.digest = 1;
        spec.signer = "kcdsa";
        const std::string signedText = signMessage(spec, message(kSOAP12));
        ASSERT_FALSE(signedText.empty()) << sigAlg;
        Incoming in(signedText);
        ASSERT_EQ(in.infoCode, 0) << in.h.errText();
        unsigned char* cert = nullptr;
        const int len = in.h.x()->getCert(&cert);
        EXPECT_EQ(std::vector<uint8_t>(cert, cert + len), fixture("kcdsa.der"));
        EXPECT_TRUE(in.ws()->verify()) << sigAlg << in.ws()->getErrMsgs();
        std::string tampered = signedText;
        replaceOnce(tampered, ">n</m:Note>", ">N</m:Note>");
        Incoming bad(tampered);
        EXPECT_FALSE(bad.ws()->verify()) << sigAlg;
    }
}

// What a token reference of an incoming header names.
TEST(SoapTokenReference, Kinds) {
    const std::vector<uint8_t> der = fixture("signer.der");
    std::string b64;
    {
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("c.der"), der);
        ASSERT_EQ(qxtest::openssl("base64 -A -in " + qxtest::shq(dir.file("c.der")), &b64), 0);
    }
    const std::string wsse = QXXML_WSSecSecurity::kWSSENamespace;
    const std::string wsu = QXXML_WSSecSecurity::kWSUNamespace;
    const std::string x509 = QXXML_WSSecSecurity::kX509v3ValueType;
    auto token = [&](const std::string& id, const std::string& content) {
        return "<wsse:BinarySecurityToken xmlns:wsu=\"" + wsu + "\" wsu:Id=\"" + id + "\" ValueType=\"" + x509 +
               "\" EncodingType=\"" + QXXML_WSSecSecurity::kBase64BinaryEncoding + "\">" + content +
               "</wsse:BinarySecurityToken>";
    };
    auto ref = [&](const std::string& uri, const std::string& type) {
        return "<wsse:SecurityTokenReference><wsse:Reference URI=\"" + uri + "\" ValueType=\"" + type +
               "\"/></wsse:SecurityTokenReference>";
    };
    const std::string issuerSerial =
        "<wsse:SecurityTokenReference><ds:X509Data><ds:X509IssuerSerial><ds:X509IssuerName> CN=Test CA,C=KR "
        "</ds:X509IssuerName><ds:X509SerialNumber>4660</ds:X509SerialNumber></ds:X509IssuerSerial></ds:X509Data>"
        "</wsse:SecurityTokenReference>";
    struct Row {
        const char* name;
        std::string tokens;
        std::string reference;
        int kind;
        bool cert;
    } rows[] = {
        {"token", token("T1", b64), ref("#T1", x509), 1, true},
        {"missing token", token("T1", b64), ref("#T2", x509), 1, false},
        {"token twice", token("T1", b64) + token("T1", b64), ref("#T1", x509), 1, false},
        {"not base64", token("T1", "!!!"), ref("#T1", x509), 1, false},
        {"not a certificate", token("T1", "MAMCAQE="), ref("#T1", x509), 1, false},
        {"outside uri", token("T1", b64), ref("http://example.invalid/t", x509), 1, false},
        {"other value type", token("T1", b64), ref("#T1", "urn:other"), 0, false},
        {"issuer serial", "", issuerSerial, 2, false},
        {"key identifier", "", "<wsse:SecurityTokenReference><wsse:KeyIdentifier>AA==</wsse:KeyIdentifier></wsse:SecurityTokenReference>", 0, false},
    };
    for (const Row& row : rows) {
        const std::string text =
            "<s:Envelope xmlns:s=\"" + std::string(kSOAP11) + "\"><s:Header><wsse:Security xmlns:wsse=\"" + wsse +
            "\">" + row.tokens +
            "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
            "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
            "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
            "<ds:Reference URI=\"#B\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
            "<ds:DigestValue>AA==</ds:DigestValue></ds:Reference></ds:SignedInfo>"
            "<ds:SignatureValue>AA==</ds:SignatureValue><ds:KeyInfo>" +
            row.reference + "</ds:KeyInfo></ds:Signature></wsse:Security></s:Header><s:Body/></s:Envelope>";
        Incoming in(text);
        ASSERT_EQ(in.loadCode, 0) << row.name << in.h.errText();
        EXPECT_EQ(in.infoCode, 0) << row.name << in.h.errText();
        DSIGKeyInfoList* list = in.ws()->getKeyInfoList();
        const QXXML_WSSecSecurityTokenReference* found = nullptr;
        for (size_t i = 0; i < list->getSize(); ++i) {
            if (list->item(i)->getKeyInfoType() == QXXML_WSSecSecurityTokenReference::KEYINFO_WSSEC_STR)
                found = static_cast<const QXXML_WSSecSecurityTokenReference*>(list->item(i));
        }
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(found->getType(), row.kind) << row.name;
        unsigned char* cert = nullptr;
        const int len = in.h.x()->getCert(&cert);
        if (row.cert) {
            EXPECT_EQ(std::vector<uint8_t>(cert, cert + len), der) << row.name;
            EXPECT_NE(found->getXSECCrytpoCert(), nullptr) << row.name;
        } else {
            EXPECT_EQ(cert, nullptr) << row.name;
            EXPECT_EQ(found->getXSECCrytpoCert(), nullptr) << row.name;
        }
        if (row.kind == 2) {
            ASSERT_NE(in.h.x()->getIssuer(), nullptr);
            EXPECT_STREQ(in.h.x()->getIssuer(), "CN=Test CA,C=KR");
            EXPECT_STREQ(in.h.x()->getSerialNumber(), "4660");
        }
        // A made-up signature value never verifies.
        EXPECT_FALSE(in.ws()->verify()) << row.name;
    }
}

// References by element name: a name that is not an ASCII NCName gives the
// element a fresh wsu:Id; the Body and that element are both covered.
TEST(SoapSign, ReferenceByElementName) {
    std::string text = message(kSOAP11);
    replaceOnce(text, "<m:Note", "<\xEC\xA3\xBC\xEB\xAC\xB8 xmlns=\"urn:x\">v</\xEC\xA3\xBC\xEB\xAC\xB8><m:Note");
    xmltest::Handle h;
    ASSERT_EQ(h.x()->SOAPSEC_setSOAPDocument(text.data(), static_cast<int>(text.size())), 0) << h.errText();
    ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_SOAPSEC_createReference(h.h, cs("Body"), 3, 0, nullptr), 0);
    ASSERT_EQ(QXTK_SOAPSEC_createReference(h.h, cs("\xEC\xA3\xBC\xEB\xAC\xB8"), 3, 1, nullptr), 0) << h.errText();
    std::vector<uint8_t> c = fixture("signer.der"), k = fixture("signer.key.der");
    ASSERT_EQ(QXTK_SOAPSEC_SetSigner(h.h, c.data(), static_cast<int>(c.size()), k.data(), static_cast<int>(k.size())),
              0);
    ASSERT_EQ(QXTK_SOAPSEC_Sign(h.h), 0) << h.errText();
    const std::string signedText = result(h);
    const size_t named = signedText.find("<\xEC\xA3\xBC\xEB\xAC\xB8 ");
    ASSERT_NE(named, std::string::npos) << signedText;
    const size_t id = signedText.find("wsu:Id=\"id-", named);
    ASSERT_NE(id, std::string::npos) << signedText;
    const std::string value = signedText.substr(id + 8, signedText.find('"', id + 8) - id - 8);
    EXPECT_NE(signedText.find("URI=\"#" + value + "\""), std::string::npos) << value;
    Incoming in(signedText);
    EXPECT_TRUE(in.ws()->verify()) << in.ws()->getErrMsgs();
    std::string tampered = signedText;
    replaceOnce(tampered, ">v</", ">w</");
    Incoming bad(tampered);
    EXPECT_FALSE(bad.ws()->verify());
}

}  // namespace
