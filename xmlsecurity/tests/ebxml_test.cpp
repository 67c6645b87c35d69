// ebXML messages signed and verified through the QXTK_EBXML_ exports: a SOAP
// envelope alone gives XML, a MIME message gives the whole message with the
// signed envelope as part 1 and every attachment covered by a "cid:"
// Reference. python3's email package takes our messages apart and builds the
// peer's; xmlsec1 verifies the envelope with the attachments mapped from
// files, and signs templates that verify here.
#include <gtest/gtest.h>

#include <sstream>

#include "DsigFixtures.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"

using namespace dsigtest;

namespace {

// Holds the Python scripts that split and build messages. The static local is built on the first
// call and shared from then on.
const std::string& ebxmlDir() {
    static const std::string d = std::string(QX_TEST_DATA_DIR) + "/ebxml";
    return d;
}

// The prefix ds is not declared here; the expression relies on the declaration that the ebXML
// signer writes on its Signature.
const char kXPath[] = "not(ancestor-or-self::ds:Signature)";

// The cid address in the Manifest is plain content and does not by itself cover an attachment. It
// is an href attribute, so the searches for URI="cid: in the tests do not match it.
const char kEnvelope[] =
    "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:eb=\"urn:eb\">"
    "<SOAP:Header><eb:MessageHeader>m1</eb:MessageHeader></SOAP:Header>"
    "<SOAP:Body><eb:Manifest><eb:Reference href=\"cid:att1\"/></eb:Manifest></SOAP:Body></SOAP:Envelope>";

// Deliberately not in canonical form: single quotes, b before a, and an empty-element tag. The
// digest is taken over the canonical form, while the message must still carry these exact bytes.
const char kXmlAttachment[] = "<order b='2' a=\"1\"><!-- note --><item/></order>";

// Tests call this a second time to get the expected bytes, so the same size must give the same
// content. The default of 1500 bytes makes 2000 Base64 characters, which are 26 full lines and one
// of 24.
std::string binaryAttachment(size_t n = 1500) {
    const std::vector<uint8_t> b = qxtest::testBytes(n, 11);
    return std::string(b.begin(), b.end());
}

// One attachment part of a message built here.
struct Part {
    std::string header;  // fields, each ending in CRLF
    std::string body;
};

// Encodes by hand, so the input messages do not depend on the code under test. Example: "first" is
// read as "fir" and "st", giving "Zmly" and "c3Q=".
std::string base64Lines(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to an unsigned byte come before the shifts. A plain char may be signed, and a
        // byte from 0x80 up would then spread its sign bits over its neighbours. Bytes past the
        // end count as 0.
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) : 0);
        line += kAlphabet[(v >> 18) & 63];
        line += kAlphabet[(v >> 12) & 63];
        // The third character needs a second byte in the group and the fourth needs a third one; a
        // missing byte gives "=" instead.
        line += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        line += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        // Characters are added in fours and 76 is a multiple of 4, so the equality is met exactly,
        // after 57 input bytes. That is the longest line MIME allows for Base64.
        if (line.size() == 76) {
            out += line + "\r\n";
            line.clear();
        }
    }
    // Adds the short last line. Input that fills its last line adds nothing more, and empty input
    // gives an empty body.
    if (!line.empty()) out += line + "\r\n";
    return out;
}

// The Content-ID stands in angle brackets in the header, whereas the URI of its Reference is
// "cid:" followed by the bare id.
Part binaryPart(const std::string& cid, const std::string& bytes) {
    return {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + cid +
                ">\r\n",
            base64Lines(bytes)};
}

// There is no Content-Transfer-Encoding field, so the body travels as it is. The type can be
// changed to show that it decides, together with the first character, whether the Reference gets a
// transform.
Part xmlPart(const std::string& cid, const std::string& text, const char* type = "text/xml") {
    return {std::string("Content-Type: ") + type + "\r\nContent-ID: <" + cid + ">\r\n", text};
}

