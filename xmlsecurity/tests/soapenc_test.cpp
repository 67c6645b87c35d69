// SOAP message encryption and the processing of incoming messages, against
// an independent peer: a python3 script (python3-cryptography, ARIA through
// openssl enc) decrypts what we encrypt and encrypts what we process, and
// xmlsec1 signs messages over a header template; the messages that come
// back are compared with the originals by `xmllint --c14n`. Edge cases of
// the loading, the key and name setters, the reference lists, the order of
// the header, and decryption failures that must look alike.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXTKCryptoBase64.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

// ctest-shards: 2

namespace {

using Bytes = std::vector<unsigned char>;

// The Card text mixes ASCII digits, three-byte UTF-8 characters and an escaped ampersand, so a
// round trip that miscounts bytes or loses the escaping shows up in the c14n comparison. Tests
// search for the "4111 " prefix with its first multibyte character to see whether plaintext is
// left. The Trace entry in the Header has nothing to do with security and must survive processing.
const char kSoap11[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:m=\"urn:m\">"
    "<soap:Header><m:Trace>t-1</m:Trace></soap:Header>"
    "<soap:Body><m:Order n=\"7\"><m:Card>4111 \xec\xb9\xb4\xeb\x93\x9c &amp; more</m:Card>"
    "<m:Pin>1234</m:Pin></m:Order><m:Note>plain</m:Note></soap:Body></soap:Envelope>";

// Differs from the SOAP 1.1 message on purpose-relevant points: another envelope namespace and
// prefix, no XML declaration, an empty Header, and a payload that declares its own prefix inside
// the Body. The Header has to stay, because SetSOAPDocument refuses a message without one (10401
// in LoadingEdges).
const char kSoap12[] =
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<env:Header/><env:Body><p:Pay xmlns:p=\"urn:p\" amount=\"10\">secret</p:Pay></env:Body></env:Envelope>";

std::string dataPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(dataPath("keys/" + name)); }
// The API takes non-const pointers, so the cast just fits the signature. The pointer is good as
// long as the string lives unchanged; a temporary, as in cs("m:Card"), lives to the end of the
// full expression and so covers the call it is an argument of.
char* cs(const std::string& s) { return const_cast<char*>(s.c_str()); }
// For an empty vector data() may be null or not, so callers pass the size next to it and the
// length has to carry the meaning "nothing given".
unsigned char* us(const Bytes& b) { return const_cast<unsigned char*>(b.data()); }

// The search resumes one character after the last hit, so overlapping hits count: "aa" in "aaa"
// gives 2 (at 0 and at 1). Closing tags count too when the part also fits them; callers that want
// start tags put "<" in front or a blank behind the name.
size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// The result excludes both markers: "serial=0A\n" with "serial=" and "\n" gives "0A". A missing
// marker and an empty stretch both give an empty string, so a caller that must tell them apart has
// to check for the marker itself.
std::string between(const std::string& s, const std::string& open, const std::string& close, size_t from = 0) {
    const size_t a = s.find(open, from);
    if (a == std::string::npos) return std::string();
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// The text is copied out by its reported length, so the string stays usable after the handle is
// gone; encrypt() returns it while its own handle is being destroyed. If the call leaves the
// pointer null, the result is an empty string and the failed EXPECT tells why.
std::string resultOf(const xmltest::Handle& h) {
    char* out = nullptr;
    int len = 0;
    EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    return out ? std::string(out, static_cast<size_t>(len)) : std::string();
}

// One EncryptElement call. A null, empty or blank name stands for the Body. With a named element
// the tests use mode 1 for its content and 2 for the whole element, while 0 and 7 are refused with
// 10501.
struct Target {
    const char* name;
    int mode;
};

// Return codes start at -1, a value none of the tests expects from the API, so a step that was
// skipped can be told from one that returned 0. The two texts are kept apart because the
// processing step replaces the message left by the unwrap.
struct Incoming {
    int load = -1, encInfo = -1, unwrap = -1, process = -1, encrypted = -1;
    std::string result, err, unwrapErr;
};

// GoogleTest builds a new fixture for each test, so file names in dir can repeat from test to
// test. Helpers that return a value use EXPECT_, since ASSERT_ needs a void function; after a
// failure they carry on, and the caller sees the follow-up mismatch as well.
class SoapEnc : public ::testing::Test {
public:
    qxtest::TempDir dir;
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");

    // The peer script and xmlsec1 are given the certificate as a PEM file, while the API gets the
    // DER bytes. The return value is the path, not the text; a repeated call in one test rewrites
    // the same file with the same certificate.
    std::string certPem() {
        const std::string pem = dir.file("cert.pem");
        EXPECT_EQ(qxtest::openssl("x509 -inform DER -in " + dataPath("keys/rsa.der") + " -out " + pem), 0);
        return pem;
    }

    // Canonical XML evens out quoting, attribute order and the form of empty elements (<a/>
    // becomes <a></a>) and drops the XML declaration. Blanks in text and left-over namespace
    // declarations still count as differences. The static counter gives each call its own file, so
    // two calls inside one EXPECT_EQ, evaluated in unspecified order, don't overwrite each other.
    std::string c14n(const std::string& xml) {
        static int n = 0;
        const std::string f = dir.file("c" + std::to_string(n++) + ".xml");
        qxtest::writeFile(f, xml);
        std::string out;
        EXPECT_EQ(qxtest::runCommand("xmllint --c14n " + f, &out), 0) << xml;
        return out;
    }

    // Our encryption of msg: content key of alg (given or random), the
    // targets, the key wrapped with transport (0: none).
    std::string encrypt(const std::string& msg, int alg, int transport, const std::vector<Target>& targets,
                        const Bytes& wrapKey, const Bytes& contentKey = Bytes(), const char* keyName = nullptr,
                        bool issuerSerial = false) {
        xmltest::Handle h;
        // The document comes first because the setters return 10400 on a handle with nothing
        // loaded, and the content key comes before the wrap, which returns 10504 without one.
        // Encrypt closes the sequence, after the targets and the wrap have been registered.
        EXPECT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(msg), static_cast<int>(msg.size())), 0) << h.errText();
        const int keyRc = contentKey.empty()
                              ? QXTK_SOAPSEC_SetSymmAlg(h.h, alg)
                              : QXTK_SOAPSEC_SetSymmKey(h.h, us(contentKey), static_cast<int>(contentKey.size()), alg);
        EXPECT_EQ(keyRc, 0) << h.errText();
        // Both options are set ahead of the elements and the wrap: the issuer and serial describe
        // the recipient of the EncryptedKey, and the key name shows up in the EncryptedData as
        // well as in the EncryptedKey.
        if (issuerSerial) {
            EXPECT_EQ(QXTK_SOAPSEC_SetIssuerSerial(h.h), 0);
        }
        if (keyName) {
            EXPECT_EQ(QXTK_SOAPSEC_SetEncKeyName(h.h, cs(keyName)), 0);
        }
        for (const Target& t : targets)
            EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, const_cast<char*>(t.name), t.mode), 0) << h.errText();
        // The transport code decides what wrapKey must hold: for 1 (KW-TripleDES) the shared
        // key-encryption key, for 2 (RSA-1_5) and 3 (OAEP) the recipient's DER certificate. With 0
        // wrapKey is not looked at, and the receiver must know the content key from elsewhere.
        if (transport != 0) {
            EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(wrapKey), static_cast<int>(wrapKey.size()), transport), 0)
                << h.errText();
        }
        EXPECT_EQ(QXTK_SOAPSEC_Encrypt(h.h), 0) << h.errText();
        return resultOf(h);
    }

    // The incoming steps on msg with the recipient's certificate and key.
    Incoming process(const std::string& msg, const Bytes& c, const Bytes& k, bool unwrap = true) {
        xmltest::Handle h;
        Incoming r;
        // No step stops the sequence when it fails, so a test can look at the code of a later step
        // too. ContentAlgorithmOutsideTheTable relies on this when it expects 10500 both from the
        // reading and from the processing.
        r.load = QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(msg), static_cast<int>(msg.size()));
        r.encInfo = QXTK_SOAPSEC_GetEncKeyInfo(h.h, &r.encrypted);
        if (unwrap)
            r.unwrap = QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(c), static_cast<int>(c.size()), us(k),
                                                      static_cast<int>(k.size()));
        // Read here because ProcessSOAP below leaves its own message on the handle. The OAEP check
        // in DecryptionFailuresLookAlike needs the text of the unwrap itself.
        r.unwrapErr = h.errText();
        r.process = QXTK_SOAPSEC_ProcessSOAP(h.h);
        r.result = resultOf(h);
        r.err = h.errText();
        return r;
    }

    // The peer script; its output file's text.
    std::string peer(const std::string& args, std::string* printed = nullptr) {
        // The script learns its output path from args, so callers must name this same peer-out.xml
        // there; otherwise the text returned is not that of the run. The file is reused by the
        // next call, which is why its content is handed back as a string.
        const std::string out = dir.file("peer-out.xml");
        std::string text;
        const int rc = qxtest::runCommand("python3 " + dataPath("soap/soap_peer.py") + " " + args + " 2>&1", &text);
        EXPECT_EQ(rc, 0) << text;
        if (printed) *printed = text;
        const Bytes b = qxtest::readFile(out);
        return std::string(b.begin(), b.end());
    }
};

