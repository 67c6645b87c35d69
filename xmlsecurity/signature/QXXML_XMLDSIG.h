// The XML Signature family of a handle: making a signature (enveloped or
// enveloping) and verifying one, on the document core the handle hands it.
// It holds the signature's state; what only later rooms know it asks of its
// hooks.
#pragma once
#include <cstddef>
#include <string>

#include "QXXMLSignatureState.h"

class DSIGKeyInfoList;
class QXXMLDocumentCore;
class QXXMLSignatureHooks;

class QXXML_XMLDSIG {
public:
    QXXML_XMLDSIG(QXXMLDocumentCore& core, QXXMLSignatureHooks& hooks) : m_core(core), m_hooks(hooks) {}
    QXXML_XMLDSIG(const QXXML_XMLDSIG&) = delete;
    QXXML_XMLDSIG& operator=(const QXXML_XMLDSIG&) = delete;

    // Making a signature: the document, the prefix, the signature method and
    // canonicalisation, References, Objects, the signer (certificate and key,
    // or token parameters handed to the RSA key object), an HMAC key, a key
    // name, and the signing.
    int setXMLDocument(const char* xml, int len);
    int setPrefix(const char* prefix);
    int setSignatureAlg(int sigAlg, int c14n);
    int createReference(const char* uri, int digestAlg, int c14n, const char* xpath);
    int appendObject(const char* id, const char* xml, int len);
    int setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                          const char* tokenInfo1, const char* tokenInfo2, void* tokenContext1, void* tokenContext2);
    int setHMACKey(const unsigned char* key, unsigned int len);
    int setKeyName(const char* name);
    int sign();
    // Verifying: the signed document (what its KeyInfo names is read), the
    // verification and the verified content as the result.
    int setSignXMLDocument(const char* xml, int len);
    int verify();
    // What a KeyInfo names, into the core's key-info fields (a certificate
    // also becomes the verification key).
    int getKeyInfoListData(DSIGKeyInfoList* list);
    // The interface's code of the signature and hash methods, 0 for none.
    int getSignatureAlg() const;
    // Hands an attachment to the signature: the signature keeps its own copy
    // of the bytes, and its Reference "cid:" + contentId resolves to them.
    // Raises 10200 without a signature; false for a Content-ID the signature
    // already holds.
    bool addAttachment(const std::string& contentId, const unsigned char* data, size_t length);
    // Makes the Reference "cid:" + contentId on the signature being made,
    // with the digest method of the last Reference made and, for an XML
    // attachment, its canonicalisation transform (none for code 0).
    void referenceAttachment(const std::string& contentId, bool isXml);

    QXXMLSignatureState& state() { return m_state; }
    const QXXMLSignatureState& state() const { return m_state; }

private:
    QXXMLDocumentCore& m_core;
    QXXMLSignatureHooks& m_hooks;
    QXXMLSignatureState m_state;
};
