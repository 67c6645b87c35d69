// A wsse:SecurityTokenReference as a KeyInfo entry (kind 12). It points
// either at an X.509 binary security token of the message's Security header
// (kind 1: the certificate comes from that token) or at a certificate by its
// issuer name and serial number (kind 2: ds:X509Data/ds:X509IssuerSerial).
// Every other form reads as kind 0 and carries nothing.
//
// Built over an element the WS-Security object placed (outgoing), or read
// from one (incoming, load()). The element belongs to the document.
#pragma once
#include <xercesc/dom/DOMElement.hpp>
#include <xsec/dsig/DSIGKeyInfo.hpp>

#include <memory>
#include <vector>

#include "QXXMLSignatureHooks.h"

class XSECCryptoX509;

class QXXML_WSSecSecurityTokenReference : public DSIGKeyInfo {
public:
    // The KeyInfo kind of a token reference, beside the stock kinds 0 to 11.
    static constexpr DSIGKeyInfo::keyInfoType KEYINFO_WSSEC_STR = QXXMLSignatureHooks::kTokenReferenceEntry;

    enum ReferenceKind {
        kNone = 0,
        kCertificateToken = 1,  // wsse:Reference to a BinarySecurityToken
        kIssuerSerial = 2,      // ds:X509IssuerSerial
    };

    // element: the wsse:SecurityTokenReference element. securityHeader: the
    // wsse:Security element whose tokens a kind-1 reference may name (null:
    // none is resolved).
    QXXML_WSSecSecurityTokenReference(xercesc::DOMElement* element, xercesc::DOMElement* securityHeader);
    ~QXXML_WSSecSecurityTokenReference() override;
    QXXML_WSSecSecurityTokenReference(const QXXML_WSSecSecurityTokenReference&) = delete;
    QXXML_WSSecSecurityTokenReference& operator=(const QXXML_WSSecSecurityTokenReference&) = delete;

    // DSIGKeyInfo.
    keyInfoType getKeyInfoType() const override { return KEYINFO_WSSEC_STR; }
    const XMLCh* getKeyName() const override { return nullptr; }
    // Reads the element: the kind and what it names. A kind-1 reference
    // whose token cannot be found or decoded stays kind 1 without a
    // certificate. Never throws for foreign markup.
    void load() override;

    xercesc::DOMElement* getElement() const { return m_element; }
    int getType() const { return m_kind; }

    // Kind 1: the referenced certificate (owned by this object), or null.
    XSECCryptoX509* getXSECCrytpoCert() const { return m_cert.get(); }
    // Kind 1: the certificate's DER bytes (empty when not found).
    const std::vector<unsigned char>& getCertificateDER() const { return m_der; }
    // Kind 2: the texts as the message holds them (null when absent).
    const XMLCh* getX509Issuer() const { return m_issuer.empty() ? nullptr : m_issuer.data(); }
    const XMLCh* getX509Serial() const { return m_serial.empty() ? nullptr : m_serial.data(); }

    // Outgoing: makes this reference a kind-2 reference (ds:X509Data with
    // ds:X509IssuerSerial) with the given texts.
    void setX509IssuerSerial(const XMLCh* issuerName, const XMLCh* serialNumber);
    // Outgoing: makes this reference a kind-1 reference to the token whose
    // wsu:Id is tokenId (a wsse:Reference "#tokenId" of the X.509 value type).
    void setTokenReference(const XMLCh* tokenId);

private:
    void clear();
    xercesc::DOMElement* m_element;
    xercesc::DOMElement* m_securityHeader;
    int m_kind = kNone;
    std::vector<unsigned char> m_der;
    std::unique_ptr<XSECCryptoX509> m_cert;
    std::vector<XMLCh> m_issuer;
    std::vector<XMLCh> m_serial;
};
