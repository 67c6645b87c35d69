#include "QXXMLSafeParser.h"

#include "QXXMLMemoryManager.h"

#include <cstring>
#include <typeinfo>

#include <xercesc/dom/impl/DOMCommentImpl.hpp>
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

class GuardedParser : public XercesDOMParser {
public:
    using XercesDOMParser::XercesDOMParser;

    // Character data that starts a new text node inside an element: the
    // node is linked in here, the way the DOM links a node it is handed,
    // with the links reached directly. Every other case (CDATA, text that
    // continues a text node, content outside elements, unusual neighbours)
    // goes the parser's own way.
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override {
        if (cdataSection || !fWithinElement || !fCurrentParent || !fCurrentNode ||
            fCurrentNode->getNodeType() == DOMNode::TEXT_NODE || typeid(*fCurrentParent) != typeid(DOMElementNSImpl)) {
            XercesDOMParser::docCharacters(chars, length, cdataSection);
            return;
        }
        DOMElementNSImpl* parent = static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(fCurrentParent));
        DOMParentNode& children = parent->fParent;
        DOMNode* first = children.fFirstChild;
        DOMChildNode* firstLinks = nullptr;
        DOMNode* last = nullptr;
        DOMChildNode* lastLinks = nullptr;
        if (first) {
            firstLinks = childLinks(first);
            last = firstLinks ? firstLinks->previousSibling : nullptr;
            lastLinks = last ? childLinks(last) : nullptr;
            if (!lastLinks) {
                XercesDOMParser::docCharacters(chars, length, cdataSection);
                return;
            }
        }
        DOMText* made = createText(chars, length);
        if (typeid(*made) != typeid(DOMTextImpl)) {
            children.appendChildFast(made);
            fCurrentNode = made;
            return;
        }
        DOMTextImpl* text = static_cast<DOMTextImpl*>(made);
        text->fNode.fOwnerNode = children.fContainingNode;
        text->fNode.isOwned(true);
        if (first) {
            // The first child's previous link holds the last child.
            lastLinks->nextSibling = made;
            text->fChild.previousSibling = last;
            firstLinks->previousSibling = made;
        } else {
            children.fFirstChild = made;
            text->fNode.isFirstChild(true);
            text->fChild.previousSibling = made;
        }
        children.changed();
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
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override {
        --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    int m_depth = 0;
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