// ---- our encryption, the peer decrypts ----

TEST_F(SoapEnc, PeerDecryptsOurMessages) {
    const std::string pem = certPem();
    const std::string keyPem = dataPath("keys/rsa.key.pem");
    struct Case {
        const char* name;
        const char* msg;
        int alg, transport;
        std::vector<Target> targets;
    };
    // The first six rows pair each of the three content algorithms (1, 2, 4) with both RSA
    // transports (2, 3); the last repeats 2 with 3 on a SOAP 1.2 message. The rows also cover the
    // three spellings of "the Body" (empty, blank, null), a name without its prefix ("Order" for
    // m:Order) and two targets in one message.
    const std::vector<Case> cases = {
        {"body-3des-rsa15", kSoap11, 1, 2, {{"", 1}}},
        {"body-seed-oaep", kSoap11, 2, 3, {{" ", 2}}},
        {"body-aria-oaep", kSoap11, 4, 3, {{nullptr, 1}}},
        {"element-seed-rsa15", kSoap11, 2, 2, {{"m:Card", 2}}},
        {"content-aria-rsa15", kSoap11, 4, 2, {{"Order", 1}}},
        {"two-3des-oaep", kSoap11, 1, 3, {{"m:Card", 2}, {"m:Note", 1}}},
        {"soap12-body-seed", kSoap12, 2, 3, {{"", 1}}},
    };
    for (const Case& c : cases) {
        const std::string enc = encrypt(c.msg, c.alg, c.transport, c.targets, cert);
        // The blank after the name matches start tags that carry attributes and leaves out the
        // closing tags, so the count is the number of encrypted elements: 2 for the row with Card
        // and Note, 1 for the others.
        EXPECT_EQ(count(enc, "EncryptedData "), c.targets.size()) << c.name;
        // Each SOAP 1.1 row encrypts the Card or something around it, so its text must be gone
        // whichever target was chosen. The next check does the same for the payload of the SOAP
        // 1.2 message.
        EXPECT_EQ(enc.find("4111 \xec\xb9\xb4"), std::string::npos) << c.name;
        EXPECT_EQ(enc.find("secret"), std::string::npos) << c.name;
        const std::string in = dir.file("in.xml");
        qxtest::writeFile(in, enc);
        const std::string back = peer("decrypt " + in + " " + dir.file("peer-out.xml") + " --rsa " + keyPem);
        EXPECT_EQ(c14n(back), c14n(c.msg)) << c.name << "\n" << enc;
        // And our own processing gives the same message.
        const Incoming r = process(enc, cert, key);
        EXPECT_EQ(r.process, 0) << c.name << " " << r.err;
        EXPECT_EQ(c14n(r.result), c14n(c.msg)) << c.name;
    }
}

