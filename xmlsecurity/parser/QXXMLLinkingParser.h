// QXXMLLinkingParser: the DOM building of Xerces' parsers (Base is
// XercesDOMParser or DOMLSParserImpl) with the nodes that make up nearly all
// of a document linked into their parents directly. The DOM's own way to
// reach a node's links is a cross-cast per link (several per node appended,
// one per element closed), which costs more than building the node; the
// fields are reached here through the DOM implementation headers shipped
// with the library. Every case not recognised (CDATA, text continuing a
// text node, content outside elements, other node classes) goes the
// parser's own way. It also counts nesting: an element deeper than
// QXXMLParseLimits::kMaxDepth throws QXXMLParseRefused.
//
// The parsers using it set no DOM filter and no XInclude processing: those
// hook into the callbacks replaced here.
#pragma once
#include <typeinfo>

// Xerces' own node classes: no public interface links a node into its parent
// without the cross-casts described above.
#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMCommentImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLBuffer.hpp>
#include <xercesc/framework/XMLBufferMgr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/RefVectorOf.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "QXXMLParseLimits.h"

template <class Base>
class QXXMLLinkingParser : public Base {
public:
    using Base::Base;

    // Character data that starts a new text node inside an element.
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override {
        ChildEnd end;
        if (cdataSection || !this->fWithinElement || !this->fCurrentNode ||
            this->fCurrentNode->getNodeType() == xercesc::DOMNode::TEXT_NODE ||
            !findChildEnd(this->fCurrentParent, &end)) {
            Base::docCharacters(chars, length, cdataSection);
            return;
        }
        xercesc::DOMText* made = this->createText(chars, length);
        appendLast(end, made);
        this->fCurrentNode = made;
    }

    // A comment inside an element, linked in directly.
    void docComment(const XMLCh* const comment) override {
        ChildEnd end;
        if (!this->getCreateCommentNodes() || !this->fDocument || !findChildEnd(this->fCurrentParent, &end)) {
            Base::docComment(comment);
            return;
        }
        xercesc::DOMComment* made = this->fDocument->createComment(comment);
        appendLast(end, made);
        this->fCurrentNode = made;
    }

