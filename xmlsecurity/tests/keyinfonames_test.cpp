// Repeated names in an X509Data (X509SubjectName, X509IssuerSerial): the
// signature and encryption library decodes each and keeps only the last, so
// every earlier one would stay allocated for good. They are cut to one of
// each kind before any KeyInfo is read, on every path that reads one
// (verification, ebXML and SOAP messages, decryption); the answers stay what
// they are without the repeats. Under the leak checker a leak of the 1,000
// names fails the program.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xercesc/dom/DOMDocument.hpp>

#include "DsigFixtures.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "XmlTestHandle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dsigtest::cs;

// Copies wanted of each name. One copy has an opening and a closing tag, so a search for the tag
// text finds 2 * 1,000 = 2,000 hits, and cutting one kind back to a single name removes 999
// elements.
constexpr int kRepeats = 1000;

unsigned char* us(const Bytes& b) { return const_cast<unsigned char*>(b.data()); }
int len(const Bytes& b) { return static_cast<int>(b.size()); }
Bytes keyFile(const std::string& name) { return qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/keys/" + name); }

// text with the first element of that local name (any prefix) repeated so
// that it stands count times; unchanged when there is none.
std::string repeatElement(const std::string& text, const std::string& local, int count) {
    // The pattern needs a prefix and a tag without attributes. In
    // "<ds:X509SubjectName>CN=a</ds:X509SubjectName>" the first hit is the colon of the opening
    // tag. An element written without a prefix is not found, and the text comes back unchanged.
    const size_t open = text.find(":" + local + ">");
    if (open == std::string::npos) return text;
    const size_t start = text.rfind('<', open);
    // Takes what stands between '<' and the colon, for example "ds", so that the closing tag is
    // built with the document's own prefix, whatever the signer chose.
    const std::string prefix = text.substr(start + 1, open - start - 1);
    const std::string close = "</" + prefix + ":" + local + ">";
    const size_t end = text.find(close, open);
    if (end == std::string::npos) return text;
    const std::string element = text.substr(start, end + close.size() - start);
    std::string repeats;
    // Starts at 1 because the original element stays in place: a count of 1,000 appends 999
    // copies, and a count of 1 appends none. The copies go directly after the original, inside the
    // same parent, so the document stays well formed.
    for (int i = 1; i < count; ++i) repeats += element;
    return text.substr(0, end + close.size()) + repeats + text.substr(end + close.size());
}

// The two kinds are repeated one after the other on the same text. A kind that the text lacks is
// passed over silently, which is why callers that depend on the repeats count them afterwards.
std::string withRepeats(const std::string& text) {
    return repeatElement(repeatElement(text, "X509SubjectName", kRepeats), "X509IssuerSerial", kRepeats);
}

// Counts plain text hits, not elements. With a pattern such as ":X509SubjectName>", which ends
// both the opening and the closing tag, each element counts twice.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Shared by the signing and the encryption tests. Its parts are looked up by text elsewhere:
// "</SOAP:Header>" is where a signature template is inserted, "eb:Manifest" is the element
// encrypted, and "payload" is what must reappear after decryption.
const char kEnvelope[] =
    "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP:Header><eb:MessageHeader "
    "xmlns:eb=\"urn:eb\">m1</eb:MessageHeader></SOAP:Header><SOAP:Body><eb:Manifest xmlns:eb=\"urn:eb\">"
    "payload</eb:Manifest></SOAP:Body></SOAP:Envelope>";

std::string signedEnvelope() {
    dsigtest::SignSpec spec;
    spec.document = kEnvelope;
    spec.uri = "";
    // Both names are requested so that withRepeats has an element of each kind to copy.
    spec.subjectName = true;
    spec.issuerSerial = true;
    return dsigtest::sign(spec);
}

// Returns the first nonzero code of loading and verifying, or 0. The document is taken by value,
// so the plain text a test keeps for comparison is not touched by the call.
int verifyDsig(std::string doc, std::string* subject = nullptr) {
    xmltest::Handle h;
    int rc = QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(doc), static_cast<int>(doc.size()));
    if (rc == 0) rc = QXTK_XMLDSIG_Verify(h.h);
    char* name = nullptr;
    // The subject is asked for even after a failure. The pointer starts as null and a null becomes
    // an empty string, so *subject is set on every path when the caller wants it.
    QXTK_XMLDSIG_GetSubjectName(h.h, &name);
    if (subject) *subject = name ? name : "";
    return rc;
}