// A multipart/related message with the envelope as part 1.
std::string message(const std::vector<Part>& parts, bool withHeader = true, const std::string& envelope = kEnvelope) {
    std::string m;
    if (withHeader)
        m += "Content-Type: multipart/related; type=\"text/xml\"; boundary=\"BOUNDARY\"\r\nMIME-Version: 1.0\r\n\r\n";
    m += "--BOUNDARY\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-ID: <envelope>\r\n\r\n" + envelope + "\r\n";
    // The fields of a part already end in CRLF, so the extra one is the blank line before the
    // body. The CRLF after the body belongs to the next boundary line in MIME and is not part of
    // the attachment. A Base64 body brings a line end of its own, which decoding ignores.
    for (const Part& p : parts) m += "--BOUNDARY\r\n" + p.header + "\r\n" + p.body + "\r\n";
    m += "--BOUNDARY--\r\n";
    return m;
}

// Tests rely on this order: att1 is the Base64 part and att2, the XML part, is the last in the
// message.
std::vector<Part> standardParts() { return {binaryPart("att1", binaryAttachment()), xmlPart("att2", kXmlAttachment)}; }

std::string resultOf(void* h) {
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h, &out, &len);
    return out ? std::string(out, static_cast<size_t>(len)) : std::string();
}

// Carries the outcome of signing and of verifying alike: the first failing code or 0, the document
// of the handle and its error text.
struct Signed {
    int code = -1;
    std::string text;
    std::string error;
};

// Signs input through the ebXML exports: RSA-SHA256, inclusive c14n, one
// Reference "" with the XPath transform (refC14n as given).
Signed signEbXml(const std::string& input, int refC14n = 1, int digest = 3) {
    Signed s;
    xmltest::Handle h;
    std::string copy = input;
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    s.code = QXTK_EBXML_SetSOAPDocument(h.h, cs(copy), static_cast<int>(copy.size()));
    if (s.code == 0) s.code = QXTK_EBXML_SignatureMethod(h.h, 5, 1);
    if (s.code == 0) s.code = QXTK_EBXML_createReference(h.h, cs(""), digest, refC14n, const_cast<char*>(kXPath));
    if (s.code == 0)
        s.code = QXTK_EBXML_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                      static_cast<int>(key.size()));
    if (s.code == 0) s.code = QXTK_EBXML_Sign(h.h);
    s.text = resultOf(h.h);
    s.error = h.errText();
    return s;
}

// Uses a new handle, so nothing left over from signing can help. No key or certificate is passed
// in: the signer has to come from the message.
Signed verifyEbXml(const std::string& input) {
    Signed s;
    xmltest::Handle h;
    std::string copy = input;
    s.code = QXTK_EBXML_SetSOAPSecXMLDocument(h.h, cs(copy), static_cast<int>(copy.size()));
    if (s.code == 0) s.code = QXTK_EBXML_Verify(h.h);
    // Read after a failure too, which lets tests require that a message that does not verify gives
    // no content.
    s.text = resultOf(h.h);
    s.error = h.errText();
    return s;
}

// The peer's view of a message: python3 email splits it into files.
struct PeerPart {
    std::string contentId;
    std::string type;
    std::string encoding;
    std::string bytes;
};

// The script prints a line of four fields for every part and writes the decoded bodies to numbered
// files in the directory. The order of the result is that of the script's lines, with the envelope
// expected first.
std::vector<PeerPart> splitByPeer(const std::string& msg, const qxtest::TempDir& dir) {
    qxtest::writeFile(dir.file("msg.eml"), msg);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("python3 " + ebxmlDir() + "/split.py " + dir.file("msg.eml") + " " + dir.path(), &out),
              0)
        << out;
    std::vector<PeerPart> parts;
    std::istringstream lines(out);
    int n = 0;
    PeerPart p;
    while (lines >> n >> p.contentId >> p.type >> p.encoding) {
        // Fields are read separated by blanks, so an empty id could not be represented; the script
        // prints "-" for it.
        if (p.contentId == "-") p.contentId.clear();
        const std::vector<uint8_t> b = qxtest::readFile(dir.file("part" + std::to_string(n) + ".bin"));
        p.bytes.assign(b.begin(), b.end());
        parts.push_back(p);
    }
    return parts;
}

// xmlsec1 verifies part 1 with parts 2.. mapped under their Content-IDs.
int peerVerifies(const std::vector<PeerPart>& parts, const qxtest::TempDir& dir, std::string* out) {
    std::string maps;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string f = dir.file("map" + std::to_string(i) + ".bin");
        qxtest::writeFile(f, parts[i].bytes);
        // The Content-ID comes from the message and goes into a shell command, so the URI is
        // quoted.
        maps += "--url-map:" + qxtest::shq("cid:" + parts[i].contentId) + " " + f + " ";
    }
    // Access through at() throws when the split gave no parts, where an index would read past the
    // end.
    qxtest::writeFile(dir.file("envelope.xml"), parts.at(0).bytes);
    return xmlsec1("--verify --pubkey-cert-pem " + dataDir() + "/signer.pem " + maps + dir.file("envelope.xml"), out);
}