    // An element inside an element is built here and linked in directly.
    // Where the parser would do more than that (DTD attribute defaults or
    // ID attributes, schema information, no namespaces, unusual neighbours)
    // the element is built by the parser under an empty holder element,
    // which costs it far fewer casts than an append behind siblings, and is
    // moved to its place from there.
    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                      const bool isEmpty, const bool isRoot) override {
        if (m_depth + 1 > QXXMLParseLimits::kMaxDepth) throw QXXMLParseRefused();
        ++m_depth;
        const unsigned long closedBefore = m_closed;
        xercesc::DOMNode* parent = this->fCurrentParent;
        ChildEnd end;
        if (isEmpty || isRoot || !this->fDocument || !findChildEnd(parent, &end)) {
            Base::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
            // An empty element the parser closed without telling endElement.
            if (isEmpty && m_closed == closedBefore) --m_depth;
            return;
        }
        if (xercesc::DOMElement* built = buildElement(elemDecl, urlId, elemPrefix, attrList, attrCount)) {
            appendLast(end, built);
            this->fCurrentParent = built;
            this->fCurrentNode = built;
            this->fWithinElement = true;
            return;
        }
        xercesc::DOMElementImpl* holder = this->holder();
        this->fCurrentParent = holder;
        try {
            Base::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        } catch (...) {
            this->fCurrentParent = parent;
            throw;
        }
        xercesc::DOMNode* made = holder->fParent.fFirstChild;
        if (!made) {
            this->fCurrentParent = parent;
            return;
        }
        if (typeid(*made) == typeid(xercesc::DOMElementNSImpl)) {
            holder->fParent.fFirstChild = nullptr;
            holder->fParent.changed();
            auto* e = static_cast<xercesc::DOMElementNSImpl*>(static_cast<xercesc::DOMElement*>(made));
            linkLast(end, made, e->fNode, e->fChild);
        } else {
            holder->removeChild(made);
            parent->appendChild(made);
        }
        this->fCurrentNode = made;
        this->fCurrentParent = made;
    }

    // The closed element's parent read from its own links.
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override {
        --m_depth;
        ++m_closed;
        xercesc::DOMNode* current = this->fCurrentParent;
        if (current && typeid(*current) == typeid(xercesc::DOMElementNSImpl) && !this->getDoXInclude()) {
            auto* e = static_cast<xercesc::DOMElementNSImpl*>(static_cast<xercesc::DOMElement*>(current));
            xercesc::DOMNode* parent = e->fNode.isOwned() ? e->fNode.fOwnerNode : nullptr;
            if (parent && parent != this->fDocument) {
                this->fCurrentNode = current;
                this->fCurrentParent = parent;
                return;
            }
        }
        Base::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    // The element as the parser makes it with namespaces on, before it is
    // linked anywhere: its name, its attributes in order with their values
    // and specified flags. Null (nothing made) when the parser would do more.
    xercesc::DOMElement* buildElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                      const XMLCh* const elemPrefix,
                                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                                      const XMLSize_t attrCount) {
        using namespace xercesc;
        if (!this->getDoNamespaces() || this->getCreateSchemaInfo() || elemDecl.hasAttDefs()) return nullptr;
        for (XMLSize_t i = 0; i < attrCount; ++i) {
            if (attrList.elementAt(i)->getType() == XMLAttDef::ID) return nullptr;
        }
        XMLScanner* scanner = this->getScanner();
        const unsigned int emptyId = scanner->getEmptyNamespaceId();
        const XMLCh* localName = elemDecl.getBaseName();
        DOMElement* elem = nullptr;
        if (urlId != emptyId && elemPrefix && *elemPrefix) {
            XMLBufBid qName(&this->fBufMgr);
            qName.set(elemPrefix);
            qName.append(chColon);
            qName.append(localName);
            elem = this->createElementNS(scanner->getURIText(urlId), elemPrefix, localName, qName.getRawBuffer());
        } else {
            elem = this->createElementNS(urlId != emptyId ? scanner->getURIText(urlId) : nullptr, nullptr, localName,
                                         localName);
        }
        if (attrCount == 0) return elem;
        DOMAttrMapImpl* map = static_cast<DOMElementImpl*>(elem)->fAttributes;
        map->reserve(attrCount);
        const unsigned int xmlnsId = scanner->getXMLNSNamespaceId();
        for (XMLSize_t i = 0; i < attrCount; ++i) {
            const XMLAttr* one = attrList.elementAt(i);
            unsigned int attrURIId = one->getURIId();
            const XMLCh* name = one->getName();
            const XMLCh* prefix = one->getPrefix();
            if ((!prefix || !*prefix) && XMLString::equals(name, XMLUni::fgXMLNSString)) attrURIId = xmlnsId;
            const XMLCh* uri = attrURIId != emptyId ? scanner->getURIText(attrURIId) : nullptr;
            DOMAttrImpl* attr = static_cast<DOMAttrImpl*>(this->createAttrNS(uri, prefix, name, one->getQName()));
            map->setNamedItemNSFast(attr);
            setValue(attr, one->getValue());
            attr->setSpecified(one->getSpecified());
        }
        return elem;
    }

    // The attribute's value as its one text node, linked in directly.
    void setValue(xercesc::DOMAttrImpl* attr, const XMLCh* value) {
        using namespace xercesc;
        if (!value) {
            attr->fNode.isSpecified(true);
            return;
        }
        DOMText* text = this->fDocument->createTextNode(value);
        if (attr->fParent.fFirstChild) {
            attr->fParent.appendChildFast(text);
        } else {
            ChildEnd end;
            end.children = &attr->fParent;
            appendLast(end, text);
        }
        attr->fNode.isSpecified(true);
    }

    // Where the next child of an element goes: its child list and, when it
    // has children, the links of its first and last child.
    struct ChildEnd {
        xercesc::DOMParentNode* children = nullptr;
        xercesc::DOMChildNode* firstLinks = nullptr;
        xercesc::DOMNode* last = nullptr;
        xercesc::DOMChildNode* lastLinks = nullptr;
    };

    // The sibling links of a node the parser made, for the node kinds that
    // make up nearly all of a document; null for any other kind.
    static xercesc::DOMChildNode* childLinks(xercesc::DOMNode* n) {
        using namespace xercesc;
        const std::type_info& type = typeid(*n);
        if (type == typeid(DOMTextImpl)) return &static_cast<DOMTextImpl*>(static_cast<DOMText*>(n))->fChild;
        if (type == typeid(DOMElementNSImpl))
            return &static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(n))->fChild;
        if (type == typeid(DOMCommentImpl))
            return &static_cast<DOMCommentImpl*>(static_cast<DOMComment*>(n))->fChild;
        return nullptr;
    }

    // Fills end for parent when parent and its end children are of the
    // kinds childLinks knows; false otherwise.
    static bool findChildEnd(xercesc::DOMNode* parent, ChildEnd* end) {
        using namespace xercesc;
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

    // Links node, which has no parent and no siblings, in as the last
    // child, as the DOM's own append would.
    static void linkLast(const ChildEnd& end, xercesc::DOMNode* node, xercesc::DOMNodeImpl& nodeImpl,
                         xercesc::DOMChildNode& links) {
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

    // Appends node, which has no parent and no siblings, as the last child:
    // directly for text, elements and comments of the parser's own classes,
    // else the DOM's way.
    static void appendLast(const ChildEnd& end, xercesc::DOMNode* node) {
        using namespace xercesc;
        const std::type_info& type = typeid(*node);
        if (type == typeid(DOMTextImpl)) {
            auto* t = static_cast<DOMTextImpl*>(static_cast<DOMText*>(node));
            linkLast(end, node, t->fNode, t->fChild);
        } else if (type == typeid(DOMElementNSImpl)) {
            auto* e = static_cast<DOMElementNSImpl*>(static_cast<DOMElement*>(node));
            linkLast(end, node, e->fNode, e->fChild);
        } else if (type == typeid(DOMCommentImpl)) {
            auto* c = static_cast<DOMCommentImpl*>(static_cast<DOMComment*>(node));
            linkLast(end, node, c->fNode, c->fChild);
        } else {
            end.children->appendChildFast(node);
        }
    }

    // An element of the document that is never linked into its tree.
    xercesc::DOMElementImpl* holder() {
        if (!m_holder || m_holderDocument != this->fDocument) {
            static const XMLCh kName[] = {'h', 0};
            m_holder = static_cast<xercesc::DOMElementImpl*>(this->fDocument->createElement(kName));
            m_holderDocument = this->fDocument;
        }
        return m_holder;
    }

    int m_depth = 0;
    unsigned long m_closed = 0;
    xercesc::DOMElementImpl* m_holder = nullptr;
    const xercesc::DOMDocumentImpl* m_holderDocument = nullptr;
};