// The same load and verify sequence through the ebXML entry points, so one signed text can be put
// through both readers.
int verifyEbxml(std::string doc) {
    xmltest::Handle h;
    int rc = QXTK_EBXML_SetSOAPSecXMLDocument(h.h, cs(doc), static_cast<int>(doc.size()));
    if (rc == 0) rc = QXTK_EBXML_Verify(h.h);
    return rc;
}

// Our own encryption of the envelope's body for the fixture's RSA key, with
// the recipient's names in the EncryptedKey.
std::string encryptedEnvelope() {
    const Bytes cert = keyFile("rsa.der");
    xmltest::Handle h;
    std::string text = kEnvelope;
    // EXPECT is used here rather than ASSERT because googletest's ASSERT macros return without a
    // value and so cannot stand in a function that returns a string. A failed step is reported and
    // the function runs on.
    EXPECT_EQ(QXTK_XMLENC_SetXMLDocument(h.h, cs(text), static_cast<int>(text.size())), 0);
    EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(h.h, 2), 0);
    // Both names are switched on before the key is wrapped, since they are meant to appear in the
    // KeyInfo that goes with the wrapped key. Without them the decryption test would have nothing
    // to repeat.
    QXTK_XMLENC_SetIssuerSerial(h.h);
    QXTK_XMLENC_SetSubjectName(h.h);
    EXPECT_EQ(QXTK_XMLENC_EncryptElement(h.h, cs("eb:Manifest"), 2), 0) << h.errText();
    EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(h.h, us(cert), len(cert), 2), 0) << h.errText();
    EXPECT_EQ(QXTK_XMLENC_Encrypt(h.h), 0) << h.errText();
    // Copies the result with its explicit length into a string of its own, because the handle is
    // destroyed when the function returns.
    return std::string(h.x()->getXMLDocument(), static_cast<size_t>(h.x()->getXMLDocumentLength()));
}

// The decryption sequence; the plaintext document in *out.
int decrypt(std::string doc, std::string* out) {
    // The certificate and its private key are both needed to unwrap the content key. The calls
    // must run in this order: load, read the KeyInfo, unwrap the key, decrypt. The first nonzero
    // code stops the chain and is returned.
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    xmltest::Handle h;
    int rc = QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size()));
    if (rc == 0) rc = QXTK_XMLENC_GetEncKeyInfo(h.h);
    if (rc == 0) rc = QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(cert), len(cert), us(key), len(key));
    if (rc == 0) rc = QXTK_XMLENC_Decrypt(h.h);
    char* text = nullptr;
    int n = 0;
    // *out is written only when everything before succeeded and a text came back. A failure to
    // fetch the document leaves rc at 0 and *out as it was, so a caller has to look at the text as
    // well as the code.
    if (rc == 0 && QXTK_XMLAPI_GetXMLDocument(h.h, &text, &n) == 0 && text) out->assign(text, static_cast<size_t>(n));
    return rc;
}

// A SOAP message signed by the library, loaded and processed as received.
int processSoap(std::string doc) {
    // The KeyInfo is read before the message is processed, as a receiver would do it, so the
    // repeats pass through both steps. The first nonzero code ends the sequence and is the answer.
    xmltest::Handle h;
    int rc = QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(doc), static_cast<int>(doc.size()));
    int isSigned = 0;
    if (rc == 0) rc = QXTK_SOAPSEC_GetSignKeyInfo(h.h, &isSigned);
    if (rc == 0) rc = QXTK_SOAPSEC_ProcessSOAP(h.h);
    return rc;
}

