/*
 * Serializes a DOM subtree or a whole document to canonical XML in UTF-8, in the inclusive or the
 * exclusive form, with chosen nodes left out. write() sets up a Walker, which visits the nodes in
 * document order, and an Output, which escapes and encodes text and hands it to the caller's sink
 * in large chunks. For each element the Walker works out which namespace declarations to write by
 * comparing those in scope with those its output ancestors already wrote. Both lists are stacks:
 * open() pushes onto them and close() cuts them back, so the two calls must pair up. The DOM must
 * not change during the walk, since the stacks hold pointers to its strings.
 */
#include "XMLDSIGCanonicalWriter.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>

using namespace xercesc;

namespace {

// Stands in for null DOM strings and is also the prefix of the default namespace, so the code
// below can read the first character without a null test.
const XMLCh kEmpty[] = {0};

const XMLCh* orEmpty(const XMLCh* s) { return s ? s : kEmpty; }

// Null and the empty string count as equal, as the DOM gives null for a missing namespace or
// prefix.
bool same(const XMLCh* a, const XMLCh* b) {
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
    // Surrogates encode code points above U+FFFF but are numerically below 0xE000 to 0xFFFF, so
    // the two ranges trade places. U+10000 starts with 0xD800, which becomes 0xF800, while U+FFFD
    // becomes 0xF7FD and rightly sorts before it.
    if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
    if (c >= 0xE000) return c - 0x800u;
    return c;
}

// Negative, zero or positive in code point order, which is also the byte order of the UTF-8
// output. A string that is the start of another sorts first, so the empty prefix precedes all
// others.
int compare(const XMLCh* a, const XMLCh* b) {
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

// An attribute's value. A value held in one text node is read from that
// node: asking the attribute costs the DOM a cross-cast on every call.
const XMLCh* attributeValue(const DOMNode* attr) {
    const DOMNode* c = attr->getFirstChild();
    if (c && c->getNodeType() == DOMNode::TEXT_NODE && !c->getNextSibling()) return c->getNodeValue();
    return attr->getNodeValue();
}

// Goes by the namespace URI and not the name, so it relies on a DOM built with namespace support;
// an attribute without a URI counts as an ordinary one.
bool isNamespaceDeclaration(const DOMNode* attr) { return same(attr->getNamespaceURI(), XMLUni::fgXMLNSURIName); }

// The prefix an xmlns attribute declares; "" for the default namespace.
const XMLCh* declaredPrefix(const DOMNode* attr) { return attr->getPrefix() ? attr->getLocalName() : kEmpty; }

// Holds borrowed pointers, into the DOM, the Walker's prefix list or kEmpty; all of them have to
// outlive the stacks the entries are put on.
struct Namespace {
    const XMLCh* prefix;  // "" for the default namespace
    const XMLCh* uri;
};

// Searches from the back, where the innermost declarations are. Null means the prefix was never
// declared, which differs from an empty URI: that is a default namespace switched off by xmlns="".
const XMLCh* lookup(const std::vector<Namespace>& stack, const XMLCh* prefix) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (same(it->prefix, prefix)) return it->uri;
    }
    return nullptr;
}

// kText is for character data, kAttribute for values between double quotes, and kNone for names,
// comments and processing instructions, which are only converted to UTF-8.
enum class Escape { kText, kAttribute, kNone };

class Output {
public:
    // The room beyond kChunk takes what is added between two size checks, so the buffer seldom has
    // to grow.
    explicit Output(const XMLDSIGCanonicalWriter::Sink& sink) : m_sink(sink) { m_buf.reserve(kChunk + 64); }

    void ascii(const char* s) {
        m_buf += s;
        flushIfFull();
    }
    // Does not check the size: a single character can wait for the next text() or ascii() call, or
    // for the final flush().
    void put(char c) { m_buf += c; }

