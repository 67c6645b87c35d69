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

// Xerces documents are given back with release() and not with delete, so unique_ptr needs this
// deleter.
struct DocRelease {
    void operator()(xercesc::DOMDocument* d) const {
        if (d) d->release();
    }
};

// Parses text and returns its canonical form from the writer under test. It needs a live
// xmltest::Handle in the caller, because it sets up no parser itself.
std::string ours(const std::string& text, bool exclusive, bool comments) {
    xercesc::DOMDocument* parsed = nullptr;
    const int errors = QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &parsed);
    // Takes ownership before anything is checked, so the tree is released on the early return as
    // well.
    std::unique_ptr<xercesc::DOMDocument, DocRelease> doc(parsed);
    // EXPECT and not ASSERT, as ASSERT can be used only in functions that return void. The null
    // check below does the stopping.
    EXPECT_EQ(errors, 0);
    if (!doc) return {};
    XMLDSIGCanonicalWriter::Options options;
    options.exclusive = exclusive;
    options.comments = comments;
    return XMLDSIGCanonicalWriter::toString(doc.get(), {}, options);
}

// --huge lifts xmllint's own depth limit of 256 for the deep documents.
std::string xmllint(const std::string& text, const char* mode) {
    // Each call gets its own directory, so tests that run at the same time do not overwrite each
    // other's in.xml.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in.xml"), text);
    std::string out;
    EXPECT_EQ(qxtest::runCommand(std::string("xmllint --huge ") + mode + " " + dir.file("in.xml"), &out), 0) << out;
    return out;
}

// The document with every comment taken out: what the forms without
// comments must print, as xmllint prints only the forms with them. The
// tables hold "<!--" nowhere but in comments.
std::string withoutComments(std::string text) {
    // The search resumes at the same position after an erase, because the text behind the comment
    // has moved there; two comments in a row are both found.
    for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at)) {
        // Searching from at + 4 skips the opening mark, whose own dashes could otherwise count
        // towards the closing one. In "<g><!----></g>" at is 3 and end is 7, so 7 + 3 - 3 = 7
        // characters go and "<g></g>" remains.
        const size_t end = text.find("-->", at + 4);
        if (end == std::string::npos) break;
        text.erase(at, end + 3 - at);
    }
    return text;
}

// One input document; the name becomes the test's name, so it must be unique and made of letters
// and digits.
struct Doc {
    const char* name;
    std::string text;
};

// GoogleTest prints a parameter through this function. Without it the whole text would be printed,
// which for the long documents means hundreds of kilobytes.
void PrintTo(const Doc& d, std::ostream* os) { *os << d.name; }

// Canonical XML leaves out the XML declaration, so putting this in front of a document also checks
// that the writer drops it.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Text long enough to cross the writer's 64 KB chunks many times, made of
// pieces whose canonical forms are 1 to 6 octets long, so that every kind
// of piece meets a chunk border at every offset.
std::string longMixedText(size_t units, const char* lead, bool inAttribute = false) {
    // The widths are those after escaping: "a" takes 1 octet, the next three pieces 2, 3 and 4,
    // "&amp;" 5, and a quote in an attribute 6 as "&quot;".
    static const char* const kPieces[] = {"a", "\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x98\x80", "&amp;", "&lt;",
                                          "&gt;", "&#13;", "\"", "'", "\t", "\n", "b"};
    // lead shifts everything behind it by its own length, so leads of 0, 1 and 2 characters move
    // the pieces to other offsets against the chunk borders.
    std::string s = lead;
    for (size_t i = 0; i < units; ++i) {
        // There are 13 pieces, and 7 shares no factor with 13, so each run of 13 steps uses every
        // piece once. The term i / 13 starts the next run one piece later: i = 0 takes index 0, i
        // = 1 index 7, i = 13 index (91 + 1) % 13 = 1. The order therefore changes from run to
        // run.
        const char* piece = kPieces[(i * 7 + i / 13) % (sizeof kPieces / sizeof kPieces[0])];
        // The callers put attribute values between double quotes, so a bare quote would end the
        // value early and make the document malformed.
        s += inAttribute && *piece == '"' ? "&quot;" : piece;
    }
    return s;
}

