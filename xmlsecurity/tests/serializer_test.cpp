// The library's own document writer: its bytes equal those of the XML
// library's serialiser (the reference, driven here directly) for parsed
// fixtures, every element of them written alone, documents built through the
// DOM, and a table of escapes and namespace cases; what it leaves to the
// library serialiser still comes out as the library writes it.
#include <dirent.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLString.hpp>

#include "QXXMLSafeParser.h"
#include "QXXMLSerializer.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

using namespace xercesc;
using xmltest::Handle;

namespace {

const std::string kData = QX_TEST_DATA_DIR;

// The XML library's serialiser with the settings the handle used before it
// had a writer of its own. Empty with ok=false when it refuses the node.
std::string reference(DOMNode* node, bool* ok) {
    // The registry takes its feature string as UTF-16, so "Core" is spelled from character
    // constants and needs no transcoding. The implementation it returns belongs to the library and
    // is not released here, unlike the serialiser and the output made from it.
    static const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
    auto* impl = static_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(kCore));
    DOMLSSerializer* s = impl->createLSSerializer();
    DOMLSOutput* o = impl->createLSOutput();
    // Pretty printing would insert line breaks and indentation, and the byte comparison with our
    // writer would then fail.
    s->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
    // No encoding is set on the output, so the library picks it from the document.
    MemBufFormatTarget target;
    o->setByteStream(&target);
    try {
        *ok = s->write(node, o);
    } catch (...) {
        *ok = false;  // the library throws on some refused characters
    }
    // Copied by length while the target still holds the bytes. Callers must look at ok to learn
    // whether the node was written, not at the text.
    std::string out(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    o->release();
    s->release();
    return out;
}

// Our writer; covered=false when it leaves the node to the library.
std::string ours(DOMNode* node, bool* covered) {
    char* out = nullptr;
    size_t len = 0;
    *covered = QXXMLSerializer::write(node, &out, &len);
    if (!*covered) return {};
    std::string s(out, len);
    EXPECT_EQ(out[len], '\0');
    std::free(out);
    return s;
}

// Parses a text and owns the resulting document; a null doc means the parser refused it. Use it as
// a local and do not copy it, since both copies would release the same document.
struct Parsed {
    DOMDocument* doc = nullptr;
    explicit Parsed(const std::string& text) {
        // This handle ends with the constructor while doc is used long after, so the tests rely on
        // the XML library staying initialised once a handle is gone.
        Handle keepsLibrariesUp;
        // A failing parse may still leave a document behind. It is released and reset, so that
        // null is the one sign of refusal the tests have to check.
        if (QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &doc) != 0 && doc) {
            doc->release();
            doc = nullptr;
        }
    }
    ~Parsed() {
        if (doc) doc->release();
    }
};

// Compares the document and every element written alone (the writer then
// starts without the ancestors' declarations and must add what they bound).
void expectSameAsLibrary(DOMDocument* doc, const std::string& what) {
    // The list grows while it is walked, hence the index: push_back may reallocate and would
    // invalidate an iterator. For <a><b><c/></b><d/></a> it becomes document, a, b, d, c, which
    // gives five comparisons, all without recursion.
    std::vector<DOMNode*> nodes{doc};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (DOMNode* c = nodes[i]->getFirstChild(); c; c = c->getNextSibling())
            if (c->getNodeType() == DOMNode::ELEMENT_NODE) nodes.push_back(c);
    for (DOMNode* n : nodes) {
        bool covered = false, ok = false;
        const std::string got = ours(n, &covered);
        const std::string want = reference(n, &ok);
        // The reference is checked first, because without it there is nothing to compare with. A
        // failing ASSERT leaves only this function, so a caller that loops over files goes on with
        // the next one.
        ASSERT_TRUE(ok) << what;
        ASSERT_TRUE(covered) << what;
        ASSERT_EQ(got, want) << what;
    }
}

// Walks the tree with a list of pending directories instead of recursion. A directory that cannot
// be opened is skipped, and the order of the result is whatever readdir gives.
std::vector<std::string> xmlFilesUnder(const std::string& dir) {
    std::vector<std::string> out;
    std::vector<std::string> todo{dir};
    while (!todo.empty()) {
        const std::string d = todo.back();
        todo.pop_back();
        DIR* h = opendir(d.c_str());
        if (!h) continue;
        while (dirent* e = readdir(h)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = d + "/" + name;
            if (e->d_type == DT_DIR) {
                // The length test keeps size() - 4 from wrapping around on short names. It also
                // leaves out a file called just ".xml", while "a.xml" is compared from position 1
                // and taken.
                todo.push_back(path);
            } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
                out.push_back(path);
            }
        }
        closedir(h);
    }
    return out;
}