TEST(EbXml, PlainSoapGivesXml) {
    const Signed s = signEbXml(kEnvelope);
    ASSERT_EQ(s.code, 0) << s.error;
    // Without attachments the result must be bare XML: it begins with the declaration, has no MIME
    // field and no cid Reference.
    EXPECT_EQ(s.text.rfind("<?xml", 0), 0u) << s.text;
    EXPECT_EQ(s.text.find("Content-Type"), std::string::npos);
    EXPECT_NE(s.text.find("<ds:Signature"), std::string::npos);
    EXPECT_EQ(s.text.find("URI=\"cid:"), std::string::npos);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), s.text);
    std::string out;
    EXPECT_EQ(xmlsec1("--verify --pubkey-cert-pem " + dataDir() + "/signer.pem " + dir.file("s.xml"), &out), 0) << out;
    const Signed v = verifyEbXml(s.text);
    EXPECT_EQ(v.code, 0) << v.error;
    EXPECT_EQ(v.text.rfind("<?xml", 0), 0u);
    // Verification gives the document back with the Signature taken out.
    EXPECT_EQ(v.text.find("Signature"), std::string::npos);
}

// Our signed message, taken apart by python3 email, verifies at xmlsec1 with
// the attachments it decoded; the decoded attachments are the bytes given.
TEST(EbXml, SignedMessageVerifiedByPeer) {
    const std::string bin = binaryAttachment();
    const Signed s = signEbXml(message({binaryPart("att1", bin), xmlPart("att2", kXmlAttachment)}));
    ASSERT_EQ(s.code, 0) << s.error;
    EXPECT_EQ(s.text.rfind("Content-Type: multipart/related", 0), 0u) << s.text.substr(0, 200);
    qxtest::TempDir dir;
    const std::vector<PeerPart> parts = splitByPeer(s.text, dir);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].contentId, "envelope");
    EXPECT_EQ(parts[1].contentId, "att1");
    EXPECT_EQ(parts[1].encoding, "base64");
    // Equal bytes show that signing did not alter the attachment and that its transfer encoding
    // still decodes to the original.
    EXPECT_EQ(parts[1].bytes, bin);
    EXPECT_EQ(parts[2].contentId, "att2");
    EXPECT_EQ(parts[2].bytes, kXmlAttachment);
    EXPECT_NE(parts[0].bytes.find("URI=\"cid:att1\""), std::string::npos);
    std::string out;
    EXPECT_EQ(peerVerifies(parts, dir, &out), 0) << out << "\n" << parts[0].bytes;

    // A changed attachment byte fails at the peer as it does here.
    std::vector<PeerPart> changed = parts;
    // Flipping one bit gives a different byte whatever the value was. The envelope is left alone,
    // so the failure comes from the digest of att1.
    changed[1].bytes[10] ^= 0x40;
    EXPECT_NE(peerVerifies(changed, dir, &out), 0);
}

TEST(EbXml, SignedMessageVerifiedHere) {
    const Signed s = signEbXml(message(standardParts()));
    ASSERT_EQ(s.code, 0) << s.error;
    const Signed v = verifyEbXml(s.text);
    ASSERT_EQ(v.code, 0) << v.error;
    // The whole message again, part 1 without the Signature.
    qxtest::TempDir dir;
    const std::vector<PeerPart> parts = splitByPeer(v.text, dir);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].bytes.find("Signature"), std::string::npos) << parts[0].bytes;
    EXPECT_NE(parts[0].bytes.find("<eb:MessageHeader>m1</eb:MessageHeader>"), std::string::npos);
    EXPECT_EQ(parts[1].bytes, binaryAttachment());
    EXPECT_EQ(parts[2].bytes, kXmlAttachment);
}

