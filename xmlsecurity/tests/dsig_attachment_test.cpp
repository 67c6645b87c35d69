// Attachments handed to a signature: each signature keeps its own copy of the
// bytes under each Content-ID, and its References "cid:" + Content-ID are
// computed over exactly those bytes (an XML attachment under its
// canonicalisation transform). xmlsec1, given the same bytes through
// --url-map, is the peer both ways.
#include <gtest/gtest.h>
#include <xercesc/util/BinInputStream.hpp>
#include <xsec/framework/XSECException.hpp>

#include <memory>

#include "DsigFixtures.h"
#include "QXXMLException.h"
#include "XMLDSIGAttachments.h"
#include "XMLDSIGResolver.h"

using namespace dsigtest;

namespace {

// The eb:Reference in the body is ordinary payload that happens to name cid:att1. Tests looking
// for the signature's own Reference therefore search for URI="cid:att1", which the href does not
// match.
const char kEnvelope[] =
    "<SOAP:Envelope xmlns:SOAP=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP:Header><eb:MessageHeader xmlns:eb=\"urn:eb\">m1</eb:MessageHeader></SOAP:Header>"
    "<SOAP:Body><eb:Manifest xmlns:eb=\"urn:eb\"><eb:Reference href=\"cid:att1\"/></eb:Manifest></SOAP:Body>"
    "</SOAP:Envelope>";

// An XML attachment whose canonical form differs from its bytes (attribute
// order, empty element, single quotes, a comment).
const char kXmlAttachment[] = "<order b='2' a=\"1\"><!-- note --><item/>\r\n</order>";

struct Attachment {
    std::string contentId;
    std::string bytes;
    // When true, the Reference made for this attachment carries a canonicalisation transform; when
    // false, the raw bytes are digested.
    bool xml;
};

std::vector<Attachment> attachments() {
    // The tests change the byte at index 100, so this attachment has to stay longer than that.
    std::vector<uint8_t> bin = qxtest::testBytes(3000, 7);
    return {{"att1", std::string(bin.begin(), bin.end()), false}, {"att2", kXmlAttachment, true}};
}

// Signing passes reference as true, which also adds a Reference per attachment in list order.
// Verifying passes false, because the References are already in the signed document. A refused
// duplicate throws, which ends the loop and makes the operation return 12011.
int handAll(xmltest::Handle& h, const std::vector<Attachment>& list, bool reference) {
    return h.x()->runOperation("attachments", [&] {
        for (const Attachment& a : list) {
            if (reference) h.x()->referenceAttachment(a.contentId, a.xml);
            if (!h.x()->addAttachment(a.contentId, reinterpret_cast<const unsigned char*>(a.bytes.data()),
                                      a.bytes.size()))
                throw QXXMLException(12011, "duplicate Content-ID " + a.contentId);
        }
    });
}

// The envelope signed here over the document and the attachments.
std::string signHere(const std::vector<Attachment>& list, int refC14n = 1) {
    xmltest::Handle h;
    std::string doc = kEnvelope;
    EXPECT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    EXPECT_EQ(QXTK_XMLDSIG_SetPrefix(h.h, cs("ds")), 0);
    EXPECT_EQ(QXTK_XMLDSIG_SignatureMethod(h.h, 5, 1), 0) << h.errText();
    // The whole-document Reference leaves out the Signature element and everything in it.
    // Otherwise, writing the signature into the document would change the very content that was
    // digested.
    EXPECT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, refC14n, cs("not(ancestor-or-self::ds:Signature)")), 0);
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    EXPECT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                     static_cast<int>(key.size())),
              0);
    // Has to come after the document is set, since a new document starts a signature without
    // attachments, and before sign, which digests the bytes.
    EXPECT_EQ(handAll(h, list, true), 0) << h.errText();
    EXPECT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    // Failures above are recorded without stopping, so the caller may get an empty string; several
    // tests check for that before going on.
    return out ? std::string(out, static_cast<size_t>(len)) : std::string();
}

