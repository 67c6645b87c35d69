#include "XMLDSIGCanonicalWriter.h"

#include <xercesc/dom/DOM.hpp>
// Xerces' own node classes: the DOM interface reaches a node's links, text
// and attribute values only through a cross-cast per call, which costs more
// than writing the node; the canonical writer reads the parser's elements,
// attributes and text directly (see "reaching the parser's nodes" below).
// DOMStringPool.hpp defines DOMBuffer, the store of a text node's data.
#include <xercesc/dom/impl/DOMAttrNSImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/dom/impl/DOMStringPool.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

using namespace xercesc;

namespace {

const XMLCh kEmpty[] = {0};

const XMLCh* orEmpty(const XMLCh* s) { return s ? s : kEmpty; }

// Names and URIs of a parsed document come from its string pool, so equal
// strings are mostly the same pointer.
bool same(const XMLCh* a, const XMLCh* b) {
    if (a == b) return true;
    a = orEmpty(a);
    b = orEmpty(b);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// UTF-16 code units ordered as the code points they encode.
unsigned int codePointOrder(XMLCh c) {
    if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
    if (c >= 0xE000) return c - 0x800u;
    return c;
}

int compare(const XMLCh* a, const XMLCh* b) {
    if (a == b) return 0;
    a = orEmpty(a);
    b = orEmpty(b);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b) return 0;
    return codePointOrder(*a) < codePointOrder(*b) ? -1 : 1;
}

bool isXmlPrefix(const XMLCh* p) {
    static const XMLCh kXml[] = {'x', 'm', 'l', 0};
    return same(p, kXml);
}

// ---- reaching the parser's nodes ----
//
// The DOM's own accessors reach a node's links through cross-casts. The
// classes the parser makes for elements, attributes and text are known here
// by their exact type and read directly; a node of any other class goes
// through the DOM interface. The type is compared by address only: two
// copies of one type's information merely take the slower way.

bool isParsedElement(const DOMNode* n) { return &typeid(*n) == &typeid(DOMElementNSImpl); }
bool isParsedText(const DOMNode* n) { return &typeid(*n) == &typeid(DOMTextImpl); }
bool isParsedAttribute(const DOMNode* n) { return &typeid(*n) == &typeid(DOMAttrNSImpl); }

const DOMElementNSImpl* asParsedElement(const DOMNode* n) {
    return static_cast<const DOMElementNSImpl*>(static_cast<const DOMElement*>(n));
}

const DOMTextImpl* asParsedText(const DOMNode* n) { return static_cast<const DOMTextImpl*>(static_cast<const DOMText*>(n)); }

const DOMNode* nextSiblingOf(const DOMNode* n) {
    const std::type_info* type = &typeid(*n);
    if (type == &typeid(DOMElementNSImpl)) return asParsedElement(n)->fChild.nextSibling;
    if (type == &typeid(DOMTextImpl)) return asParsedText(n)->fChild.nextSibling;
    return n->getNextSibling();
}

// A string of the tree with its length in units. The length of a parsed
// text node's data is known; any other string is measured.
struct Chars {
    const XMLCh* s;
    size_t length;
};

Chars measured(const XMLCh* s) {
    size_t n = 0;
    if (s) {
        while (s[n]) ++n;
    }
    return {s, n};
}

Chars parsedTextData(const DOMTextImpl* t) {
    const DOMBuffer* data = t->fCharacterData.fDataBuf;
    if (!data) return {kEmpty, 0};
    return {data->getRawBuffer(), data->getLen()};
}

// The data of a text or CDATA node.
Chars textData(const DOMNode* n) {
    if (isParsedText(n)) return parsedTextData(asParsedText(n));
    return measured(n->getNodeValue());
}

// An attribute's value. A value held in one text node is read from that
// node: asking the attribute costs the DOM a cross-cast on every call.
Chars attributeValue(const DOMNode* attr) {
    const DOMNode* c = isParsedAttribute(attr)
                           ? static_cast<const DOMAttrNSImpl*>(static_cast<const DOMAttr*>(attr))->fParent.fFirstChild
                           : attr->getFirstChild();
    if (c && isParsedText(c)) {
        if (!asParsedText(c)->fChild.nextSibling) return parsedTextData(asParsedText(c));
    } else if (c && c->getNodeType() == DOMNode::TEXT_NODE && !c->getNextSibling()) {
        return measured(c->getNodeValue());
    }
    return measured(attr->getNodeValue());
}

const XMLCh* tagNameOf(const DOMElement* e) {
    if (isParsedElement(e)) return asParsedElement(e)->fName;
    return e->getTagName();
}

bool isNamespaceDeclaration(const DOMNode* attr) { return same(attr->getNamespaceURI(), XMLUni::fgXMLNSURIName); }

// The prefix an xmlns attribute declares; "" for the default namespace.
const XMLCh* declaredPrefix(const DOMNode* attr) { return attr->getPrefix() ? attr->getLocalName() : kEmpty; }

struct Namespace {
    const XMLCh* prefix;  // "" for the default namespace
    const XMLCh* uri;
};

const XMLCh* lookup(const std::vector<Namespace>& stack, const XMLCh* prefix) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (same(it->prefix, prefix)) return it->uri;
    }
    return nullptr;
}