TEST(KeyInfoNames, RepeatsAreCutToOneOfEachKind) {
    const std::string doc = withRepeats(signedEnvelope());
    // Makes sure that the repeats are really there. Had the signer written the element in another
    // form, repeatElement would have changed nothing and the rest would prove little.
    ASSERT_EQ(occurrences(doc, ":X509SubjectName>"), 2u * kRepeats);
    xmltest::Handle h;
    ASSERT_EQ(h.load(doc), 0);
    // The return value is the number of elements removed over both kinds: 999 subject names and
    // 999 issuer serials, 1,998 in all.
    EXPECT_EQ(QXXMLKeyInfoNames::dropRepeated(h.x()->getDocument()), 2 * (kRepeats - 1));
    const std::string after = h.serialise();
    // Two hits are one element, counted at its opening and its closing tag.
    EXPECT_EQ(occurrences(after, ":X509SubjectName>"), 2u);
    EXPECT_EQ(occurrences(after, ":X509IssuerSerial>"), 2u);
    // A second pass over the same document finds nothing more to remove, so calling it again on a
    // later path does no harm.
    EXPECT_EQ(QXXMLKeyInfoNames::dropRepeated(h.x()->getDocument()), 0);
}

TEST(KeyInfoNames, NamesOutsideAKeyInfoStay) {
    // Two subject names in an X509Data that has no KeyInfo above it. This is ordinary document
    // content, and removing any of it would change what a signature covers, so the count must be
    // 0.
    const std::string content =
        "<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:X509Data><ds:X509SubjectName>CN=a"
        "</ds:X509SubjectName><ds:X509SubjectName>CN=b</ds:X509SubjectName></ds:X509Data></r>";
    xmltest::Handle h;
    ASSERT_EQ(h.load(content), 0);
    EXPECT_EQ(QXXMLKeyInfoNames::dropRepeated(h.x()->getDocument()), 0);
}

TEST(KeyInfoNames, SignatureStillVerifies) {
    const std::string plain = signedEnvelope();
    std::string subject, subjectWithRepeats;
    // The plain message has to verify first. Its subject is the yardstick for the repeated one,
    // and without a good baseline equal answers would mean nothing.
    ASSERT_EQ(verifyDsig(plain, &subject), 0);
    EXPECT_EQ(verifyDsig(withRepeats(plain), &subjectWithRepeats), 0);
    EXPECT_EQ(subjectWithRepeats, subject);
}

TEST(KeyInfoNames, XmlsecSignatureStillVerifies) {
    // xmlsec1 as the outside peer: it signs, and it accepts the message with
    // the repeats, as the library does.
    qxtest::TempDir dir;
    // Makes a throwaway key and a self-signed certificate in the temporary directory. The CN
    // matches the X509SubjectName written into the template below.
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("k.pem") + " -out " +
                              dir.file("c.pem") + " -days 30 -subj /CN=Outside"),
              0);
    std::string tmpl = kEnvelope;
    // The signature goes in as the last child of the header. DigestValue, SignatureValue and
    // X509Certificate are left empty in the template for xmlsec1 to fill while signing.
    tmpl.insert(tmpl.find("</SOAP:Header>"),
                "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
                "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
                "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
                "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/>"
                "</ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data>"
                "<ds:X509SubjectName>CN=Outside</ds:X509SubjectName><ds:X509Certificate/></ds:X509Data>"
                "</ds:KeyInfo></ds:Signature>");
    qxtest::writeFile(dir.file("t.xml"), tmpl);
    std::string out;
    ASSERT_EQ(dsigtest::xmlsec1("--sign --privkey-pem " + dir.file("k.pem") + "," + dir.file("c.pem") +
                                    " --output " + dir.file("s.xml") + " " + dir.file("t.xml"),
                                &out),
              0)
        << out;
    const std::vector<uint8_t> bytes = qxtest::readFile(dir.file("s.xml"));
    // The repeats can be added after signing because nothing signed covers them: the
    // enveloped-signature transform takes the whole Signature element out before the digest, and
    // the signature value itself covers only SignedInfo.
    const std::string repeated = withRepeats(std::string(bytes.begin(), bytes.end()));
    qxtest::writeFile(dir.file("r.xml"), repeated);
    // The outside tool judges the repeated message first. That shows the message is still valid in
    // its own right before the library's two readers are asked the same.
    EXPECT_EQ(dsigtest::xmlsec1("--verify --trusted-pem " + dir.file("c.pem") + " " + dir.file("r.xml"), &out), 0)
        << out;
    EXPECT_EQ(verifyDsig(repeated), 0);
    EXPECT_EQ(verifyEbxml(repeated), 0);
}