Verified verifyHere(const std::string& text, const std::vector<Attachment>& list) {
    Verified v;
    xmltest::Handle h;
    std::string copy = text;
    // Each later step runs only if the earlier ones returned 0, so v.code is the code of the first
    // step that failed.
    v.code = QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size()));
    if (v.code == 0) v.code = handAll(h, list, false);
    if (v.code == 0) v.code = QXTK_XMLDSIG_Verify(h.h);
    char* out = nullptr;
    int len = 0;
    // Read after a failure too, so that tests can assert that a failed verification hands out no
    // document.
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    if (out) v.result.assign(out, static_cast<size_t>(len));
    v.error = h.errText();
    return v;
}

// xmlsec1 --verify with each attachment mapped from a file.
int peerVerify(const std::string& signedDoc, const std::vector<Attachment>& list, std::string* out) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("envelope.xml"), signedDoc);
    std::string maps;
    for (size_t i = 0; i < list.size(); ++i) {
        // Files are named by position, not by Content-ID, because an ID can be longer than a file
        // name may be.
        const std::string file = dir.file("att" + std::to_string(i) + ".bin");
        qxtest::writeFile(file, list[i].bytes);
        // The ID is quoted for the shell; the result has the form --url-map:cid:att1 followed by
        // the file that stands for that URI.
        maps += "--url-map:" + qxtest::shq("cid:" + list[i].contentId) + " " + file + " ";
    }
    return xmlsec1("--verify --pubkey-cert-pem " + dataDir() + "/signer.pem " + maps + dir.file("envelope.xml"), out);
}

TEST(Attachments, SignedHereVerifiedByPeer) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere(list);
    ASSERT_FALSE(signedDoc.empty());
    EXPECT_NE(signedDoc.find("URI=\"cid:att1\""), std::string::npos);
    EXPECT_NE(signedDoc.find("URI=\"cid:att2\""), std::string::npos);
    std::string out;
    EXPECT_EQ(peerVerify(signedDoc, list, &out), 0) << out << "\n" << signedDoc;

    // The peer sees a changed byte of either attachment.
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<Attachment> changed = list;
        // In the XML attachment, byte 9 is the quote that opens b's value. 0x27 ^ 0x01 is 0x26, an
        // ampersand, so the text is no longer well-formed. In the binary one, any changed byte
        // alters the digest.
        changed[i].bytes[changed[i].xml ? 9 : 100] ^= 0x01;
        EXPECT_NE(peerVerify(signedDoc, changed, &out), 0) << changed[i].contentId;
    }
}

TEST(Attachments, XmlAttachmentIsCanonicalised) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere(list);
    // Only the XML attachment carries the transform.
    const size_t att1 = signedDoc.find("URI=\"cid:att1\"");
    const size_t att2 = signedDoc.find("URI=\"cid:att2\"");
    ASSERT_NE(att1, std::string::npos);
    ASSERT_NE(att2, std::string::npos);
    // The slice runs from the first URI to the second, which relies on the References standing in
    // the order in which the attachments were handed over.
    const std::string ref1 = signedDoc.substr(att1, att2 - att1);
    const std::string ref2 = signedDoc.substr(att2, signedDoc.find("</ds:Reference>", att2) - att2);
    EXPECT_EQ(ref1.find("Transform"), std::string::npos) << ref1;
    // The closing quote is part of the search on purpose: it excludes the WithComments form, whose
    // identifier goes on after the date.
    EXPECT_NE(ref2.find("REC-xml-c14n-20010315\""), std::string::npos) << ref2;

    // An attachment whose bytes differ but whose canonical form is the same
    // still verifies, here and at the peer.
    std::vector<Attachment> same = list;
    // Differs in attribute order, quotes, comment text, the empty element's spelling and the line
    // ending. All of these vanish in the canonical form without comments, where both texts become
    // the same order element with an item and a line feed.
    same[1].bytes = "<order a='1' b=\"2\"><!-- other --><item></item>\n</order>";
    EXPECT_EQ(verifyHere(signedDoc, same).code, 0);
    std::string out;
    EXPECT_EQ(peerVerify(signedDoc, same, &out), 0) << out;
}