TEST_F(SoapEnc, ReferenceListsWithAndWithoutKeyWrap) {
    // The content key is fixed here instead of random so that the same bytes can go to the peer on
    // its command line. Algorithm 1 needs at least 24 bytes; SetterEdges shows 23 refused.
    const Bytes contentKey = qxtest::testBytes(24, 3);
    const Bytes kek = qxtest::testBytes(24, 4);
    const std::string hex = [&] {
        std::string s;
        // Two hex digits and the terminating zero. An unsigned char is at most 255, so "%02x"
        // writes exactly two digits, and the padding keeps small values aligned: 10 becomes "0a",
        // not "a".
        char b[3];
        for (unsigned char c : contentKey) {
            std::snprintf(b, sizeof(b), "%02x", c);
            s += b;
        }
        return s;
    }();
    std::string kekHex;
    for (unsigned char c : kek) {
        char b[3];
        std::snprintf(b, sizeof(b), "%02x", c);
        kekHex += b;
    }
    // Two elements, no key wrap: two data references in the header's list.
    const std::string two = encrypt(kSoap11, 1, 0, {{"m:Card", 2}, {"m:Note", 2}}, Bytes(), contentKey);
    const std::string headerList = between(two, "<xenc:ReferenceList", "</xenc:ReferenceList>");
    EXPECT_EQ(count(headerList, "DataReference"), 2u) << two;
    EXPECT_EQ(count(two, "EncryptedKey"), 0u);
    const std::string in = dir.file("in.xml");
    qxtest::writeFile(in, two);
    EXPECT_EQ(c14n(peer("decrypt " + in + " " + dir.file("peer-out.xml") + " --key " + hex)), c14n(kSoap11));

    // The same with a KW-TripleDES wrap: the references go into the
    // EncryptedKey, and the header has no list of its own.
    const std::string wrapped = encrypt(kSoap11, 1, 1, {{"m:Card", 2}, {"m:Note", 2}}, kek, contentKey);
    const std::string ek = between(wrapped, "<xenc:EncryptedKey", "</xenc:EncryptedKey>");
    EXPECT_EQ(count(ek, "<xenc:DataReference"), 2u) << wrapped;
    // Together with the two references found inside the EncryptedKey, a single list in the whole
    // message proves that the header got none of its own.
    EXPECT_EQ(count(wrapped, "<xenc:ReferenceList"), 1u);
    qxtest::writeFile(in, wrapped);
    EXPECT_EQ(c14n(peer("decrypt " + in + " " + dir.file("peer-out.xml") + " --kek " + kekHex)), c14n(kSoap11));
    // With a symmetric wrap there is no certificate to match, so an empty one is passed and the
    // key-encryption key takes the place of the private key.
    const Incoming r = process(wrapped, Bytes(), kek);
    EXPECT_EQ(r.unwrap, 0) << r.err;
    EXPECT_EQ(r.process, 0) << r.err;
    EXPECT_EQ(c14n(r.result), c14n(kSoap11));

    // One element without a wrap: no data reference at all.
    const std::string one = encrypt(kSoap11, 1, 0, {{"m:Card", 2}}, Bytes(), contentKey);
    EXPECT_EQ(count(one, "DataReference"), 0u) << one;
}