// An attribute with what ordering and writing it need.
struct Attribute {
    const DOMNode* node;
    const XMLCh* uri;
    const XMLCh* prefix;
    const XMLCh* sortName;  // local name, or the whole name without one
    const XMLCh* name;
};

Attribute describe(const DOMNode* a) {
    const XMLCh* local = a->getLocalName();
    const XMLCh* name = isParsedAttribute(a) ? static_cast<const DOMAttrNSImpl*>(static_cast<const DOMAttr*>(a))->fName
                                             : a->getNodeName();
    return {a, a->getNamespaceURI(), a->getPrefix(), local ? local : name, name};
}

// ---- octets ----

// What each ASCII character becomes in one kind of content: 0 itself,
// kStop the end of the string, otherwise an entry of kEscapes.
enum : unsigned char { kPlain = 0, kStop = 1, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr };

struct EscapeText {
    char text[7];  // padded to 6 octets: always copied whole
    unsigned char length;
};

const EscapeText kEscapes[] = {
    {"", 0},          {"", 0},          {"&amp;\0", 5},  {"&lt;\0\0", 4}, {"&gt;\0\0", 4},
    {"&quot;", 6}, {"&#x9;\0", 5}, {"&#xA;\0", 5}, {"&#xD;\0", 5},
};

// The most octets one UTF-16 unit can become ("&quot;"); a surrogate pair
// takes two units and becomes four.
constexpr size_t kMaxPerUnit = 6;

struct EscapeTable {
    unsigned char of[128];
};

constexpr EscapeTable makeTable(bool text, bool attribute) {
    EscapeTable t{};
    t.of[0] = kStop;
    if (text || attribute) {
        t.of['&'] = kAmp;
        t.of['<'] = kLt;
        t.of['\r'] = kCr;
    }
    if (text) t.of['>'] = kGt;
    if (attribute) {
        t.of['"'] = kQuot;
        t.of['\t'] = kTab;
        t.of['\n'] = kLf;
    }
    return t;
}

constexpr EscapeTable kTextTable = makeTable(true, false);
constexpr EscapeTable kAttributeTable = makeTable(false, true);
constexpr EscapeTable kNoEscapes = makeTable(false, false);