    void text(const XMLCh* s, Escape escape) {
        if (!s) return;
        for (; *s; ++s) {
            const XMLCh c = *s;
            if (c < 0x80) {
                if (escape != Escape::kNone) {
                    switch (c) {
                        case '&':
                            m_buf += "&amp;";
                            // This continue belongs to the for loop, so an escaped character also
                            // skips the size check at the loop's end. A chunk can therefore be
                            // longer than kChunk, and a sink must accept any length.
                            continue;
                        case '<':
                            m_buf += "&lt;";
                            continue;
                        case '>':
                            // Only character data has '>' escaped; in an attribute value it stays
                            // as it is.
                            if (escape == Escape::kText) {
                                m_buf += "&gt;";
                                continue;
                            }
                            break;
                        case '"':
                            if (escape == Escape::kAttribute) {
                                m_buf += "&quot;";
                                continue;
                            }
                            break;
                        case '\t':
                            // A parser turns a literal tab or line feed in an attribute value into
                            // a space, so both are written as character references there to
                            // survive being read again.
                            if (escape == Escape::kAttribute) {
                                m_buf += "&#x9;";
                                continue;
                            }
                            break;
                        case '\n':
                            if (escape == Escape::kAttribute) {
                                m_buf += "&#xA;";
                                continue;
                            }
                            break;
                        case '\r':
                            // Escaped in text and attribute values alike, because a parser would
                            // normalize a literal carriage return to a line feed.
                            m_buf += "&#xD;";
                            continue;
                        default:
                            break;
                    }
                }
                m_buf += static_cast<char>(c);
            } else if (c < 0x800) {
                // Two bytes: U+00E9 gives 0xC3 0xA9.
                m_buf += static_cast<char>(0xC0 | (c >> 6));
                m_buf += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
                // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written as F0 9F 98 80. Looking at s[1] stays within the string, since at worst
                // it is the terminating zero, which fails the range test.
                const unsigned long cp = 0x10000ul + ((static_cast<unsigned long>(c) - 0xD800) << 10) + (s[1] - 0xDC00);
                ++s;
                m_buf += static_cast<char>(0xF0 | (cp >> 18));
                m_buf += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                m_buf += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                m_buf += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                m_buf += "\xEF\xBF\xBD";  // a lone surrogate has no UTF-8 form
            } else {
                // Three bytes: U+20AC gives 0xE2 0x82 0xAC.
                m_buf += static_cast<char>(0xE0 | (c >> 12));
                m_buf += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                m_buf += static_cast<char>(0x80 | (c & 0x3F));
            }
            if (m_buf.size() >= kChunk) flush();
        }
        flushIfFull();
    }

    // An empty buffer makes no call, so the sink never gets a chunk of length zero.
    void flush() {
        if (m_buf.empty()) return;
        m_sink(m_buf.data(), m_buf.size());
        m_buf.clear();
    }

private:
    static constexpr size_t kChunk = 1u << 16;
    void flushIfFull() {
        if (m_buf.size() >= kChunk) flush();
    }

    // A reference, not a copy: the sink has to live as long as this object.
    const XMLDSIGCanonicalWriter::Sink& m_sink;
    std::string m_buf;
};

class Walker {
public:
    Walker(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
           const XMLDSIGCanonicalWriter::Options& options, Output& out)
        : m_apex(apex), m_excluded(excluded), m_options(options), m_out(out) {
        // isExcluded() uses a binary search, which needs this order; the sorting is done on the
        // Walker's own copy, so the caller's vector is untouched.
        std::sort(m_excluded.begin(), m_excluded.end());
        if (options.exclusive) parsePrefixList(options.inclusivePrefixes);
    }