TEST_F(SoapEnc, KeyNameAndIssuerSerial) {
    // Without SetIssuerSerial no recipient reference; with it an
    // X509IssuerSerial that the incoming side reads back.
    const std::string plain = encrypt(kSoap11, 2, 2, {{"", 1}}, cert);
    EXPECT_EQ(plain.find("SecurityTokenReference"), std::string::npos);
    EXPECT_EQ(plain.find("X509Certificate"), std::string::npos);
    const std::string named = encrypt(kSoap11, 2, 3, {{"", 1}}, cert, Bytes(), "recipient key", true);
    EXPECT_NE(named.find("X509IssuerSerial"), std::string::npos) << named;
    // The key name goes into the EncryptedData and the EncryptedKey.
    EXPECT_EQ(count(named, ">recipient key</ds:KeyName>"), 2u) << named;
    // The steps are called one by one instead of through process(), because the issuer, serial and
    // key name have to be read between the reading of the key entry and the unwrap.
    xmltest::Handle h;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(named), static_cast<int>(named.size())), 0);
    int encrypted = -1;
    EXPECT_EQ(QXTK_SOAPSEC_GetEncKeyInfo(h.h, &encrypted), 0);
    EXPECT_EQ(encrypted, 1);
    char* issuer = nullptr;
    char* serial = nullptr;
    char* keyName = nullptr;
    EXPECT_EQ(QXTK_SOAPSEC_GetIssuerSerialNum(h.h, &issuer, &serial), 0);
    EXPECT_EQ(QXTK_SOAPSEC_GetKeyName(h.h, &keyName), 0);
    ASSERT_NE(serial, nullptr);
    ASSERT_NE(issuer, nullptr);
    // openssl's decimal serial of the certificate.
    std::string hexSerial;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -noout -serial -in " + dataPath("keys/rsa.der"), &hexSerial), 0);
    std::string decimal;
    // openssl prints the serial in hex and the API gives it in decimal. A certificate serial can
    // be far longer than a 64-bit integer, so python does the conversion: "serial=1F" becomes 31.
    // print ends its output with a newline, hence the one added in the comparison below.
    ASSERT_EQ(qxtest::runCommand("python3 -c \"print(int('" + between(hexSerial, "serial=", "\n") + "', 16))\"",
                                 &decimal),
              0);
    EXPECT_EQ(std::string(serial) + "\n", decimal);
    EXPECT_NE(std::string(issuer).find("XML Key #1"), std::string::npos) << issuer;
    // A different certificate is refused by the recipient test.
    const Bytes other = keyFile("ec.der");
    // The private key is the right one, so the refusal can come only from the certificate not
    // matching the issuer and serial in the message. The next call, on the same handle with the
    // right certificate, must succeed: a refused attempt leaves the key entry usable.
    EXPECT_EQ(QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(other), static_cast<int>(other.size()), us(key),
                                             static_cast<int>(key.size())),
              12011);
    EXPECT_EQ(QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                             static_cast<int>(key.size())),
              0)
        << h.errText();
    EXPECT_EQ(QXTK_SOAPSEC_ProcessSOAP(h.h), 0) << h.errText();
    EXPECT_EQ(c14n(resultOf(h)), c14n(kSoap11));
}

// ---- the peer encrypts, we process ----

TEST_F(SoapEnc, WeProcessPeerMessages) {
    const std::string pem = certPem();
    const std::string in = dir.file("plain.xml");
    qxtest::writeFile(in, std::string(kSoap11));
    // Three ciphers, two transports and two targets make twelve messages. The element option
    // starts with a blank because it is appended straight to the output path in the argument
    // string.
    for (const char* cipher : {"3des", "seed", "aria"}) {
        for (const char* transport : {"rsa15", "oaep"}) {
            for (const char* element : {"", " --element m:Card"}) {
                const std::string msg = peer("encrypt " + in + " " + pem + " " + cipher + " " + transport + " " +
                                             dir.file("peer-out.xml") + element);
                const Incoming r = process(msg, cert, key);
                EXPECT_EQ(r.load, 0) << cipher << transport << r.err;
                EXPECT_EQ(r.encrypted, 1);
                EXPECT_EQ(r.unwrap, 0) << cipher << transport << r.err;
                EXPECT_EQ(r.process, 0) << cipher << transport << element << r.err;
                EXPECT_EQ(c14n(r.result), c14n(kSoap11)) << cipher << transport << element;
            }
        }
    }
}

// ---- signed and encrypted, in either order (xmlsec1 signs) ----

