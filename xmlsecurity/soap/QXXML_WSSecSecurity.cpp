// The message's parts, the Security header's building blocks, signing,
// verification and removal. The encryption operations are in
// QXXML_WSSecSecurityEncryption.cpp.
#include "QXXML_WSSecSecurity.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "QXXMLAlgorithmTable.h"
#include "QXXMLElementWalk.h"
#include "QXXMLException.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "QXXMLSOAPNodes.h"
#include "QXTKXMLCh.h"
#include "XMLDSIGDriver.h"
#include "XMLDSIGKey.h"
#include "XMLDSIGResolver.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

extern "C" XSECProvider* g_provider;

namespace {

using T = QXXMLAlgorithmTable;

const char kDSIG[] = "http://www.w3.org/2000/09/xmldsig#";
const char kXENC[] = "http://www.w3.org/2001/04/xmlenc#";
const char kXMLNS[] = "http://www.w3.org/2000/xmlns/";

// An ASCII text as the parser's text.
class W {
public:
    // Each byte becomes one unit, so only ASCII text comes out right. Null gives an empty text,
    // and the terminator is pushed in either case.
    explicit W(const char* s) {
        for (; s && *s; ++s) m_text.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
        m_text.push_back(0);
    }
    explicit W(const std::u16string& s) : m_text(s.begin(), s.end()) { m_text.push_back(0); }
    // The pointer lives only as long as this object. A temporary W may be an argument of a call,
    // which it outlasts, but its pointer must not be kept.
    operator const XMLCh*() const { return m_text.data(); }

private:
    std::vector<XMLCh> m_text;
};

// A null on either side is unequal, even to another null, so an element without a namespace
// matches none of the constants.
bool eq(const XMLCh* a, const char* b) {
    if (!a || !b) return false;
    size_t i = 0;
    for (; a[i] && b[i]; ++i) {
        if (a[i] != static_cast<XMLCh>(static_cast<unsigned char>(b[i]))) return false;
    }
    return a[i] == 0 && b[i] == 0;
}

// Null and the empty text both become an empty string; a caller that must tell them apart has to
// test the pointer itself.
std::u16string u16(const XMLCh* s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; }

bool isElement(const DOMNode* n, const char* ns, const char* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && eq(n->getNamespaceURI(), ns) &&
           eq(n->getLocalName(), local);
}

// Looks at direct children only, not deeper. A null parent gives null, so a lookup that may have
// failed can be passed in unchecked.
DOMElement* firstChildElement(DOMNode* parent, const char* ns, const char* local) {
    for (DOMNode* c = parent ? parent->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (isElement(c, ns, local)) return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

// "prefix:local", or local without a prefix.
W qname(const XMLCh* prefix, const char* local) {
    std::string q;
    if (prefix && *prefix) q = qxtkAscii(prefix) + ":";
    return W((q + local).c_str());
}

// Document order over every element below and including root; visit
// answers false to stop.
template <class Visit>
void forEachElement(DOMNode* root, Visit&& visit) {
    QXXMLElementWalk::run(root, [&visit](DOMNode* n) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) return QXXMLElementWalk::kSkipChildren;
        return visit(static_cast<DOMElement*>(n)) ? QXXMLElementWalk::kDescend : QXXMLElementWalk::kStop;
    });
}

// The attributes that carry Ids: Id, ID and id without a namespace, and
// wsu:Id (as the resolver counts them).
bool isIdAttribute(const DOMAttr* a) {
    // Attributes made without namespace support have no local name, so the full name stands in for
    // it.
    const XMLCh* ns = a->getNamespaceURI();
    const XMLCh* local = a->getLocalName() ? a->getLocalName() : a->getName();
    if (!ns || !*ns) return eq(local, "Id") || eq(local, "ID") || eq(local, "id");
    return eq(ns, QXXML_WSSecSecurity::kWSUNamespace) && eq(local, "Id");
}

// How often each Id value occurs in the document.
template <class Visit>
void forEachId(DOMDocument* doc, Visit&& visit) {
    // Calls visit once for each Id attribute, not once for each element: an element with both Id
    // and wsu:Id is visited twice.
    forEachElement(doc ? doc->getDocumentElement() : nullptr, [&](DOMElement* e) {
        DOMNamedNodeMap* attrs = e->getAttributes();
        const XMLSize_t count = attrs ? attrs->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            DOMAttr* a = static_cast<DOMAttr*>(attrs->item(i));
            if (isIdAttribute(a)) visit(e, a);
        }
        return true;
    });
}

