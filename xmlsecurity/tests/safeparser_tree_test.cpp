// The tree the library's parsers build (a whole document, and a text parsed
// in the context of another document): node for node and link for link the
// tree the XML library's own DOM parser builds from the same text (the
// reference, driven here directly with the same settings), over a table of
// content shapes and every fixture the parser accepts; and the tree stays
// an ordinary DOM tree that can be changed afterwards.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "QXXMLContextParser.h"
#include "QXXMLSafeParser.h"
#include "QXXMLSerializer.h"
#include "XmlTestHandle.h"

using namespace xercesc;
using xmltest::Handle;

namespace {

const std::string kData = QX_TEST_DATA_DIR;

// Owns one document and releases it on leaving the scope. It is declared after the Handle in each
// test, so the document goes while the libraries are still up. A copy would release the document
// twice.
struct Doc {
    DOMDocument* doc = nullptr;
    ~Doc() {
        if (doc) doc->release();
    }
};

// The XML library's parser alone, with the settings the library's parser uses.
XercesDOMParser* referenceParser(const std::string& text) {
    // The caller deletes the parser. The document it built belongs to it, so the parser has to
    // live as long as the tree is being compared.
    auto* p = new XercesDOMParser();
    p->setValidationScheme(XercesDOMParser::Val_Never);
    p->setDoNamespaces(true);
    p->setDoSchema(false);
    p->setLoadExternalDTD(false);
    p->setDisableDefaultEntityResolution(true);
    p->setCreateEntityReferenceNodes(true);
    // The false leaves the buffer with the caller: text is read in place and must outlive the
    // parse.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "ref", false);
    p->parse(source);
    return p;
}

// For comparing and printing. Each UTF-16 unit from 0x80 up becomes one '?', so such text is
// compared by its length and position. Null becomes "(null)" and thus differs from an empty
// string.
std::string utf8(const XMLCh* s) {
    std::string out;
    if (!s) return "(null)";
    for (; *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
    return out;
}

// Position of n in its tree as a path of child indexes, to name a node in a
// failure and to map a node of one tree onto the other.
std::vector<int> pathOf(const DOMNode* n) {
    std::vector<int> path;
    // A missing node gives -1, which differs from the empty path of a root.
    if (!n) return {-1};
    for (const DOMNode* p = n; p->getParentNode(); p = p->getParentNode()) {
        // The index is the number of siblings in front of the node. The climb goes from the node
        // upwards, so each index is put at the front: the second child of the root's first child
        // gives 0, 1.
        int i = 0;
        for (const DOMNode* s = p->getPreviousSibling(); s; s = s->getPreviousSibling()) ++i;
        path.insert(path.begin(), i);
    }
    return path;
}

std::string show(const std::vector<int>& path) {
    std::string s;
    for (int i : path) s += "/" + std::to_string(i);
    // The root shows as "/" and a missing node as "/-1".
    return s.empty() ? "/" : s;
}

// Every node of both trees: kind, name, value, and all five links; the
// child list the DOM hands out agrees with the links.
void expectSameTree(const DOMNode* ours, const DOMNode* ref, const DOMDocument* owner) {
    // Walks both trees in step with its own stack instead of recursion, so the depth of a tree
    // does not cost call stack. Nodes of different trees cannot be compared by address, so links
    // are compared as paths.
    std::vector<std::pair<const DOMNode*, const DOMNode*>> stack{{ours, ref}};
    while (!stack.empty()) {
        const DOMNode* a = stack.back().first;
        const DOMNode* b = stack.back().second;
        stack.pop_back();
        const std::string where = show(pathOf(b));
        // The asserts end this whole walk, since the pairs below would no longer match once kind
        // or child count differs.
        ASSERT_EQ(a == nullptr, b == nullptr) << where;
        if (!a) continue;
        ASSERT_EQ(a->getNodeType(), b->getNodeType()) << where;
        EXPECT_EQ(utf8(a->getNodeName()), utf8(b->getNodeName())) << where;
        EXPECT_EQ(utf8(a->getNodeValue()), utf8(b->getNodeValue())) << where;
        EXPECT_EQ(utf8(a->getNamespaceURI()), utf8(b->getNamespaceURI())) << where;
        EXPECT_EQ(pathOf(a->getParentNode()), pathOf(b->getParentNode())) << where;
        EXPECT_EQ(pathOf(a->getPreviousSibling()), pathOf(b->getPreviousSibling())) << where;
        EXPECT_EQ(pathOf(a->getNextSibling()), pathOf(b->getNextSibling())) << where;
        EXPECT_EQ(pathOf(a->getFirstChild()), pathOf(b->getFirstChild())) << where;
        EXPECT_EQ(pathOf(a->getLastChild()), pathOf(b->getLastChild())) << where;
        if (a->getNodeType() == DOMNode::ATTRIBUTE_NODE) {
            const auto* attr = static_cast<const DOMAttr*>(a);
            const auto* refAttr = static_cast<const DOMAttr*>(b);
            EXPECT_EQ(attr->getSpecified(), refAttr->getSpecified()) << where;
            EXPECT_EQ(pathOf(attr->getOwnerElement()), pathOf(refAttr->getOwnerElement())) << where;
        }
        // The document itself has no owner document, so it is left out. In context every node must
        // belong to the host document.
        if (a != owner) {
            EXPECT_EQ(a->getOwnerDocument(), owner) << where;
        }
        const DOMNodeList* kids = a->getChildNodes();
        const DOMNodeList* refKids = b->getChildNodes();
        ASSERT_EQ(kids->getLength(), refKids->getLength()) << where;
        // The child list and the sibling links are walked together: item i must be the very node
        // the links reach, and after the last item the links must end in null.
        const DOMNode* c = a->getFirstChild();
        for (XMLSize_t i = 0; i < kids->getLength(); ++i, c = c->getNextSibling()) {
            ASSERT_EQ(kids->item(i), c) << where << " child " << i;
            EXPECT_EQ(c->getParentNode(), a) << where << " child " << i;
        }
        EXPECT_EQ(c, nullptr) << where;
        // Null for nodes other than elements. Attributes are paired by index, so both maps must
        // also agree in order.
        if (const DOMNamedNodeMap* attrs = a->getAttributes()) {
            const DOMNamedNodeMap* refAttrs = b->getAttributes();
            ASSERT_EQ(attrs->getLength(), refAttrs->getLength()) << where;
            for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
                stack.push_back({attrs->item(i), refAttrs->item(i)});
        }
        const DOMNode* rc = b->getFirstChild();
        for (const DOMNode* k = a->getFirstChild(); k && rc; k = k->getNextSibling(), rc = rc->getNextSibling())
            stack.push_back({k, rc});
    }
}

void expectSameAsReference(const std::string& text, const std::string& what) {
    SCOPED_TRACE(what);
    // Declared first and so destroyed last, after the document has been released.
    Handle keepsLibrariesUp;
    Doc ours;
    // The result is an error count; 0 means that the text was accepted and there is a tree to
    // compare.
    ASSERT_EQ(QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &ours.doc), 0);
    ASSERT_NE(ours.doc, nullptr);
    XercesDOMParser* ref = referenceParser(text);
    ASSERT_EQ(ref->getErrorCount(), 0u);
    expectSameTree(ours.doc, ref->getDocument(), ours.doc);
    // Frees the reference document too, so this comes after the comparison.
    delete ref;
}

// The same text inside a wrapper element, parsed in the context of another
// document: the wrapper and everything below it as the reference builds them.
void expectSameInContext(const std::string& text, const std::string& what) {
    SCOPED_TRACE(what + " in context");
    Handle keepsLibrariesUp;
    std::string body = text;
    // An XML declaration is allowed only at the very start of a document, so it is cut off,
    // through its "?>", before the text goes inside the wrapper.
    if (body.compare(0, 5, "<?xml") == 0) body.erase(0, body.find("?>") + 2);
    // The wrapper makes one root of texts with comments or instructions beside their own root. Its
    // prefix c is also bound in the host document.
    const std::string wrapped = "<w xmlns:c='urn:c'>" + body + "</w>";
    Doc target;
    const std::string host = "<host><c:x xmlns:c='urn:c'/></host>";
    ASSERT_EQ(QXXMLSafeParser::parse(host.data(), static_cast<int>(host.size()), &target.doc), 0);
    DOMDocumentFragment* fragment = nullptr;
    ASSERT_EQ(QXXMLContextParser::parse(wrapped.data(), static_cast<int>(wrapped.size()), target.doc, &fragment), 0);
    ASSERT_NE(fragment, nullptr);
    XercesDOMParser* ref = referenceParser(wrapped);
    ASSERT_EQ(ref->getErrorCount(), 0u);
    // The wrapper is the first child of the fragment, and in the reference the first child of the
    // document. Both have the path 0, so all paths below them line up.
    expectSameTree(fragment->getFirstChild(), ref->getDocument()->getDocumentElement(), target.doc);
    // The host document's own tree is untouched.
    EXPECT_EQ(target.doc->getDocumentElement()->getChildNodes()->getLength(), 1u);
    // Released before the target document, which owns its nodes, goes at the end of the scope.
    fragment->release();
    delete ref;
}

struct Shape {
    const char* name;
    const char* text;
};

// A null text means that generated() builds it from the name. The names become test names, so they
// must be unique and hold only letters, digits and underscores.
const Shape kShapes[] = {
    {"text_only", "<a>hello</a>"},
    {"empty", "<a/>"},
    {"text_runs", "<a>one &amp; two &lt; three &#x41;&#x10000; four</a>"},
    {"mixed", "<a>t1<b>t2</b>t3<c/>t4<d>t5<e>t6</e>t7</d>t8</a>"},
    {"whitespace", "<a>\n  <b> </b>\n  <c>\t</c>\n</a>\n"},
    {"comments", "<!--head--><a><!--c1-->t1<!--c2--><!--c3-->t2<b><!--c4--></b>t3<!--c5--></a><!--tail-->"},
    {"cdata", "<a><![CDATA[x<y]]>t1<![CDATA[]]>t2<b><![CDATA[z]]></b></a>"},
    {"text_after_cdata", "<a><b/><![CDATA[c]]>after</a>"},
    {"pis", "<?p0 d?><a><?p1?>t1<?p2 data?>t2<b>t3<?p3?></b></a><?p4?>"},
    {"text_after_pi", "<a><?p?>text</a>"},
    {"namespaces", "<r xmlns='urn:a' xmlns:k='urn:k'><k:x k:y='1'>t</k:x><x xmlns=''>u</x></r>"},
    {"attributes", "<a x='1' y='2&amp;3'><b z='&lt;'>v</b></a>"},
    {"non_ascii", "<a>\xED\x95\x9C\xEA\xB8\x80 text<b>\xC3\xA9</b>\xF0\x9F\x98\x80</a>"},
    {"long_text", nullptr},
    {"many_children", nullptr},
    {"deep", nullptr},
};

// Builds the shapes too large to write out. A name other than the two tested here falls through to
// the nested one.
std::string generated(const std::string& name) {
    if (name == "long_text") {
        std::string t = "<a>";
        for (int i = 0; i < 20000; ++i) t += "text &amp; more " + std::to_string(i) + " ";
        return t + "</a>";
    }
    if (name == "many_children") {
        std::string t = "<a>";
        // Each round adds an element, a newline text and a comment, so the root gets 1200
        // children.
        for (int i = 0; i < 400; ++i) t += "<b i='" + std::to_string(i) + "'>v" + std::to_string(i) + "</b>\n<!--c-->";
        return t + "</a>";
    }
    std::string t;
    // 500 elements deep. Each outer level holds the text x, the next element and the text y; in
    // the innermost the two letters meet and form one text, "xy".
    for (int i = 0; i < 500; ++i) t += "<d>x";
    for (int i = 0; i < 500; ++i) t += "y</d>";
    return t;
}

class SafeParserTree : public ::testing::TestWithParam<Shape> {};

TEST_P(SafeParserTree, EqualsTheLibraryParser) {
    const Shape& s = GetParam();
    expectSameAsReference(s.text ? std::string(s.text) : generated(s.name), s.name);
}

TEST_P(SafeParserTree, InContextEqualsTheLibraryParser) {
    const Shape& s = GetParam();
    expectSameInContext(s.text ? std::string(s.text) : generated(s.name), s.name);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SafeParserTree, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

// Gathers the .xml files below dir, going into subdirectories. A directory that cannot be opened,
// or an entry that cannot be examined, is skipped without an error.
void collect(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Without this the recursion would enter the same directory again and climb out of the
        // tree.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) collect(path, out);
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) out.push_back(path);
    }
    closedir(d);
}