TEST_F(SoapEnc, SignatureFirstOrEncryptionFirst) {
    const std::string pem = certPem();
    std::string b64;
    {
        const std::vector<uint8_t> der = keyFile("rsa.der");
        b64 = QXTKCryptoBase64::encodeAll(der.data(), der.size(), false);
    }
    const std::string wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    const std::string wsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
    const std::string body =
        "<m:Order n=\"7\"><m:Card>4111 \xec\xb9\xb4\xeb\x93\x9c &amp; more</m:Card></m:Order>";
    // The empty DigestValue and SignatureValue are places for xmlsec1 to fill in. The wsse prefix
    // is not declared here, so the fragment parses only inside the Security element built below.
    // The single Reference covers the Body, which leaves the rest of the header free to gain or
    // move entries without breaking the signature.
    const std::string signature =
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
        "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<ds:Reference URI=\"#Body-1\"><ds:Transforms><ds:Transform "
        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>"
        "<wsse:SecurityTokenReference><wsse:Reference URI=\"#Token-1\" "
        "ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\"/>"
        "</wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>";
    // With false this gives the message as it should look after processing; with true it adds the
    // Security header and the wsu:Id the signature refers to. What differs between the two, the
    // namespace declaration on the Body included, is exactly what processing has to take away
    // again.
    auto message = [&](bool withSecurity) {
        std::string m = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "xmlns:m=\"urn:m\"><soap:Header>";
        if (withSecurity)
            m += "<wsse:Security xmlns:wsse=\"" + wsse + "\" xmlns:wsu=\"" + wsu +
                 "\"><wsse:BinarySecurityToken wsu:Id=\"Token-1\" "
                 "ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\" "
                 "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
                 "Base64Binary\">" +
                 b64 + "</wsse:BinarySecurityToken>" + signature + "</wsse:Security>";
        m += "</soap:Header><soap:Body";
        if (withSecurity) m += " xmlns:wsu=\"" + wsu + "\" wsu:Id=\"Body-1\"";
        return m + ">" + body + "</soap:Body></soap:Envelope>";
    };
    const std::string original = message(false);
    // xmlsec1 has no DTD to tell it which attribute is an ID, so --id-attr names it; without that
    // "#Body-1" would not resolve. The files are reused by the second call, which is fine because
    // the signed text is returned as a string.
    auto sign = [&](const std::string& msg) {
        const std::string t = dir.file("tmpl.xml");
        const std::string s = dir.file("signed.xml");
        qxtest::writeFile(t, msg);
        std::string out;
        EXPECT_EQ(qxtest::runCommand("xmlsec1 --sign --privkey-pem " + dataPath("keys/rsa.key.pem") +
                                         " --id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body --output " +
                                         s + " " + t + " 2>&1",
                                     &out),
                  0)
            << out;
        const Bytes b = qxtest::readFile(s);
        return std::string(b.begin(), b.end());
    };
    auto encryptPeer = [&](const std::string& msg, bool append) {
        const std::string in = dir.file("to-encrypt.xml");
        qxtest::writeFile(in, msg);
        return peer("encrypt " + in + " " + pem + " seed oaep " + dir.file("peer-out.xml") +
                    (append ? " --append" : ""));
    };

    // Signature first: the Body is encrypted, then signed; the Signature
    // stays ahead of the EncryptedKey.
    const std::string sigFirst = sign(encryptPeer(message(true), true));
    ASSERT_LT(sigFirst.find("<ds:Signature"), sigFirst.find("EncryptedKey")) << sigFirst;
    // Encryption first: signed over the plain Body, then encrypted with the
    // EncryptedKey in front.
    const std::string encFirst = encryptPeer(sign(message(true)), false);
    ASSERT_GT(encFirst.find("<ds:Signature"), encFirst.find("EncryptedKey")) << encFirst;

    // Both messages must come back as the same original, with the Security header and the wsu:Id
    // gone. The two searches come before the c14n comparison to say more plainly what was left
    // behind.
    for (const std::string* msg : {&sigFirst, &encFirst}) {
        const Incoming r = process(*msg, cert, key);
        EXPECT_EQ(r.process, 0) << r.err << "\n" << *msg;
        EXPECT_EQ(r.result.find("Security"), std::string::npos) << r.result;
        EXPECT_EQ(r.result.find("wsu:Id"), std::string::npos) << r.result;
        EXPECT_EQ(c14n(r.result), c14n(original)) << r.result;
    }

    // Out of order: decrypting before verifying a signature made over the
    // ciphertext fails; so does any change to the signed Body.
    {
        std::string swapped = sigFirst;
        // The first "<ds:Signature" is the element's own start tag, ahead of SignatureMethod and
        // SignatureValue, which begin alike. between() strips both markers, so they are put back
        // to get the exact text that is erased and inserted again.
        const std::string sig = "<ds:Signature" + between(swapped, "<ds:Signature", "</ds:Signature>") + "</ds:Signature>";
        swapped.erase(swapped.find(sig), sig.size());
        const std::string ekEnd = "</xenc:EncryptedKey>";
        // Not a byte of the Signature changes, just its place. Now the Body is decrypted first,
        // and its digest no longer matches the one made over the ciphertext: 11213.
        swapped.insert(swapped.find(ekEnd) + ekEnd.size(), sig);
        const Incoming r = process(swapped, cert, key);
        EXPECT_EQ(r.process, 11213) << r.err;
    }
}

// Our own signing and encryption on one handle, in both orders: the header
// lists the steps in the order a receiver takes them, and processing gives
// the original back. A message encrypted and then signed passes xmlsec1.
TEST_F(SoapEnc, OwnSignAndEncryptEitherOrder) {
    for (const bool signFirst : {true, false}) {
        xmltest::Handle h;
        const std::string msg = kSoap11;
        ASSERT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(msg), static_cast<int>(msg.size())), 0);
        // An ASSERT_ inside the lambda leaves the lambda, not the test, so after a failure here
        // the remaining steps still run and may report follow-up errors.
        auto sign = [&] {
            ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, 5, 1), 0) << h.errText();
            ASSERT_EQ(QXTK_SOAPSEC_createReference(h.h, cs("soap:Body"), 3, 0, nullptr), 0) << h.errText();
            ASSERT_EQ(QXTK_SOAPSEC_SetSigner(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                             static_cast<int>(key.size())),
                      0)
                << h.errText();
            ASSERT_EQ(QXTK_SOAPSEC_Sign(h.h), 0) << h.errText();
        };
        // The Order lies inside the signed Body, so the two steps overlap: run after sign() this
        // replaces content that was signed, and run before it the ciphertext becomes part of what
        // is signed.
        auto encrypt = [&] {
            ASSERT_EQ(QXTK_SOAPSEC_SetSymmAlg(h.h, 4), 0);
            ASSERT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs("m:Order"), 1), 0) << h.errText();
            ASSERT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), 3), 0);
            ASSERT_EQ(QXTK_SOAPSEC_Encrypt(h.h), 0) << h.errText();
        };
        if (signFirst) {
            sign();
            encrypt();
        } else {
            encrypt();
            sign();
        }
        const std::string out = resultOf(h);
        // Header order is processing order: the last step comes first.
        EXPECT_EQ(out.find("SignatureValue") < out.find("<xenc:EncryptedKey"), !signFirst) << out;
        EXPECT_EQ(out.find("4111 \xec\xb9\xb4"), std::string::npos);
        // Only in this order does the signature cover the Body as it stands in the message. After
        // signing first and encrypting second, xmlsec1 would have to decrypt before the digest
        // could match.
        if (!signFirst) {
            const std::string f = dir.file("own-signed.xml");
            qxtest::writeFile(f, out);
            std::string text;
            EXPECT_EQ(qxtest::runCommand("xmlsec1 --verify --id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body "
                                         "--pubkey-cert-pem " + certPem() + " " + f + " 2>&1",
                                         &text),
                      0)
                << text << out;
        }
        const Incoming r = process(out, cert, key);
        EXPECT_EQ(r.process, 0) << r.err;
        EXPECT_EQ(c14n(r.result), c14n(kSoap11)) << r.result;
        EXPECT_EQ(r.result.find("wsu:Id"), std::string::npos);
        // One changed ciphertext character: the signature made over it fails
        // (encrypted last) or the decryption fails (signed last).
        std::string bad = out;
        // The last CipherValue is that of the EncryptedData in the Body, since the header with the
        // key's value comes before it. Swapping in 'A' or 'B' keeps the text valid base64 and
        // guarantees a real change, whatever character stood there.
        const size_t at = bad.rfind("<xenc:CipherValue>") + std::strlen("<xenc:CipherValue>") + 4;
        bad[at] = bad[at] == 'A' ? 'B' : 'A';
        const Incoming f = process(bad, cert, key);
        // The code tells which step met the damage first. With signFirst the receiver starts by
        // decrypting and stops with 12011; otherwise it starts with the signature over the
        // ciphertext and stops with 11213.
        EXPECT_EQ(f.process, signFirst ? 12011 : 11213) << f.err;
    }
}

