/*
 * Turns a DOM document or element into UTF-8 text in a single pass, or reports that it can't. The
 * entry point checks the node type, encoding and version, then a writer walks the nodes in
 * document order, sending markup and escaped text to one growing buffer. During the walk, a stack
 * of namespace levels follows the open elements, so that a start tag adds only the declarations
 * its names still lack. Anything unsupported found on the way throws NotCovered, which discards
 * the partial text and becomes a false result. Only a finished walk hands the buffer over to the
 * caller.
 */
#include "QXXMLSerializer.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ULargeBlock.h"

using namespace xercesc;

namespace {

// Thrown inside the writer when the node must go to the library serialiser.
struct NotCovered {};

// Which characters become references, as the library serialiser escapes them.
enum class Escapes { None, Text, Attribute };

// Stands for the absent prefix, so that the default namespace has a real string as its key in the
// bindings and never a null pointer.
const XMLCh kEmpty[] = {chNull};
const XMLCh kXmlns[] = {chLatin_x, chLatin_m, chLatin_l, chLatin_n, chLatin_s, chNull};
const XMLCh kUTF8Upper[] = {chLatin_U, chLatin_T, chLatin_F, chDash, chDigit_8, chNull};
const XMLCh kUTF8Lower[] = {chLatin_u, chLatin_t, chLatin_f, chDash, chDigit_8, chNull};
const XMLCh kVersion10[] = {chDigit_1, chPeriod, chDigit_0, chNull};

bool isEmpty(const XMLCh* s) { return !s || !*s; }

// A growing output block; the old block is wiped whenever it is replaced.
class Output {
public:
    // The floor of 256 means a block exists from construction on, so a reserve always has a buffer
    // to point into.
    explicit Output(size_t initial) { grow(initial < 256 ? 256 : initial); }
    ~Output() {
        if (m_buf) {
            explicit_bzero(m_buf, m_cap);
            std::free(m_buf);
        }
    }
    // The object owns its block and frees it in the destructor; a copy would free the same block
    // twice.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for n more bytes.
    unsigned char* reserve(size_t n) {
        // Written as a subtraction because m_len never exceeds m_cap, so it can't wrap. The
        // pointer returned is good only until the next reserve, which may replace the block.
        if (m_cap - m_len < n) grow(m_len + n);
        return m_buf + m_len;
    }
    // Does no check of its own: the bytes must have been reserved and filled first.
    void advance(size_t n) { m_len += n; }

    void ascii(const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(reserve(n), s, n);
        m_len += n;
    }
    void byte(char c) {
        *reserve(1) = static_cast<unsigned char>(c);
        ++m_len;
    }

    // Hands out the text with a terminating zero; the object keeps nothing.
    char* release(size_t* len) {
        *reserve(1) = 0;
        *len = m_len;
        char* p = reinterpret_cast<char*>(m_buf);
        // Dropping the pointer passes ownership to the caller; otherwise the destructor would wipe
        // and free the text just handed out.
        m_buf = nullptr;
        m_cap = m_len = 0;
        return p;
    }

private:
    void grow(size_t need) {
        size_t cap = m_cap ? m_cap : 256;
        while (cap < need) {
            // Stops the doubling well before cap could wrap to a small number, which would make
            // the loop endless or the block too short.
            if (cap > (static_cast<size_t>(-1) >> 2)) throw std::bad_alloc();
            // Doubling keeps the total copying proportional to the text. With 65536 bytes held and
            // 65537 needed, the new block has 131072.
            cap *= 2;
        }
        // A large block sits on huge pages: a document's text written into
        // fresh 4 KiB pages costs a fault per page.
        unsigned char* fresh = static_cast<unsigned char*>(B514Q::largeBlockAlloc(cap));
        // The old block is still in place here, so when memory runs out the object stays valid and
        // its destructor wipes what was written.
        if (!fresh) throw std::bad_alloc();
        if (m_buf) {
            std::memcpy(fresh, m_buf, m_len);
            // Wipes the whole capacity and not just m_len, since reserved space may have been
            // filled without being counted yet.
            explicit_bzero(m_buf, m_cap);
            std::free(m_buf);
        }
        m_buf = fresh;
        m_cap = cap;
    }