TEST(Serializer, EveryAcceptedFixtureAsTheLibraryWritesIt) {
    const std::vector<std::string> files = xmlFilesUnder(kData);
    // Together with the count of accepted files at the end, this keeps the test from passing
    // without a single comparison, for instance when the data directory is wrong or the parser
    // refuses everything.
    ASSERT_FALSE(files.empty());
    int accepted = 0;
    for (const std::string& f : files) {
        const std::vector<uint8_t> bytes = qxtest::readFile(f);
        Parsed p(std::string(bytes.begin(), bytes.end()));
        if (!p.doc) continue;  // hostile fixtures are refused by the parser
        ++accepted;
        expectSameAsLibrary(p.doc, f);
    }
    EXPECT_GT(accepted, 0);
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct Case {
    const char* name;
    const char* text;
};

// Some rows depend on parsing rules. A literal carriage return is normalised to a line feed, so
// only &#13; brings one into the DOM. F0 9F 98 80 is U+1F600, held there as the pair D83D DE00,
// which must come out as four bytes again. In declaration_after_attribute the prefix x is used
// before the attribute that binds it.
const Case kCases[] = {
    {"text_escapes", "<a>&amp; &lt; &gt; \" ' &#13; &#9; &#10; ]]&gt;</a>"},
    {"attr_escapes", "<a x=\"&#9;&#10;&#13;&quot;'&lt;&gt;&amp;\" y='\"'/>"},
    {"declaration_lower", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
    {"standalone_yes", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
    {"no_declaration", "<a/>"},
    {"korean_and_beyond_bmp", "<a t=\"\xED\x95\x9C\xEA\xB8\x80\">\xF0\x9F\x98\x80 \xC3\xA9 \xE2\x82\xAC</a>"},
    {"top_level_misc", "<!--c0--><?p0 d?><a><?p?><!----></a><!--c1--><?p1?>"},
    {"cdata", "<a><![CDATA[<&>]]><![CDATA[]]></a>"},
    {"default_ns_redeclared", "<a xmlns=\"u\"><b xmlns=\"v\"><c/></b><d xmlns=\"\"><e/></d></a>"},
    {"prefix_rebound", "<x:a xmlns:x=\"u\"><x:b xmlns:x=\"v\" xmlns=\"w\"><c/></x:b></x:a>"},
    {"declaration_after_attribute", "<x:a b=\"1\" x:c=\"2\" xmlns:x=\"u\"/>"},
    {"prefixed_attributes", "<a xmlns:p=\"u\" xmlns:q=\"v\" p:x=\"1\" q:y=\"2\" z=\"3\"><b p:x=\"4\"/></a>"},
    {"xml_namespace", "<a xml:lang=\"ko\" xml:space=\"preserve\"> </a>"},
    {"same_uri_two_prefixes", "<a:r xmlns:a=\"u\" xmlns:b=\"u\"><b:s a:t=\"1\"/></a:r>"},
    {"crlf_whitespace", "<a>\r\n  <b>\r</b>\n</a>"},
    {"soap_envelope",
     "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/>"
     "<soap:Body wsu:Id=\"b\" xmlns:wsu=\"urn:wsu\"><m>1</m></soap:Body></soap:Envelope>"},
};

// Found by gtest through argument lookup, so it must stay in the namespace of Case. Without it a
// failure would print the raw bytes of the two pointers.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SerializerCase : public ::testing::TestWithParam<Case> {};

TEST_P(SerializerCase, AsTheLibraryWritesIt) {
    Parsed p(GetParam().text);
    ASSERT_NE(p.doc, nullptr);
    expectSameAsLibrary(p.doc, GetParam().name);
}

// The lambda replaces the running index with the row's name, as in
// Table/SerializerCase.AsTheLibraryWritesIt/cdata, so one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, SerializerCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Owns a transcoded string. A temporary lives until the end of the full expression, long enough
// for the DOM call that copies the text; a stored copy of w would dangle after that statement.
struct Wide {
    XMLCh* w;
    explicit Wide(const char* s) : w(XMLString::transcode(s)) {}
    ~Wide() { XMLString::release(&w); }
};

// A document built through the DOM, as the signature and encryption code
// build theirs: names whose namespaces no attribute declares.
TEST(Serializer, BuiltDocumentGetsTheLibrarysDeclarations) {
    // Declared before the document so that it is destroyed after it; the document is released
    // while the handle still exists.
    Handle h;
    DOMImplementation* impl = h.x()->getDOMImplementation();
    DOMDocument* doc = impl->createDocument(Wide("urn:root").w, Wide("r:root").w, nullptr);
    DOMElement* root = doc->getDocumentElement();
    DOMElement* sig = doc->createElementNS(Wide("http://www.w3.org/2000/09/xmldsig#").w, Wide("ds:Signature").w);
    root->appendChild(sig);
    DOMElement* plain = doc->createElementNS(nullptr, Wide("plain").w);
    sig->appendChild(plain);
    // An element with a namespace but no prefix, below one with no namespace at all: the default
    // namespace has to be declared here. The attribute p:attr likewise brings a prefix that
    // nothing above it binds.
    DOMElement* dflt = doc->createElementNS(Wide("urn:d").w, Wide("d").w);
    plain->appendChild(dflt);
    dflt->setAttributeNS(Wide("urn:p").w, Wide("p:attr").w, Wide("v<\"&").w);
    dflt->setAttributeNS(nullptr, Wide("Id").w, Wide("x").w);
    dflt->appendChild(doc->createTextNode(Wide("t\r>").w));
    dflt->appendChild(doc->createComment(Wide(" c ").w));
    root->appendChild(doc->createProcessingInstruction(Wide("pi").w, Wide("").w));
    expectSameAsLibrary(doc, "built");
    doc->release();
}

// What the writer leaves to the library still comes out of XMLDocument2char
// exactly as the library writes it, or fails (12011) where the library fails.
TEST(Serializer, UncoveredNodesGoToTheLibrary) {
    Handle h;
    DOMImplementation* impl = h.x()->getDOMImplementation();
    // A named way to spoil an otherwise empty root element. The lambdas capture nothing, so they
    // convert to the plain function pointer.
    struct Build {
        const char* name;
        void (*add)(DOMDocument*, DOMElement*);
    };
    const Build builds[] = {
        {"entity_reference", [](DOMDocument* d, DOMElement* e) { e->appendChild(d->createEntityReference(Wide("ent").w)); }},
        {"cdata_with_end", [](DOMDocument* d, DOMElement* e) { e->appendChild(d->createCDATASection(Wide("a]]>b").w)); }},
        {"control_character", [](DOMDocument* d, DOMElement* e) { e->appendChild(d->createTextNode(Wide("a\x01").w)); }},
        {"lone_surrogate",
         [](DOMDocument* d, DOMElement* e) {
             // A high surrogate followed by the letter b instead of a low surrogate. It is written
             // as code units, ending in zero, because no valid narrow string would transcode to
             // it.
             const XMLCh t[] = {0x61, 0xD800, 0x62, 0};
             e->appendChild(d->createTextNode(t));
         }},
        {"noncharacter",
         [](DOMDocument*, DOMElement* e) {
             // U+FFFF is not an XML character. It sits in an attribute value, so the refusal is
             // tested there as well as in text.
             const XMLCh t[] = {0xFFFF, 0};
             e->setAttribute(Wide("a").w, t);
         }},
    };
    for (const Build& b : builds) {
        DOMDocument* doc = impl->createDocument(nullptr, Wide("root").w, nullptr);
        b.add(doc, doc->getDocumentElement());
        bool covered = true, ok = false;
        ours(doc, &covered);
        EXPECT_FALSE(covered) << b.name;
        const std::string want = reference(doc, &ok);
        char* out = nullptr;
        int len = -1;
        // runOperation turns an exception thrown by the body into its return code. If the call
        // fails that way, len is not assigned and keeps its -1, so the text is built only after rc
        // was found to be 0.
        const int rc = h.x()->runOperation("XMLDSIG_sign", [&] { len = h.x()->XMLDocument2char(impl, doc, &out); });
        if (ok) {
            ASSERT_EQ(rc, 0) << b.name;
            EXPECT_EQ(std::string(out, static_cast<size_t>(len)), want) << b.name;
        } else {
            EXPECT_EQ(rc, 12011) << b.name;
        }
        // Still null if nothing was handed out, which free accepts.
        std::free(out);
        doc->release();
    }
}

TEST(Serializer, XmlOneDotOneGoesToTheLibrary) {
    // XML 1.1 treats U+0085 as a line end, so written literally it would be read back as a line
    // feed. Such version-specific escaping is what the library is left to do here.
    Parsed p("<?xml version=\"1.1\"?><a b=\"&#9;\">x&#x85;</a>");
    ASSERT_NE(p.doc, nullptr);
    bool covered = true, ok = false;
    ours(p.doc, &covered);
    EXPECT_FALSE(covered);
    Handle h;
    const std::string want = reference(p.doc, &ok);
    ASSERT_TRUE(ok);
    char* out = nullptr;
    int len = -1;
    ASSERT_EQ(h.x()->runOperation("XMLDSIG_sign",
                                  [&] { len = h.x()->XMLDocument2char(h.x()->getDOMImplementation(), p.doc, &out); }),
              0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), want);
    std::free(out);
}

// Deep documents are written without recursion.
TEST(Serializer, DeepDocumentAsTheLibraryWritesIt) {
    std::string text;
    // Nests to the parser's own limit, and the document must still be accepted. Each level carries
    // its number, so a lost or misplaced level shows in the text. Only the whole document is
    // compared: writing every element alone would cost work growing with the square of the depth.
    for (int i = 0; i < QXXMLSafeParser::kMaxDepth; ++i) text += "<e a=\"" + std::to_string(i) + "\">";
    for (int i = 0; i < QXXMLSafeParser::kMaxDepth; ++i) text += "</e>";
    Parsed p(text);
    ASSERT_NE(p.doc, nullptr);
    bool covered = false, ok = false;
    EXPECT_EQ(ours(p.doc, &covered), reference(p.doc, &ok));
    EXPECT_TRUE(covered);
    EXPECT_TRUE(ok);
}

}  // namespace