TEST(Attachments, SignedHereVerifiedHere) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere(list);
    const Verified v = verifyHere(signedDoc, list);
    EXPECT_EQ(v.code, 0) << v.error;
    // What a successful verification hands out is the document with the signature taken out and
    // the body kept.
    EXPECT_EQ(v.result.find("Signature"), std::string::npos) << v.result;
    EXPECT_NE(v.result.find("<SOAP:Body>"), std::string::npos);
}

TEST(Attachments, ChangedByteFails) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere(list);
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<Attachment> changed = list;
        changed[i].bytes[changed[i].xml ? 9 : 100] ^= 0x01;
        const Verified v = verifyHere(signedDoc, changed);
        EXPECT_EQ(v.code, 11213) << changed[i].contentId << ": " << v.error;
        // The error text begins with the failing operation's name, so the failure came from
        // verifying and not from handing over the attachments.
        EXPECT_EQ(v.error.rfind("XMLDSIG_verify > ", 0), 0u) << v.error;
        EXPECT_TRUE(v.result.empty());
    }
    // A shorter attachment too, a changed text byte in the XML attachment
    // and one that leaves it no longer well-formed.
    std::vector<Attachment> cut = list;
    // One byte fewer at the end, with the rest unchanged: the length is covered as well as the
    // content.
    cut[0].bytes.pop_back();
    EXPECT_EQ(verifyHere(signedDoc, cut).code, 11213);
    std::vector<Attachment> text = list;
    // The first "item" is the element name, so <item/> becomes <jtem/>. That is still well-formed,
    // and the failure comes from the digest rather than from the parser.
    text[1].bytes[text[1].bytes.find("item")] = 'j';
    EXPECT_EQ(verifyHere(signedDoc, text).code, 11213);
    std::vector<Attachment> broken = list;
    // Drops the final ">", which leaves the end tag of order incomplete.
    broken[1].bytes.pop_back();
    const Verified v = verifyHere(signedDoc, broken);
    EXPECT_EQ(v.code, 11213) << v.error;
}

TEST(Attachments, MissingAttachmentIsNotServed) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere(list);
    // Only att2 is handed over. The Reference to att1 then has no bytes to digest, which is
    // reported under another code than a digest that does not match.
    const Verified v = verifyHere(signedDoc, {list[1]});
    EXPECT_EQ(v.code, 31) << v.error;  // the library's URI error
    EXPECT_NE(v.error.find("att1"), std::string::npos) << v.error;
}

TEST(Attachments, UncoveredAttachmentFails) {
    const std::vector<Attachment> list = attachments();
    const std::string signedDoc = signHere({list[0]});
    // The control: with att1 alone this document verifies, so the failure that follows is due to
    // the extra attachment no Reference covers.
    ASSERT_EQ(verifyHere(signedDoc, {list[0]}).code, 0);
    const Verified v = verifyHere(signedDoc, list);
    EXPECT_EQ(v.code, 11213) << v.error;
    EXPECT_NE(v.error.find("\"att2\""), std::string::npos) << v.error;
    EXPECT_TRUE(v.result.empty());

    // An attachment whose Reference was removed from the SignedInfo (and the
    // SignatureValue no longer fits): never verified.
    std::string stripped = signHere(list);
    // From here through the end tag the Reference is cut out, leaving SignedInfo well-formed but
    // no longer what was signed.
    const size_t at = stripped.find("<ds:Reference URI=\"cid:att2\"");
    ASSERT_NE(at, std::string::npos);
    const size_t end = stripped.find("</ds:Reference>", at) + std::string("</ds:Reference>").size();
    stripped.erase(at, end - at);
    EXPECT_EQ(verifyHere(stripped, list).code, 11213);
}