// Encodes the units from in up to blockEnd as UTF-8 with the table's
// escapes into p, which has room for kMaxPerUnit octets per unit. A pair
// that begins at blockEnd's last unit is taken whole when the string (up to
// end) holds its second unit. A zero unit ends the string, as it ends the
// DOM's strings. Returns the end of what was written; in is left at the
// first unit not taken, at end when the string is done.
char* encode(const XMLCh*& in, const XMLCh* blockEnd, const XMLCh* end, char* p, const EscapeTable& table) {
    const XMLCh* s = in;
    while (s < blockEnd) {
        const XMLCh c = *s;
        if (c < 0x80) {
            const unsigned char kind = table.of[c];
            if (kind == kPlain) {
                *p++ = static_cast<char>(c);
            } else if (kind == kStop) {
                s = end;
                break;
            } else {
                std::memcpy(p, kEscapes[kind].text, kMaxPerUnit);
                p += kEscapes[kind].length;
            }
            ++s;
            continue;
        }
        if (c < 0x800) {
            p[0] = static_cast<char>(0xC0 | (c >> 6));
            p[1] = static_cast<char>(0x80 | (c & 0x3F));
            p += 2;
        } else if (c < 0xD800 || c > 0xDFFF) {
            p[0] = static_cast<char>(0xE0 | (c >> 12));
            p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            p[2] = static_cast<char>(0x80 | (c & 0x3F));
            p += 3;
        } else if (c <= 0xDBFF && s + 1 < end && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            const unsigned long cp = 0x10000ul + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (s[1] - 0xDC00u);
            p[0] = static_cast<char>(0xF0 | (cp >> 18));
            p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            p[3] = static_cast<char>(0x80 | (cp & 0x3F));
            p += 4;
            ++s;  // the pair's second unit: four octets for two units
        } else {
            std::memcpy(p, "\xEF\xBF\xBD", 3);  // a lone surrogate has no UTF-8 form
            p += 3;
        }
        ++s;
    }
    in = s;
    return p;
}

// A name of the tree as UTF-8. Short names are held inline, padded, so that
// they are copied with one fixed-size move.
struct Utf8Name {
    static constexpr size_t kInline = 48;
    size_t length = 0;
    char bytes[kInline] = {};
    std::string longer;  // the whole name when it does not fit inline
};

// The canonical octets, gathered in a buffer and handed to the sink in
// chunks of about 64 KB. Every writing call leaves less than a chunk in the
// buffer, so the slack behind it takes any short piece without a check.
class Output {
public:
    explicit Output(const XMLDSIGCanonicalWriter::Sink& sink)
        : m_sink(sink), m_buf(new char[kCapacity]), m_p(m_buf.get()), m_highWater(m_buf.get()) {}

    // The buffer held plaintext: wiped before it is freed.
    ~Output() { explicit_bzero(m_buf.get(), static_cast<size_t>(std::max(m_p, m_highWater) - m_buf.get())); }

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    template <size_t N>
    void literal(const char (&s)[N]) {
        static_assert(N - 1 <= kSlack, "literal longer than the slack");
        std::memcpy(m_p, s, N - 1);
        m_p += N - 1;
        flushIfFull();
    }

    void put(char c) {
        *m_p++ = c;
        flushIfFull();
    }

    // pre, the name and post.
    template <size_t A, size_t B>
    void name(const char (&pre)[A], const Utf8Name& name, const char (&post)[B]) {
        static_assert(A + B + Utf8Name::kInline <= kSlack, "name pieces longer than the slack");
        if (name.length > Utf8Name::kInline) {
            literal(pre);
            bytes(name.longer.data(), name.longer.size());
            literal(post);
            return;
        }
        std::memcpy(m_p, pre, A - 1);
        m_p += A - 1;
        std::memcpy(m_p, name.bytes, Utf8Name::kInline);
        m_p += name.length;
        std::memcpy(m_p, post, B - 1);
        m_p += B - 1;
        flushIfFull();
    }

    void bytes(const char* s, size_t n) {
        while (n) {
            const size_t room = static_cast<size_t>(m_buf.get() + kCapacity - m_p);
            const size_t take = n < room ? n : room;
            std::memcpy(m_p, s, take);
            m_p += take;
            s += take;
            n -= take;
            flushIfFull();
        }
    }