TEST(SafeParserTreeFixtures, EqualsTheLibraryParser) {
    std::vector<std::string> files;
    collect(kData, files);
    // Keeps a wrong data path from passing as a test with nothing to compare.
    ASSERT_FALSE(files.empty());
    // Held across the loop, so the libraries stay up between files and not only inside each
    // comparison.
    Handle keepsLibrariesUp;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Doc probe;
        // A trial parse only, to sort out refused files; the comparison parses the text again on
        // its own.
        const int errors = QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &probe.doc);
        if (errors != 0) continue;  // refused fixtures have no tree to compare
        expectSameAsReference(text, f);
        // A document type declaration cannot stand inside an element, so such files are compared
        // only as whole documents.
        if (text.find("<!DOCTYPE") == std::string::npos) expectSameInContext(text, f);
    }
}

// Text nodes linked in by the parser take part in later changes like any
// other: removal, insertion in front of them, merging and serialisation.
TEST(SafeParserTreeEdits, LinkedTextNodesCanBeChanged) {
    Handle keepsLibrariesUp;
    const std::string text = "<a>t1<b/>t2<!--c-->t3</a>";
    Doc doc;
    ASSERT_EQ(QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &doc.doc), 0);
    DOMElement* a = doc.doc->getDocumentElement();
    // The children are t1, b, t2, the comment and t3, so two steps from the first lead to t2.
    DOMNode* t2 = a->getFirstChild()->getNextSibling()->getNextSibling();
    ASSERT_EQ(t2->getNodeType(), DOMNode::TEXT_NODE);
    // removeChild unlinks the node and hands it back; release then gives it up.
    a->removeChild(t2)->release();
    DOMNode* t3 = a->getLastChild();
    ASSERT_EQ(t3->getNodeType(), DOMNode::TEXT_NODE);
    static const XMLCh kNew[] = {'n', 0};
    // Puts a new text directly in front of t3, and the next line one behind it. With t1 removed,
    // the children are b, the comment and three adjacent texts.
    a->insertBefore(doc.doc->createTextNode(kNew), t3);
    a->appendChild(doc.doc->createTextNode(kNew));
    a->removeChild(a->getFirstChild())->release();
    char* out = nullptr;
    size_t len = 0;
    ASSERT_TRUE(QXXMLSerializer::write(doc.doc, &out, &len));
    const std::string written(out, len);
    // The serializer's buffer is the caller's to free, so it is copied into a string first.
    std::free(out);
    EXPECT_NE(written.find("<a><b/><!--c-->nt3n</a>"), std::string::npos) << written;
    // Serialised, the three texts already read as one run; normalize must also join them into a
    // single node, which stands directly after the comment.
    a->normalize();
    ASSERT_EQ(a->getLastChild()->getNodeType(), DOMNode::TEXT_NODE);
    EXPECT_EQ(utf8(a->getLastChild()->getNodeValue()), "nt3n");
    EXPECT_EQ(a->getLastChild()->getPreviousSibling()->getNodeType(), DOMNode::COMMENT_NODE);
}

}  // namespace

