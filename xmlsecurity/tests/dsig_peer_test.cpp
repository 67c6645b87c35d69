// Signatures made by xmlsec1 from templates verify here and give their
// content: enveloped, by Id and enveloping, with the enveloped-signature
// transform, the XPath transform under another prefix and exclusive c14n with
// InclusiveNamespaces; HMAC with the key set by the caller.
#include <gtest/gtest.h>

#include "DsigFixtures.h"

using namespace dsigtest;

namespace {

// The same bytes go into the key file for xmlsec1 and into the verify call, so the two sides must
// both take them from here.
const char kHmacKey[] = "peer-hmac-key";

// Builds a SignedInfo with one Reference and an empty DigestValue, which xmlsec1 fills in when it
// signs. The transforms arrive as ready markup, and their order in the string is the order in
// which they are applied.
std::string signedInfo(const char* c14n, const char* method, const char* uri, const std::string& transforms,
                       const char* digest) {
    return std::string("<dsig:SignedInfo><dsig:CanonicalizationMethod Algorithm=\"") + c14n +
           "\"/><dsig:SignatureMethod Algorithm=\"" + method + "\"/><dsig:Reference URI=\"" + uri +
           "\"><dsig:Transforms>" + transforms + "</dsig:Transforms><dsig:DigestMethod Algorithm=\"" + digest +
           "\"/><dsig:DigestValue/></dsig:Reference></dsig:SignedInfo>";
}

// The prefix is dsig and not the ds used by our own signer, so a verifier that looked for the
// literal prefix would find nothing here. The XPath expression below depends on this same
// declaration.
const char kNs[] = "xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\"";
const char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char kC14nC[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
const char kExc[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char kExcC[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
const char kRsa256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char kRsa1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char kHmac1[] = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
const char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
const char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";

// The inner markup becomes the child of the Transform, as needed for an XPath expression or an
// InclusiveNamespaces list; without it the element is empty.
std::string transform(const char* alg, const std::string& inner = "") {
    return std::string("<dsig:Transform Algorithm=\"") + alg + "\">" + inner + "</dsig:Transform>";
}
const std::string kEnveloped = transform("http://www.w3.org/2000/09/xmldsig#enveloped-signature");
// The prefix in the expression is resolved from the declarations in scope at the XPath element,
// here the one on the Signature. The blanks around and inside the expression have no meaning in
// XPath.
const std::string kXPath = transform("http://www.w3.org/TR/1999/REC-xpath-19991116",
                                     "<dsig:XPath> not( ancestor-or-self::dsig:Signature ) </dsig:XPath>");
// Exclusive canonicalisation would write xmlns:p first on p:x, where the prefix is used. Listing p
// makes it follow the inclusive rule, so the declaration is written on doc and the digest changes
// if the list is ignored.
const std::string kExcIncl = transform(
    kExc, "<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"p\"/>");

// The prefix p is declared on the surrounding doc element, so content taken out by Id has to bring
// the declaration along.
const char kBody[] = "<a Id=\"a1\"><p:x>hello</p:x><!-- c --></a>\n<b>world</b>";

// The text is the unsigned template and expected is the content that verification must give back.
// The hmac flag picks the key options for xmlsec1 and the key passed to the verifier.
struct Template {
    const char* name;
    std::string text;
    bool hmac;
    std::string expected;
};

void PrintTo(const Template& t, std::ostream* os) { *os << t.name; }

// The empty X509Data asks xmlsec1 to write the signer's certificate into the signature. An HMAC
// signature has no certificate, so its KeyInfo is left out and the verifier must be given the key.
std::string enveloped(const std::string& si, bool hmac = false) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc xmlns:p=\"urn:p\">") + kBody +
           "<dsig:Signature " + kNs + ">" + si + "<dsig:SignatureValue/>" +
           (hmac ? "" : "<dsig:KeyInfo><dsig:X509Data/></dsig:KeyInfo>") + "</dsig:Signature></doc>";
}

// The comment and an XML declaration are expected even in rows whose canonicalisation drops both,
// so the result is the content without its Signature and not the digested octets.
const char kWholeResult[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><doc xmlns:p=\"urn:p\"><a Id=\"a1\"><p:x>hello</p:x>"
    "<!-- c --></a>\n<b>world</b></doc>";
// The declaration of p moves to p:x, the element that uses it, and does not appear on a.
const char kIdResult[] = "<a Id=\"a1\"><p:x xmlns:p=\"urn:p\">hello</p:x><!-- c --></a>";

std::vector<Template> templates() {
    std::vector<Template> t;
    t.push_back({"EnvelopedXPathExclusive",
                 enveloped(signedInfo(kExc, kRsa256, "", kEnveloped + kXPath + kExcIncl, kSha256)), false,
                 kWholeResult});
    // Canonicalisation comes first in this chain, so its octets have to be parsed again before the
    // XPath transform can select nodes from them. The next row needs the same step after its
    // exclusive transform.
    t.push_back({"XPathThenC14n", enveloped(signedInfo(kC14n, kRsa1, "", transform(kC14nC) + kXPath, kSha1)), false,
                 kWholeResult});
    t.push_back({"ExclusiveXPathThenC14n",
                 enveloped(signedInfo(kC14n, kRsa256, "", kExcIncl + kXPath + transform(kC14n), kSha256)), false,
                 kWholeResult});
    // With no canonicalisation among the transforms, the standard digests the node-set in
    // inclusive form without comments, although SignedInfo itself uses the form with comments.
    t.push_back({"EnvelopedOnly", enveloped(signedInfo(kC14nC, kRsa256, "", kEnveloped, kSha256)), false,
                 kWholeResult});
    t.push_back({"IdExclusiveComments", enveloped(signedInfo(kExcC, kRsa256, "#a1", transform(kExcC), kSha1)), false,
                 kIdResult});
    // The flag is given twice: once to leave KeyInfo out of the template and once to choose the
    // key in the test.
    t.push_back({"HmacEnveloped", enveloped(signedInfo(kC14n, kHmac1, "", kEnveloped + kXPath, kSha256), true), true,
                 kWholeResult});
    // Here the Signature is the root and its Reference names its own Object. The expected content
    // is the child of the Object without the Object element around it.
    t.push_back({"Enveloping",
                 std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dsig:Signature ") + kNs + ">" +
                     signedInfo(kExc, kRsa256, "#obj", transform(kExc), kSha256) +
                     "<dsig:SignatureValue/><dsig:KeyInfo><dsig:X509Data/></dsig:KeyInfo>"
                     "<dsig:Object Id=\"obj\"><p:data xmlns:p=\"urn:p\"><v>42</v></p:data></dsig:Object>"
                     "</dsig:Signature>",
                 false, "<p:data xmlns:p=\"urn:p\"><v>42</v></p:data>"});
    return t;
}

class SignedByPeerVerifiedHere : public ::testing::TestWithParam<Template> {};

TEST_P(SignedByPeerVerifiedHere, VerifiesWithContent) {
    const Template& t = GetParam();
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("t.xml"), t.text);
    // Without a DTD, xmlsec1 does not know which attributes are IDs, so those of a and Object are
    // named to let "#a1" and "#obj" resolve.
    std::string args = "--sign --id-attr:Id a --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Object ";
    if (t.hmac) {
        qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
        args += "--hmackey " + dir.file("k.bin") + " ";
    } else {
        // The certificate listed after the key file is what xmlsec1 puts into X509Data.
        args += "--privkey-pem " + dataDir() + "/signer.key.pem," + dataDir() + "/signer.pem ";
    }
    std::string signedDoc;
    ASSERT_EQ(xmlsec1(args + dir.file("t.xml"), &signedDoc), 0) << signedDoc;
    const Verified v = verify(signedDoc, t.hmac ? kHmacKey : "");
    EXPECT_EQ(v.code, 0) << v.error << "\n" << signedDoc;
    EXPECT_EQ(v.result, t.expected);

    // One changed character of the content: 11213.
    std::string changed = signedDoc;
    // The offset lands on the first character of the text: the "h" of hello, or the "4" of 42 in
    // the enveloping row, which becomes "j2". The markup stays intact.
    const size_t at = changed.find(">hello<") != std::string::npos ? changed.find(">hello<") + 1 : changed.find("<v>42") + 3;
    ASSERT_NE(at, std::string::npos);
    changed[at] = 'j';
    const Verified bad = verify(changed, t.hmac ? kHmacKey : "");
    EXPECT_EQ(bad.code, 11213);
    // A search backwards from position 0 can match at the start alone, so this tests that the
    // error text begins with the prefix.
    EXPECT_EQ(bad.error.rfind("XMLDSIG_verify > ", 0), 0u) << bad.error;
}

INSTANTIATE_TEST_SUITE_P(Table, SignedByPeerVerifiedHere, ::testing::ValuesIn(templates()),
                         [](const ::testing::TestParamInfo<Template>& i) { return std::string(i.param.name); });

}  // namespace