// ---- edges ----

TEST_F(SoapEnc, LoadingEdges) {
    struct Case {
        const char* name;
        std::string text;
        int outgoing, incoming;
    };
    // The two loaders differ on the Header: the outgoing one wants it, under the same prefix as
    // the Envelope (a t:Header in the same namespace is still 10401), while the incoming one takes
    // a message without it. Broken XML gives 10401 going out but 10105 coming in; empty text and a
    // foreign encoding get the same code from both.
    const std::vector<Case> cases = {
        {"no-header", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>",
         10401, 0},
        {"header-other-prefix",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"http://schemas.xmlsoap.org/"
         "soap/envelope/\"><t:Header/><s:Body/></s:Envelope>",
         10401, 0},
        {"not-xml", "<s:Envelope", 10401, 10105},
        {"empty", "", 10400, 10400},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", 10107, 10107},
        {"soap11", kSoap11, 0, 0},
        {"soap12", kSoap12, 0, 0},
    };
    for (const Case& c : cases) {
        xmltest::Handle h;
        EXPECT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(c.text), static_cast<int>(c.text.size())), c.outgoing)
            << c.name << " " << h.errText();
        if (c.outgoing != 0) {
            // rfind with position 0 can match at the very start alone, so a result of 0 means
            // "begins with". The same idiom checks the function prefix of the error texts
            // elsewhere in these tests.
            EXPECT_EQ(h.errText().rfind("SOAPSEC_setSOAPDocument > ", 0), 0u) << c.name;
        }
        EXPECT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(c.text), static_cast<int>(c.text.size())), c.incoming)
            << c.name << " " << h.errText();
    }
    EXPECT_EQ(QXTK_SOAPSEC_SetSOAPDocument(nullptr, cs(kSoap11), 10), 10100);
    EXPECT_EQ(QXTK_SOAPSEC_ProcessSOAP(nullptr), 10100);
}

TEST_F(SoapEnc, SetterEdges) {
    xmltest::Handle h;
    const std::string msg = kSoap11;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(msg), static_cast<int>(msg.size())), 0);
    // The key name: an empty one is refused and the code returned.
    EXPECT_EQ(QXTK_SOAPSEC_SetEncKeyName(h.h, cs("")), 10510);
    EXPECT_EQ(h.errText().rfind("SOAPSEC_setEncKeyName > ", 0), 0u) << h.errText();
    EXPECT_EQ(QXTK_SOAPSEC_SetEncKeyName(h.h, nullptr), 10510);
    // Content keys: unknown codes and keys shorter than the algorithm's; an
    // empty key is no key, and one is made as for a null one.
    const Bytes k24 = qxtest::testBytes(24, 1);
    struct KeyCase {
        int alg, len, rc;
    };
    // Each row is algorithm, length, expected code. A key longer than needed is accepted:
    // algorithm 2 refuses 15 bytes and takes 24, while 4 takes exactly 16.
    for (const KeyCase& c : std::vector<KeyCase>{{0, 24, 10500}, {5, 24, 10500}, {1, 23, 10500}, {1, 0, 0},
                                                  {2, 15, 10500}, {4, 15, 10500}, {1, 24, 0}, {2, 24, 0}, {4, 16, 0}}) {
        // A copy of exactly len bytes: a read past it is the sanitizer's.
        Bytes exact(k24.begin(), k24.begin() + c.len);
        // For length 0 a non-null pointer is passed on purpose. An empty vector's data() may be
        // null, which would turn this row into the null-key case instead of the zero-length one.
        unsigned char* p = c.len ? exact.data() : us(k24);
        EXPECT_EQ(QXTK_SOAPSEC_SetSymmKey(h.h, p, c.len, c.alg), c.rc) << c.alg << "/" << c.len;
    }
    EXPECT_EQ(QXTK_SOAPSEC_SetSymmAlg(h.h, 9), 10500);
    ASSERT_EQ(QXTK_SOAPSEC_SetSymmAlg(h.h, 2), 0);
    // Element encryption: mode 7 with an empty name is the Body's content,
    // with a name 10501.
    EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs("m:Card"), 7), 10501);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs("m:Card"), 0), 10501);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs("m:Nothing"), 1), 12011);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs(""), 7), 0) << h.errText();
    // Key wrap checks in order.
    EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), 4), 10502);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, nullptr, 10, 2), 10503);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(cert), 0, 2), 10503);
    // Of all the element and wrap calls above just the Body target was accepted, so Encrypt must
    // work from that alone and without a wrapped key.
    EXPECT_EQ(QXTK_SOAPSEC_Encrypt(h.h), 0);
    const std::string out = resultOf(h);
    EXPECT_EQ(out.find("4111 \xec\xb9\xb4"), std::string::npos);
    // EncryptedData directly after the Body's start tag shows that the content was replaced and
    // the Body element itself kept.
    EXPECT_NE(out.find("<soap:Body><xenc:EncryptedData"), std::string::npos) << out;

    // No content key yet.
    xmltest::Handle fresh;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPDocument(fresh.h, cs(msg), static_cast<int>(msg.size())), 0);
    EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(fresh.h, us(cert), static_cast<int>(cert.size()), 2), 10504);
    // Nothing loaded.
    xmltest::Handle none;
    // A handle with nothing loaded gives 10400; a null handle is a different case with its own
    // code, 10100 in LoadingEdges.
    EXPECT_EQ(QXTK_SOAPSEC_SetSymmAlg(none.h, 1), 10400);
    EXPECT_EQ(QXTK_SOAPSEC_ProcessSOAP(none.h), 10400);
}