TEST(Attachments, SignatureKeepsItsOwnCopy) {
    xmltest::Handle h;
    std::string doc = kEnvelope;
    ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0);
    ASSERT_EQ(QXTK_XMLDSIG_SignatureMethod(h.h, 5, 1), 0);
    ASSERT_EQ(QXTK_XMLDSIG_createReference(h.h, cs(""), 3, 1, cs("not(ancestor-or-self::ds:Signature)")), 0);
    std::vector<uint8_t> cert = fixture("signer.der"), key = fixture("signer.key.der");
    ASSERT_EQ(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                     static_cast<int>(key.size())),
              0);
    std::string bytes = "payload bytes";
    ASSERT_EQ(h.x()->runOperation("t", [&] {
        h.x()->referenceAttachment("p1", false);
        h.x()->addAttachment("p1", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }),
              0);
    // The new text has the same length, so the string keeps its buffer and the address handed over
    // now shows X. A store that had kept just the pointer would sign these bytes.
    bytes.assign(bytes.size(), 'X');  // the caller's buffer changes after handing it over
    ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    const std::string signedDoc(out, static_cast<size_t>(len));
    // The original bytes verify and the overwritten ones do not, so the digest was taken from the
    // copy made when the attachment was added.
    EXPECT_EQ(verifyHere(signedDoc, {{"p1", "payload bytes", false}}).code, 0);
    EXPECT_EQ(verifyHere(signedDoc, {{"p1", bytes, false}}).code, 11213);

    // A new document gives a new signature with no attachments.
    std::string again = kEnvelope;
    ASSERT_EQ(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(again), static_cast<int>(again.size())), 0);
    // Checked before use, because the next line goes through the pointer: the new signature has a
    // store, and it is empty.
    ASSERT_TRUE(h.x()->getAttachments());
    EXPECT_EQ(h.x()->getAttachments()->size(), 0u);
}

TEST(Attachments, NeedASignature) {
    xmltest::Handle h;
    const unsigned char b[] = {1};
    // No document has been set on this handle, so there is no signature to hold the attachment;
    // adding and referencing both return 10200.
    EXPECT_EQ(h.x()->runOperation("t", [&] { h.x()->addAttachment("a", b, 1); }), 10200);
    EXPECT_EQ(h.x()->runOperation("t", [&] { h.x()->referenceAttachment("a", false); }), 10200);
}

// Content-IDs of any length and an empty one ("cid:").
TEST(Attachments, ContentIdLengths) {
    // Covers the empty ID, the step from 255 to 256, where a length kept in one byte would wrap,
    // and one much longer.
    for (size_t n : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(4000)}) {
        std::string id;
        for (size_t i = 0; i < n; ++i) id += static_cast<char>('a' + i % 26);
        const std::vector<Attachment> list = {{id, "bytes of " + std::to_string(n), false}};
        const std::string signedDoc = signHere(list);
        ASSERT_FALSE(signedDoc.empty()) << n;
        EXPECT_NE(signedDoc.find("URI=\"cid:" + id + "\""), std::string::npos) << n;
        EXPECT_EQ(verifyHere(signedDoc, list).code, 0) << n;
        // The peer is asked for lengths 1, 255 and 256; the empty ID and the one of 4000 are
        // checked here alone.
        if (n > 0 && n < 1000) {
            std::string out;
            EXPECT_EQ(peerVerify(signedDoc, list, &out), 0) << n << ": " << out;
        }
    }
}

