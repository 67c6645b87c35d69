// The one-pass canonical writer against libxml2's canonicaliser: whole
// documents as `xmllint --c14n` and `--exc-c14n` print them, and document
// subsets (an element by Id deep in a namespace-laden tree, the document less
// its Signature) through signatures xmlsec1 makes over them, which must
// verify here, and ours, which xmlsec1 must accept.
#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

#include "DsigFixtures.h"
#include "QXXMLSafeParser.h"
#include "XMLDSIGCanonicalWriter.h"

using namespace dsigtest;

namespace {

struct DocRelease {
    void operator()(xercesc::DOMDocument* d) const {
        if (d) d->release();
    }
};

std::string ours(const std::string& text, bool exclusive, bool comments) {
    xercesc::DOMDocument* parsed = nullptr;
    const int errors = QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &parsed);
    std::unique_ptr<xercesc::DOMDocument, DocRelease> doc(parsed);
    EXPECT_EQ(errors, 0);
    if (!doc) return {};
    XMLDSIGCanonicalWriter::Options options;
    options.exclusive = exclusive;
    options.comments = comments;
    return XMLDSIGCanonicalWriter::toString(doc.get(), {}, options);
}

std::string xmllint(const std::string& text, const char* mode) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in.xml"), text);
    std::string out;
    EXPECT_EQ(qxtest::runCommand(std::string("xmllint ") + mode + " " + dir.file("in.xml"), &out), 0) << out;
    return out;
}

struct Doc {
    const char* name;
    std::string text;
};

void PrintTo(const Doc& d, std::ostream* os) { *os << d.name; }

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::vector<Doc> documents() {
    return {
        {"OutsideRoot", std::string(kDecl) + "<?lead one?>\n<!-- before -->\n<r>x</r>\n<!-- after --><?tail?>\n"},
        {"Escapes", std::string(kDecl) +
                        "<r a=\"&#9;t&#10;n&#13;c &quot;q&quot; &amp; &lt; &gt; '\">&amp; &lt; &gt; &#13; \" '"
                        "<![CDATA[ <&> ]]></r>"},
        {"NonAscii", std::string(kDecl) + "<r 이름=\"값\">한글 \xF0\x9D\x84\x9E \xC3\xA9</r>"},
        {"AttributeOrder", std::string(kDecl) +
                               "<r xmlns:b=\"urn:a\" xmlns:a=\"urn:b\" z=\"1\" b:y=\"2\" a:y=\"3\" a=\"4\" b:a=\"5\"/>"},
        {"Namespaces", std::string(kDecl) +
                           "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:unused=\"urn:u\">"
                           "<p:a xmlns:p=\"urn:p\"><b xmlns=\"\"><c xmlns=\"urn:d\"/></b></p:a>"
                           "<p:a xmlns:p=\"urn:p2\" p:at=\"v\"><q:x xmlns:q=\"urn:q\" q:y=\"1\"/></p:a>"
                           "<e xmlns=\"urn:e\"><f xmlns=\"urn:e\"/></e></r>"},
        {"XmlAttributes", std::string(kDecl) +
                              "<r xml:lang=\"ko\" xml:space=\"preserve\"><a xml:lang=\"en\"> s </a></r>"},
        {"EmptyAndWhitespace", std::string(kDecl) + "<r>\n  <a/>\n  <b></b>\n\t<c>  </c>\n</r>\n"},
    };
}

class WholeDocument : public ::testing::TestWithParam<Doc> {};

TEST_P(WholeDocument, InclusiveAsXmllint) {
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, false, true), xmllint(GetParam().text, "--c14n"));
}

TEST_P(WholeDocument, ExclusiveAsXmllint) {
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, true, true), xmllint(GetParam().text, "--exc-c14n"));
}