TEST_F(SoapEnc, SuccessiveEncKeyInfoCalls) {
    // Two EncryptedData elements served by two EncryptedKey entries of the
    // header (two wraps of one content key); their KeyInfo is empty, so
    // each call reads the next entry.
    const Bytes contentKey = qxtest::testBytes(16, 9);
    xmltest::Handle h;
    const std::string msg = kSoap11;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(msg), static_cast<int>(msg.size())), 0);
    ASSERT_EQ(QXTK_SOAPSEC_SetSymmKey(h.h, us(contentKey), 16, 2), 0);
    ASSERT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs("m:Card"), 2), 0);
    ASSERT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), 2), 0);
    ASSERT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), 3), 0);
    ASSERT_EQ(QXTK_SOAPSEC_Encrypt(h.h), 0);
    const std::string enc = resultOf(h);
    ASSERT_EQ(count(enc, "<xenc:EncryptedKey"), 2u);

    xmltest::Handle in;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(in.h, cs(enc), static_cast<int>(enc.size())), 0);
    std::vector<int> indices;
    // Four calls for two entries. The index goes to 1, then 2, and stays there: calls past the
    // last entry still return 0 with the flag set, and the unwrap after the loop still has an
    // entry to work with.
    for (int i = 0; i < 4; ++i) {
        int flag = -1;
        EXPECT_EQ(QXTK_SOAPSEC_GetEncKeyInfo(in.h, &flag), 0) << in.errText();
        EXPECT_EQ(flag, 1);
        indices.push_back(in.x()->getEncKeyIndex());
    }
    EXPECT_EQ(indices, (std::vector<int>{1, 2, 2, 2}));
    // The last entry read is the OAEP wrap (header order: newest first,
    // so the RSA-1_5 one).
    EXPECT_NE(in.x()->getKeyTransportAlgorithm(), 0);
    EXPECT_EQ(QXTK_SOAPSEC_DecryptKeyWrapKey(in.h, us(cert), static_cast<int>(cert.size()), us(key),
                                             static_cast<int>(key.size())),
              0)
        << in.errText();
    EXPECT_EQ(QXTK_SOAPSEC_ProcessSOAP(in.h), 0) << in.errText();
    EXPECT_EQ(c14n(resultOf(in)), c14n(kSoap11));
}

TEST_F(SoapEnc, NewContentKeyForgetsTheKeyRead) {
    // A content key set after the reading replaces the cipher and the
    // EncryptedKey entries read with it: the unwrap has nothing to use.
    const std::string enc = encrypt(kSoap11, 2, 2, {{"m:Card", 2}}, cert);
    xmltest::Handle h;
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(enc), static_cast<int>(enc.size())), 0);
    int flag = 0;
    ASSERT_EQ(QXTK_SOAPSEC_GetEncKeyInfo(h.h, &flag), 0);
    // Makes sure an entry was read at all; without this the 10502 below could come from a message
    // that had none.
    ASSERT_NE(h.x()->getEncryptedKey(), nullptr);
    // The algorithm is the one the message already uses, so what discards the entry is the setting
    // of a new key, not a change of cipher. The unwrap then gives 10502, the code SetterEdges gets
    // for an unknown transport.
    EXPECT_EQ(QXTK_SOAPSEC_SetSymmAlg(h.h, 2), 0);
    EXPECT_EQ(QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                             static_cast<int>(key.size())),
              10502);
}

TEST_F(SoapEnc, ContentAlgorithmOutsideTheTable) {
    // An EncryptedData of a content algorithm outside the table: the reading
    // and the processing give 10500; nothing is decrypted.
    const std::string enc = encrypt(kSoap11, 2, 2, {{"m:Card", 2}}, cert);
    std::string aes = enc;
    const std::string seed = "http://www.w3.org/2007/05/xmldsig-more#seed128-cbc";
    ASSERT_NE(aes.find(seed), std::string::npos);
    // The URI alone is exchanged; key and ciphertext stay as they were. AES-128 and SEED both use
    // 16-byte keys, so no length check can cause the refusal. The ASSERT before it matters because
    // replace() at npos throws.
    aes.replace(aes.find(seed), seed.size(), "http://www.w3.org/2001/04/xmlenc#aes128-cbc");
    const Incoming r = process(aes, cert, key);
    EXPECT_EQ(r.encInfo, 10500) << r.err;
    EXPECT_EQ(r.process, 10500) << r.err;
    EXPECT_EQ(r.result.find("4111 \xec\xb9\xb4"), std::string::npos);
}