// Counts attributes, so one element with Id="a" and wsu:Id="a" already makes "a" occur twice.
size_t idCount(DOMDocument* doc, const std::u16string& value) {
    size_t n = 0;
    forEachId(doc, [&](DOMElement*, DOMAttr* a) {
        if (u16(a->getValue()) == value) ++n;
    });
    return n;
}

// An empty wsu:Id counts as none; callers get either a usable value or null.
const XMLCh* wsuIdOf(const DOMElement* e) {
    const XMLCh* v = e->getAttributeNS(W(QXXML_WSSecSecurity::kWSUNamespace), W("Id"));
    return v && *v ? v : nullptr;
}

// An ASCII NCName: what the signature allow-list lets a "#Id" carry.
bool isAsciiNCName(const std::u16string& s) {
    // Digits, "-" and "." are refused only in first place: "id-1" passes, "1a" and the empty text
    // do not.
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// The transcoded copy belongs to the caller and is released here. An absent or empty text is
// replaced by a fixed sentence, so a failure is not reported with an empty message.
std::string messageOf(const XMLCh* text) {
    std::string out;
    char* local = text ? XMLString::transcode(text) : nullptr;
    if (local) out = local;
    XMLString::release(&local);
    return out.empty() ? std::string("The signature cannot be checked. ") : out;
}

// One resolver, made on the first call, serves the signatures of all these objects.
XMLDSIGResolver& resolver() {
    static XMLDSIGResolver r;
    return r;
}

// c14n codes of a WS-Security SignedInfo.
const char* signedInfoC14n(int code) {
    // Codes 0 and 1 name the same algorithm. Any other code outside 0 to 2 gives null, which
    // createBlankSignature turns into an exception.
    switch (code) {
        case 0:
        case 1:
            return "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
        case 2:
            return "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
        default:
            return nullptr;
    }
}

}  // namespace

QXXML_WSSecSecurity::QXXML_WSSecSecurity(DOMDocument* doc) : m_doc(doc) {}

// An exception leaving a destructor would end the process, so whatever the releases raise stops
// here.
QXXML_WSSecSecurity::~QXXML_WSSecSecurity() {
    try {
        releaseCipher();
        releaseSignature();
    } catch (...) {
    }
}

void QXXML_WSSecSecurity::releaseSignature() {
    // The token references stay: encryption entries may hold them, and
    // their elements stay owned by the document.
    if (m_signature) {
        // The members are cleared before the provider frees the signature, so they do not point at
        // a freed object if the release raises. The Signature element itself stays where it is in
        // the document.
        DSIGSignature* sig = m_signature;
        m_signature = nullptr;
        m_signatureElement = nullptr;
        if (g_provider) g_provider->releaseSignature(sig);
    }
    // The next signature has a KeyInfo of its own, which getKeyInfoList() must read afresh.
    m_keyInfoRead = false;
}

// ---- the message's parts ----

DOMElement* QXXML_WSSecSecurity::getEnvelope() const {
    DOMElement* root = m_doc ? m_doc->getDocumentElement() : nullptr;
    if (!root) return nullptr;
    DOMNode* n = QXXMLSOAPNodes::findNameSpaceNode(root);
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(n) : nullptr;
}