// One Reference could not tell two attachments under one Content-ID apart.
TEST(Attachments, DuplicateContentIdRefused) {
    XMLDSIGAttachments store;
    const unsigned char a[] = {'a'}, b[] = {'b'};
    EXPECT_TRUE(store.add("x", a, 1));
    // The second add under "x" is refused and must not replace the first bytes, as the lookup
    // below confirms. The same byte under "y" is accepted, so it is the ID that counts.
    EXPECT_FALSE(store.add("x", b, 1));
    EXPECT_TRUE(store.add("y", b, 1));
    const XMLCh uri[] = {'c', 'i', 'd', ':', 'x', 0};
    ASSERT_TRUE(store.find(uri));
    EXPECT_EQ(*store.find(uri), "a");
    EXPECT_EQ(store.size(), 2u);
}

// The resolver (and the clone the signature keeps) serves the kept bytes of
// a "cid:" URI and nothing else.
TEST(Attachments, ResolverServesOnlyItsAttachments) {
    xmltest::Handle keepsLibrariesUp;
    auto store = std::make_shared<XMLDSIGAttachments>();
    // Starts with a zero byte, so bytes handled as a C string would come out empty.
    const unsigned char bytes[] = {0, 1, 2, 'x'};
    ASSERT_TRUE(store->add("att1", bytes, sizeof(bytes)));
    XMLDSIGResolver resolver(store);
    std::unique_ptr<XSECURIResolver> clone(resolver.clone());
    // Takes ownership of the stream. The buffer of 3 is smaller than the 4 bytes stored, so
    // reading takes a call for 3 and one for 1 before 0 ends the loop, which checks that the
    // stream keeps its position.
    auto read = [](xercesc::BinInputStream* raw) {
        std::unique_ptr<xercesc::BinInputStream> s(raw);
        std::string out;
        XMLByte buf[3];
        for (XMLSize_t n; (n = s->readBytes(buf, sizeof(buf))) > 0;) out.append(reinterpret_cast<char*>(buf), n);
        return out;
    };
    const XMLCh att1[] = {'c', 'i', 'd', ':', 'a', 't', 't', '1', 0};
    EXPECT_EQ(read(clone->resolveURI(att1)), std::string("\0\1\2x", 4));
    const XMLCh other[] = {'c', 'i', 'd', ':', 'a', 't', 't', '2', 0};
    // The scheme is compared exactly: CID: is refused although the rest of the URI names a stored
    // attachment.
    const XMLCh upper[] = {'C', 'I', 'D', ':', 'a', 't', 't', '1', 0};
    const XMLCh http[] = {'h', 't', 't', 'p', ':', '/', '/', 'x', '/', 0};
    const XMLCh file[] = {'f', 'i', 'l', 'e', ':', '/', 'e', 't', 'c', 0};
    for (const XMLCh* uri : {other, upper, http, file}) {
        try {
            // If a stream did come back, it is deleted before the failure is recorded; normally
            // the call throws and there is nothing to delete.
            delete clone->resolveURI(uri);
            ADD_FAILURE() << "served";
        } catch (const XSECException& e) {
            EXPECT_EQ(e.getType(), XSECException::ErrorOpeningURI);
        }
    }
    // Without a store nothing is served.
    XMLDSIGResolver empty;
    EXPECT_THROW(delete empty.resolveURI(att1), XSECException);
}

TEST(Attachments, UriOfContentId) {
    EXPECT_EQ(XMLDSIGAttachments::uriOf("att1"), u"cid:att1");
    EXPECT_EQ(XMLDSIGAttachments::uriOf(""), u"cid:");
    EXPECT_EQ(XMLDSIGAttachments::uriOf("\xea\xb0\x80@x"), u"cid:\uac00@x");  // UTF-8
    // B0 is a continuation byte and cannot begin a UTF-8 sequence, so each byte becomes the
    // character of the same number: U+00B0, then U+00A1.
    EXPECT_EQ(XMLDSIGAttachments::uriOf("\xb0\xa1"), u"cid:\u00b0\u00a1");    // not UTF-8: byte by byte
    // A four-byte sequence lies outside the basic plane and takes two UTF-16 units, D83D and DE00.
    EXPECT_EQ(XMLDSIGAttachments::uriOf("\xf0\x9f\x98\x80"), u"cid:\U0001F600");
}