// Builds depth elements inside one another, to test how the writer keeps its namespace state over
// many levels.
std::string nested(int depth) {
    std::string s = std::string(kDecl);
    // The names repeat as d0, d1, d2. Every 50th level binds the prefix q to a new URI and uses it
    // at once, so each of these declarations must appear in the output, in the exclusive form too.
    // With a depth of 1900 that happens on 38 levels, 0 to 1850.
    for (int i = 0; i < depth; ++i) s += "<d" + std::to_string(i % 3) + (i % 50 == 0 ? " xmlns:q=\"urn:q" + std::to_string(i) + "\" q:n=\"" + std::to_string(i) + "\"" : std::string()) + ">";
    s += "&amp;\xF0\x9F\x98\x80";
    // The end tags run from the innermost level outwards and must use the same i % 3 as the start
    // tags.
    for (int i = depth - 1; i >= 0; --i) s += "</d" + std::to_string(i % 3) + ">";
    return s;
}

// Makes one element with count attributes whose canonical order differs from the written one.
// Canonical XML sorts attributes by namespace URI first, and the prefixes are bound crosswise: z
// to "urn:a" and a to "urn:z". Sorting by prefix would therefore give a wrong result. Attributes
// without a prefix come first, then z:, m: and a:.
std::string manyAttributes(int count) {
    std::string s = std::string(kDecl) + "<r xmlns:z=\"urn:a\" xmlns:a=\"urn:z\" xmlns:m=\"urn:m\"";
    static const char* const kPrefixes[] = {"", "z:", "a:", "m:"};
    // Multiplying by 37 scatters the numbers: for count 300 the first names are n0, z:n37, a:n74
    // and m:n111. As 37 and 300 share no factor, no number occurs twice. A count that is a
    // multiple of 37 would repeat names and could give an element the same attribute twice, which
    // the parser refuses.
    for (int i = 0; i < count; ++i)
        s += std::string(" ") + kPrefixes[i % 4] + "n" + std::to_string((i * 37) % count) + "=\"v&#9;" + std::to_string(i) + "&quot;\"";
    return s + "><m:c m:x=\"1\" a:x=\"2\" z:x=\"3\" x=\"4\"/></r>";
}

// The short rows each aim at one rule, such as escaping, redeclared namespaces or empty elements.
// In "AttributeOrder", b stands for "urn:a" and a for "urn:b", so the attributes must come out as
// a, z, b:a, b:y, a:y, while the declarations are sorted by prefix, a before b. The last rows are
// about size: depth, text beyond 64 KB and many attributes.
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
        {"AttributeEscapes", std::string(kDecl) +
                                 "<r a=\"x>y\" b=\"tab\there\nnl&#xD;&#xA;&#x9;\" c='\"&apos;&lt;&gt;&amp;'"
                                 " d=\"\r\n\"><e f=\"]]&gt;\" g=\"\"/></r>"},
        {"TextEscapes", std::string(kDecl) + "<r>a\rb\r\nc&#xD;&#xD;\n\t&gt;]]&gt;\"'<![CDATA[\r&#13;]]>"
                                           "<![CDATA[]]><e>&#x9;&#xA;</e></r>"},
        {"Utf8Widths", std::string(kDecl) +
                           "<\xED\x95\x9C \xC3\xA9=\"\xF0\x9F\x98\x80\xC3\xA9\xED\x95\x9C\" a=\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBD\">"
                           "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"
                           "<!-- \xF0\x9F\x98\x80 --><?\xC3\xA9 \xED\x95\x9C?></\xED\x95\x9C>"},
        {"RedeclaredUndeclared", std::string(kDecl) +
                                     "<a:r xmlns:a=\"urn:1\" xmlns=\"urn:d\"><a:s xmlns:a=\"urn:2\"><a:t xmlns:a=\"urn:1\"/>"
                                     "<u xmlns=\"\"><v xmlns=\"\"><w xmlns=\"urn:d\"/></v></u><a:x a:y=\"1\"/></a:s>"
                                     "<b:k xmlns:b=\"urn:1\" a:z=\"2\" b:w=\"3\"/><e xmlns=\"urn:d\" xmlns:a=\"urn:1\"/></a:r>"},
        {"DefaultUndo", std::string(kDecl) +
                            "<r xmlns=\"urn:d\"><p:x xmlns:p=\"urn:p\"><y xmlns=\"\"/></p:x><z xmlns=\"\"><z2/></z>"
                            "<p:q xmlns:p=\"urn:p\" xmlns=\"\"><n/></p:q></r>"},
        {"PrefixUsedByAttribute", std::string(kDecl) +
                                      "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\"><e b:x=\"1\"><f a:y=\"2\" "
                                      "c:y=\"3\"><b:g/></f></e></r>"},
        {"EmptyElements", std::string(kDecl) + "<r><a/><b></b><c x=\"\"/><d><e/></d><f>\n</f><g><!----></g></r>"},
        {"PlainAndPrefixedChildren",
         std::string(kDecl) +
             "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:d\" xmlns:y=\"urn:y\"><x:b><c><x:e k=\"1\" b=\"2\" a=\"3\"/><y:f/>"
             "<g h=\"1\" g=\"2\" f=\"3\" e=\"4\" d=\"5\" c=\"6\" b=\"7\" a=\"8\"/>"
             "<g i=\"9\" h=\"1\" g=\"2\" f=\"3\" e=\"4\" d=\"5\" c=\"6\" b=\"7\" a=\"8\"/>"
             "<g \xED\x95\x9C=\"1\" \xC3\xA9=\"2\" z=\"3\" xml:lang=\"ko\"/></c>"
             "<z xmlns=\"\"><w/><x:v/><y:u><t/></y:u></z><c/></x:b></x:a>"},
        {"PrefixedAttributesRendered",
         std::string(kDecl) +
             "<a:r xmlns:a=\"urn:z\" xmlns:b=\"urn:a\" xmlns:c=\"urn:c\"><a:s b:k=\"1\" a:k=\"2\" k=\"3\" b:j=\"4\">"
             "<t a:m=\"5\" b:m=\"6\" m=\"7\" xml:lang=\"ko\"><a:u b:n=\"8\" a:n=\"9\"/><v c:o=\"1\"/></t></a:s></a:r>"},
        {"Nested1900", nested(1900)},
        {"LongText", std::string(kDecl) + "<r>" + longMixedText(70000, "") + "<s>" + longMixedText(70001, "x") +
                         "</s><t>" + longMixedText(70002, "xy") + "</t></r>"},
        {"LongAttribute", std::string(kDecl) + "<r a=\"" + longMixedText(40000, "", true) + "\" b=\"" +
                              longMixedText(40001, "z", true) + "\"><![CDATA[" + std::string(70000, 'c') + "]]></r>"},
        {"ManyAttributes", manyAttributes(300)},
    };
}