TEST_F(SoapEnc, NeitherSignatureNorEncryption) {
    for (const char* msg : {kSoap11, kSoap12}) {
        // The unwrap is left out because there is no key to unwrap. Reading such a message is not
        // an error: the call returns 0 and sets the flag from -1 to 0. The processing is what
        // reports that there was nothing to do, with 10509.
        const Incoming r = process(msg, cert, key, false);
        EXPECT_EQ(r.load, 0);
        EXPECT_EQ(r.encrypted, 0);
        EXPECT_EQ(r.encInfo, 0);
        EXPECT_EQ(r.process, 10509) << r.err;
        EXPECT_EQ(r.err.rfind("SOAPSEC_processSOAP > ", 0), 0u);
    }
}

TEST_F(SoapEnc, DecryptionFailuresLookAlike) {
    const std::string good = encrypt(kSoap11, 2, 2, {{"", 1}}, cert);
    // Changes the CipherValue numbered by which: 0 is the wrapped key, 1 the content. The change
    // is made on the decoded bytes, which are then encoded again, so the base64 stays well formed
    // and the failure arises in the decryption. f is a plain function pointer, so a lambda passed
    // here can't capture anything.
    auto alter = [&](int which, void (*f)(Bytes&)) {
        std::string doc = good;
        size_t at = 0;
        for (int i = 0; i <= which; ++i) at = doc.find("<xenc:CipherValue>", i == 0 ? 0 : at + 1);
        const size_t start = at + std::strlen("<xenc:CipherValue>");
        const size_t end = doc.find('<', start);
        Bytes b = QXTKCryptoBase64::decodeAll(doc.data() + start, end - start);
        f(b);
        doc.replace(start, end - start, QXTKCryptoBase64::encodeAll(b.data(), b.size(), false));
        return doc;
    };
    // Which CipherValue is the key's: the header comes first.
    ASSERT_LT(good.find("EncryptedKey"), good.find("EncryptedData"));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"damaged-key-block", alter(0, [](Bytes& b) { b[b.size() / 2] ^= 0x40; })},
        {"flipped-last-block", alter(1, [](Bytes& b) { b[b.size() - 20] ^= 0x01; b.back() ^= 0x5a; })},
        {"short-key", alter(0, [](Bytes& b) { b.assign(b.size(), 0x33); })},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        const Incoming r = process(c.second, cert, key);
        // A bad RSA-1_5 block is not reported at the unwrap: a random content key stands in, and
        // the failure appears in ProcessSOAP with the code and text that damaged content gives. An
        // error returned here would let a sender tell the two cases apart.
        EXPECT_EQ(r.unwrap, 0) << c.first << " " << r.err;  // RSA-1_5 never fails here
        EXPECT_EQ(r.process, 12011) << c.first << " " << r.err;
        texts.push_back(r.err);
    }
    // A wrong key pair.
    const Incoming wrong = process(good, Bytes(), keyFile("other.p8.der"));
    EXPECT_EQ(wrong.process, 12011) << wrong.err;
    texts.push_back(wrong.err);
    for (const std::string& t : texts) EXPECT_EQ(t, texts.front());
    EXPECT_EQ(texts.front(), "SOAPSEC_processSOAP > The encrypted content cannot be decrypted with this key");

    // The content key a damaged RSA-1_5 block gives differs on every try.
    const std::string damaged = cases[0].second;
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        xmltest::Handle h;
        ASSERT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(damaged), static_cast<int>(damaged.size())), 0);
        int flag = 0;
        ASSERT_EQ(QXTK_SOAPSEC_GetEncKeyInfo(h.h, &flag), 0);
        ASSERT_EQ(QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(cert), static_cast<int>(cert.size()), us(key),
                                                 static_cast<int>(key.size())),
                  0);
        ASSERT_EQ(h.x()->getContentKeyLength(), 16);
        // Copied before the handle goes at the end of the pass, and with an explicit length
        // because key bytes may be zero.
        keys.emplace_back(reinterpret_cast<const char*>(h.x()->getContentKey()), 16);
    }
    EXPECT_NE(keys[0], keys[1]);

    // OAEP: a damaged block fails at the unwrap with the same text.
    const std::string oaep = encrypt(kSoap11, 2, 3, {{"", 1}}, cert);
    std::string bad = oaep;
    // The first CipherValue is the wrapped key's, as the header precedes the Body. Ten characters
    // in, one letter is exchanged so that the value stays valid base64.
    const size_t at = bad.find("<xenc:CipherValue>") + std::strlen("<xenc:CipherValue>") + 10;
    bad[at] = bad[at] == 'A' ? 'B' : 'A';
    const Incoming r = process(bad, cert, key);
    // Unlike RSA-1_5, OAEP reports the damage at the unwrap itself. The sentence is the same as
    // above; just the function name in front differs.
    EXPECT_EQ(r.unwrap, 12011);
    EXPECT_EQ(r.unwrapErr, "SOAPSEC_decryptKeyWrapKey > The encrypted content cannot be decrypted with this key");
    // No content key: 10511.
    const Incoming nokey = process(good, cert, key, false);
    EXPECT_EQ(nokey.process, 10511) << nokey.err;
}

}  // namespace