// One changed byte in the Base64 text of an attachment (a different decoded
// byte) or in the XML attachment: 11213.
TEST(EbXml, ChangedAttachmentByteFails) {
    const Signed s = signEbXml(message(standardParts()));
    ASSERT_EQ(s.code, 0) << s.error;
    // The first blank line after the Content-ID of att1 ends its header, and 4 skips the two line
    // ends to the first character of the body.
    const size_t b64 = s.text.find("\r\n\r\n", s.text.find("Content-ID: <att1>")) + 4;
    std::string changed = s.text;
    // Replaced by another letter of the Base64 alphabet, and far from any padding, so the body
    // still decodes but to different bytes. The test on "A" makes sure that the character really
    // changes.
    changed[b64 + 5] = changed[b64 + 5] == 'A' ? 'B' : 'A';
    Signed v = verifyEbXml(changed);
    EXPECT_EQ(v.code, 11213) << v.error;
    EXPECT_EQ(v.error.rfind("XMLDSIG_verify > ", 0), 0u) << v.error;
    // No content may be handed out together with the error.
    EXPECT_TRUE(v.text.empty());

    changed = s.text;
    const size_t item = changed.find("<item/>");
    ASSERT_NE(item, std::string::npos);
    // The new name has the same length and the XML stays well-formed, so the message still parses
    // and the digest is what fails.
    changed.replace(item, 7, "<itex/>");
    v = verifyEbXml(changed);
    EXPECT_EQ(v.code, 11213) << v.error;
}

TEST(EbXml, AttachmentReferences) {
    const std::vector<Part> parts = {
        xmlPart("att1", kXmlAttachment),                              // XML: the transform
        xmlPart("att2", "<not-xml-typed/>", "application/octet-stream"),  // begins with "<": none
        xmlPart("att3", "plain text, not xml", "text/xml"),            // does not begin with "<": none
        {"Content-Type: text/plain\r\n", "no Content-ID"},             // "cid:" alone
    };
    // The transform on an attachment takes the algorithm of the caller's Reference, so code 3 must
    // show up as exclusive canonicalisation on att1.
    const Signed s = signEbXml(message(parts), 3);  // exclusive c14n on the caller's Reference
    ASSERT_EQ(s.code, 0) << s.error;
    // Returns the text from the start of a Reference up to its closing tag, or an empty string
    // when the URI is not there. The closing quote belongs to the search, so "cid:" alone does not
    // match "cid:att1".
    auto reference = [&](const std::string& uri) {
        const size_t at = s.text.find("<ds:Reference URI=\"" + uri + "\"");
        if (at == std::string::npos) return std::string();
        return s.text.substr(at, s.text.find("</ds:Reference>", at) - at);
    };
    EXPECT_NE(reference("cid:att1").find("Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\""), std::string::npos)
        << reference("cid:att1");
    EXPECT_EQ(reference("cid:att2").find("Transform"), std::string::npos) << reference("cid:att2");
    EXPECT_EQ(reference("cid:att3").find("Transform"), std::string::npos);
    EXPECT_NE(reference("cid:"), "");
    EXPECT_EQ(reference("cid:").find("Transform"), std::string::npos);
    // The attachment References follow the caller's, in part order.
    const size_t callers = s.text.find("<ds:Reference URI=\"\"");
    EXPECT_LT(callers, s.text.find("cid:att1\""));
    EXPECT_LT(s.text.find("cid:att1\""), s.text.find("cid:att2\""));
    EXPECT_LT(s.text.find("cid:att3\""), s.text.find("URI=\"cid:\""));
    // The odd cases must verify as well, including the part without a Content-ID under the bare
    // "cid:".
    EXPECT_EQ(verifyEbXml(s.text).code, 0);

    // The digest method of the last Reference made: SHA-1 here.
    const Signed sha1 = signEbXml(message(standardParts()), 1, 1);
    ASSERT_EQ(sha1.code, 0) << sha1.error;
    const size_t att = sha1.text.find("URI=\"cid:att1\"");
    EXPECT_NE(sha1.text.find("xmldsig#sha1", att), std::string::npos);
}