TEST(KeyInfoNames, EbxmlMessageStillVerifies) {
    const std::string plain = signedEnvelope();
    // Checks the message without repeats first, so a failure in the next step can only come from
    // the repeats.
    ASSERT_EQ(verifyEbxml(plain), 0);
    EXPECT_EQ(verifyEbxml(withRepeats(plain)), 0);
}

TEST(KeyInfoNames, DecryptionReadsTheKeyInfo) {
    const std::string plain = encryptedEnvelope();
    const std::string repeated = withRepeats(plain);
    // Guards against an empty test: the encrypted text must really carry the 1,000 subject names
    // before its decryption says anything about them.
    ASSERT_EQ(occurrences(repeated, ":X509SubjectName>"), 2u * kRepeats);
    std::string expected, actual;
    ASSERT_EQ(decrypt(plain, &expected), 0);
    EXPECT_EQ(decrypt(repeated, &actual), 0);
    EXPECT_EQ(actual, expected);
    // Needed beside the comparison above, since two empty texts would also be equal. The payload
    // shows that the body was really decrypted.
    EXPECT_NE(actual.find("payload"), std::string::npos);
}

TEST(KeyInfoNames, SoapMessageAnswersAsWithoutRepeats) {
    const std::string message =
        "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP:Header/>"
        "<SOAP:Body Id=\"Body\"><m>payload</m></SOAP:Body></SOAP:Envelope>";
    xmltest::Handle h;
    std::string text = message;
    // The setup calls depend on each other: document, signature method, reference, signer, then
    // Sign. Each one is an ASSERT, so the test stops at the first step that fails and prints the
    // handle's own error text.
    ASSERT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(text), static_cast<int>(text.size())), 0) << h.errText();
    ASSERT_EQ(QXTK_SOAPSEC_SignatureMethod(h.h, 5, 1), 0) << h.errText();
    // The reference names the Id attribute of the SOAP body in the message above. The two must
    // stay the same if either is changed.
    ASSERT_EQ(QXTK_SOAPSEC_createReference(h.h, cs("Body"), 3, 0, nullptr), 0) << h.errText();
    const Bytes cert = dsigtest::fixture("signer.der");
    const Bytes key = dsigtest::fixture("signer.key.der");
    ASSERT_EQ(QXTK_SOAPSEC_SetSigner(h.h, us(cert), len(cert), us(key), len(key)), 0) << h.errText();
    ASSERT_EQ(QXTK_SOAPSEC_Sign(h.h), 0) << h.errText();
    std::string signedText(h.x()->getXMLDocument(), static_cast<size_t>(h.x()->getXMLDocumentLength()));
    // A KeyInfo entry of names only, repeated, next to the token reference.
    const size_t end = signedText.find(":KeyInfo>", signedText.find("<ds:KeyInfo"));
    ASSERT_NE(end, std::string::npos);
    const size_t close = signedText.rfind("</", end);
    std::string names;
    // These names differ, CN=n0 to CN=n999, unlike the identical copies that repeatElement makes.
    for (int i = 0; i < kRepeats; ++i) names += "<ds:X509SubjectName>CN=n" + std::to_string(i) + "</ds:X509SubjectName>";
    std::string repeated = signedText;
    repeated.insert(close, "<ds:X509Data>" + names + "</ds:X509Data>");
    // The code of the plain message is not required to be 0. What counts is that the repeated
    // message gets the same answer, whatever that answer is.
    const int plainCode = processSoap(signedText);
    EXPECT_EQ(processSoap(repeated), plainCode);
}

}  // namespace