// The peer signs a template with cid: References; the signature verifies here
// with the same bytes and fails with one changed.
TEST(Attachments, SignedByPeerVerifiedHere) {
    const std::vector<Attachment> list = attachments();
    // The empty DigestValue, SignatureValue and X509Data elements are for the peer to fill in. The
    // transforms differ from those signed here: att1 has a SHA-1 digest and no transform, att2
    // exclusive canonicalisation with comments.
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
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue/></ds:Reference>"
        "<ds:Reference URI=\"cid:att2\"><ds:Transforms>"
        "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#WithComments\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
        "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>"
        "</SOAP:Header><SOAP:Body><b>body</b></SOAP:Body></SOAP:Envelope>";
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("t.xml"), tmpl);
    std::string maps;
    for (size_t i = 0; i < list.size(); ++i) {
        qxtest::writeFile(dir.file(list[i].contentId), list[i].bytes);
        maps += "--url-map:cid:" + list[i].contentId + " " + dir.file(list[i].contentId) + " ";
    }
    std::string signedDoc;
    ASSERT_EQ(xmlsec1("--sign --privkey-pem " + dataDir() + "/signer.key.pem," + dataDir() + "/signer.pem " + maps +
                          dir.file("t.xml"),
                      &signedDoc),
              0)
        << signedDoc;
    const Verified v = verifyHere(signedDoc, list);
    EXPECT_EQ(v.code, 0) << v.error << "\n" << signedDoc;
    EXPECT_NE(v.result.find("<b>body</b>"), std::string::npos) << v.result;

    std::vector<Attachment> changed = list;
    // 0x20 turns the n of "note" into N. Under the plain canonical form another comment still
    // verified; here the comment is part of what was digested, so the change must fail.
    changed[1].bytes[changed[1].bytes.find("note")] ^= 0x20;  // inside the comment: kept by the WithComments form
    EXPECT_EQ(verifyHere(signedDoc, changed).code, 11213);
}

// Enveloped-signature has no meaning for an attachment; a DOCTYPE in an XML
// attachment is refused by the parser rather than followed.
TEST(Attachments, TransformsThatCannotApply) {
    const std::vector<Attachment> list = attachments();
    std::string signedDoc = signHere(list);
    // Includes the line feeds that signing puts between the elements. If that layout changes, the
    // check on the position stops the test instead of editing nothing.
    const std::string from =
        "<ds:Reference URI=\"cid:att2\">\n<ds:Transforms>\n<ds:Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>";
    const size_t at = signedDoc.find(from);
    ASSERT_NE(at, std::string::npos) << signedDoc;
    std::string enveloped = signedDoc;
    enveloped.replace(at, from.size(),
                      "<ds:Reference URI=\"cid:att2\">\n<ds:Transforms>\n<ds:Transform "
                      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>");
    // Any failure code will do, because editing SignedInfo also means that the SignatureValue no
    // longer fits.
    EXPECT_NE(verifyHere(enveloped, list).code, 0);

    qxtest::TempDir dir;
    // The file really exists, so an entity that was followed would have content to leak, which the
    // last check looks for in the error text.
    qxtest::writeFile(dir.file("secret"), std::string("s3cret"));
    std::vector<Attachment> doctype = list;
    doctype[1].bytes = "<!DOCTYPE order [<!ENTITY e SYSTEM \"file://" + dir.file("secret") +
                       "\">]><order>&e;</order>";
    const Verified v = verifyHere(signedDoc, doctype);
    EXPECT_NE(v.code, 0);
    EXPECT_EQ(v.error.find("s3cret"), std::string::npos);
}

}  // namespace