    void text(Chars chars, const EscapeTable& table) {
        const XMLCh* s = chars.s;
        if (!s) return;
        const XMLCh* const end = s + chars.length;
        if (chars.length <= kSlack / kMaxPerUnit) {
            m_p = encode(s, end, end, m_p, table);  // the slack holds it
            flushIfFull();
            return;
        }
        while (s < end) {
            const size_t room = static_cast<size_t>(m_buf.get() + kCapacity - m_p) / kMaxPerUnit;
            const XMLCh* blockEnd = static_cast<size_t>(end - s) < room ? end : s + room;
            m_p = encode(s, blockEnd, end, m_p, table);
            flushIfFull();
        }
    }

    void text(const XMLCh* s, const EscapeTable& table) { text(measured(s), table); }

    void flush() {
        if (m_p == m_buf.get()) return;
        if (m_p > m_highWater) m_highWater = m_p;
        const size_t length = static_cast<size_t>(m_p - m_buf.get());
        m_p = m_buf.get();
        m_sink(m_buf.get(), length);
    }

private:
    static constexpr size_t kChunk = 1u << 16;
    static constexpr size_t kSlack = 1u << 13;
    static constexpr size_t kCapacity = kChunk + kSlack;

    void flushIfFull() {
        if (m_p >= m_buf.get() + kChunk) flush();
    }

    const XMLDSIGCanonicalWriter::Sink& m_sink;
    std::unique_ptr<char[]> m_buf;
    char* m_p;
    char* m_highWater;
};

// Element and attribute names as UTF-8, by the address of the DOM's string:
// a document names its elements with a few pooled strings, and the tree does
// not change while it is written.
class NameCache {
public:
    const Utf8Name& utf8(const XMLCh* name) {
        Slot& slot = m_slots[(reinterpret_cast<uintptr_t>(name) >> 3) % kSlots];
        if (slot.key != name) {
            slot.key = name;
            fill(name, slot.name);
        }
        return slot.name;
    }

private:
    __attribute__((noinline)) static void fill(const XMLCh* name, Utf8Name& out) {
        out.longer.clear();
        const Chars chars = measured(name);
        const XMLCh* s = chars.s;
        const XMLCh* const end = s + chars.length;
        char piece[256 * kMaxPerUnit];
        while (s < end) {
            const XMLCh* blockEnd = end - s < 256 ? end : s + 256;
            const char* written = encode(s, blockEnd, end, piece, kNoEscapes);
            out.longer.append(piece, static_cast<size_t>(written - piece));
        }
        out.length = out.longer.size();
        if (out.length <= Utf8Name::kInline) {
            std::memset(out.bytes, 0, sizeof out.bytes);
            std::memcpy(out.bytes, out.longer.data(), out.length);
        }
    }

    static constexpr size_t kSlots = 64;
    struct Slot {
        const XMLCh* key = nullptr;
        Utf8Name name;
    };
    Slot m_slots[kSlots];
};

class Walker {
public:
    Walker(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
           const XMLDSIGCanonicalWriter::Options& options, Output& out)
        : m_apex(apex), m_excluded(excluded), m_options(options), m_exclusive(options.exclusive), m_out(out) {
        std::sort(m_excluded.begin(), m_excluded.end());
        if (options.exclusive) parsePrefixList(options.inclusivePrefixes);
    }

    void run() {
        if (isExcluded(m_apex)) return;
        if (m_apex->getNodeType() == DOMNode::DOCUMENT_NODE) {
            const DOMNode* root = static_cast<const DOMDocument*>(m_apex)->getDocumentElement();
            bool afterRoot = false;
            for (const DOMNode* c = m_apex->getFirstChild(); c; c = c->getNextSibling()) {
                const short type = c->getNodeType();
                if (c == root) {
                    afterRoot = true;
                    if (!isExcluded(c)) subtree(c);
                    continue;
                }
                if (isExcluded(c)) continue;
                if (type == DOMNode::COMMENT_NODE && !m_options.comments) continue;
                if (type != DOMNode::COMMENT_NODE && type != DOMNode::PROCESSING_INSTRUCTION_NODE) continue;
                if (afterRoot) m_out.put('\n');
                leaf(c);
                if (!afterRoot) m_out.put('\n');
            }
        } else {
            subtree(m_apex);
        }
    }

private:
    bool isExcluded(const DOMNode* n) const {
        return !m_excluded.empty() && std::binary_search(m_excluded.begin(), m_excluded.end(), n);
    }

