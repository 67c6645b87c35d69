// The XML Signature part of a handle: the signature being made or checked
// (the signature library's object and its element), the signature, digest
// and canonicalisation methods chosen, the signer's key, and the attachments
// the signature's URI resolver serves.
#pragma once
#include <xercesc/dom/DOMElement.hpp>

#include <memory>

class DSIGSignature;
class XMLDSIGAttachments;
class XMLDSIGKey;

class QXXMLSignatureState {
public:
    QXXMLSignatureState();
    ~QXXMLSignatureState();
    QXXMLSignatureState(const QXXMLSignatureState&) = delete;
    QXXMLSignatureState& operator=(const QXXMLSignatureState&) = delete;

    // Hands the signature back to the provider; drops the key and the
    // attachments.
    void release();
    // A fresh attachment store for the signature, served by its resolver.
    void attachResolver();

    DSIGSignature* signature = nullptr;
    xercesc::DOMElement* element = nullptr;
    int signatureMethod = 0;
    int hashMethod = 0;
    int refDigestMethod = 4;
    int refC14nMethod = 0;
    std::unique_ptr<XMLDSIGKey> signingKey;
    std::shared_ptr<XMLDSIGAttachments> attachments;  // the signature's
};
