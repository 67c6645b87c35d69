// The parser that builds decrypted plaintext as nodes of the document it goes
// into: the nodes belong to that document, namespaces resolve as declared on
// the parsed element, and every text the library's parser refuses is refused
// here too, with the document left as it was (not released, not changed,
// its error checking as before).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>

#include "QXXMLContextParser.h"
#include "QXXMLSafeParser.h"
#include "QXXMLSerializer.h"
#include "XmlTestHandle.h"

using namespace xercesc;

namespace {

// Must stay above kRefused, whose entries are built at start-up in order of declaration and read
// this path.
const std::string kData = QX_TEST_DATA_DIR;

// A DOM document is freed with release(), not delete, and takes the nodes it owns with it, so node
// pointers taken from a Doc end when the Doc does.
struct ReleaseDoc {
    void operator()(DOMDocument* d) const {
        if (d) d->release();
    }
};
using Doc = std::unique_ptr<DOMDocument, ReleaseDoc>;

Doc load(const std::string& text) {
    DOMDocument* d = nullptr;
    EXPECT_EQ(QXXMLSafeParser::parse(text.data(), static_cast<int>(text.size()), &d), 0);
    return Doc(d);
}

// The text is copied by length before the buffer is given back with free(), so it need not be
// NUL-terminated.
std::string write(const DOMNode* n) {
    char* out = nullptr;
    size_t len = 0;
    if (!QXXMLSerializer::write(n, &out, &len)) return "(not covered)";
    std::string s(out, len);
    std::free(out);
    return s;
}

std::string utf8(const XMLCh* w) {
    if (!w) return "(null)";
    char* c = XMLString::transcode(w);
    std::string s(c);
    XMLString::release(&c);
    return s;
}

// There is no white space between the tags, so p:slot is the root's first child, which is how the
// tests reach it.
const char kTarget[] = "<p:root xmlns:p=\"urn:p\"><p:slot/><q>keep</q></p:root>";

TEST(ContextParser, BuildsNodesOfTheTargetDocument) {
    // Declared before doc and therefore destroyed after it, so the handle still exists when the
    // document is released.
    xmltest::Handle keepUp;
    Doc doc = load(kTarget);
    const std::string before = write(doc.get());
    // Both namespace declarations sit on the wrapper w. The elements inside resolve only through
    // it: p:card gets urn:p from the prefix and plain gets urn:d from the default.
    const std::string text =
        "<w xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:card id=\"1\">text &amp; more<!--c--><?pi x?>"
        "<![CDATA[<raw>]]><plain/></p:card></w>";
    DOMDocumentFragment* f = nullptr;
    ASSERT_EQ(QXXMLContextParser::parse(text.data(), static_cast<int>(text.size()), doc.get(), &f), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getOwnerDocument(), doc.get());
    // Nothing in the tree has moved yet.
    EXPECT_EQ(write(doc.get()), before);
    const DOMElement* w = static_cast<const DOMElement*>(f->getFirstChild());
    ASSERT_EQ(w->getNodeType(), DOMNode::ELEMENT_NODE);
    const DOMElement* card = static_cast<const DOMElement*>(w->getFirstChild());
    EXPECT_EQ(card->getOwnerDocument(), doc.get());
    EXPECT_EQ(utf8(card->getNamespaceURI()), "urn:p");
    EXPECT_EQ(utf8(card->getLocalName()), "card");
    const DOMNode* plain = card->getLastChild();
    EXPECT_EQ(utf8(plain->getNamespaceURI()), "urn:d");
    // The element moves into the tree without a copy and writes as parsed.
    DOMElement* slot = static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild());
    // appendChild takes card out of w, which the DOM allows because both belong to the same
    // document. It has to happen before f->release(), which frees whatever is still under the
    // fragment.
    slot->appendChild(const_cast<DOMElement*>(card));
    f->release();
    // xmlns:p is not repeated on p:card because p:root already has it in scope. plain gains its
    // own xmlns="urn:d" because w, which declared it, stayed behind in the fragment.
    EXPECT_EQ(write(doc.get()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><p:root xmlns:p=\"urn:p\"><p:slot>"
              "<p:card id=\"1\">text &amp; more<!--c--><?pi x?><![CDATA[<raw>]]><plain xmlns=\"urn:d\"/></p:card>"
              "</p:slot><q>keep</q></p:root>");
}

TEST(ContextParser, KeepsTheDocumentsErrorChecking) {
    xmltest::Handle keepUp;
    Doc doc = load(kTarget);
    const std::string ok = "<w><a/></w>";
    const std::string bad = "<w><a></w>";
    // Both settings are tried with a text that parses and with one that fails. A parser that put
    // back a fixed value, or restored the setting only on success, would be caught.
    for (bool checking : {true, false}) {
        for (const std::string* t : {&ok, &bad}) {
            doc->setStrictErrorChecking(checking);
            DOMDocumentFragment* f = nullptr;
            QXXMLContextParser::parse(t->data(), static_cast<int>(t->size()), doc.get(), &f);
            if (f) f->release();
            EXPECT_EQ(doc->getStrictErrorChecking(), checking) << *t;
        }
    }
}

struct RefusedCase {
    const char* name;
    std::string text;
};

// Elements nested depth deep, the empty leaf included.
std::string nested(int depth) {
    std::string d = "<w>";
    // The wrapper and the leaf take two levels and the loop fills the rest: depth 4 gives w, e, e,
    // leaf. The smallest result is w with the leaf, two deep.
    for (int i = 2; i < depth; ++i) d += "<e>";
    d += "<leaf/>";
    for (int i = 2; i < depth; ++i) d += "</e>";
    return d + "</w>";
}

std::string laughs() {
    std::string d = "<!DOCTYPE w [<!ENTITY lol \"lol\">";
    // Ten references per level over nine levels make &lol9; stand for 10^9 copies of "lol", about
    // 3 GB, from a text of less than 1 kB.
    for (int i = 1; i <= 9; ++i) {
        d += "<!ENTITY lol" + std::to_string(i) + " \"";
        const std::string prev = i == 1 ? "lol" : "lol" + std::to_string(i - 1);
        for (int k = 0; k < 10; ++k) d += "&" + prev + ";";
        d += "\">";
    }
    return d + "]><w>&lol9;</w>";
}

// NulByte passes its length, 10, because a string built from the bare literal would end at the NUL
// after "a".
const RefusedCase kRefused[] = {
    {"ExternalEntity",
     "<!DOCTYPE w [<!ENTITY x SYSTEM \"file://" + kData + "/xxe_marker.txt\">]><w>&x;</w>"},
    {"ExternalDtd", "<!DOCTYPE w SYSTEM \"http://127.0.0.1:9/x.dtd\"><w/>"},
    {"InternalSubsetOnly", "<!DOCTYPE w [<!ENTITY e \"v\">]><w>&e;</w>"},
    {"BillionLaughs", laughs()},
    {"UndeclaredEntity", "<w>&e;</w>"},
    {"UnboundPrefix", "<w><x:a/></w>"},
    {"NotWellFormed", "<w><a></w>"},
    {"TwoElements", "<w/><w/>"},
    {"TextOnly", "text"},
    {"Empty", ""},
    {"NulByte", std::string("<w>a\0b</w>", 10)},
    {"TooDeep", nested(QXXMLSafeParser::kMaxDepth + 1)},
};

class ContextParserRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ContextParserRefuses, LeavesTheDocumentAsItWas) {
    xmltest::Handle keepUp;
    Doc doc = load(kTarget);
    const std::string before = write(doc.get());
    const std::string& t = GetParam().text;
    // Starts as a non-null address that is not dereferenced, so the null check below proves that a
    // refused parse clears the output pointer.
    DOMDocumentFragment* f = reinterpret_cast<DOMDocumentFragment*>(&keepUp);
    EXPECT_NE(QXXMLContextParser::parse(t.data(), static_cast<int>(t.size()), doc.get(), &f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(write(doc.get()), before);
    // Several of the refused texts carry a DOCTYPE; none of it may end up in the target, which had
    // none.
    EXPECT_EQ(doc->getDoctype(), nullptr);
    // The document is still whole and usable.
    doc->getDocumentElement()->appendChild(doc->createElement(u"added"));
    EXPECT_NE(write(doc.get()).find("<added/>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Texts, ContextParserRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(ContextParser, NestingUpToTheLimitIsAccepted) {
    xmltest::Handle keepUp;
    Doc doc = load(kTarget);
    // The wrapper counts as a level here. With the TooDeep case, one level more, this pins the
    // limit from both sides.
    const std::string t = nested(QXXMLSafeParser::kMaxDepth);
    DOMDocumentFragment* f = nullptr;
    ASSERT_EQ(QXXMLContextParser::parse(t.data(), static_cast<int>(t.size()), doc.get(), &f), 0);
    f->release();
    // The same limit as the library's own parser.
    DOMDocument* alone = nullptr;
    EXPECT_EQ(QXXMLSafeParser::parse(t.data(), static_cast<int>(t.size()), &alone), 0);
    Doc owned(alone);
}

}  // namespace