TEST_P(WholeDocument, CommentsLeftOut) {
    xmltest::Handle keepParserUp;
    const std::string out = ours(GetParam().text, false, false);
    EXPECT_EQ(out.find("<!--"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, WholeDocument, ::testing::ValuesIn(documents()),
                         [](const ::testing::TestParamInfo<Doc>& i) { return std::string(i.param.name); });

// ---- subsets, through xmlsec1 ----

const char kHmacKey[] = "c14n-subset-key";
const char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";

// The signed element t sits under ancestors that declare namespaces it uses,
// namespaces it does not, and xml: attributes it inherits.
std::string subsetDocument(const std::string& signature) {
    return std::string(kDecl) +
           "<r:root xmlns:r=\"urn:r\" xmlns=\"urn:default\" xmlns:p=\"urn:p\" xmlns:unused=\"urn:unused\" "
           "xml:lang=\"ko\" xml:space=\"preserve\">\n  <!-- lead -->\n"
           "  <p:mid p:a=\"1\" b=\"2\" xmlns:q=\"urn:q\">\n"
           "    <t Id=\"t1\" q:z=\"z\" a=\"&#9;x&#10;y &quot;q&quot; &amp; &lt;\" xml:lang=\"en\">\n"
           "      text &amp; &lt; &gt; &#13; 한글 \xF0\x9D\x84\x9E <![CDATA[cdata <&>]]>\n"
           "      <inner xmlns=\"\" attr=\"v\"><p:leaf xmlns:p=\"urn:p\"/><unused:u/></inner>\n"
           "      <r:deep xmlns:r=\"urn:r2\"><?pi data?><!-- in --></r:deep>\n"
           "    </t>\n  </p:mid>\n" +
           signature + "</r:root>\n";
}

struct Subset {
    const char* name;
    const char* uri;
    const char* c14n;
    const char* prefixList;  // exclusive only; null: no InclusiveNamespaces
    bool enveloped;
};

void PrintTo(const Subset& s, std::ostream* os) { *os << s.name; }

std::vector<Subset> subsets() {
    const char* c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    const char* c14nC = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
    const char* exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    const char* excC = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
    return {
        {"IdInclusive", "#t1", c14n, nullptr, false},
        {"IdInclusiveComments", "#t1", c14nC, nullptr, false},
        {"IdExclusive", "#t1", exc, nullptr, false},
        {"IdExclusiveComments", "#t1", excC, nullptr, false},
        {"IdExclusivePrefixList", "#t1", exc, "p unused #default", false},
        {"IdNoTransform", "#t1", nullptr, nullptr, false},
        {"WholeInclusive", "", c14n, nullptr, true},
        {"WholeExclusive", "", exc, nullptr, true},
        {"WholeExclusivePrefixList", "", exc, "unused q", true},
        {"WholeEnvelopedOnly", "", nullptr, nullptr, true},
    };
}

std::string subsetSignature(const Subset& s) {
    std::string transforms;
    if (s.enveloped) transforms += "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>";
    if (s.c14n) {
        transforms += std::string("<ds:Transform Algorithm=\"") + s.c14n + "\">";
        if (s.prefixList)
            transforms += std::string("<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                                      "PrefixList=\"") +
                          s.prefixList + "\"/>";
        transforms += "</ds:Transform>";
    }
    return std::string("<ds:Signature xmlns:ds=\"") + kDsig +
           "\"><ds:SignedInfo><ds:CanonicalizationMethod "
           "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#hmac-sha1\"/>"
           "<ds:Reference URI=\"" +
           s.uri + "\">" + (transforms.empty() ? "" : "<ds:Transforms>" + transforms + "</ds:Transforms>") +
           "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
           "</ds:SignedInfo><ds:SignatureValue/></ds:Signature>";
}

class DocumentSubset : public ::testing::TestWithParam<Subset> {};

TEST_P(DocumentSubset, PeerSignedVerifiesHere) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("t.xml"), subsetDocument(subsetSignature(GetParam())));
    qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
    std::string signedDoc;
    ASSERT_EQ(xmlsec1("--sign --id-attr:Id urn:default:t --hmackey " + dir.file("k.bin") + " " + dir.file("t.xml"),
                      &signedDoc),
              0)
        << signedDoc;
    const Verified v = verify(signedDoc, kHmacKey);
    EXPECT_EQ(v.code, 0) << v.error << "\n" << signedDoc;

    // The digest really covers the subset: one character of t changed fails.
    std::string changed = signedDoc;
    const size_t at = changed.find("text &amp;");
    ASSERT_NE(at, std::string::npos);
    changed[at] = 'T';
    EXPECT_EQ(verify(changed, kHmacKey).code, 11213);
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentSubset, ::testing::ValuesIn(subsets()),
                         [](const ::testing::TestParamInfo<Subset>& i) { return std::string(i.param.name); });

// Our signatures over the same subsets, checked by xmlsec1: reference c14n
// codes 0 (none) to 4 by Id, and the whole document with the XPath, which the
// peer evaluates as XPath.
struct OwnCase {
    const char* name;
    const char* uri;
    int refC14n;
    bool xpath;
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

const OwnCase kOwnCases[] = {
    {"IdNone", "#t1", 0, false},          {"IdInclusive", "#t1", 1, false},
    {"IdInclusiveComments", "#t1", 2, false}, {"IdExclusive", "#t1", 3, false},
    {"IdExclusiveComments", "#t1", 4, false}, {"WholeInclusiveXPath", "", 1, true},
    {"WholeCommentsXPath", "", 2, true},  {"WholeExclusiveXPath", "", 3, true},
    {"WholeExclusiveCommentsXPath", "", 4, true},
};

class OwnSubset : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnSubset, VerifiedByPeer) {
    const OwnCase& c = GetParam();
    SignSpec spec;
    spec.document = subsetDocument("");
    spec.sigAlg = 1;
    spec.hmacKey = kHmacKey;
    spec.uri = c.uri;
    spec.refC14n = c.refC14n;
    spec.xpath = c.xpath ? "not(ancestor-or-self::ds:Signature)" : nullptr;
    const std::string signedDoc = sign(spec);
    ASSERT_FALSE(signedDoc.empty());
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), signedDoc);
    qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
    std::string out;
    EXPECT_EQ(xmlsec1("--verify --enabled-reference-uris empty,same-doc --id-attr:Id urn:default:t --hmackey " +
                          dir.file("k.bin") + " " + dir.file("s.xml"),
                      &out),
              0)
        << out << "\n"
        << signedDoc;
}

INSTANTIATE_TEST_SUITE_P(Table, OwnSubset, ::testing::ValuesIn(kOwnCases),
                         [](const ::testing::TestParamInfo<OwnCase>& i) { return std::string(i.param.name); });

}  // namespace