namespace {

// Every child taken out front first, as content replacement does, leaves
// an element without children, whatever kinds the children were.
TEST(SafeParserTreeEdits, AllChildrenCanBeRemoved) {
    Handle keepsLibrariesUp;
    const char* const texts[] = {"<r><p>1234<x/></p></r>", "<r><p><x/>t</p></r>", "<r><p>t<!--c--><x>y</x>u</p></r>",
                                 "<r><p><x/><y/></p></r>", "<r><p>t</p></r>", "<r><p a='1'>1234<x/></p></r>"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Doc doc;
        ASSERT_EQ(QXXMLSafeParser::parse(text, static_cast<int>(std::strlen(text)), &doc.doc), 0);
        DOMNode* p = doc.doc->getDocumentElement()->getFirstChild();
        int removed = 0;
        // Asks for the first child anew each time, so the loop depends on every removal moving
        // that link on. The removed nodes are not released here; they stay with the document and
        // go with it.
        while (DOMNode* child = p->getFirstChild()) {
            p->removeChild(child);
            // No text here has more than four children below p, so reaching 10 means that the
            // first link does not move on, and the loop is stopped.
            ASSERT_LT(++removed, 10);
        }
        // Both ends of the child list and its count must be cleared, not only the first link that
        // ended the loop.
        EXPECT_EQ(p->getLastChild(), nullptr);
        EXPECT_EQ(p->getChildNodes()->getLength(), 0u);
        char* out = nullptr;
        size_t len = 0;
        ASSERT_TRUE(QXXMLSerializer::write(doc.doc, &out, &len));
        const std::string written(out, len);
        std::free(out);
        // Only the last text has an attribute on p, which must survive the removal and is written
        // in double quotes. If the plain form is not found, the form with the attribute must be.
        EXPECT_NE(written.find("<r><p/></r>") == std::string::npos ? written.find("<r><p a=\"1\"/></r>")
                                                                   : written.find("<r><p/></r>"),
                  std::string::npos)
            << written;
    }
}

}  // namespace