// Input beginning with the first boundary line: the result begins with the
// generated header and carries the signed envelope as part 1.
TEST(EbXml, HeaderlessInput) {
    const Signed s = signEbXml(message(standardParts(), false));
    ASSERT_EQ(s.code, 0) << s.error;
    // The boundary in the generated header has to equal the one of the first line, and the type
    // names the envelope's. There is no MIME-Version field, unlike in the header that message()
    // writes.
    const std::string head = "Content-Type: multipart/related; type=\"text/xml\"; boundary=\"BOUNDARY\"\r\n\r\n";
    ASSERT_EQ(s.text.compare(0, head.size(), head), 0) << s.text.substr(0, 200);
    // The 12 characters are the two hyphens, the 8 letters of the boundary and CRLF; the original
    // first line follows the header directly.
    EXPECT_EQ(s.text.compare(head.size(), 12, "--BOUNDARY\r\n"), 0) << s.text.substr(0, 200);
    qxtest::TempDir dir;
    const std::vector<PeerPart> parts = splitByPeer(s.text, dir);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(parts[0].bytes.find("<ds:Signature"), std::string::npos);
    std::string out;
    EXPECT_EQ(peerVerifies(parts, dir, &out), 0) << out;
    EXPECT_EQ(verifyEbXml(s.text).code, 0);
}

// Verification succeeds only when every attachment is covered by a verified
// "cid:" Reference.
TEST(EbXml, UncoveredAttachmentFails) {
    const Signed s = signEbXml(message(standardParts()));
    ASSERT_EQ(s.code, 0) << s.error;
    std::string added = s.text;
    // The closing delimiter differs from the others by its last two hyphens, so a part inserted
    // before it becomes the last one of a well-formed message.
    const size_t close = added.rfind("--BOUNDARY--");
    added.insert(close, "--BOUNDARY\r\nContent-Type: text/plain\r\nContent-ID: <smuggled>\r\n\r\nnot signed\r\n");
    const Signed v = verifyEbXml(added);
    EXPECT_EQ(v.code, 11213) << v.error;
    // The error names the part that no Reference covers, so the caller can tell which attachment
    // it was.
    EXPECT_NE(v.error.find("\"smuggled\""), std::string::npos) << v.error;
    EXPECT_TRUE(v.text.empty());

    // A part that lost its attachment: the Reference is not served.
    std::string removed = s.text;
    // The search text covers the boundary line and both fields of att2. As att2 is the last part,
    // erasing up to the closing delimiter removes exactly that part.
    const size_t at = removed.find("--BOUNDARY\r\nContent-Type: text/xml\r\nContent-ID: <att2>");
    ASSERT_NE(at, std::string::npos);
    removed.erase(at, removed.rfind("--BOUNDARY--") - at);
    EXPECT_NE(verifyEbXml(removed).code, 0);
}

TEST(EbXml, DuplicateContentIds) {
    // Both parts would be addressed as "cid:same", so a Reference could not say which one it
    // covers. Signing refuses with an error that names the id.
    const std::vector<Part> twice = {binaryPart("same", "first"), binaryPart("same", "second")};
    const Signed s = signEbXml(message(twice));
    EXPECT_EQ(s.code, 12011) << s.error;
    EXPECT_NE(s.error.find("\"same\""), std::string::npos) << s.error;

    // A signed message with a second part under a covered Content-ID.
    const Signed good = signEbXml(message({binaryPart("same", "first")}));
    ASSERT_EQ(good.code, 0) << good.error;
    std::string added = good.text;
    // The id is covered by a verified Reference, but only for the first part. Matching by id alone
    // would let the second one pass, so the message must fail as a whole.
    added.insert(added.rfind("--BOUNDARY--"), "--BOUNDARY\r\nContent-ID: <same>\r\n\r\nsecond\r\n");
    EXPECT_EQ(verifyEbXml(added).code, 11213);
}

TEST(EbXml, ContentIdOfAnyLength) {
    // The first two lengths lie on either side of 256 and the third is far longer than a usual
    // header line. The id must reach the URI uncut, and the part must be found by it again when
    // verifying.
    for (size_t n : {size_t(255), size_t(256), size_t(3000)}) {
        std::string id(n, 'c');
        id[0] = 'x';
        const Signed s = signEbXml(message({binaryPart(id, "payload")}));
        ASSERT_EQ(s.code, 0) << n << ": " << s.error;
        EXPECT_NE(s.text.find("URI=\"cid:" + id + "\""), std::string::npos);
        EXPECT_EQ(verifyEbXml(s.text).code, 0) << n;
    }
}