    unsigned char* m_buf = nullptr;
    size_t m_cap = 0;
    size_t m_len = 0;
};

// Writes UTF-16 text as UTF-8 with the given escapes. Characters the library
// serialiser would refuse or could not transcode (controls other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, a lone surrogate) send the
// node to it instead.
void text(Output& out, const XMLCh* s, Escapes esc) {
    // A null string writes nothing, which callers rely on for nodes without a value and for an
    // absent namespace URI.
    if (!s) return;
    for (const XMLCh* p = s; *p;) {
        // Plain ASCII runs first: the common case.
        const XMLCh* run = p;
        // The terminating zero is below 0x20, so it ends the run too and the scan can't pass the
        // end of the string.
        while (*p >= 0x20 && *p < 0x80 && *p != chAmpersand && *p != chOpenAngle && *p != chCloseAngle &&
               *p != chDoubleQuote)
            ++p;
        if (p > run) {
            const size_t n = static_cast<size_t>(p - run);
            unsigned char* d = out.reserve(n);
            for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(run[i]);
            out.advance(n);
            // The run may have stopped at the terminator, which must not be consumed as a
            // character below.
            if (!*p) break;
        }
        const XMLCh c = *p++;
        // In this switch, continue means the character was replaced by a reference and the loop
        // moves on; break means it is written as itself by the code after the switch.
        switch (c) {
            case chAmpersand:
                if (esc != Escapes::None) {
                    out.ascii("&amp;");
                    continue;
                }
                break;
            case chOpenAngle:
                if (esc != Escapes::None) {
                    out.ascii("&lt;");
                    continue;
                }
                break;
            case chCloseAngle:
                if (esc == Escapes::Text) {
                    out.ascii("&gt;");
                    continue;
                }
                break;
            case chDoubleQuote:
                if (esc == Escapes::Attribute) {
                    out.ascii("&quot;");
                    continue;
                }
                break;
            case chCR:
                // A literal carriage return would be turned into a line feed when the text is
                // parsed again, so it is kept as a reference in both text and attributes.
                if (esc != Escapes::None) {
                    out.ascii("&#xD;");
                    continue;
                }
                break;
            case chLF:
                // Attribute value normalisation turns a literal line feed or tab into a space on
                // parsing; the reference preserves it. In element text both survive as they are.
                if (esc == Escapes::Attribute) {
                    out.ascii("&#xA;");
                    continue;
                }
                break;
            case chHTab:
                if (esc == Escapes::Attribute) {
                    out.ascii("&#x9;");
                    continue;
                }
                break;
            default:
                break;
        }
        if (c < 0x20 && c != chHTab && c != chLF && c != chCR) throw NotCovered();
        // Four bytes is the longest UTF-8 form, so each branch below can write without asking
        // again. A branch that throws has advanced nothing.
        unsigned char* d = out.reserve(4);
        if (c < 0x80) {
            d[0] = static_cast<unsigned char>(c);
            out.advance(1);
        } else if (c < 0x800) {
            // Two bytes, five bits then six: U+00E9 gives 0xC3 0xA9.
            d[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            out.advance(2);
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // At the end of the string this reads the terminating zero, which fails the range
            // test, so a high surrogate in last place throws instead of stepping past the end.
            const XMLCh low = *p;
            if (low < 0xDC00 || low > 0xDFFF) throw NotCovered();
            ++p;
            // Each half carries ten bits above 0x10000. For D83D DE00 that is 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            const unsigned long cp = 0x10000ul + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (low - 0xDC00);
            d[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            d[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            d[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            out.advance(4);
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            throw NotCovered();
        } else {
            // Three bytes for the rest of the basic plane: U+20AC gives E2 82 AC.
            d[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            d[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            out.advance(3);
        }
    }
}

// The namespace bindings the writer has declared, one level per element that
// declared any, looked up the way the library serialiser looks them up (a
// key may be present with no value; such a level does not answer).
class Bindings {
public:
    void push() { m_levels.emplace_back(); }
    void pop() { m_levels.pop_back(); }

    // Looks at the innermost level only and needs one to exist, so the start tag opens its level
    // before asking.
    bool containsHere(const XMLCh* key) const { return find(m_levels.back(), key) != nullptr; }
    // A key already in the innermost level gets the new value instead of a second entry; outer
    // levels keep theirs and show again after pop.
    void putHere(const XMLCh* key, const XMLCh* value) {
        Level& level = m_levels.back();
        if (Entry* e = find(level, key)) {
            e->second = value;
        } else {
            level.emplace_back(key ? key : kEmpty, value);
        }
    }
    bool defaultDeclared() const {
        for (size_t i = m_levels.size(); i > 0; --i) {
            const Entry* e = find(m_levels[i - 1], kEmpty);
            if (e && e->second) return true;
        }
        return false;
    }
    // The innermost level with a value for the prefix decides, and outer ones are shadowed. With p
    // bound to u1 outside and u2 inside, asking for p and u1 gives false, so the writer declares p
    // again.
    bool active(const XMLCh* prefix, const XMLCh* uri) const {
        for (size_t i = m_levels.size(); i > 0; --i) {
            const Entry* e = find(m_levels[i - 1], prefix);
            if (e && e->second) return XMLString::equals(e->second, uri);
        }
        return false;
    }

private:
    using Entry = std::pair<const XMLCh*, const XMLCh*>;
    using Level = std::vector<Entry>;
    static Entry* find(Level& level, const XMLCh* key) {
        for (Entry& e : level)
            if (XMLString::equals(e.first, key ? key : kEmpty)) return &e;
        return nullptr;
    }
    static const Entry* find(const Level& level, const XMLCh* key) {
        for (const Entry& e : level)
            if (XMLString::equals(e.first, key ? key : kEmpty)) return &e;
        return nullptr;
    }
    // Innermost level last. Keys and values are borrowed pointers, mostly into the DOM, so the
    // document must not change or go away during the write.
    std::vector<Level> m_levels;
};

class Writer {
public:
    explicit Writer(Output& out) : m_out(out) {}

    void document(const DOMDocument* doc, const XMLCh* encoding) {
        const XMLCh* version = isEmpty(doc->getXmlVersion()) ? kVersion10 : doc->getXmlVersion();
        m_out.ascii("<?xml version=\"");
        text(m_out, version, Escapes::None);
        m_out.ascii("\" encoding=\"");
        text(m_out, encoding, Escapes::None);
        m_out.ascii(doc->getXmlStandalone() ? "\" standalone=\"yes\" ?>" : "\" standalone=\"no\" ?>");
        // Top-level nodes follow each other with no line break added. Every subtree pops the
        // levels it pushed, so each one starts with no bindings.
        for (const DOMNode* c = doc->getFirstChild(); c; c = c->getNextSibling()) subtree(c);
    }

    // Writes top and everything under it, walking with an explicit stack.
    void subtree(const DOMNode* top) {
        struct Open {
            const DOMNode* element;
            bool declared;
        };
        // Holds the elements whose end tags are still due, outermost first. Keeping them here
        // instead of recursing means deep nesting uses heap and not call stack.
        std::vector<Open> open;
        const DOMNode* n = top;
        for (;;) {
            bool descended = false;
            if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
                const bool declared = startTag(n);
                if (const DOMNode* first = n->getFirstChild()) {
                    m_out.byte('>');
                    open.push_back({n, declared});
                    n = first;
                    descended = true;
                } else {
                    m_out.ascii("/>");
                    // An element without children gets no entry in open, so its level has to be
                    // closed here or its bindings would leak to its siblings.
                    if (declared) m_bindings.pop();
                }
            } else {
                leaf(n);
            }
            if (descended) continue;
            // Next sibling, closing the elements that are finished.
            for (;;) {
                // Tested before the sibling is looked at: with nothing open, n is top itself, and
                // its siblings are not part of what was asked for.
                if (open.empty()) return;
                if (const DOMNode* next = n->getNextSibling()) {
                    n = next;
                    break;
                }
                const Open done = open.back();
                open.pop_back();
                m_out.ascii("</");
                text(m_out, done.element->getNodeName(), Escapes::None);
                m_out.byte('>');
                if (done.declared) m_bindings.pop();
                // Going back to the closed element lets the loop try its sibling next. For
                // <a><b>t</b><c/></a>, after t the loop closes b, steps to c, then closes a and
                // returns.
                n = done.element;
            }
        }
    }

private:
    // The start tag up to its closing bracket; true when it opened a level
    // of bindings (closed with the element).
    bool startTag(const DOMNode* element) {
        m_out.byte('<');
        text(m_out, element->getNodeName(), Escapes::None);
        bool declared = false;
        // Opens a level on the first declaration only, so an element pushes at most one and the
        // returned flag is enough to balance it with one pop.
        auto level = [&] {
            if (!declared) {
                m_bindings.push();
                declared = true;
            }
        };

        const XMLCh* prefix = element->getPrefix();
        const XMLCh* uri = element->getNamespaceURI();
        // An element with no namespace and no prefix matters only when a default declaration has
        // been recorded; it then needs xmlns="" so as not to fall into that namespace. The null
        // URI writes an empty value.
        if (!isEmpty(uri) || (isEmpty(prefix) && m_bindings.defaultDeclared())) {
            if (isEmpty(prefix)) prefix = kEmpty;
            if (!m_bindings.active(prefix, uri)) {
                level();
                m_bindings.putHere(prefix, uri);
                m_out.ascii(" xmlns");
                if (*prefix) {
                    m_out.byte(':');
                    text(m_out, prefix, Escapes::None);
                }
                m_out.ascii("=\"");
                text(m_out, uri, Escapes::Attribute);
                m_out.byte('"');
            }
        }

        const DOMNamedNodeMap* attributes = element->getAttributes();
        const XMLSize_t count = attributes ? attributes->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMAttr* attr = static_cast<const DOMAttr*>(attributes->item(i));
            // Attributes filled in from a default, not given in the document, are left out.
            if (!attr->getSpecified()) continue;
            const XMLCh* ns = attr->getNamespaceURI();
            if (ns) {
                if (XMLString::equals(ns, XMLUni::fgXMLNSURIName)) {
                    level();
                    const XMLCh* declaredPrefix =
                        XMLString::equals(attr->getNodeName(), kXmlns) ? kEmpty : attr->getLocalName();
                    // Prevents the same declaration from appearing twice in one tag. For <p:a
                    // xmlns:p="u"> at the top, the element's own name has already caused xmlns:p
                    // to be written, so the attribute itself is skipped.
                    if (m_bindings.containsHere(declaredPrefix)) continue;
                    m_bindings.putHere(attr->getLocalName(), attr->getNodeValue());
                } else if (!XMLString::equals(ns, XMLUni::fgXMLURIName)) {
                    const XMLCh* attrPrefix = attr->getPrefix();
                    // An unprefixed attribute can't be given a namespace by a declaration, so only
                    // prefixed ones are checked here.
                    if (!isEmpty(attrPrefix) && !m_bindings.active(attrPrefix, ns)) {
                        level();
                        m_bindings.putHere(attrPrefix, ns);
                        m_out.ascii(" xmlns:");
                        text(m_out, attrPrefix, Escapes::None);
                        m_out.ascii("=\"");
                        text(m_out, ns, Escapes::Attribute);
                        m_out.byte('"');
                    }
                }
            }
            m_out.byte(' ');
            text(m_out, attr->getNodeName(), Escapes::None);
            m_out.ascii("=\"");
            // The value is taken from the child nodes, not from the joined string, so that an
            // entity reference inside it is noticed and refused instead of being silently
            // expanded.
            for (const DOMNode* c = attr->getFirstChild(); c; c = c->getNextSibling()) {
                if (c->getNodeType() != DOMNode::TEXT_NODE) throw NotCovered();
                text(m_out, c->getNodeValue(), Escapes::Attribute);
            }
            m_out.byte('"');
        }
        return declared;
    }

    void leaf(const DOMNode* n) {
        switch (n->getNodeType()) {
            case DOMNode::TEXT_NODE:
                text(m_out, n->getNodeValue(), Escapes::Text);
                return;
            case DOMNode::COMMENT_NODE:
                m_out.ascii("<!--");
                text(m_out, n->getNodeValue(), Escapes::None);
                m_out.ascii("-->");
                return;
            case DOMNode::PROCESSING_INSTRUCTION_NODE: {
                m_out.ascii("<?");
                text(m_out, n->getNodeName(), Escapes::None);
                const XMLCh* data = n->getNodeValue();
                if (!isEmpty(data)) {
                    m_out.byte(' ');
                    text(m_out, data, Escapes::None);
                }
                m_out.ascii("?>");
                return;
            }
            case DOMNode::CDATA_SECTION_NODE: {
                static const XMLCh kEnd[] = {chCloseSquare, chCloseSquare, chCloseAngle, chNull};
                const XMLCh* data = n->getNodeValue();
                // The end mark inside the data would close the section early, and nothing can be
                // escaped within CDATA.
                if (data && XMLString::patternMatch(data, kEnd) != -1) throw NotCovered();
                m_out.ascii("<![CDATA[");
                text(m_out, data, Escapes::None);
                m_out.ascii("]]>");
                return;
            }
            // Entity references and document types end up here, and one such node anywhere gives
            // up the whole write, not just that node.
            default:
                throw NotCovered();
        }
    }

    // Borrowed from the caller and must outlive the writer; text written before an exception stays
    // in it until it is destroyed.
    Output& m_out;
    Bindings m_bindings;
};

}  // namespace

bool QXXMLSerializer::write(const DOMNode* node, char** out, size_t* outLen) {
    if (!node || !out || !outLen) return false;
    const DOMNode::NodeType type = node->getNodeType();
    if (type != DOMNode::DOCUMENT_NODE && type != DOMNode::ELEMENT_NODE) return false;
    const DOMDocument* doc =
        type == DOMNode::DOCUMENT_NODE ? static_cast<const DOMDocument*>(node) : node->getOwnerDocument();
    if (!doc) return false;

    // The encoding the library serialiser would choose, which must be UTF-8
    // as spelled in the accepted declarations; XML 1.0 only.
    const XMLCh* encoding = kUTF8Upper;
    // The encoding detected on input takes precedence over the declared one, and UTF-8 is assumed
    // if neither is set.
    if (!isEmpty(doc->getInputEncoding()))
        encoding = doc->getInputEncoding();
    else if (!isEmpty(doc->getXmlEncoding()))
        encoding = doc->getXmlEncoding();
    // The comparison is exact, so a mixed spelling such as Utf-8 is turned down as well. The
    // accepted spelling is repeated unchanged in the XML declaration.
    if (!XMLString::equals(encoding, kUTF8Upper) && !XMLString::equals(encoding, kUTF8Lower)) return false;
    if (!isEmpty(doc->getXmlVersion()) && !XMLString::equals(doc->getXmlVersion(), kVersion10)) return false;

    // About the size of the text it came from when it was parsed.
    Output output(64 * 1024);
    try {
        Writer writer(output);
        if (type == DOMNode::DOCUMENT_NODE) {
            writer.document(doc, encoding);
        } else {
            writer.subtree(node);
        }
    } catch (const NotCovered&) {
        // Leaving here destroys output, which wipes and frees the partial text; the caller's
        // pointers have not been touched. Running out of memory is not caught and passes through
        // to the caller.
        return false;
    }
    *out = output.release(outLen);
    return true;
}
