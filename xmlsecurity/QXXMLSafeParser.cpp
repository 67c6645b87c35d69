#include "QXXMLSafeParser.h"

#include "QXXMLMemoryManager.h"

#include <cstring>
#include <typeinfo>

#include <xercesc/dom/impl/DOMCommentImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

using namespace xercesc;

namespace {

// Thrown from the parser's callbacks to stop a document that is refused.
struct Refused {};

// Answers every external entity, the external DTD subset included, with no
// bytes at all, so nothing outside the text is ever read.
class RefuseAllResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override {
        throw Refused();
    }
};

// The sibling links of a node the parser made, for the node kinds that make
// up nearly all of a document; null for any other kind. The DOM's own way
// to reach them is a cross-cast per link, which costs more than building
// the node.
DOMChildNode* childLinks(DOMNode* n) {
    const std::type_info& type = typeid(*n);
    if (type == typeid(DOMTextImpl)) return &static_cast<DOMTextImpl*>(static_cast<DOMText*>(n))->fChild;
    if (type == typeid(DOMElementNSImpl))
        return &static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(n))->fChild;
    if (type == typeid(DOMCommentImpl)) return &static_cast<DOMCommentImpl*>(static_cast<DOMComment*>(n))->fChild;
    return nullptr;
}

// Where the next child of an element goes: its child list and, when it has
// children, the links of its first and last child.
struct ChildEnd {
    DOMParentNode* children = nullptr;
    DOMChildNode* firstLinks = nullptr;
    DOMNode* last = nullptr;
    DOMChildNode* lastLinks = nullptr;
};

// Fills end for parent when parent and its end children are of the kinds
// childLinks knows; false otherwise.
bool findChildEnd(DOMNode* parent, ChildEnd* end) {
    if (!parent || typeid(*parent) != typeid(DOMElementNSImpl)) return false;
    end->children = &static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(parent))->fParent;
    DOMNode* first = end->children->fFirstChild;
    if (!first) return true;
    end->firstLinks = childLinks(first);
    // The first child's previous link holds the last child.
    end->last = end->firstLinks ? end->firstLinks->previousSibling : nullptr;
    end->lastLinks = end->last ? childLinks(end->last) : nullptr;
    return end->lastLinks != nullptr;
}

// Links node, which has no parent and no siblings, in as the last child, as
// the DOM's own append would.
void linkLast(const ChildEnd& end, DOMNode* node, DOMNodeImpl& nodeImpl, DOMChildNode& links) {
    nodeImpl.fOwnerNode = end.children->fContainingNode;
    nodeImpl.isOwned(true);
    links.nextSibling = nullptr;
    if (end.children->fFirstChild) {
        nodeImpl.isFirstChild(false);
        end.lastLinks->nextSibling = node;
        links.previousSibling = end.last;
        end.firstLinks->previousSibling = node;
    } else {
        end.children->fFirstChild = node;
        nodeImpl.isFirstChild(true);
        links.previousSibling = node;
    }
    end.children->changed();
}

class GuardedParser : public XercesDOMParser {
public:
    using XercesDOMParser::XercesDOMParser;

    // Character data that starts a new text node inside an element: the
    // node is linked in here with its links reached directly. Every other
    // case (CDATA, text that continues a text node, content outside
    // elements, unusual neighbours) goes the parser's own way.
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override {
        ChildEnd end;
        if (cdataSection || !fWithinElement || !fCurrentNode || fCurrentNode->getNodeType() == DOMNode::TEXT_NODE ||
            !findChildEnd(fCurrentParent, &end)) {
            XercesDOMParser::docCharacters(chars, length, cdataSection);
            return;
        }
        DOMText* made = createText(chars, length);
        if (typeid(*made) == typeid(DOMTextImpl)) {
            DOMTextImpl* text = static_cast<DOMTextImpl*>(made);
            linkLast(end, made, text->fNode, text->fChild);
        } else {
            end.children->appendChildFast(made);
        }
        fCurrentNode = made;
    }

    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                     const bool) override {
        throw Refused();
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override {
        if (!isEmpty && ++m_depth > QXXMLSafeParser::kMaxDepth) throw Refused();
        if (isEmpty && m_depth + 1 > QXXMLSafeParser::kMaxDepth) throw Refused();
        DOMNode* parent = fCurrentParent;
        ChildEnd end;
        if (isRoot || !fDocument || !findChildEnd(parent, &end)) {
            XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
            return;
        }
        // The parser builds the element and appends it to an empty holder
        // element, which costs it far fewer casts than an append behind
        // siblings; from there it is moved to its place.
        DOMElementImpl* holder = this->holder();
        fCurrentParent = holder;
        try {
            XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        } catch (...) {
            fCurrentParent = parent;
            throw;
        }
        DOMNode* made = holder->fParent.fFirstChild;
        if (!made) {
            fCurrentParent = parent;
            return;
        }
        if (typeid(*made) == typeid(DOMElementNSImpl)) {
            holder->fParent.fFirstChild = nullptr;
            holder->fParent.changed();
            DOMElementNSImpl* e = static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(made));
            linkLast(end, made, e->fNode, e->fChild);
        } else {
            holder->removeChild(made);
            parent->appendChild(made);
        }
        fCurrentNode = made;
        fCurrentParent = isEmpty ? parent : made;
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override {
        --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    // An element of the document that is never linked into its tree.
    DOMElementImpl* holder() {
        if (!m_holder || m_holderDocument != fDocument) {
            static const XMLCh kName[] = {'h', 0};
            m_holder = static_cast<DOMElementImpl*>(fDocument->createElement(kName));
            m_holderDocument = fDocument;
        }
        return m_holder;
    }

    int m_depth = 0;
    DOMElementImpl* m_holder = nullptr;
    const DOMDocumentImpl* m_holderDocument = nullptr;
};

}  // namespace

int QXXMLSafeParser::parse(const char* text, int length, DOMDocument** out) {
    *out = nullptr;
    if (!text || length < 0) return 1;
    // The parser would take a NUL for the end of the text; XML allows none.
    if (std::memchr(text, 0, static_cast<size_t>(length))) return 1;

    RefuseAllResolver resolver;
    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);

    GuardedParser parser(nullptr, &QXXMLMemoryManager::instance());
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(true);
    parser.setXMLEntityResolver(&resolver);
    parser.setSecurityManager(&security);

    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), static_cast<XMLSize_t>(length), "XSECMem",
                             false);
    int errors = 0;
    try {
        parser.parse(source);
        errors = static_cast<int>(parser.getErrorCount());
    } catch (const Refused&) {
        errors = 1;
    } catch (const XMLException&) {
        errors = 1;
    }
    DOMDocument* doc = parser.adoptDocument();
    // Second guard: a document type node can only come from a declaration.
    if (doc && doc->getDoctype() && errors == 0) errors = 1;
    *out = doc;
    return errors;
}