// The peer builds the message (python3 email.mime) around an envelope that
// xmlsec1 signed with the attachments mapped from files.
TEST(EbXml, PeerMessageVerifiedHere) {
    // A copy of the envelope is signed for each encoding, because att1 has other bytes in the text
    // variant. The digests cover the decoded files, so the verifier has to undo the transfer
    // encoding before it digests.
    qxtest::TempDir dir;
    // Binary bytes for Base64; for quoted-printable a long line of text with
    // "=", trailing blanks and 8-bit bytes (its line breaks would not survive
    // the encoding unchanged).
    const std::string bin = binaryAttachment(700);
    // The literal "=3D" is content and not an escape. Quoted-printable writes its "=" as "=3D", so
    // it travels as "=3D3D", and decoding it twice would spoil the digest.
    std::string text = "price = 100 \xe9\xe8 ";
    while (text.size() < 300) text += "a longer line of text, \x80\xff = =3D  ";
    qxtest::writeFile(dir.file("att1.bin"), bin);
    qxtest::writeFile(dir.file("att1.txt"), text);
    qxtest::writeFile(dir.file("att2.xml"), std::string(kXmlAttachment));
    // The Reference to att1 has no transforms, so its bytes are digested as they are. The one to
    // att2 is canonicalised first, which its non-canonical text needs. The enveloped-signature
    // transform drops the Signature from the header of the envelope.
    const std::string tmpl =
        "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP:Header>"
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
        "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<ds:Reference URI=\"\"><ds:Transforms>"
        "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
        "<ds:Reference URI=\"cid:att1\">"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
        "<ds:Reference URI=\"cid:att2\"><ds:Transforms>"
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
        "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>"
        "</SOAP:Header><SOAP:Body><b>body</b></SOAP:Body></SOAP:Envelope>";
    qxtest::writeFile(dir.file("t.xml"), tmpl);
    std::string signedEnvelope;
    // The mapped files stand in for the attachments while signing, since the message around the
    // envelope does not exist yet.
    ASSERT_EQ(xmlsec1("--sign --privkey-pem " + dataDir() + "/signer.key.pem," + dataDir() +
                          "/signer.pem --url-map:cid:att1 " + dir.file("att1.bin") + " --url-map:cid:att2 " +
                          dir.file("att2.xml") + " " + dir.file("t.xml"),
                      &signedEnvelope),
              0)
        << signedEnvelope;
    std::string out;
    for (const char* encoding : {"base64", "quoted-printable"}) {
        const bool qp = encoding[0] == 'q';
        // The envelope was signed over the binary bytes; the text variant
        // gets its own signature below.
        std::string env = signedEnvelope;
        if (qp) {
            ASSERT_EQ(xmlsec1("--sign --privkey-pem " + dataDir() + "/signer.key.pem," + dataDir() +
                                  "/signer.pem --url-map:cid:att1 " + dir.file("att1.txt") + " --url-map:cid:att2 " +
                                  dir.file("att2.xml") + " " + dir.file("t.xml"),
                              &env),
                      0)
                << env;
        }
        qxtest::writeFile(dir.file("env.xml"), env);
        // Every attachment is described to the script as id, type, transfer encoding and file,
        // separated by colons. The envelope goes in first, to become part 1.
        ASSERT_EQ(qxtest::runCommand("python3 " + ebxmlDir() + "/build.py " + dir.file("m.eml") + " " +
                                         dir.file("env.xml") + " att1:" + (qp ? "text/plain" : "application/octet-stream") +
                                         ":" + encoding + ":" + dir.file(qp ? "att1.txt" : "att1.bin") +
                                         " att2:text/xml:7bit:" + dir.file("att2.xml"),
                                     &out),
                  0)
            << out;
        const std::vector<uint8_t> m = qxtest::readFile(dir.file("m.eml"));
        const std::string msg(m.begin(), m.end());
        const Signed v = verifyEbXml(msg);
        EXPECT_EQ(v.code, 0) << encoding << ": " << v.error;
        EXPECT_NE(v.text.find("<b>body</b>"), std::string::npos);
        EXPECT_EQ(v.text.rfind("Content-Type: multipart/related", 0), 0u) << v.text.substr(0, 100);
    }
}