// Each document runs through the tests below, which cover the inclusive and the exclusive form,
// both with and without comments.
class WholeDocument : public ::testing::TestWithParam<Doc> {};

TEST_P(WholeDocument, InclusiveAsXmllint) {
    // Keeps Xerces initialised until the test ends. ours() releases its document before it
    // returns, so no tree outlives this handle.
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, false, true), xmllint(GetParam().text, "--c14n"));
}

TEST_P(WholeDocument, ExclusiveAsXmllint) {
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, true, true), xmllint(GetParam().text, "--exc-c14n"));
}

// The two sides get different inputs: the writer sees the comments and has to leave them out,
// while xmllint gets a text that no longer has them. Line breaks around a removed comment outside
// the root do no harm, as white space there is not part of the canonical form.
TEST_P(WholeDocument, InclusiveNoCommentsAsXmllint) {
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, false, false), xmllint(withoutComments(GetParam().text), "--c14n"));
}

TEST_P(WholeDocument, ExclusiveNoCommentsAsXmllint) {
    xmltest::Handle keepParserUp;
    EXPECT_EQ(ours(GetParam().text, true, false), xmllint(withoutComments(GetParam().text), "--exc-c14n"));
}

// Looks at the output alone, so it does not depend on withoutComments being right. A "<" in text
// or in an attribute is written as "&lt;", so it cannot be mistaken for the start of a comment.
TEST_P(WholeDocument, CommentsLeftOut) {
    xmltest::Handle keepParserUp;
    const std::string out = ours(GetParam().text, false, false);
    EXPECT_EQ(out.find("<!--"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, WholeDocument, ::testing::ValuesIn(documents()),
                         [](const ::testing::TestParamInfo<Doc>& i) { return std::string(i.param.name); });

// A lone surrogate has no UTF-8 form and is written as U+FFFD; a pair is one
// four-octet character. The parser refuses both kinds of lone unit, so the
// text is set on the tree directly; the long cases put the unit at the end of
// a string that fills the writer's chunk.
TEST(CanonicalWriter, LoneSurrogates) {
    xmltest::Handle h;
    struct Case {
        const char* name;
        // The same run of 'a's is put in front of the expected text, so want holds just the end of
        // it.
        size_t lead;  // 'a's before the units
        std::u16string units;
        std::string want;
    };
    // In "HighThenHigh" the first D83D has no partner and becomes U+FFFD, while the second joins
    // DE00 to give U+1F600, the octets F0 9F 98 80. With 65535 letters in front, one more unit
    // makes 65536, and a pair lies across that border with one unit on each side. The literals
    // with a "b" behind an escape are split because b is a hex digit and would be read as part of
    // the escape.
    const Case cases[] = {
        {"HighThenLetter", 0, u"\xD800" u"b", "\xEF\xBF\xBD" "b"},
        {"LowAlone", 0, u"b\xDC00", "b\xEF\xBF\xBD"},
        {"LowThenHigh", 0, u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Pair", 0, u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"HighThenHigh", 0, u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"HighAtChunkEnd", 65535, u"\xD800", "\xEF\xBF\xBD"},
        {"PairAtChunkEnd", 65535, u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"HighPastChunkEnd", 65536 + 11, u"\xDBFF", "\xEF\xBF\xBD"},
    };
    xercesc::DOMImplementation* impl = h.x()->getDOMImplementation();
    for (const Case& c : cases) {
        xercesc::DOMDocument* made = impl->createDocument(nullptr, u"r", nullptr);
        std::unique_ptr<xercesc::DOMDocument, DocRelease> doc(made);
        const std::u16string text = std::u16string(c.lead, u'a') + c.units;
        doc->getDocumentElement()->appendChild(doc->createTextNode(text.c_str()));
        // The same text is used as an attribute value and as element content, since the two are
        // escaped by different rules and both must handle surrogates.
        doc->getDocumentElement()->setAttribute(u"v", text.c_str());
        XMLDSIGCanonicalWriter::Options options;
        const std::string lead(c.lead, 'a');
        // Checks the whole output and not just the end, so a letter lost or doubled at a chunk
        // border shows as well.
        EXPECT_EQ(XMLDSIGCanonicalWriter::toString(doc.get(), {}, options),
                  "<r v=\"" + lead + c.want + "\">" + lead + c.want + "</r>")
            << c.name;
    }
}

// ---- subsets, through xmlsec1 ----

const char kHmacKey[] = "c14n-subset-key";
const char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";

// The signed element t sits under ancestors that declare namespaces it uses,
// namespaces it does not, and xml: attributes it inherits.
std::string subsetDocument(const std::string& signature) {
    // The signature goes in as the root's last child, outside t, so a digest over "#t1" does not
    // cover it. In t, xml:lang has its own value "en", while xml:space is declared only on the
    // root. Inclusive canonicalization of t must therefore add xml:space but keep "en"; the
    // exclusive form adds neither. The prefix "unused" is used just once, on a child deep inside
    // t, where the exclusive form has to declare it.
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

// One Reference to be signed by xmlsec1. A null c14n means no canonicalization transform, and
// prefixList has an effect only when c14n is set.
struct Subset {
    const char* name;
    const char* uri;
    const char* c14n;
    const char* prefixList;  // exclusive only; null: no InclusiveNamespaces
    bool enveloped;
};

void PrintTo(const Subset& s, std::ostream* os) { *os << s.name; }

// The rows with uri "" set enveloped, as the Signature lies inside the document and a digest
// cannot cover its own value. Without a c14n transform, as in "IdNoTransform" and
// "WholeEnvelopedOnly", XML Signature prescribes inclusive canonicalization of the selected nodes.
// The prefix lists name prefixes that the exclusive form would otherwise leave undeclared on the
// outer element; "#default" stands for the default namespace.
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

// Returns a signature template: DigestValue and SignatureValue are empty, and xmlsec1 fills them
// in when it signs.
std::string subsetSignature(const Subset& s) {
    std::string transforms;
    // Has to come first, because the Signature must be taken out while the data is still a set of
    // nodes; canonicalization turns it into octets.
    if (s.enveloped) transforms += "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>";
    if (s.c14n) {
        transforms += std::string("<ds:Transform Algorithm=\"") + s.c14n + "\">";
        if (s.prefixList)
            transforms += std::string("<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                                      "PrefixList=\"") +
                          s.prefixList + "\"/>";
        transforms += "</ds:Transform>";
    }
    // The Transforms element is left out when it would be empty, since the schema asks for at
    // least one Transform in it.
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

// xmlsec1 signs and the library verifies, so both must arrive at the same octets for the subset or
// the digests differ.
TEST_P(DocumentSubset, PeerSignedVerifiesHere) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("t.xml"), subsetDocument(subsetSignature(GetParam())));
    // The key file holds the bytes of the string without its closing zero, the same bytes that
    // verify() hands over as the key.
    qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
    std::string signedDoc;
    // No DTD declares Id as an ID attribute, so the option tells xmlsec1 that Id on t in the
    // namespace "urn:default" is one. Without it "#t1" could not be found.
    ASSERT_EQ(xmlsec1("--sign --id-attr:Id urn:default:t --hmackey " + dir.file("k.bin") + " " + dir.file("t.xml"),
                      &signedDoc),
              0)
        << signedDoc;
    const Verified v = verify(signedDoc, kHmacKey);
    EXPECT_EQ(v.code, 0) << v.error << "\n" << signedDoc;

    // The digest really covers the subset: one character of t changed fails.
    std::string changed = signedDoc;
    // The position lies in the text of t, which both the Id rows and the whole-document rows
    // cover, so the same change suits every row.
    const size_t at = changed.find("text &amp;");
    ASSERT_NE(at, std::string::npos);
    // Replaces one letter by another, so the document stays well-formed and the failure comes from
    // the signature check and not from parsing.
    changed[at] = 'T';
    // Asks for this exact code, so a failure for some other reason does not pass as a detected
    // change.
    EXPECT_EQ(verify(changed, kHmacKey).code, 11213);
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentSubset, ::testing::ValuesIn(subsets()),
                         [](const ::testing::TestParamInfo<Subset>& i) { return std::string(i.param.name); });

// Our signatures over the same subsets, checked by xmlsec1: reference c14n
// codes 0 (none) to 4 by Id, and the whole document with the XPath, which the
// peer evaluates as XPath.
struct OwnCase {
    // Becomes the test's name and is also what PrintTo shows for a failing case.
    const char* name;
    const char* uri;
    int refC14n;
    bool xpath;
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

// Rows with an empty uri use the XPath to keep the Signature out of its own digest. The Id rows
// need none, as t is signed by itself. Together the rows run each code from 1 to 4 both by Id and
// over the whole document.
const OwnCase kOwnCases[] = {
    {"IdNone", "#t1", 0, false},          {"IdInclusive", "#t1", 1, false},
    {"IdInclusiveComments", "#t1", 2, false}, {"IdExclusive", "#t1", 3, false},
    {"IdExclusiveComments", "#t1", 4, false}, {"WholeInclusiveXPath", "", 1, true},
    {"WholeCommentsXPath", "", 2, true},  {"WholeExclusiveXPath", "", 3, true},
    {"WholeExclusiveCommentsXPath", "", 4, true},
};

class OwnSubset : public ::testing::TestWithParam<OwnCase> {};

// The reverse direction of DocumentSubset: sign() from the fixtures makes the signature through
// the exports, and xmlsec1 checks it.
TEST_P(OwnSubset, VerifiedByPeer) {
    const OwnCase& c = GetParam();
    SignSpec spec;
    spec.document = subsetDocument("");
    // sigAlg 1 makes sign() take the HMAC key and skip the certificate files, so both sides need
    // nothing but the shared key.
    spec.sigAlg = 1;
    spec.hmacKey = kHmacKey;
    spec.uri = c.uri;
    spec.refC14n = c.refC14n;
    // SignSpec has an XPath by default, so the Id rows must set it to null explicitly to sign
    // without one.
    spec.xpath = c.xpath ? "not(ancestor-or-self::ds:Signature)" : nullptr;
    const std::string signedDoc = sign(spec);
    // sign() reports the failing step itself and returns an empty string. Stopping here keeps
    // xmlsec1 from adding a second, misleading failure.
    ASSERT_FALSE(signedDoc.empty());
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), signedDoc);
    qxtest::writeFile(dir.file("k.bin"), std::string(kHmacKey));
    std::string out;
    // The reference option lets xmlsec1 accept just "" and "#Id" URIs, so the signature has to
    // refer to the document itself. As in the peer-signed test, the Id attribute must be named for
    // "#t1" to be found.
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
