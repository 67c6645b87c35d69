// The WS-Security header of one SOAP 1.1 or 1.2 message: builds it for an
// outgoing message (binary security token, Signature, EncryptedKey and
// reference lists inside wsse:Security) and reads, verifies, decrypts and
// removes it for an incoming one.
//
// Made, loaded and released by QXXMLProvider (newWSSecSecurity,
// newWSSecSecurityFromDOM + load, releaseWSSecSecurity). The document stays
// the caller's; this object owns its signature, cipher, keys and token
// references. Namespaces: the 2004 wsse and wsu ones.
//
// Layout of a header it builds: every new entry goes in front of those
// already there, so the header lists the steps a receiver takes in the
// order it must take them (a message signed and then encrypted lists its
// EncryptedKey before its Signature). The signer's token comes right before
// the Signature. The Signature's References name wsu:Id values this object
// gives to the Body or to named elements.
//
// Failures throw the library's exceptions (QXXMLException with the library's
// codes, XSECException, XSECCryptoException); the handle's frame reports them.
#pragma once
#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>
#include <vector>

#include "QXXMLWSSecNames.h"

class DSIGKeyInfoList;
class DSIGReference;
class DSIGSignature;
class XENCCipher;
class XENCEncryptedData;
class XENCEncryptedKey;
class XSECCryptoKey;
class XSECCryptoSymmetricKey;
class XMLDSIGKey;
class QXXML_WSSecSecurityTokenReference;

class QXXML_WSSecSecurity {
public:
    static constexpr const auto& kWSSENamespace = QXXMLWSSecNames::kWSSENamespace;
    static constexpr const auto& kWSUNamespace = QXXMLWSSecNames::kWSUNamespace;
    static constexpr const auto& kX509v3ValueType = QXXMLWSSecNames::kX509v3ValueType;
    static constexpr const auto& kBase64BinaryEncoding = QXXMLWSSecNames::kBase64BinaryEncoding;

    // doc: the message (not owned). Use QXXMLProvider to make one.
    explicit QXXML_WSSecSecurity(xercesc::DOMDocument* doc);
    ~QXXML_WSSecSecurity();
    QXXML_WSSecSecurity(const QXXML_WSSecSecurity&) = delete;
    QXXML_WSSecSecurity& operator=(const QXXML_WSSecSecurity&) = delete;

    // Incoming: finds the Envelope's Header and its wsse:Security, the
    // Signature in it (loaded) and its encryption entries. A message without
    // a Header or a Security header loads and carries nothing.
    void load();

    xercesc::DOMDocument* getDocument() const { return m_doc; }

    // ---- the message's parts ----
    // The first element of the SOAP 1.1 or 1.2 envelope namespace.
    xercesc::DOMElement* getEnvelope() const;
    // The Envelope's child named by the Envelope's prefix, ':' and "Header"
    // ("Header" for an Envelope without a prefix); null when there is none.
    xercesc::DOMElement* getHeader() const;
    // The Envelope's own Body child (same namespace); null when none.
    xercesc::DOMElement* getBody() const;
    // The wsse:Security element of the Header; made (first in the Header)
    // when create is set and it is missing. Raises 10401 when create is set
    // and the message has no Header.
    xercesc::DOMElement* getSecurityHeader(bool create);
    // The element a caller names: an empty name (null, "" or " ") is the
    // Body; otherwise the first element, document order, whose qualified or
    // local name equals name (UTF-8). Null when none.
    xercesc::DOMElement* findElementByName(const char* name) const;
    // The element's wsu:Id, given (a fresh unique value, with the wsu
    // namespace declared on the element) when it has none.
    std::u16string ensureWsuId(xercesc::DOMElement* element);
    // A fresh Id value "<prefix>-<random>" that no element of the document
    // carries.
    std::u16string newId(const char* prefix) const;