    void run() {
        // With the apex itself excluded the output is empty.
        if (isExcluded(m_apex)) return;
        // Outside the root element only comments and processing instructions are written; the
        // document type and other nodes are passed over. A line feed separates each from the root,
        // after those in front and before those behind: <?a?>, line feed, <r></r>, line feed,
        // <?b?>.
        if (m_apex->getNodeType() == DOMNode::DOCUMENT_NODE) {
            const DOMNode* root = static_cast<const DOMDocument*>(m_apex)->getDocumentElement();
            bool afterRoot = false;
            for (const DOMNode* c = m_apex->getFirstChild(); c; c = c->getNextSibling()) {
                const short type = c->getNodeType();
                if (c == root) {
                    // Set even when the root is excluded, so that the nodes behind it still get
                    // their line feed in front.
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
                // "#default" names the default namespace, held here as the empty prefix. The list
                // " a  #default " gives the two entries "a" and "".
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
            // A CDATA section is written as plain escaped text, without its markers.
            case DOMNode::CDATA_SECTION_NODE:
                m_out.text(n->getNodeValue(), Escape::kText);
                break;
            case DOMNode::COMMENT_NODE:
                if (!m_options.comments) break;
                m_out.ascii("<!--");
                m_out.text(n->getNodeValue(), Escape::kNone);
                m_out.ascii("-->");
                break;
            case DOMNode::PROCESSING_INSTRUCTION_NODE: {
                m_out.ascii("<?");
                m_out.text(n->getNodeName(), Escape::kNone);
                const XMLCh* data = n->getNodeValue();
                // The space is written only when there is data: <?a?> and not <?a ?>.
                if (data && *data) {
                    m_out.put(' ');
                    m_out.text(data, Escape::kNone);
                }
                m_out.ascii("?>");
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
        // Holds the ancestors of n from top down to its parent. Going down to a child pushes n,
        // moving to a sibling leaves the path alone, and going back up pops.
        std::vector<const DOMNode*> path;
        const DOMNode* n = top;
        for (;;) {
            bool descend = false;
            const short type = n->getNodeType();
            if (type == DOMNode::ELEMENT_NODE) {
                open(static_cast<const DOMElement*>(n));
                descend = true;
            } else if (type == DOMNode::ENTITY_REFERENCE_NODE) {
                // The reference itself writes nothing; its children are walked as though they
                // stood in its place.
                descend = true;
            } else {
                leaf(n);
            }
            // Null for a leaf, and also for an element whose children are all excluded, which is
            // then closed at once as <a></a>.
            const DOMNode* next = descend ? firstIncluded(n->getFirstChild()) : nullptr;
            if (next) {
                path.push_back(n);
                n = next;
                continue;
            }
            // Leave n and every ancestor that has no further child.
            for (;;) {
                if (n->getNodeType() == DOMNode::ELEMENT_NODE) close(static_cast<const DOMElement*>(n));
                // Tested before the siblings are looked at, so the walk never leaves top's
                // subtree. It also guarantees that path is not empty below, because any other n
                // was reached through a pushed parent.
                if (n == top) {
                    m_out.flush();
                    return;
                }
                next = firstIncluded(n->getNextSibling());
                if (next) break;
                n = path.back();
                path.pop_back();
            }
            n = next;
        }
    }

    // Skipping an excluded node skips everything under it as well, since the walk goes down only
    // through nodes returned here.
    const DOMNode* firstIncluded(const DOMNode* n) const {
        while (n && isExcluded(n)) n = n->getNextSibling();
        return n;
    }

    // Namespace declarations and attributes of e, split.
    void readAttributes(const DOMElement* e, std::vector<const DOMNode*>& decls, std::vector<const DOMNode*>& attrs) {
        const DOMNamedNodeMap* map = e->getAttributes();
        const XMLSize_t count = map ? map->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* a = map->item(i);
            if (isNamespaceDeclaration(a)) {
                decls.push_back(a);
            } else {
                attrs.push_back(a);
            }
        }
    }

    void emitIfNew(const XMLCh* prefix, const XMLCh* uri, std::vector<Namespace>& emit) {
        const XMLCh* rendered = lookup(m_rendered, prefix);
        // A prefix already written needs a new declaration only if its URI differs. One not yet
        // written always does, except the default namespace with an empty URI: xmlns="" appears
        // only where an output ancestor wrote a non-empty default.
        const bool changed = rendered ? !same(rendered, uri) : (*prefix != 0 || *orEmpty(uri) != 0);
        if (!changed) return;
        // In the exclusive form one prefix can be asked for several times, by the element, its
        // attributes and the prefix list; a second declaration would make the tag ill-formed.
        for (const Namespace& ns : emit) {
            if (same(ns.prefix, prefix)) return;
        }
        emit.push_back({prefix, orEmpty(uri)});
    }

    // Every declaration in scope at the apex's parent, outermost first.
    void ancestorsInScope(const DOMElement* e, std::vector<Namespace>& out) {
        // Collected from the parent upwards and then read backwards, so the nearest declarations
        // end up last, where lookup() finds them first. Outer declarations of the same prefix stay
        // in the list but are hidden.
        std::vector<const DOMElement*> chain;
        for (const DOMNode* p = e->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE;
             p = p->getParentNode())
            chain.push_back(static_cast<const DOMElement*>(p));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const DOMNamedNodeMap* map = (*it)->getAttributes();
            const XMLSize_t count = map ? map->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const DOMNode* a = map->item(i);
                if (isNamespaceDeclaration(a)) out.push_back({declaredPrefix(a), orEmpty(attributeValue(a))});
            }
        }
    }

    // The xml: attributes e inherits from its ancestors (Canonical XML 1.0
    // at the apex of a subset), nearest first.
    void inheritedXmlAttributes(const DOMElement* e, std::vector<const DOMNode*>& attrs) {
        for (const DOMNode* p = e->getParentNode(); p && p->getNodeType() == DOMNode::ELEMENT_NODE;
             p = p->getParentNode()) {
            const DOMNamedNodeMap* map = p->getAttributes();
            const XMLSize_t count = map ? map->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const DOMNode* a = map->item(i);
                if (!same(a->getNamespaceURI(), XMLUni::fgXMLURIName)) continue;
                // attrs already holds e's own attributes, so these win over inherited ones, and a
                // nearer ancestor wins over a farther one. With xml:lang="en" on the grandparent
                // and xml:lang="de" on the parent, e gets "de".
                bool present = false;
                for (const DOMNode* have : attrs) {
                    if (same(have->getNamespaceURI(), XMLUni::fgXMLURIName) && same(have->getLocalName(), a->getLocalName()))
                        present = true;
                }
                if (!present) attrs.push_back(a);
            }
        }
    }