DOMElement* QXXML_WSSecSecurity::getHeader() const {
    DOMElement* env = getEnvelope();
    if (!env) return nullptr;
    // The Header is matched by its qualified name with the Envelope's own prefix: under
    // "soap:Envelope" only "soap:Header" is found. getBody() compares namespace and local name
    // instead, whatever the prefix.
    const W wanted = qname(env->getPrefix(), "Header");
    for (DOMNode* c = env->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(c->getNodeName(), wanted))
            return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

DOMElement* QXXML_WSSecSecurity::getBody() const {
    DOMElement* env = getEnvelope();
    if (!env) return nullptr;
    for (DOMNode* c = env->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(c->getNamespaceURI(), env->getNamespaceURI()) &&
            eq(c->getLocalName(), "Body"))
            return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

// Finds the Security header or, with create, makes it. Without create a missing Header or Security
// gives null; with create a missing Header raises an exception, since a Header is not made here.
DOMElement* QXXML_WSSecSecurity::getSecurityHeader(bool create) {
    DOMElement* header = getHeader();
    // The remembered element is used only while it is still a child of the current Header; once it
    // has been detached the search runs again.
    if (m_security && header && m_security->getParentNode() == header) return m_security;
    m_security = firstChildElement(header, kWSSENamespace, "Security");
    if (m_security || !create) return m_security;
    if (!header) throw QXXMLException(QXXMLCode::kSoapNoHeader);
    DOMElement* sec = m_doc->createElementNS(W(kWSSENamespace), W("wsse:Security"));
    // createElementNS adds no declaration attribute, so the prefix is declared by hand.
    // Canonicalisation and later namespace lookups need to see it.
    sec->setAttributeNS(W(kXMLNS), W("xmlns:wsse"), W(kWSSENamespace));
    // The new element goes first in the Header; in an empty Header the null first child makes this
    // an append.
    header->insertBefore(sec, header->getFirstChild());
    m_security = sec;
    return sec;
}

DOMElement* QXXML_WSSecSecurity::findElementByName(const char* name) const {
    // Null, the empty text and a single space all mean the Body.
    if (!name || !*name || (name[0] == ' ' && name[1] == '\0')) return getBody();
    const XMLT wanted("UTF-8", name);
    if (!wanted.ok()) return nullptr;
    return elementNamed(wanted.str());
}

// Returns the first match in document order, by qualified or local name and in any namespace:
// "Body" finds "soap:Body" as well as a "Body" of another vocabulary that comes earlier.
DOMElement* QXXML_WSSecSecurity::elementNamed(const XMLCh* name) const {
    DOMElement* found = nullptr;
    forEachElement(m_doc ? m_doc->getDocumentElement() : nullptr, [&](DOMElement* e) {
        if (XMLString::equals(e->getNodeName(), name) || XMLString::equals(e->getLocalName(), name)) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// Collects every Id value in the document first and draws again until the new one is not among
// them. The Id is not reserved: it counts as taken only once it is set on an element in the
// document.
std::u16string QXXML_WSSecSecurity::newId(const char* prefix) const {
    std::set<std::u16string> taken;
    forEachId(m_doc, [&](DOMElement*, DOMAttr* a) { taken.insert(u16(a->getValue())); });
    for (;;) {
        unsigned char r[8] = {};
        if (XSECPlatformUtils::g_cryptoProvider->getRandom(r, sizeof(r)) != sizeof(r))
            throw QXXMLException(QXXMLCode::kToolkitFailure, "no random bytes for an Id");
        // Eight random bytes become 16 hex digits, as in "id-0123456789ABCDEF". With the dash and
        // the terminator, a prefix of up to 46 characters fits the buffer whole.
        char buf[64] = {};
        std::snprintf(buf, sizeof(buf), "%s-%02X%02X%02X%02X%02X%02X%02X%02X", prefix ? prefix : "id", r[0], r[1],
                      r[2], r[3], r[4], r[5], r[6], r[7]);
        std::u16string id;
        for (const char* c = buf; *c; ++c) id += static_cast<char16_t>(*c);
        if (!taken.count(id)) return id;
    }
}

// Returns the Id without "#". One already present is kept, because References or token references
// may name it.
std::u16string QXXML_WSSecSecurity::ensureWsuId(DOMElement* element) {
    if (!element) throw QXXMLException(QXXMLCode::kToolkitFailure, "no element to name");
    if (const XMLCh* v = wsuIdOf(element)) return u16(v);
    const std::u16string id = newId("id");
    setWsuId(element, id);
    return id;
}

void QXXML_WSSecSecurity::setWsuId(DOMElement* element, const std::u16string& id) {
    // A prefix bound to the utility namespace on the element, or the
    // element's own declaration of "wsu" (another "wsuN" when "wsu" is
    // declared there for something else).
    std::string prefix = "wsu";
    // Only declarations on the element itself are looked at, not inherited ones. If "wsu" is bound
    // there to another namespace, the first pass moves on to "wsu1", the next to "wsu2", until a
    // prefix is free or already bound to the utility namespace.
    for (int n = 1;; ++n) {
        const XMLCh* bound = element->getAttributeNS(W(kXMLNS), W(prefix.c_str()));
        if (!bound || !*bound) {
            element->setAttributeNS(W(kXMLNS), W(("xmlns:" + prefix).c_str()), W(kWSUNamespace));
            break;
        }
        if (eq(bound, kWSUNamespace)) break;
        prefix = "wsu" + std::to_string(n);
    }
    element->setAttributeNS(W(kWSUNamespace), W((prefix + ":Id").c_str()), W(id));
    // Marks the attribute as an Id for the DOM, so that getElementById finds the element; the
    // attribute's name alone does not do that.
    element->setIdAttributeNS(W(kWSUNamespace), W("Id"), true);
}

// ---- KeyInfo building blocks ----

DOMElement* QXXML_WSSecSecurity::keyInfoOf(DOMElement* owner, bool create) {
    // An existing KeyInfo is returned as it is, so several names and references collect in one.
    // Without create nothing is changed, which is how getKeyInfoList() reads it.
    if (!owner) return nullptr;
    if (DOMElement* ki = firstChildElement(owner, kDSIG, "KeyInfo")) return ki;
    if (!create) return nullptr;
    DOMDocument* doc = owner->getOwnerDocument();
    // Inside a Signature the new element takes the Signature's own prefix, which is already
    // declared there. Under any other owner, such as an xenc element, it uses "ds" and declares it
    // itself.
    const bool inDSIG = eq(owner->getNamespaceURI(), kDSIG);
    const XMLCh* prefix = inDSIG ? owner->getPrefix() : nullptr;
    static const XMLCh kDs[] = {chLatin_d, chLatin_s, chNull};
    if (!inDSIG) prefix = kDs;
    DOMElement* ki = doc->createElementNS(W(kDSIG), qname(prefix, "KeyInfo"));
    if (!inDSIG) ki->setAttributeNS(W(kXMLNS), W("xmlns:ds"), W(kDSIG));
    // Before CipherData (after EncryptionMethod) in xenc elements, before
    // the first Object (after SignatureValue) in a Signature.
    DOMNode* before = nullptr;
    for (DOMNode* c = owner->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (eq(c->getLocalName(), "CipherData") || eq(c->getLocalName(), "Object") ||
            eq(c->getLocalName(), "ReferenceList") || eq(c->getLocalName(), "EncryptionProperties")) {
            before = c;
            break;
        }
    }
    // When none of those siblings exists, before is null and KeyInfo is appended at the end.
    owner->insertBefore(ki, before);
    return ki;
}

// Each call adds a further KeyName after what KeyInfo already holds; an earlier one is not
// replaced.
DOMElement* QXXML_WSSecSecurity::appendKeyName(DOMElement* owner, const XMLCh* name) {
    DOMElement* ki = keyInfoOf(owner, true);
    DOMDocument* doc = ki->getOwnerDocument();
    DOMElement* kn = doc->createElementNS(W(kDSIG), qname(ki->getPrefix(), "KeyName"));
    kn->appendChild(doc->createTextNode(name ? name : W("")));
    ki->appendChild(kn);
    return kn;
}

// The owner must belong to m_doc: the new element is made there, and the DOM refuses to append a
// node of another document.
QXXML_WSSecSecurityTokenReference* QXXML_WSSecSecurity::appendTokenReference(DOMElement* owner) {
    DOMElement* ki = keyInfoOf(owner, true);
    DOMElement* str = m_doc->createElementNS(W(kWSSENamespace), W("wsse:SecurityTokenReference"));
    str->setAttributeNS(W(kXMLNS), W("xmlns:wsse"), W(kWSSENamespace));
    ki->appendChild(str);
    // The list owns the reference object and the caller only borrows the pointer. The Security
    // header is passed as it is now, possibly null, as it is not created here.
    m_tokenReferences.emplace_back(new QXXML_WSSecSecurityTokenReference(str, getSecurityHeader(false)));
    return m_tokenReferences.back().get();
}

// Stores the Base64 certificate in the Security header, which is made if missing, and returns the
// token's Id without "#" for a token reference to name.
std::u16string QXXML_WSSecSecurity::addBinarySecurityToken(const XMLCh* b64) {
    DOMElement* sec = getSecurityHeader(true);
    const std::u16string id = newId("X509Token");
    DOMElement* bst = m_doc->createElementNS(W(kWSSENamespace), W("wsse:BinarySecurityToken"));
    bst->setAttributeNS(W(kXMLNS), W("xmlns:wsu"), W(kWSUNamespace));
    bst->setAttributeNS(nullptr, W("EncodingType"), W(kBase64BinaryEncoding));
    bst->setAttributeNS(nullptr, W("ValueType"), W(kX509v3ValueType));
    bst->setAttributeNS(W(kWSUNamespace), W("wsu:Id"), W(id));
    bst->setIdAttributeNS(W(kWSUNamespace), W("Id"), true);
    bst->appendChild(m_doc->createTextNode(b64 ? b64 : W("")));
    // The token goes before the Signature that refers to it, so a receiver reading in order meets
    // the certificate first. Without a Signature in this header it becomes the first child.
    DOMNode* before = m_signatureElement && m_signatureElement->getParentNode() == sec ? m_signatureElement
                                                                                       : sec->getFirstChild();
    sec->insertBefore(bst, before);
    return id;
}

// ---- signing ----

void QXXML_WSSecSecurity::createBlankSignature(int c14n, int signatureMethod, int hashMethod) {
    // The codes, the provider and the document are checked before anything changes, so an
    // unsupported method leaves the message and an earlier signature untouched.
    const char* c14nText = signedInfoC14n(c14n);
    if (!c14nText) throw QXXMLException(QXXMLCode::kSoapC14nMethod);
    const char* sigURI = T::signatureURI(signatureMethod, hashMethod);
    if (!sigURI) throw QXXMLException(QXXMLCode::kSoapSignatureMethod);
    if (!g_provider || !m_doc) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    DOMElement* sec = getSecurityHeader(true);
    // A second call replaces the first signature. Its element must be detached before
    // releaseSignature(), which clears the pointer to it.
    if (m_signatureElement) {
        if (DOMNode* parent = m_signatureElement->getParentNode()) parent->removeChild(m_signatureElement);
    }
    releaseSignature();
    m_signature = g_provider->newSignature();
    m_signature->setPrettyPrint(true);
    // With the search by attribute name off, the library finds only attributes the DOM marks as
    // Ids. That is why setWsuId() and addBinarySecurityToken() mark theirs.
    m_signature->setIdByAttributeName(false);
    m_signature->setURIResolver(&resolver());
    static const XMLCh kDs[] = {chLatin_d, chLatin_s, chNull};
    m_signature->setDSIGNSPrefix(kDs);
    m_signatureElement = m_signature->createBlankSignature(m_doc, W(c14nText), W(sigURI));
    sec->insertBefore(m_signatureElement, sec->getFirstChild());
    m_hashMethod = hashMethod;
}

// Needs createBlankSignature() first. A "#name" that matches no Id is taken as an element name,
// and the URI is rewritten to the Id that element ends up with.
DSIGReference* QXXML_WSSecSecurity::createReference(const XMLCh* uri, int hashMethod) {
    if (!m_signature || !m_signatureElement) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    const char* digest = T::digestURI(hashMethod);
    if (!digest) throw QXXMLException(QXXMLCode::kSoapDigestMethod);
    std::u16string text = u16(uri);
    if (uri && text.size() > 1 && text[0] == u'#') {
        const std::u16string id = text.substr(1);
        // Take "#Body" with no such Id. If the Body has wsu:Id "id-1", the URI becomes "#id-1". If
        // it has none, it gets wsu:Id "Body" and the URI stays. A name that is not an ASCII NCName
        // gets a generated Id. If no element matches, the URI also stays as given.
        if (idCount(m_doc, id) == 0) {
            // No element carries that Id: an element of that name gets it as
            // its wsu:Id (or keeps the one it has).
            if (DOMElement* e = elementNamed(W(id))) {
                if (const XMLCh* existing = wsuIdOf(e)) {
                    text = u"#" + u16(existing);
                } else if (isAsciiNCName(id)) {
                    setWsuId(e, id);
                } else {
                    text = u"#" + ensureWsuId(e);
                }
            }
        }
    }
    // A null URI is passed on as null, distinct from "", which names the whole document.
    return m_signature->createReference(uri ? static_cast<const XMLCh*>(W(text)) : nullptr, W(digest));
}

// Takes ownership and frees any earlier key. The key stays here after sign(), which only borrows
// it.
void QXXML_WSSecSecurity::setSigningKey(std::unique_ptr<XMLDSIGKey> key) { m_signingKey = std::move(key); }

void QXXML_WSSecSecurity::setX509IssuerSerial(const XMLCh* issuerName, const XMLCh* serialNumber) {
    if (!m_signatureElement) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    appendTokenReference(m_signatureElement)->setX509IssuerSerial(issuerName, serialNumber);
}

// The token is added first because its Id is made there, and the reference written into KeyInfo
// has to name it.
void QXXML_WSSecSecurity::setX509B64bst(const XMLCh* b64) {
    if (!m_signatureElement) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    const std::u16string id = addBinarySecurityToken(b64);
    appendTokenReference(m_signatureElement)->setTokenReference(W(id));
}

void QXXML_WSSecSecurity::setSignKeyName(const XMLCh* name) {
    if (!m_signatureElement) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    appendKeyName(m_signatureElement, name);
}

void QXXML_WSSecSecurity::sign() {
    if (!m_signature || !m_signatureElement) throw QXXMLException(QXXMLCode::kSoapNoDocument);
    if (!m_signingKey) throw XSECException(XSECException::SigningError, "no signing key has been set");
    // Ids are registered just before the driver runs, so that those set since the References were
    // created are included.
    XMLDSIGResolver::registerIds(m_doc);
    XMLDSIGDriver::sign(m_signature, m_doc, m_signatureElement, *m_signingKey);
}

// ---- reading and verifying ----

void QXXML_WSSecSecurity::load() {
    // The old signature and the remembered header are dropped first, so that everything below is
    // read from the document as it is now. A message without a Security header or Signature is no
    // error: m_signature stays null and verify() reports it.
    releaseSignature();
    m_security = nullptr;
    DOMElement* sec = getSecurityHeader(false);
    if (sec) {
        if (DOMElement* sig = firstChildElement(sec, kDSIG, "Signature")) {
            // Changes the Signature's markup, so it has to run before the library object is made
            // and loads from that element.
            QXXMLKeyInfoNames::dropRepeated(sig);
            m_signature = g_provider->newSignatureFromDOM(m_doc, sig);
            m_signatureElement = sig;
            m_signature->setIdByAttributeName(false);
            m_signature->setURIResolver(&resolver());
            m_signature->load();
            char* uri = XMLString::transcode(m_signature->getAlgorithmURI());
            int s = 0;
            int h = 0;
            // An algorithm URI that the table does not know leaves m_hashMethod as it was.
            if (uri && T::signatureFromURI(uri, &s, &h)) m_hashMethod = h;
            XMLString::release(&uri);
        }
    }
    loadEncryption();
}

// Tells from the order in the Security header whether the signature is handled before the
// encryption. Senders put new entries in front, so the first entry is undone first: Signature
// before EncryptedKey gives true, EncryptedKey before Signature gives false. Without a signature
// it is false.
bool QXXML_WSSecSecurity::isfirstSignatureProcess() const {
    if (!m_signatureElement) return false;
    for (DOMNode* c = m_security ? m_security->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (c == m_signatureElement) return true;
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && eq(c->getNamespaceURI(), kXENC)) return false;
    }
    return true;
}

// Adds the token references, which the library's own list does not know as a KeyInfo type, to that
// list. The list belongs to the signature and becomes invalid with releaseSignature().
DSIGKeyInfoList* QXXML_WSSecSecurity::getKeyInfoList() {
    if (!m_signature) return nullptr;
    DSIGKeyInfoList* list = m_signature->getKeyInfoList();
    if (!m_keyInfoRead) {
        // Set before the loop, so that a reference failing to load does not make a later call add
        // the earlier ones a second time.
        m_keyInfoRead = true;
        DOMElement* ki = keyInfoOf(m_signatureElement, false);
        for (DOMNode* c = ki ? ki->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
            if (!isElement(c, kWSSENamespace, "SecurityTokenReference")) continue;
            std::unique_ptr<QXXML_WSSecSecurityTokenReference> ref(
                new QXXML_WSSecSecurityTokenReference(static_cast<DOMElement*>(c), m_security));
            ref->load();
            // The list takes ownership here. Until then the unique_ptr frees the reference if
            // load() raises.
            list->addKeyInfo(ref.release());
        }
    }
    return list;
}

// A key set here takes precedence: verify() looks for a certificate in the message only while
// there is none.
void QXXML_WSSecSecurity::setVerifyKey(std::unique_ptr<XMLDSIGKey> key) { m_verifyKey = std::move(key); }

// True needs three things: no Id occurs twice, the signature verifies, and a verified Reference
// names the Body. The failures handled here give false with the reason in m_errMsgs; exceptions of
// other types pass through.
bool QXXML_WSSecSecurity::verify() {
    m_errMsgs.clear();
    if (!m_signature || !m_signatureElement) {
        m_errMsgs = "The message carries no WS-Security signature. ";
        return false;
    }
    std::string duplicate;
    // With a repeated Id, a Reference could resolve to another element than the one that is
    // processed later, so this is settled before any digest is computed.
    if (!XMLDSIGResolver::registerIds(m_doc, &duplicate)) {
        m_errMsgs = "Id \"" + duplicate + "\" occurs more than once. ";
        return false;
    }
    int sigMethod = 0;
    int hashMethod = 0;
    {
        char* uri = XMLString::transcode(m_signature->getAlgorithmURI());
        if (uri) T::signatureFromURI(uri, &sigMethod, &hashMethod);
        XMLString::release(&uri);
    }
    // An HMAC key cannot come from a certificate, so for HMAC the search is skipped and the key
    // must have been set with setVerifyKey().
    if (!m_verifyKey && sigMethod != T::kSigHMAC) {
        // The certificate token the Signature's KeyInfo refers to.
        DSIGKeyInfoList* list = getKeyInfoList();
        for (size_t i = 0; list && i < list->getSize(); ++i) {
            DSIGKeyInfo* item = list->item(i);
            // The type check is what makes the static_cast below valid; the list also holds the
            // library's own KeyInfo kinds.
            if (!item || item->getKeyInfoType() != QXXML_WSSecSecurityTokenReference::KEYINFO_WSSEC_STR) continue;
            const auto* ref = static_cast<QXXML_WSSecSecurityTokenReference*>(item);
            const std::vector<unsigned char>& der = ref->getCertificateDER();
            if (ref->getType() != QXXML_WSSecSecurityTokenReference::kCertificateToken || der.empty()) continue;
            // Only the certificate is given, with no private key. The first usable token wins, and
            // its key stays in m_verifyKey for later calls.
            m_verifyKey.reset(new XMLDSIGKey(sigMethod == T::kSigKCDSA ? XMLDSIGKey::kKCDSA : XMLDSIGKey::kRSA,
                                             der.data(), static_cast<int>(der.size()), nullptr, 0));
            break;
        }
    }
    XMLDSIGDriver::Outcome outcome;
    try {
        outcome = XMLDSIGDriver::verify(m_signature, m_doc, m_signatureElement, m_verifyKey.get());
    } catch (const XSECException& e) {
        // Markup the allow-list refuses, a Reference that names nothing:
        // the signature does not verify.
        m_errMsgs = messageOf(e.getMsg());
        return false;
    } catch (const XSECCryptoException& e) {
        m_errMsgs = e.getMsg() ? e.getMsg() : "The verification key cannot be used. ";
        return false;
    } catch (const QXXMLException& e) {
        m_errMsgs = e.getMsg();
        return false;
    }
    if (!outcome.verified) {
        m_errMsgs = outcome.messages.empty() ? "The signature does not verify. " : outcome.messages;
        return false;
    }
    std::string why;
    // A valid signature may cover only other parts of the message, so the Body is checked
    // separately against the URIs the driver reports as covered.
    if (!coversBody(m_doc, outcome.coveredURIs, &why)) {
        m_errMsgs = why;
        return false;
    }
    return true;
}

// Works on any document: the temporary object only lends its Body lookup and loads nothing. The
// reason is written only if why is given.
bool QXXML_WSSecSecurity::coversBody(DOMDocument* doc, const std::vector<std::u16string>& coveredURIs,
                                     std::string* why) {
    QXXML_WSSecSecurity view(doc);
    DOMElement* body = view.getBody();
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (!body) return fail("The message has no Body. ");
    const XMLCh* id = wsuIdOf(body);
    if (!id) return fail("The Body carries no wsu:Id: the signature does not cover it. ");
    const std::u16string value = u16(id);
    if (idCount(doc, value) != 1) return fail("The Body's wsu:Id occurs more than once. ");
    for (const std::u16string& uri : coveredURIs) {
        // The URI must be "#" followed by exactly the Id: for "B1" that is "#B1", three
        // characters, compared from the second on. An empty URI does not count, although it names
        // the whole document.
        if (uri.size() == value.size() + 1 && uri[0] == u'#' && uri.compare(1, std::u16string::npos, value) == 0)
            return true;
    }
    return fail("No verified Reference covers the Body. ");
}

// Call it only after verification: References name these Ids, and the attributes are part of the
// signed octets.
void QXXML_WSSecSecurity::removeWsuId() {
    std::vector<DOMElement*> named;
    forEachElement(m_doc ? m_doc->getDocumentElement() : nullptr, [&](DOMElement* e) {
        if (e->getAttributeNodeNS(W(kWSUNamespace), W("Id"))) named.push_back(e);
        return true;
    });
    for (DOMElement* e : named) {
        e->removeAttributeNS(W(kWSUNamespace), W("Id"));
        // The wsu declaration goes too when nothing in the element's subtree
        // uses the namespace any more.
        bool used = false;
        // The scan includes the element itself. The declaration does not count as a use, since its
        // own namespace is the xmlns one. Outer elements come first, so one keeps its declaration
        // while a descendant still has a wsu:Id, even if that is removed later in this loop.
        forEachElement(e, [&](DOMElement* d) {
            if (eq(d->getNamespaceURI(), kWSUNamespace)) used = true;
            DOMNamedNodeMap* attrs = d->getAttributes();
            for (XMLSize_t i = 0; !used && attrs && i < attrs->getLength(); ++i) {
                if (eq(attrs->item(i)->getNamespaceURI(), kWSUNamespace)) used = true;
            }
            return !used;
        });
        if (used) continue;
        DOMNamedNodeMap* attrs = e->getAttributes();
        // Collected before removal, because taking an attribute out shifts the indexes of the map
        // being read.
        std::vector<DOMAttr*> declarations;
        for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i) {
            DOMAttr* a = static_cast<DOMAttr*>(attrs->item(i));
            if (eq(a->getNamespaceURI(), kXMLNS) && eq(a->getValue(), kWSUNamespace)) declarations.push_back(a);
        }
        for (DOMAttr* a : declarations) e->removeAttributeNode(a);
    }
}

// Does nothing without a Security header. Afterwards isfirstSignatureProcess() finds no entries to
// compare and gives true for any loaded signature, so the order has to be asked for before this
// call.
void QXXML_WSSecSecurity::removeSecurityHeader() {
    DOMElement* sec = getSecurityHeader(false);
    if (!sec) return;
    // The node stays owned by the document: the loaded signature refers into it.
    if (DOMNode* parent = sec->getParentNode()) parent->removeChild(sec);
    m_security = nullptr;
}