TEST(EbXml, InputErrors) {
    xmltest::Handle h;
    // A null pointer, an empty text, a zero length and a negative length are all refused with the
    // same code before anything is loaded.
    EXPECT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, nullptr, 5), 10104);
    EXPECT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, cs(""), 1), 10104);
    EXPECT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, cs("<a/>"), 0), 10104);
    EXPECT_EQ(QXTK_EBXML_SetSOAPSecXMLDocument(h.h, cs("x"), -1), 10104);
    // The prefix names the call that failed last, although earlier failures on this handle came
    // from the other setter.
    EXPECT_EQ(h.errText().rfind("EBXML_setSOAPSecXMLDocument > ", 0), 0u) << h.errText();
    // Not a loadable MIME message (no line end), and one without a part.
    xmltest::Handle h2;
    // The length of 11 is the whole text, so the missing line end and not a wrong length is what
    // makes it fail.
    EXPECT_EQ(QXTK_EBXML_SetSOAPDocument(h2.h, cs("no line end"), 11), 10103);
    xmltest::Handle h3;
    // This one has a line end and a header field but no body part, so there is no envelope to
    // take.
    const std::string noParts = "Content-Type: text/plain\r\n";
    EXPECT_EQ(QXTK_EBXML_SetSOAPSecXMLDocument(h3.h, cs(noParts), static_cast<int>(noParts.size())), 10103);

    // The failed input leaves no message behind: plain XML signed on the
    // same handle gives XML.
    std::string doc = kEnvelope;
    // The handle that has just failed is used again without being reset, through the full sequence
    // of calls up to signing.
    ASSERT_EQ(QXTK_EBXML_SetSOAPDocument(h2.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_EBXML_SignatureMethod(h2.h, 5, 1), 0);
    ASSERT_EQ(QXTK_EBXML_createReference(h2.h, cs(""), 3, 1, const_cast<char*>(kXPath)), 0);
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    ASSERT_EQ(QXTK_EBXML_SetSigner(h2.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                   static_cast<int>(key.size())),
              0);
    ASSERT_EQ(QXTK_EBXML_Sign(h2.h), 0) << h2.errText();
    EXPECT_EQ(resultOf(h2.h).rfind("<?xml", 0), 0u);
}