    // Writes the start tag in three steps: collect the declarations to write in m_emit, sort them
    // and the attributes, then write both. The inclusive form writes declarations where they
    // stand; the exclusive form writes them where a prefix is used.
    void open(const DOMElement* e) {
        m_decls.clear();
        m_attrs.clear();
        m_emit.clear();
        readAttributes(e, m_decls, m_attrs);
        // Taken before anything is pushed for this element, so that close() removes exactly what
        // it added, including the ancestors' declarations loaded at the apex.
        m_marks.push_back({m_rendered.size(), m_declared.size()});
        // When the apex is a document this is false for every element; the root then has no
        // element ancestors to inherit from.
        const bool atApex = e == m_apex;

        if (!m_options.exclusive) {
            if (atApex) {
                std::vector<Namespace> inScope;
                ancestorsInScope(e, inScope);
                for (const DOMNode* d : m_decls) inScope.push_back({declaredPrefix(d), orEmpty(attributeValue(d))});
                // Nearest declaration of each prefix wins; an empty default
                // emits nothing and hides an outer one.
                std::vector<const XMLCh*> seen;
                // Nothing has been rendered yet at the apex, so the declarations go straight to
                // m_emit without emitIfNew(). Going backwards meets the nearest one of each prefix
                // first.
                for (auto it = inScope.rbegin(); it != inScope.rend(); ++it) {
                    if (std::any_of(seen.begin(), seen.end(), [&](const XMLCh* p) { return same(p, it->prefix); }))
                        continue;
                    seen.push_back(it->prefix);
                    if (isXmlPrefix(it->prefix)) continue;
                    if (*it->prefix == 0 && *it->uri == 0) continue;
                    m_emit.push_back(*it);
                }
                inheritedXmlAttributes(e, m_attrs);
            } else {
                for (const DOMNode* d : m_decls) {
                    const XMLCh* prefix = declaredPrefix(d);
                    if (isXmlPrefix(prefix)) continue;
                    emitIfNew(prefix, attributeValue(d), m_emit);
                }
            }
        } else {
            // These are only noted as in scope; a declaration from an ancestor is written once an
            // element or attribute in the output uses its prefix or the prefix list names it.
            if (atApex) ancestorsInScope(e, m_declared);
            for (const DOMNode* d : m_decls) m_declared.push_back({declaredPrefix(d), orEmpty(attributeValue(d))});
            auto consider = [&](const XMLCh* prefix) {
                if (isXmlPrefix(prefix)) return;
                const XMLCh* uri = lookup(m_declared, prefix);
                if (!uri) {
                    // A named prefix without a declaration is passed over. An undeclared default
                    // namespace counts as the empty URI, and emitIfNew() decides whether xmlns=""
                    // is needed.
                    if (*prefix != 0) return;
                    uri = kEmpty;
                }
                emitIfNew(prefix, uri, m_emit);
            };
            consider(orEmpty(e->getPrefix()));
            for (const DOMNode* a : m_attrs) {
                // An attribute without a prefix is in no namespace, so it does not count as a use
                // of the default namespace.
                if (a->getPrefix()) consider(a->getPrefix());
            }
            for (const std::u16string& p : m_inclusive) {
                const XMLCh* prefix = reinterpret_cast<const XMLCh*>(p.c_str());
                // Listed prefixes follow the inclusive rule: only what is in
                // scope, and an empty default only to undo a rendered one.
                const XMLCh* uri = lookup(m_declared, prefix);
                if (!uri) continue;
                emitIfNew(prefix, uri, m_emit);
            }
        }

        // The default namespace comes first, as its prefix is empty, and the others follow by
        // prefix.
        std::sort(m_emit.begin(), m_emit.end(),
                  [](const Namespace& a, const Namespace& b) { return compare(a.prefix, b.prefix) < 0; });
        // Sorted by namespace URI and then local name, not by prefix: with b bound to urn:a and a
        // bound to urn:b, b:x comes before a:x. Attributes without a namespace come first.
        std::sort(m_attrs.begin(), m_attrs.end(), [](const DOMNode* a, const DOMNode* b) {
            const int byURI = compare(a->getNamespaceURI(), b->getNamespaceURI());
            if (byURI != 0) return byURI < 0;
            // Attributes created without namespace support have no local name, so their full name
            // is compared instead.
            const XMLCh* la = a->getLocalName() ? a->getLocalName() : a->getNodeName();
            const XMLCh* lb = b->getLocalName() ? b->getLocalName() : b->getNodeName();
            return compare(la, lb) < 0;
        });

        m_out.put('<');
        m_out.text(e->getTagName(), Escape::kNone);
        for (const Namespace& ns : m_emit) {
            if (*ns.prefix) {
                m_out.ascii(" xmlns:");
                m_out.text(ns.prefix, Escape::kNone);
                m_out.ascii("=\"");
            } else {
                m_out.ascii(" xmlns=\"");
            }
            m_out.text(ns.uri, Escape::kAttribute);
            m_out.put('"');
            // Recorded so that descendants do not repeat the declaration; close() takes it off
            // again.
            m_rendered.push_back(ns);
        }
        for (const DOMNode* a : m_attrs) {
            m_out.put(' ');
            m_out.text(a->getNodeName(), Escape::kNone);
            m_out.ascii("=\"");
            m_out.text(attributeValue(a), Escape::kAttribute);
            m_out.put('"');
        }
        m_out.put('>');
    }

