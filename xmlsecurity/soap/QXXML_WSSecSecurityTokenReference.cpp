/*
 * Reads and writes the content of a wsse:SecurityTokenReference, which names a certificate either
 * by issuer and serial number or by pointing at a BinarySecurityToken in the same Security header.
 * Loading first clears the old state, then takes the kind, the names and, for a token, the
 * certificate with its DER bytes from the DOM. The setters go the other way: they append markup to
 * the element and record the matching kind, but read no certificate. The kind therefore tells
 * which form the reference has, not that a certificate is present.
 */
#include "QXXML_WSSecSecurityTokenReference.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <string>

#include "QXTKXMLCh.h"
#include "QXXMLException.h"
#include "QXXMLWSSecNames.h"
#include "XMLDSIGBase64.h"

using namespace xercesc;

namespace {

const char kDSIG[] = "http://www.w3.org/2000/09/xmldsig#";
const char kXMLNS[] = "http://www.w3.org/2000/xmlns/";

std::vector<XMLCh> wide(const char* s) {
    std::vector<XMLCh> w;
    for (; s && *s; ++s) w.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
    w.push_back(0);
    return w;
}

// Null on either side is unequal, so a node without a namespace matches no namespace given here.
// The loop stops at the shorter text, and the last test then demands that both have ended: "Id"
// and "Ids" differ.
bool eq(const XMLCh* a, const char* b) {
    if (!a || !b) return false;
    size_t i = 0;
    for (; a[i] && b[i]; ++i) {
        if (a[i] != static_cast<XMLCh>(static_cast<unsigned char>(b[i]))) return false;
    }
    return a[i] == 0 && b[i] == 0;
}

bool isElement(const DOMNode* n, const char* ns, const char* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && eq(n->getNamespaceURI(), ns) &&
           eq(n->getLocalName(), local);
}

// Looks at direct children only and returns the first match; a null parent gives null, so lookups
// can be chained.
DOMElement* child(DOMNode* parent, const char* ns, const char* local) {
    for (DOMNode* c = parent ? parent->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (isElement(c, ns, local)) return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

// The element's text content with surrounding blanks removed; empty when it
// has none.
std::vector<XMLCh> textOf(DOMElement* e) {
    std::vector<XMLCh> out;
    if (!e) return out;
    const XMLCh* t = e->getTextContent();
    if (!t) return out;
    const XMLSize_t len = XMLString::stringLen(t);
    XMLSize_t b = 0;
    XMLSize_t end = len;
    auto blank = [](XMLCh c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < end && blank(t[b])) ++b;
    while (end > b && blank(t[end - 1])) --end;
    // Text of blanks only gives a vector with no terminator at all, so callers can test empty().
    // For two blanks, "AB" and a line feed, b is 2 and end is 4, and the result is A, B, 0.
    if (b == end) return out;
    out.assign(t + b, t + end);
    out.push_back(0);
    return out;
}

}  // namespace

QXXML_WSSecSecurityTokenReference::QXXML_WSSecSecurityTokenReference(DOMElement* element, DOMElement* securityHeader)
    : DSIGKeyInfo(nullptr), m_element(element), m_securityHeader(securityHeader) {
    // Points the base class at the same element, so code that handles this as a plain DSIGKeyInfo
    // finds its node. Neither element is owned; both must outlive this object.
    mp_keyInfoDOMNode = element;
}

QXXML_WSSecSecurityTokenReference::~QXXML_WSSecSecurityTokenReference() { clear(); }

void QXXML_WSSecSecurityTokenReference::clear() {
    m_kind = kNone;
    m_cert.reset();
    // Wiped before clear(), because clearing a vector leaves its bytes in memory; explicit_bzero
    // is not optimised away.
    if (!m_der.empty()) explicit_bzero(m_der.data(), m_der.size());
    m_der.clear();
    m_issuer.clear();
    m_serial.clear();
}

void QXXML_WSSecSecurityTokenReference::load() {
    clear();
    if (!m_element) return;
    const char* wsse = QXXMLWSSecNames::kWSSENamespace;
    // X509Data is looked at first and decides alone: when it is there, a wsse:Reference beside it
    // is not read, even if the issuer and serial entry is missing.
    if (DOMElement* x509 = child(m_element, kDSIG, "X509Data")) {
        DOMElement* is = child(x509, kDSIG, "X509IssuerSerial");
        if (!is) return;
        // Set before the names are read, so the kind stands even when a name is missing and its
        // vector stays empty.
        m_kind = kIssuerSerial;
        m_issuer = textOf(child(is, kDSIG, "X509IssuerName"));
        m_serial = textOf(child(is, kDSIG, "X509SerialNumber"));
        return;
    }
    DOMElement* ref = child(m_element, wsse, "Reference");
    if (!ref) return;
    const XMLCh* uri = ref->getAttribute(wide("URI").data());
    const XMLCh* valueType = ref->getAttribute(wide("ValueType").data());
    // A Reference without a ValueType may still name an X.509 token; one
    // naming another type is not a certificate reference.
    if (valueType && *valueType && !eq(valueType, QXXMLWSSecNames::kX509v3ValueType)) return;
    // Set before the token is looked up. Every return below leaves this kind without a
    // certificate, which callers must expect.
    m_kind = kCertificateToken;
    // Only a reference within the message is followed: "#X" goes on, while "X", a lone "#" or a
    // full address names no token.
    if (!uri || uri[0] != '#' || uri[1] == 0 || !m_securityHeader) return;
    const XMLCh* id = uri + 1;
    // The token: a BinarySecurityToken of the same Security header whose
    // wsu:Id is the named one, X.509 v3 in Base64.
    const std::vector<XMLCh> wsuNS = wide(QXXMLWSSecNames::kWSUNamespace);
    const std::vector<XMLCh> idName = wide("Id");
    DOMElement* token = nullptr;
    for (DOMNode* c = m_securityHeader->getFirstChild(); c; c = c->getNextSibling()) {
        if (!isElement(c, wsse, "BinarySecurityToken")) continue;
        DOMElement* e = static_cast<DOMElement*>(c);
        // Compares the namespaced wsu:Id; a plain Id attribute on the token does not count.
        if (!XMLString::equals(e->getAttributeNS(wsuNS.data(), idName.data()), id)) continue;
        if (token) return;  // named twice: no certificate
        token = e;
    }
    if (!token) return;
    const XMLCh* vt = token->getAttribute(wide("ValueType").data());
    const XMLCh* et = token->getAttribute(wide("EncodingType").data());
    // Stricter than for the Reference above: the token itself must state the X.509 v3 type, while
    // a missing EncodingType is accepted as Base64.
    if (!eq(vt, QXXMLWSSecNames::kX509v3ValueType)) return;
    if (et && *et && !eq(et, QXXMLWSSecNames::kBase64BinaryEncoding)) return;
    const std::vector<XMLCh> text = textOf(token);
    if (text.empty()) return;
    std::string b64 = qxtkAscii(text.data());
    std::vector<unsigned char> der;
    try {
        // Text that is not Base64 or not a certificate names no certificate.
        der = XMLDSIGBase64::decode(b64);
        if (der.empty()) return;
        // Loaded into a local first, so m_cert only ever receives a certificate whose loading
        // succeeded.
        std::unique_ptr<XSECCryptoX509> cert(XSECPlatformUtils::g_cryptoProvider->X509());
        cert->loadX509Base64Bin(b64.data(), static_cast<unsigned int>(b64.size()));
        m_cert = std::move(cert);
        // m_der is empty after clear(), so the swap leaves der empty and the wipe at the end has
        // work only when loading the certificate failed.
        m_der.swap(der);
    } catch (const XSECCryptoException&) {
        m_cert.reset();
    } catch (const XSECException&) {
        m_cert.reset();
    } catch (const QXXMLException&) {
        m_cert.reset();
    }
    if (!der.empty()) explicit_bzero(der.data(), der.size());
}

// Needs a non-null element, unlike load. The name is appended before the serial number because the
// XML Signature schema fixes that order.
void QXXML_WSSecSecurityTokenReference::setX509IssuerSerial(const XMLCh* issuerName, const XMLCh* serialNumber) {
    DOMDocument* doc = m_element->getOwnerDocument();
    const std::vector<XMLCh> ns = wide(kDSIG);
    DOMElement* x509 = doc->createElementNS(ns.data(), wide("ds:X509Data").data());
    // Declares ds on the new subtree, so it does not rely on the prefix being bound further up.
    x509->setAttributeNS(wide(kXMLNS).data(), wide("xmlns:ds").data(), ns.data());
    DOMElement* is = doc->createElementNS(ns.data(), wide("ds:X509IssuerSerial").data());
    DOMElement* in = doc->createElementNS(ns.data(), wide("ds:X509IssuerName").data());
    in->appendChild(doc->createTextNode(issuerName ? issuerName : wide("").data()));
    DOMElement* sn = doc->createElementNS(ns.data(), wide("ds:X509SerialNumber").data());
    sn->appendChild(doc->createTextNode(serialNumber ? serialNumber : wide("").data()));
    is->appendChild(in);
    is->appendChild(sn);
    x509->appendChild(is);
    m_element->appendChild(x509);
    clear();
    m_kind = kIssuerSerial;
    // The + 1 copies the terminator too, which gives the same form as textOf: "CN=A" is stored as
    // five units. A null or empty value leaves the vector empty.
    if (issuerName && *issuerName) m_issuer.assign(issuerName, issuerName + XMLString::stringLen(issuerName) + 1);
    if (serialNumber && *serialNumber)
        m_serial.assign(serialNumber, serialNumber + XMLString::stringLen(serialNumber) + 1);
}

// Takes the bare wsu:Id of the token without "#" and appends a wsse:Reference to it.
void QXXML_WSSecSecurityTokenReference::setTokenReference(const XMLCh* tokenId) {
    DOMDocument* doc = m_element->getOwnerDocument();
    const std::vector<XMLCh> ns = wide(QXXMLWSSecNames::kWSSENamespace);
    DOMElement* ref = doc->createElementNS(ns.data(), wide("wsse:Reference").data());
    std::vector<XMLCh> uri = wide("#");
    // Drops the terminator so the Id can follow: "#" and "T-1" become "#T-1", the form load looks
    // for. A null tokenId leaves "#", which load treats as naming no token.
    uri.pop_back();
    if (tokenId) uri.insert(uri.end(), tokenId, tokenId + XMLString::stringLen(tokenId));
    uri.push_back(0);
    ref->setAttributeNS(nullptr, wide("URI").data(), uri.data());
    ref->setAttributeNS(nullptr, wide("ValueType").data(), wide(QXXMLWSSecNames::kX509v3ValueType).data());
    m_element->appendChild(ref);
    clear();
    // Only the kind is recorded; the certificate becomes available when load resolves the
    // reference.
    m_kind = kCertificateToken;
}