    void parsePrefixList(const std::string& list) {
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) ++i;
            size_t j = i;
            while (j < list.size() && !(list[j] == ' ' || list[j] == '\t' || list[j] == '\n' || list[j] == '\r')) ++j;
            if (j > i) {
                const std::string token = list.substr(i, j - i);
                std::u16string wide;
                if (token != "#default") {
                    for (char ch : token) wide += static_cast<char16_t>(static_cast<unsigned char>(ch));
                }
                m_inclusive.push_back(wide);
            }
            i = j;
        }
    }

    // Text, comments and processing instructions.
    void leaf(const DOMNode* n) {
        switch (n->getNodeType()) {
            case DOMNode::TEXT_NODE:
            case DOMNode::CDATA_SECTION_NODE:
                m_out.text(textData(n), kTextTable);
                break;
            case DOMNode::COMMENT_NODE:
                if (!m_options.comments) break;
                m_out.literal("<!--");
                m_out.text(n->getNodeValue(), kNoEscapes);
                m_out.literal("-->");
                break;
            case DOMNode::PROCESSING_INSTRUCTION_NODE: {
                m_out.literal("<?");
                m_out.text(n->getNodeName(), kNoEscapes);
                const XMLCh* data = n->getNodeValue();
                if (data && *data) {
                    m_out.put(' ');
                    m_out.text(data, kNoEscapes);
                }
                m_out.literal("?>");
                break;
            }
            default:
                break;
        }
    }

    // The subtree at top, without recursion: the depth of a document is
    // bounded by the parser, not by this stack. Parents are kept on a path
    // of our own: asking the DOM for one costs it a dynamic cast.
    void subtree(const DOMNode* top) {
        m_path.clear();
        const DOMNode* n = top;
        for (;;) {
            const DOMNode* next = nullptr;
            bool element = false;
            const std::type_info* type = &typeid(*n);
            if (type == &typeid(DOMElementNSImpl)) {
                const DOMElementNSImpl* e = asParsedElement(n);
                if (!openShort(e)) open(e);
                element = true;
                next = firstIncluded(e->fParent.fFirstChild);
            } else if (type == &typeid(DOMTextImpl)) {
                m_out.text(parsedTextData(asParsedText(n)), kTextTable);
            } else {
                const short nodeType = n->getNodeType();
                if (nodeType == DOMNode::ELEMENT_NODE) {
                    open(static_cast<const DOMElement*>(n));
                    element = true;
                    next = firstIncluded(n->getFirstChild());
                } else if (nodeType == DOMNode::ENTITY_REFERENCE_NODE) {
                    next = firstIncluded(n->getFirstChild());
                } else {
                    leaf(n);
                }
            }
            if (next) {
                m_path.push_back({n, element});
                n = next;
                continue;
            }
            // Leave n and every ancestor that has no further child.
            for (;;) {
                if (element) close();
                if (n == top) return;
                next = firstIncluded(nextSiblingOf(n));
                if (next) break;
                n = m_path.back().node;
                element = m_path.back().element;
                m_path.pop_back();
            }
            n = next;
        }
    }

    const DOMNode* firstIncluded(const DOMNode* n) const {
        if (m_excluded.empty()) return n;
        while (n && isExcluded(n)) n = nextSiblingOf(n);
        return n;
    }

    // Namespace declarations and attributes of e, split.
    void readAttributes(const DOMNamedNodeMap* map) {
        const XMLSize_t count = map ? map->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* a = map->item(i);
            const Attribute d = describe(a);
            if (same(d.uri, XMLUni::fgXMLNSURIName)) {
                m_decls.push_back({d.prefix ? d.sortName : kEmpty, orEmpty(attributeValue(a).s)});
            } else {
                m_attrs.push_back(d);
            }
        }
    }

    void emitIfNew(const XMLCh* prefix, const XMLCh* uri) {
        const XMLCh* rendered = lookup(m_rendered, prefix);
        const bool changed = rendered ? !same(rendered, uri) : (*prefix != 0 || *orEmpty(uri) != 0);
        if (!changed) return;
        for (const Namespace& ns : m_emit) {
            if (same(ns.prefix, prefix)) return;
        }
        m_emit.push_back({prefix, orEmpty(uri)});
    }

    // Every declaration in scope at the apex's parent, outermost first.
    void ancestorsInScope(const DOMElement* e, std::vector<Namespace>& out) {
        std::vector<const DOMElement*> chain;
        for (const DOMNode* p = e->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE;
             p = p->getParentNode())
            chain.push_back(static_cast<const DOMElement*>(p));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const DOMNamedNodeMap* map = (*it)->getAttributes();
            const XMLSize_t count = map ? map->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const DOMNode* a = map->item(i);
                if (isNamespaceDeclaration(a)) out.push_back({declaredPrefix(a), orEmpty(attributeValue(a).s)});
            }
        }
    }

    // The xml: attributes e inherits from its ancestors (Canonical XML 1.0
    // at the apex of a subset), nearest first.
    void inheritedXmlAttributes(const DOMElement* e) {
        for (const DOMNode* p = e->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE;
             p = p->getParentNode()) {
            const DOMNamedNodeMap* map = p->getAttributes();
            const XMLSize_t count = map ? map->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const DOMNode* a = map->item(i);
                if (!same(a->getNamespaceURI(), XMLUni::fgXMLURIName)) continue;
                bool present = false;
                for (const Attribute& have : m_attrs) {
                    if (same(have.uri, XMLUni::fgXMLURIName) && same(have.node->getLocalName(), a->getLocalName()))
                        present = true;
                }
                if (!present) m_attrs.push_back(describe(a));
            }
        }
    }

    // The namespace declarations e renders, into m_emit.
    void namespacesToRender(const DOMElement* e, const XMLCh* prefix) {
        const bool atApex = e == m_apex;
        if (!m_options.exclusive) {
            if (atApex) {
                std::vector<Namespace> inScope;
                ancestorsInScope(e, inScope);
                inScope.insert(inScope.end(), m_decls.begin(), m_decls.end());
                // Nearest declaration of each prefix wins; an empty default
                // emits nothing and hides an outer one.
                std::vector<const XMLCh*> seen;
                for (auto it = inScope.rbegin(); it != inScope.rend(); ++it) {
                    if (std::any_of(seen.begin(), seen.end(), [&](const XMLCh* p) { return same(p, it->prefix); }))
                        continue;
                    seen.push_back(it->prefix);
                    if (isXmlPrefix(it->prefix)) continue;
                    if (*it->prefix == 0 && *it->uri == 0) continue;
                    m_emit.push_back(*it);
                }
                inheritedXmlAttributes(e);
            } else {
                for (const Namespace& d : m_decls) {
                    if (isXmlPrefix(d.prefix)) continue;
                    emitIfNew(d.prefix, d.uri);
                }
            }
            return;
        }
        if (atApex) ancestorsInScope(e, m_declared);
        if (!m_decls.empty()) m_declared.insert(m_declared.end(), m_decls.begin(), m_decls.end());
        // Nothing to add under an output parent of the same prefix when no
        // declaration changes and no attribute has a prefix: the parent
        // rendered everything the same questions would find.
        if (!m_marks.empty() && m_decls.empty() && same(m_marks.back().prefix, prefix) &&
            std::none_of(m_attrs.begin(), m_attrs.end(), [](const Attribute& a) { return a.prefix != nullptr; }))
            return;
        auto consider = [&](const XMLCh* p) {
            if (isXmlPrefix(p)) return;
            const XMLCh* uri = lookup(m_declared, p);
            if (!uri) {
                if (*p != 0) return;
                uri = kEmpty;
            }
            emitIfNew(p, uri);
        };
        consider(prefix);
        for (const Attribute& a : m_attrs) {
            if (a.prefix) consider(a.prefix);
        }
        for (const std::u16string& p : m_inclusive) {
            const XMLCh* listed = reinterpret_cast<const XMLCh*>(p.c_str());
            // Listed prefixes follow the inclusive rule: only what is in
            // scope, and an empty default only to undo a rendered one.
            const XMLCh* uri = lookup(m_declared, listed);
            if (!uri) continue;
            emitIfNew(listed, uri);
        }
    }

    // A parsed element under an output parent (so not the apex) with a few
    // attributes and no namespace declaration renders no namespace in the
    // inclusive form, which renders only what an element declares. In the
    // exclusive form it renders at most the namespaces of its own prefix and
    // of its attributes' prefixes: nothing when its parent has the same
    // prefix (the parent found what it would find) or when the output
    // already holds each of them; the listed prefixes find what the parent
    // found. False when e needs the general way.
    bool openShort(const DOMElementNSImpl* e) {
        if (m_marks.empty()) return false;
        const XMLCh* prefix = kEmpty;
        if (m_exclusive) {
            prefix = orEmpty(e->getPrefix());
            if (!same(m_marks.back().prefix, prefix) && rendersNamespace(prefix)) return false;
        }
        const DOMNamedNodeMap* map = e->fAttributes;
        const XMLSize_t count = map ? map->getLength() : 0;
        if (count == 0) {
            m_marks.push_back({m_rendered.size(), m_declared.size(), prefix, e->fName});
            m_out.name("<", m_names.utf8(e->fName), ">");
            return true;
        }
        return openShortWithAttributes(e, prefix, map, count);
    }

    bool openShortWithAttributes(const DOMElementNSImpl* e, const XMLCh* prefix,
                                                           const DOMNamedNodeMap* map, XMLSize_t count) {
        constexpr XMLSize_t kShortAttributes = 8;
        if (count > kShortAttributes) return false;
        struct Short {
            const DOMAttrNSImpl* attr;
            const XMLCh* uri;
            const XMLCh* sortName;
        };
        Short attrs[kShortAttributes];
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* a = map->item(i);
            if (!isParsedAttribute(a)) return false;
            const DOMAttrNSImpl* attr = static_cast<const DOMAttrNSImpl*>(static_cast<const DOMAttr*>(a));
            const XMLCh* uri = a->getNamespaceURI();
            if (uri && *uri) {
                if (same(uri, XMLUni::fgXMLNSURIName)) return false;
                const XMLCh* attrPrefix = a->getPrefix();
                if (m_exclusive && attrPrefix && rendersNamespace(attrPrefix)) return false;
            }
            const XMLCh* local = a->getLocalName();
            const Short item{attr, uri, local ? local : attr->fName};
            // Ordered by namespace URI, then local name.
            XMLSize_t at = i;
            for (; at > 0; --at) {
                const int byURI = compare(item.uri, attrs[at - 1].uri);
                if (byURI > 0 || (byURI == 0 && compare(item.sortName, attrs[at - 1].sortName) >= 0)) break;
                attrs[at] = attrs[at - 1];
            }
            attrs[at] = item;
        }
        m_marks.push_back({m_rendered.size(), m_declared.size(), prefix, e->fName});
        m_out.name("<", m_names.utf8(e->fName), "");
        for (XMLSize_t i = 0; i < count; ++i) {
            m_out.name(" ", m_names.utf8(attrs[i].attr->fName), "=\"");
            m_out.text(attributeValue(attrs[i].attr), kAttributeTable);
            m_out.put('"');
        }
        m_out.put('>');
        return true;
    }

    // Whether the exclusive form renders a declaration for prefix on an
    // element that declares nothing: the namespace in scope differs from the
    // one the output holds.
    bool rendersNamespace(const XMLCh* prefix) const {
        if (isXmlPrefix(prefix)) return false;
        const XMLCh* uri = lookup(m_declared, prefix);
        if (!uri) {
            if (*prefix != 0) return false;
            uri = kEmpty;
        }
        const XMLCh* rendered = lookup(m_rendered, prefix);
        return rendered ? !same(rendered, uri) : (*prefix != 0 || *uri != 0);
    }

    __attribute__((noinline)) void open(const DOMElement* e) {
        const XMLCh* name = tagNameOf(e);
        const XMLCh* prefix = m_exclusive ? orEmpty(e->getPrefix()) : kEmpty;
        const Mark mark{m_rendered.size(), m_declared.size(), prefix, name};
        const DOMNamedNodeMap* map = isParsedElement(e) ? asParsedElement(e)->fAttributes : e->getAttributes();

        m_decls.clear();
        m_attrs.clear();
        m_emit.clear();
        readAttributes(map);
        namespacesToRender(e, prefix);
        m_marks.push_back(mark);

        if (m_emit.size() > 1)
            std::sort(m_emit.begin(), m_emit.end(),
                      [](const Namespace& a, const Namespace& b) { return compare(a.prefix, b.prefix) < 0; });
        if (m_attrs.size() > 1)
            std::sort(m_attrs.begin(), m_attrs.end(), [](const Attribute& a, const Attribute& b) {
                const int byURI = compare(a.uri, b.uri);
                if (byURI != 0) return byURI < 0;
                return compare(a.sortName, b.sortName) < 0;
            });

        m_out.name("<", m_names.utf8(name), "");
        for (const Namespace& ns : m_emit) {
            if (*ns.prefix) {
                m_out.literal(" xmlns:");
                m_out.text(ns.prefix, kNoEscapes);
                m_out.literal("=\"");
            } else {
                m_out.literal(" xmlns=\"");
            }
            m_out.text(ns.uri, kAttributeTable);
            m_out.put('"');
            m_rendered.push_back(ns);
        }
        for (const Attribute& a : m_attrs) {
            m_out.name(" ", m_names.utf8(a.name), "=\"");
            m_out.text(attributeValue(a.node), kAttributeTable);
            m_out.put('"');
        }
        m_out.put('>');
    }

    void close() {
        const Mark mark = m_marks.back();
        m_marks.pop_back();
        m_out.name("</", m_names.utf8(mark.name), ">");
        if (m_rendered.size() != mark.rendered) m_rendered.resize(mark.rendered);
        if (m_declared.size() != mark.declared) m_declared.resize(mark.declared);
    }

    // An open output element: where its namespaces end on the stacks, its
    // prefix (exclusive form) and its name.
    struct Mark {
        size_t rendered;
        size_t declared;
        const XMLCh* prefix;
        const XMLCh* name;
    };

    const DOMNode* m_apex;
    std::vector<const DOMNode*> m_excluded;
    const XMLDSIGCanonicalWriter::Options& m_options;
    const bool m_exclusive;
    Output& m_out;
    NameCache m_names;
    std::vector<std::u16string> m_inclusive;
    std::vector<Namespace> m_rendered;  // what output ancestors declared
    std::vector<Namespace> m_declared;  // exclusive form: what is in scope
    std::vector<Mark> m_marks;
    struct PathStep {
        const DOMNode* node;
        bool element;
    };
    std::vector<PathStep> m_path;
    // Scratch of open(), kept to spare allocations.
    std::vector<Namespace> m_decls;
    std::vector<Attribute> m_attrs;
    std::vector<Namespace> m_emit;
};

}  // namespace

void XMLDSIGCanonicalWriter::write(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
                                   const Options& options, const Sink& sink) {
    if (!apex) return;
    Output out(sink);
    Walker walker(apex, excluded, options, out);
    walker.run();
    out.flush();
}

std::string XMLDSIGCanonicalWriter::toString(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
                                             const Options& options) {
    std::string result;
    write(apex, excluded, options, [&result](const char* data, size_t length) { result.append(data, length); });
    return result;
}
