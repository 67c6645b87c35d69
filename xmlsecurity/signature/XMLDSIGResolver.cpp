/*
 * Serves attachment octets for "cid:" URIs and prepares a document's Ids for look-up. resolveURI()
 * gets its octets through attachment(), which raises the library's URI error for anything the
 * store cannot answer. registerIds() is separate from that path: it walks the tree and marks Id
 * attributes, and must run before a "#Id" look-up through the DOM can find them.
 */
#include "XMLDSIGResolver.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/BinMemInputStream.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/framework/XSECException.hpp>

#include <set>
#include <string>
#include <vector>

#include "QXXMLElementWalk.h"

using namespace xercesc;

namespace {

const XMLCh kId[] = {'I', 'd', 0};
const XMLCh kID[] = {'I', 'D', 0};
const XMLCh kid[] = {'i', 'd', 0};
// "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
const char kWsuNamespace[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

bool isWsu(const XMLCh* ns) {
    if (!ns) return false;
    size_t i = 0;
    for (; ns[i] && kWsuNamespace[i]; ++i) {
        if (ns[i] != static_cast<XMLCh>(kWsuNamespace[i])) return false;
    }
    // Both strings must end at the same place, so a namespace that is merely a prefix of the other
    // does not match.
    return ns[i] == 0 && kWsuNamespace[i] == 0;
}

bool isIdAttribute(const DOMAttr* a) {
    const XMLCh* ns = a->getNamespaceURI();
    // Attributes created without namespace support have no local name, so their full name is used.
    const XMLCh* local = a->getLocalName() ? a->getLocalName() : a->getName();
    // Without a namespace three spellings count, in exactly this case; "iD" does not. In the
    // WS-Security namespace "Id" alone counts, and an attribute of another namespace, such as
    // xml:id, is passed over.
    if (!ns) return XMLString::equals(local, kId) || XMLString::equals(local, kID) || XMLString::equals(local, kid);
    return isWsu(ns) && XMLString::equals(local, kId);
}

}  // namespace

XMLDSIGResolver::XMLDSIGResolver(std::shared_ptr<const XMLDSIGAttachments> attachments)
    : m_attachments(std::move(attachments)) {}

bool XMLDSIGResolver::isAttachmentURI(const XMLCh* uri) {
    // The test stops at the first mismatch, so a URI shorter than four characters is not read past
    // its end. "CID:" in capitals is not accepted.
    return uri && uri[0] == 'c' && uri[1] == 'i' && uri[2] == 'd' && uri[3] == ':';
}

const std::string& XMLDSIGResolver::attachment(const XMLCh* uri) const {
    if (!isAttachmentURI(uri))
        throw XSECException(XSECException::ErrorOpeningURI,
                            "Reference URI not allowed: only the document and its attachments are served");
    // The store is asked with the whole URI, "cid:" included. A missing store ends in the same
    // error as an unknown Content-ID.
    const std::string* bytes = m_attachments ? m_attachments->find(uri) : nullptr;
    if (!bytes) {
        std::string text = "Reference URI not served: no attachment has the Content-ID ";
        // The message leaves out "cid:", shows characters outside printable ASCII as '?' and stops
        // growing at 900 characters, so a long or odd URI cannot flood it.
        for (const XMLCh* p = uri + 4; *p && text.size() < 900; ++p)
            text += *p >= 0x20 && *p < 0x7f ? static_cast<char>(*p) : '?';
        throw XSECException(XSECException::ErrorOpeningURI, text.c_str());
    }
    return *bytes;
}

BinInputStream* XMLDSIGResolver::resolveURI(const XMLCh* uri) {
    const std::string& bytes = attachment(uri);
    // The stream reads the store's copy in place; the store outlives every
    // Reference of its signature.
    return new BinMemInputStream(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                 BinMemInputStream::BufOpt_Reference);
}

// The clone shares the store through the shared pointer; no attachment octets are copied.
XSECURIResolver* XMLDSIGResolver::clone() { return new XMLDSIGResolver(m_attachments); }

bool XMLDSIGResolver::registerIds(DOMDocument* doc, std::string* duplicate) {
    if (!doc || !doc->getDocumentElement()) return true;
    std::set<std::u16string> seen;
    bool unique = true;
    QXXMLElementWalk::run(doc->getDocumentElement(), [&](DOMNode* n) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) return QXXMLElementWalk::kSkipChildren;
        DOMElement* e = static_cast<DOMElement*>(n);
        DOMNamedNodeMap* attrs = e->getAttributes();
        const XMLSize_t count = attrs ? attrs->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            DOMAttr* a = static_cast<DOMAttr*>(attrs->item(i));
            if (!isIdAttribute(a)) continue;
            const XMLCh* v = a->getValue();
            std::u16string value(v ? reinterpret_cast<const char16_t*>(v) : u"");
            // One set serves all the attribute names, so Id="x" on one element and id="x" on
            // another count as a repeat.
            if (!seen.insert(value).second) {
                // unique is still true at the first repeat alone, so later repeats do not
                // overwrite the reported value.
                if (unique && duplicate) {
                    char* local = XMLString::transcode(v);
                    *duplicate = local ? local : "";
                    XMLString::release(&local);
                }
                unique = false;
            }
            // A repeated Id is marked as well and the walk goes on, so the return value is the
            // caller's one sign of the repeat.
            e->setIdAttributeNode(a, true);
        }
        return QXXMLElementWalk::kDescend;
    });
    return unique;
}
