/*
 * Produces the octets a Reference digests by working through its Transform elements.
 * writeDirectly() streams them to a sink when the chain is one the canonical writer can do in a
 * single pass, and otherwise returns false. octets() returns them as a string, with a shortcut for
 * the common chain and runChain() for the rest; transformOctets() enters runChain() with octets in
 * place of a document. The XPath transform is carried out as leaving out the Signature elements
 * under the apex. Look-ups of "#Id" need the Id attributes to be marked as IDs beforehand.
 */
#include "XMLDSIGXPathStep.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstring>
#include <memory>

#include "QXXMLElementWalk.h"
#include "QXXMLSafeParser.h"
#include "XMLDSIGCanonicalWriter.h"
#include "XMLDSIGAllowList.h"

using namespace xercesc;

namespace {

const char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char kExcC14nComments[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
const char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char kC14nComments[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
// InclusiveNamespaces belongs to a namespace spelled the same as the exclusive algorithm's URI.
const char kExcNamespace[] = "http://www.w3.org/2001/10/xml-exc-c14n#";

std::string ascii(const XMLCh* s) {
    std::string out;
    if (!s) return out;
    // A character outside ASCII becomes '?', which occurs in none of the names compared in these
    // functions, so such a name cannot match by accident.
    for (const XMLCh* p = s; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

bool isNamed(const DOMNode* n, const char* ns, const char* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && ascii(n->getNamespaceURI()) == ns &&
           ascii(n->getLocalName()) == local;
}

// Looks at direct children and returns the first match, so an element of the same name deeper down
// is not picked up.
const DOMElement* dsigChild(const DOMElement* e, const char* local) {
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
        if (isNamed(c, XMLDSIGAllowList::kDSIGNamespace, local)) return static_cast<const DOMElement*>(c);
    }
    return nullptr;
}

// A missing Algorithm attribute reads as an empty string, which equals none of the algorithm URIs
// and so ends as a transform that is not allowed.
std::string algorithmOf(const DOMElement* e) {
    static const XMLCh kAlgorithm[] = {'A', 'l', 'g', 'o', 'r', 'i', 't', 'h', 'm', 0};
    return ascii(e->getAttribute(kAlgorithm));
}

bool isDSIGSignature(const DOMNode* n) {
    static const XMLCh kSignature[] = {'S', 'i', 'g', 'n', 'a', 't', 'u', 'r', 'e', 0};
    // The namespace is widened once, on first use, because this test runs for each element of a
    // walk and converting every name with ascii() would allocate each time. The loop stops one
    // short of the array, which keeps the closing zero.
    static const XMLCh* const kNamespace = [] {
        static XMLCh wide[64] = {};
        const size_t n = std::strlen(XMLDSIGAllowList::kDSIGNamespace);
        for (size_t i = 0; i < n && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i)
            wide[i] = static_cast<unsigned char>(XMLDSIGAllowList::kDSIGNamespace[i]);
        return static_cast<const XMLCh*>(wide);
    }();
    return XMLString::equals(n->getLocalName(), kSignature) && XMLString::equals(n->getNamespaceURI(), kNamespace);
}

// Every Signature element of the XML Signature namespace under apex (apex
// included), outermost only, in document order. Forward only: a parent or
// previous-sibling look-up costs the DOM a dynamic cast.
void collectSignatures(DOMNode* apex, std::vector<DOMNode*>& out) {
    QXXMLElementWalk::run(apex, [&out](DOMNode* n) {
        if (n->getNodeType() == DOMNode::ELEMENT_NODE && isDSIGSignature(n)) {
            out.push_back(n);
            // What lies inside a Signature goes with it, so nested ones need no entry of their
            // own. Results are appended to out; after an enveloped-signature step the list can
            // therefore name the same Signature twice.
            return QXXMLElementWalk::kSkipChildren;
        }
        return QXXMLElementWalk::kDescend;
    });
}

// The PrefixList of an exclusive canonicalisation's InclusiveNamespaces.
std::string prefixListOf(const DOMElement* transform) {
    std::string prefixes;
    for (const DOMNode* c = transform->getFirstChild(); c; c = c->getNextSibling()) {
        if (isNamed(c, kExcNamespace, "InclusiveNamespaces")) {
            static const XMLCh kPrefixList[] = {'P', 'r', 'e', 'f', 'i', 'x', 'L', 'i', 's', 't', 0};
            // With several InclusiveNamespaces children the last one wins; with none the list is
            // empty.
            prefixes = ascii(static_cast<const DOMElement*>(c)->getAttribute(kPrefixList));
        }
    }
    return prefixes;
}

// Xerces documents are given back with release(), not delete, so the owning pointer needs this
// deleter.
struct DocRelease {
    void operator()(DOMDocument* d) const {
        if (d) d->release();
    }
};

}  // namespace

bool XMLDSIGXPathStep::applies(const DOMElement* reference) {
    const DOMElement* transforms = dsigChild(reference, "Transforms");
    if (!transforms) return false;
    for (const DOMNode* t = transforms->getFirstChild(); t; t = t->getNextSibling()) {
        if (isNamed(t, XMLDSIGAllowList::kDSIGNamespace, "Transform") &&
            algorithmOf(static_cast<const DOMElement*>(t)) == XMLDSIGAllowList::kXPathURI)
            return true;
    }
    return false;
}

std::string XMLDSIGXPathStep::canonicalise(DOMDocument* doc, DOMNode* apex, const std::vector<DOMNode*>& excluded,
                                           bool exclusive, const char* prefixes, bool comments) {
    (void)doc;
    XMLDSIGCanonicalWriter::Options options;
    options.exclusive = exclusive;
    options.comments = comments;
    // The prefix list has a meaning for exclusive canonicalisation alone and is ignored otherwise;
    // null stands for no list.
    if (exclusive && prefixes) options.inclusivePrefixes = prefixes;
    const std::vector<const DOMNode*> skip(excluded.begin(), excluded.end());
    return XMLDSIGCanonicalWriter::toString(apex, skip, options);
}

// Each return of false comes before the sink has received anything, so a caller can still take
// another way for the same Reference. An Id that is not found raises instead.
bool XMLDSIGXPathStep::writeDirectly(DOMDocument* doc, DOMElement* thisSignature, const DOMElement* reference,
                                     const std::function<void(const char*, size_t)>& sink) {
    static const XMLCh kURI[] = {'U', 'R', 'I', 0};
    const XMLCh* uri = reference->getAttribute(kURI);
    static const XMLCh kXPointer[] = {'x', 'p', 'o', 'i', 'n', 't', 'e', 'r', '(', 0};
    // An empty or absent URI means the whole document, so the apex starts there.
    DOMNode* apex = doc;
    if (uri && uri[0] == '#') {
        // A bare "#" and pointers such as "#xpointer(/)" are declined, not looked up as Ids.
        if (uri[1] == 0 || XMLString::startsWith(uri + 1, kXPointer)) return false;
        DOMElement* target = doc->getElementById(uri + 1);
        if (!target) throw XSECException(XSECException::IDNotFoundInDOMDoc, "Referenced Id is not in the document");
        apex = target;
    } else if (uri && uri[0] != 0) {
        return false;
    }

    // [enveloped-signature] [canonicalisation [XPath]]: every step keeps a
    // node-set of this document until the one canonicalisation writes it, so
    // the octets come straight from the tree. Same-document node-sets hold
    // no comments, whatever the canonicalisation's name says.
    std::vector<const DOMElement*> chain;
    const DOMElement* transforms = dsigChild(reference, "Transforms");
    for (const DOMNode* t = transforms ? transforms->getFirstChild() : nullptr; t; t = t->getNextSibling()) {
        if (isNamed(t, XMLDSIGAllowList::kDSIGNamespace, "Transform")) chain.push_back(static_cast<const DOMElement*>(t));
    }
    std::vector<DOMNode*> excluded;
    // next moves past each step that is recognised. For enveloped-signature, exclusive
    // canonicalisation, XPath it goes 1, 2, 3 and matches the chain's size; for canonicalisation
    // followed by enveloped-signature it stops at 1 of 2 and the chain is declined.
    size_t next = 0;
    if (next < chain.size() && algorithmOf(chain[next]) == XMLDSIGAllowList::kEnvelopedURI) {
        excluded.push_back(thisSignature);
        ++next;
    }
    XMLDSIGCanonicalWriter::Options options;
    if (next < chain.size()) {
        const std::string alg = algorithmOf(chain[next]);
        // After the optional enveloped-signature the next step must be a canonicalisation, so a
        // chain with XPath ahead of it is declined.
        if (alg != kC14n && alg != kC14nComments && alg != kExcC14n && alg != kExcC14nComments) return false;
        options.exclusive = alg == kExcC14n || alg == kExcC14nComments;
        if (options.exclusive) options.inclusivePrefixes = prefixListOf(chain[next]);
        ++next;
        if (next < chain.size() && algorithmOf(chain[next]) == XMLDSIGAllowList::kXPathURI) {
            // The Signatures are collected from the original tree and simply skipped in the one
            // pass, so no second parse is needed.
            collectSignatures(apex, excluded);
            ++next;
        }
    }
    // Steps left over would change the octets, so the chain is declined before anything is
    // written.
    if (next != chain.size()) return false;
    const std::vector<const DOMNode*> skip(excluded.begin(), excluded.end());
    XMLDSIGCanonicalWriter::write(apex, skip, options, sink);
    return true;
}

namespace {

// Where a transform chain stands: a node-set (document, apex, excluded) or
// octets.
struct ChainState {
    DOMDocument* current = nullptr;
    // Owns the parsed copy that current and apex point into, so those pointers are good for as
    // long as this state holds it.
    std::unique_ptr<DOMDocument, DocRelease> reparsed;
    DOMNode* apex = nullptr;
    std::vector<DOMNode*> excluded;
    bool isNodeSet = true;
    bool sameDocument = true;
    std::string bytes;
};

void parseBytes(ChainState& st) {
    DOMDocument* parsed = nullptr;
    if (st.bytes.size() > 0x7fffffffu) throw XSECException(XSECException::TransformError, "the data is too long");
    const int errors = QXXMLSafeParser::parse(st.bytes.data(), static_cast<int>(st.bytes.size()), &parsed);
    // Ownership is taken before the result is checked, so a document left by a failed parse is
    // released as well.
    st.reparsed.reset(parsed);
    if (errors != 0 || !parsed)
        throw XSECException(XSECException::TransformError, "transform input is not well-formed XML");
    st.current = parsed;
    st.apex = parsed;
    // The old entries point into the previous tree, and what they left out is already absent from
    // the octets just parsed.
    st.excluded.clear();
    st.isNodeSet = true;
    st.sameDocument = false;
}

// Runs every Transform of transforms (null: none) from st and returns the
// octets at the end.
std::string runChain(ChainState& st, DOMElement* thisSignature, const DOMElement* transforms) {
    for (const DOMNode* t = transforms ? transforms->getFirstChild() : nullptr; t; t = t->getNextSibling()) {
        if (!isNamed(t, XMLDSIGAllowList::kDSIGNamespace, "Transform")) continue;
        const DOMElement* te = static_cast<const DOMElement*>(t);
        const std::string alg = algorithmOf(te);
        if (alg == XMLDSIGAllowList::kEnvelopedURI) {
            // thisSignature is a node of the signed document and would match nothing in a parsed
            // copy. The check also keeps the null that transformOctets() passes out of the
            // excluded list, since that run starts with octets.
            if (!st.isNodeSet || !st.sameDocument)
                throw XSECException(XSECException::TransformError, "enveloped-signature after the data left the document");
            st.excluded.push_back(thisSignature);
        } else if (alg == XMLDSIGAllowList::kXPathURI) {
            // After a canonicalisation the data is octets, and the Signatures can be found again
            // only in a tree parsed from them.
            if (!st.isNodeSet) parseBytes(st);
            collectSignatures(st.apex, st.excluded);
        } else if (alg == kC14n || alg == kC14nComments || alg == kExcC14n || alg == kExcC14nComments) {
            if (!st.isNodeSet) parseBytes(st);
            const bool exclusive = alg == kExcC14n || alg == kExcC14nComments;
            // Comments survive when the algorithm asks for them and the data was parsed from
            // octets. An attachment under a WithComments algorithm keeps its comments; the signed
            // document under the same algorithm loses them.
            const bool comments = !st.sameDocument && (alg == kC14nComments || alg == kExcC14nComments);
            const std::string prefixes = exclusive ? prefixListOf(te) : std::string();
            st.bytes = XMLDSIGXPathStep::canonicalise(st.current, st.apex, st.excluded, exclusive,
                                                      exclusive ? prefixes.c_str() : nullptr, comments);
            st.isNodeSet = false;
        } else {
            throw XSECException(XSECException::UnknownTransform, "transform not allowed");
        }
    }
    // A chain that ends on a node-set, such as enveloped-signature alone or no transforms at all,
    // still needs octets to digest; XML Signature prescribes inclusive canonicalisation without
    // comments for that. Data already in octets passes unchanged.
    if (st.isNodeSet) st.bytes = XMLDSIGXPathStep::canonicalise(st.current, st.apex, st.excluded, false, nullptr, false);
    // A member is not moved on return by itself, so the move is spelled out to save copying a
    // large result; st is spent afterwards.
    return std::move(st.bytes);
}

}  // namespace

std::string XMLDSIGXPathStep::octets(DOMDocument* doc, DOMElement* thisSignature, const DOMElement* reference) {
    static const XMLCh kURI[] = {'U', 'R', 'I', 0};
    const XMLCh* uri = reference->getAttribute(kURI);

    ChainState st;
    st.current = doc;
    st.apex = doc;

    if (uri && uri[0] == '#') {
        DOMElement* target = doc->getElementById(uri + 1);
        if (!target) throw XSECException(XSECException::IDNotFoundInDOMDoc, "Referenced Id is not in the document");
        st.apex = target;
    } else if (uri && uri[0] != 0) {
        // Octets from outside the document do not enter here; transformOctets() takes those.
        throw XSECException(XSECException::ErrorOpeningURI, "Reference URI not allowed");
    }

    const DOMElement* transforms = dsigChild(reference, "Transforms");

    // The common chain, [enveloped-signature,] canonicalisation, XPath, is
    // written straight from the document: parsing the canonical octets again
    // gives back the same nodes (same-document node-sets hold no comments),
    // and the Canonical XML of that copy without its Signatures is the chosen
    // canonical form of the document without them.
    std::vector<const DOMElement*> chain;
    for (const DOMNode* t = transforms ? transforms->getFirstChild() : nullptr; t; t = t->getNextSibling()) {
        if (isNamed(t, XMLDSIGAllowList::kDSIGNamespace, "Transform")) chain.push_back(static_cast<const DOMElement*>(t));
    }
    size_t first = 0;
    std::vector<DOMNode*> excluded;
    if (!chain.empty() && algorithmOf(chain[0]) == XMLDSIGAllowList::kEnvelopedURI) {
        excluded.push_back(thisSignature);
        first = 1;
    }
    // With enveloped-signature in front first is 1, so three steps with XPath at index 2 fit;
    // without it first is 0 and two steps fit. A longer or shorter chain goes to runChain().
    if (chain.size() == first + 2 && algorithmOf(chain[first + 1]) == XMLDSIGAllowList::kXPathURI) {
        const std::string alg = algorithmOf(chain[first]);
        if (alg == kC14n || alg == kC14nComments || alg == kExcC14n || alg == kExcC14nComments) {
            const bool exclusive = alg == kExcC14n || alg == kExcC14nComments;
            collectSignatures(st.apex, excluded);
            const std::string prefixes = exclusive ? prefixListOf(chain[first]) : std::string();
            return canonicalise(doc, st.apex, excluded, exclusive, exclusive ? prefixes.c_str() : nullptr, false);
        }
    }
    // runChain() starts again at the first Transform with the state's own empty list, so an
    // enveloped-signature step noted above is not applied twice.
    return runChain(st, thisSignature, transforms);
}

// Starts the chain from given octets. Without transforms the input comes back as it is; an XPath
// or canonicalisation step parses it first and raises when it is not well-formed.
std::string XMLDSIGXPathStep::transformOctets(const std::string& input, const DOMElement* reference) {
    ChainState st;
    st.isNodeSet = false;
    st.sameDocument = false;
    st.bytes = input;
    return runChain(st, nullptr, dsigChild(reference, "Transforms"));
}