    void close(const DOMElement* e) {
        m_out.ascii("</");
        m_out.text(e->getTagName(), Escape::kNone);
        m_out.put('>');
        // A copy, because pop_back() would leave a reference dangling.
        const auto mark = m_marks.back();
        m_marks.pop_back();
        // Both stacks only shrink here: the declarations of this element go out of scope, and its
        // next sibling sees what its parent left.
        m_rendered.resize(mark.first);
        m_declared.resize(mark.second);
    }

    const DOMNode* m_apex;
    std::vector<const DOMNode*> m_excluded;
    const XMLDSIGCanonicalWriter::Options& m_options;
    Output& m_out;
    // Filled only in the constructor. Entries of m_rendered can point into these strings, so the
    // vector must not grow during the walk: moving a short string moves its characters too.
    std::vector<std::u16string> m_inclusive;
    std::vector<Namespace> m_rendered;  // what output ancestors declared
    std::vector<Namespace> m_declared;  // exclusive form: what is in scope
    // One entry per open element: the sizes of m_rendered and m_declared before it was opened.
    std::vector<std::pair<size_t, size_t>> m_marks;
    // Scratch of open(), kept to spare allocations.
    std::vector<const DOMNode*> m_decls;
    std::vector<const DOMNode*> m_attrs;
    std::vector<Namespace> m_emit;
};

}  // namespace

// A null apex returns before the sink is ever called. The sink gets the result in pieces, in
// order, and has to use each during the call, as the buffer is reused.
void XMLDSIGCanonicalWriter::write(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
                                   const Options& options, const Sink& sink) {
    if (!apex) return;
    Output out(sink);
    Walker walker(apex, excluded, options, out);
    walker.run();
    // subtree() flushes at its end, but comments and processing instructions behind the root are
    // written after that and would otherwise be lost.
    out.flush();
}

std::string XMLDSIGCanonicalWriter::toString(const DOMNode* apex, const std::vector<const DOMNode*>& excluded,
                                             const Options& options) {
    std::string result;
    // The lambda refers to result, which is fine because write() makes all its calls to the sink
    // before it returns.
    write(apex, excluded, options, [&result](const char* data, size_t length) { result.append(data, length); });
    return result;
}