TEST(EbXml, NullHandle) {
    char* p = nullptr;
    unsigned char* u = nullptr;
    int n = 0;
    // Every export must test the handle before it looks at anything else: the calls below also
    // pass null certificates, zero lengths and output pointers with nothing to fill in.
    EXPECT_EQ(QXTK_EBXML_SetSOAPDocument(nullptr, cs("<a/>"), 4), 10100);
    EXPECT_EQ(QXTK_EBXML_SetSOAPSecXMLDocument(nullptr, cs("<a/>"), 4), 10100);
    EXPECT_EQ(QXTK_EBXML_SignatureMethod(nullptr, 5, 1), 10100);
    EXPECT_EQ(QXTK_EBXML_createReference(nullptr, cs(""), 3, 1, nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_SetSigner(nullptr, nullptr, 0, nullptr, 0), 10100);
    EXPECT_EQ(QXTK_EBXML_SetSignKeyName(nullptr, cs("k")), 10100);
    EXPECT_EQ(QXTK_EBXML_SetKeyValue(nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_SetSubjectName(nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_SetIssuerSerial(nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_Sign(nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_Verify(nullptr), 10100);
    EXPECT_EQ(QXTK_EBXML_GetSubjectName(nullptr, &p), 10100);
    EXPECT_EQ(QXTK_EBXML_GetIssuerSerialNum(nullptr, &p, &p), 10100);
    EXPECT_EQ(QXTK_EBXML_GetKeyName(nullptr, &p), 10100);
    EXPECT_EQ(QXTK_EBXML_GetSignCert(nullptr, &u, &n), 10100);
}

// The prefix is "ds" whatever was set before; the getters read the signer.
TEST(EbXml, PrefixAndGetters) {
    xmltest::Handle h;
    std::string copy = message(standardParts());
    ASSERT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, cs(copy), static_cast<int>(copy.size())), 0);
    // Set after the document and before the Reference, so it would take effect if the ebXML
    // signing used the handle's prefix.
    ASSERT_EQ(QXTK_XMLDSIG_SetPrefix(h.h, cs("other")), 0);
    ASSERT_EQ(QXTK_EBXML_SignatureMethod(h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_EBXML_createReference(h.h, cs(""), 3, 1, const_cast<char*>(kXPath)), 0);
    ASSERT_EQ(QXTK_EBXML_SetSubjectName(h.h), 0);
    ASSERT_EQ(QXTK_EBXML_SetIssuerSerial(h.h), 0);
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    ASSERT_EQ(QXTK_EBXML_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                   static_cast<int>(key.size())),
              0);
    // The key name is set after the signer, and the subject name and issuer serial before it. Both
    // orders work, as long as they come before signing.
    ASSERT_EQ(QXTK_EBXML_SetSignKeyName(h.h, cs("ebxml-key")), 0);
    ASSERT_EQ(QXTK_EBXML_Sign(h.h), 0) << h.errText();
    const std::string signedMsg = resultOf(h.h);
    EXPECT_NE(signedMsg.find("<ds:Signature xmlns:ds="), std::string::npos);
    // An ebXML handle's XPath carries no namespace declaration of its own.
    EXPECT_NE(signedMsg.find("<ds:XPath>"), std::string::npos);

    // The getters are asked on a second handle that has seen nothing but the signed message, so
    // their values come from its KeyInfo and not from what the signer was told.
    xmltest::Handle v;
    std::string in = signedMsg;
    ASSERT_EQ(QXTK_EBXML_SetSOAPSecXMLDocument(v.h, cs(in), static_cast<int>(in.size())), 0);
    ASSERT_EQ(QXTK_EBXML_Verify(v.h), 0) << v.errText();
    char* name = nullptr;
    char* issuer = nullptr;
    char* serial = nullptr;
    char* subject = nullptr;
    unsigned char* der = nullptr;
    int derLen = 0;
    EXPECT_EQ(QXTK_EBXML_GetKeyName(v.h, &name), 0);
    EXPECT_STREQ(name, "ebxml-key");
    EXPECT_EQ(QXTK_EBXML_GetIssuerSerialNum(v.h, &issuer, &serial), 0);
    EXPECT_TRUE(issuer && serial);
    EXPECT_EQ(QXTK_EBXML_GetSubjectName(v.h, &subject), 0);
    EXPECT_TRUE(subject);
    EXPECT_EQ(QXTK_EBXML_GetSignCert(v.h, &der, &derLen), 0);
    // The certificate read from the signature must be the signer's DER, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(der, der + derLen), cert);
}

// Kept: a second input on one handle adds its parts to the message already
// held, and part 1 stays the first input's envelope.
TEST(EbXml, SecondInputAddsToTheMessage) {
    xmltest::Handle h;
    // Both messages give their envelope the Content-ID "envelope". This is no duplicate when
    // signing, because part 1 is the signed document itself and gets no cid Reference.
    std::string first = message({binaryPart("att1", "one")});
    std::string second = message({binaryPart("att9", "nine")}, true,
                                 "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<SOAP:Body>second</SOAP:Body></SOAP:Envelope>");
    ASSERT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, cs(first), static_cast<int>(first.size())), 0);
    ASSERT_EQ(QXTK_EBXML_SetSOAPDocument(h.h, cs(second), static_cast<int>(second.size())), 0);
    ASSERT_EQ(QXTK_EBXML_SignatureMethod(h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_EBXML_createReference(h.h, cs(""), 3, 1, const_cast<char*>(kXPath)), 0);
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    ASSERT_EQ(QXTK_EBXML_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                   static_cast<int>(key.size())),
              0);
    ASSERT_EQ(QXTK_EBXML_Sign(h.h), 0) << h.errText();
    const std::string signedMsg = resultOf(h.h);
    // Part 1 is the first envelope, signed; the second input's envelope and
    // attachment follow as attachments.
    const size_t sigEnd = signedMsg.find("</ds:Signature>");
    ASSERT_NE(sigEnd, std::string::npos);
    EXPECT_LT(signedMsg.find("<eb:MessageHeader>m1"), sigEnd);
    EXPECT_GT(signedMsg.find("<SOAP:Body>second"), sigEnd);
    EXPECT_NE(signedMsg.find("URI=\"cid:att1\""), std::string::npos);
    // The second envelope is treated as a plain attachment and covered under its own Content-ID,
    // like att9.
    EXPECT_NE(signedMsg.find("URI=\"cid:envelope\""), std::string::npos);
    EXPECT_NE(signedMsg.find("URI=\"cid:att9\""), std::string::npos);
    // Verification requires every attachment to be covered, so success here shows that the merged
    // message is complete and consistent.
    EXPECT_EQ(verifyEbXml(signedMsg).code, 0);
}

}  // namespace