    // ---- KeyInfo building blocks (Signature, EncryptedKey, EncryptedData) ----
    // The ds:KeyInfo child of owner (a ds:Signature or an xenc element),
    // made at its place when create is set and it is missing.
    static xercesc::DOMElement* keyInfoOf(xercesc::DOMElement* owner, bool create);
    // Appends a ds:KeyName with name to owner's KeyInfo.
    static xercesc::DOMElement* appendKeyName(xercesc::DOMElement* owner, const XMLCh* name);
    // Appends a new, empty wsse:SecurityTokenReference to owner's KeyInfo;
    // the returned object is owned by this WS-Security object.
    QXXML_WSSecSecurityTokenReference* appendTokenReference(xercesc::DOMElement* owner);
    // Adds an X.509 binary security token (Base64Binary, X509v3) holding the
    // Base64 text b64 to the Security header, right before the Signature
    // when there is one, else first; returns its wsu:Id.
    std::u16string addBinarySecurityToken(const XMLCh* b64);

    // ---- signing (outgoing) ----
    // Makes the blank Signature (c14n 0 or 1: Canonical XML 1.0, 2: with
    // comments; other values 10403) with the library's signature-method and
    // hash-method numbers, first in the Security header (made when missing).
    // A previous blank signature is dropped.
    void createBlankSignature(int c14n, int signatureMethod, int hashMethod);
    // Adds a Reference (uri null: no URI attribute) with the library's hash
    // method. A "#X" where no element carries the Id X but an element is
    // named X (qualified or local name) names that element: by its wsu:Id
    // when it has one, else it gets the wsu:Id X (X an ASCII NCName) or a
    // fresh one, which the Reference then names. Raises 10400 before
    // createBlankSignature.
    DSIGReference* createReference(const XMLCh* uri, int hashMethod);
    // The key that signs (owned from here on).
    void setSigningKey(std::unique_ptr<XMLDSIGKey> key);
    // The signer's certificate is named by issuer and serial number in a
    // token reference of the Signature's KeyInfo; no token is added.
    void setX509IssuerSerial(const XMLCh* issuerName, const XMLCh* serialNumber);
    // The signer's certificate (Base64 of its DER) goes into the header as a
    // binary security token, and the Signature's KeyInfo refers to it.
    void setX509B64bst(const XMLCh* b64);
    // A ds:KeyName in the Signature's KeyInfo.
    void setSignKeyName(const XMLCh* name);
    // Computes the digests and the SignatureValue and completes the header.
    void sign();
    DSIGSignature* getSignature() const { return m_signature; }
    xercesc::DOMElement* getSignatureElement() const { return m_signatureElement; }

    // ---- reading and verifying (incoming) ----
    bool isWSSecSignature() const { return m_signature != nullptr; }
    // True when the Signature comes before every encryption entry of the
    // Security header (header order is processing order).
    bool isfirstSignatureProcess() const;
    // The Signature's KeyInfo entries, token references (kind 12) included;
    // null without a signature. Owned by the signature.
    DSIGKeyInfoList* getKeyInfoList();
    // The key verify checks with (owned from here on); set by the reading of
    // a certificate token reference.
    void setVerifyKey(std::unique_ptr<XMLDSIGKey> key);
    const XMLDSIGKey* getVerifyKey() const { return m_verifyKey.get(); }
    // Checks the SignatureValue and every Reference, and that a verified
    // Reference covers the Envelope's own Body by a wsu:Id occurring once
    // (coversBody). Without a verification key a certificate token the
    // Signature's KeyInfo refers to is used. False with getErrMsgs set when
    // it does not verify, also for markup the allow-list refuses.
    bool verify();
    const char* getErrMsgs() const { return m_errMsgs.c_str(); }
    // True when one of coveredURIs ("#Id" of verified References) names the
    // Body child of doc's Envelope by a wsu:Id that occurs exactly once in
    // doc. why (when given) receives the reason otherwise.
    static bool coversBody(xercesc::DOMDocument* doc, const std::vector<std::u16string>& coveredURIs,
                           std::string* why = nullptr);
    // Removes every wsu:Id attribute of the message (and the wsu namespace
    // declaration this object's Ids brought, where nothing else uses it).
    void removeWsuId();
    // Removes the Security header from the Header.
    void removeSecurityHeader();

    // ---- encryption (outgoing) ----
    // A new cipher bound to the document (a previous one is released).
    XENCCipher* newCipher();
    XENCCipher* getCipher() const { return m_cipher; }
    // The content-encryption key (owned from here on).
    void setContentKey(XSECCryptoSymmetricKey* key);
    // The key-wrap key: a 3DES key or an RSA key object (owned from here on).
    void setKeyWrapKey(XSECCryptoKey* key);
    // Encrypts the element findElementByName(name) gives (mode 1 its
    // content, 2 the whole element; an empty name: the Body's content
    // whatever the mode) with the library's content method number. The new
    // EncryptedData gets an Id and becomes the current one.
    void encryptElement(const char* name, int mode, int contentMethod);
    XENCEncryptedData* getEncryptedData() const;
    // Wraps key (len bytes) with the key-wrap key and the library's key
    // transport method number into a new EncryptedKey (caller owns it until
    // addEncryptedKey).
    XENCEncryptedKey* encryptKey(const unsigned char* key, int len, int transportMethod);
    // Puts an EncryptedKey into the Security header and the encrypted-key
    // list (owned from here on).
    void addEncryptedKey(XENCEncryptedKey* key);
    // A DataReference "#id" in the Security header's own ReferenceList.
    void addDataReference(const char* id);
    // Completes the Security header's encryption entries.
    void encrypt();

    // ---- decryption (incoming) ----
    bool isWSSEncryption() const;
    // The first xenc:EncryptedData of the message, document order; null when
    // none is left.
    xercesc::DOMElement* findEncryptedData() const;
    // The EncryptedKey entries of the Security header, header order.
    const std::vector<XENCEncryptedKey*>& getEncryptedKeyList() const { return m_encryptedKeys; }
    // Unwraps key with the key-wrap key into out (32 bytes); returns the
    // key's length.
    int decryptKeyWrapKey(XENCEncryptedKey* key, unsigned char out[32]);
    // Decrypts one EncryptedData element in place with the content key.
    void decryptElement(xercesc::DOMElement* encryptedData);

private:
    void releaseSignature();
    void releaseCipher();
    // The first element, document order, whose qualified or local name is name.
    xercesc::DOMElement* elementNamed(const XMLCh* name) const;
    // Gives element the wsu:Id id, declaring the namespace on it as needed.
    void setWsuId(xercesc::DOMElement* element, const std::u16string& id);
    // Reads the Security header's encryption entries (load's second half).
    void loadEncryption();

    xercesc::DOMDocument* m_doc;
    xercesc::DOMElement* m_security = nullptr;
    // Signature.
    DSIGSignature* m_signature = nullptr;
    xercesc::DOMElement* m_signatureElement = nullptr;
    int m_hashMethod = 0;
    std::unique_ptr<XMLDSIGKey> m_signingKey;
    std::unique_ptr<XMLDSIGKey> m_verifyKey;
    std::string m_errMsgs;
    bool m_keyInfoRead = false;
    std::vector<std::unique_ptr<QXXML_WSSecSecurityTokenReference>> m_tokenReferences;
    // Encryption.
    XENCCipher* m_cipher = nullptr;
    std::unique_ptr<XSECCryptoSymmetricKey> m_contentKey;
    std::unique_ptr<XSECCryptoKey> m_keyWrapKey;
    std::vector<XENCEncryptedKey*> m_encryptedKeys;  // owned
    std::vector<std::string> m_headerDataReferences;
    bool m_encryptionLoaded = false;
};
