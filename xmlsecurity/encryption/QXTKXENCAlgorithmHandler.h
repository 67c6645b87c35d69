// The signature library's algorithm handler for the content ciphers it does
// not know, SEED-CBC and ARIA-CBC (their URIs in QXXMLAlgorithmTable), and
// for Triple-DES CBC, whose stock handler grows its output buffer a few
// bytes at a time. It
// encrypts with a random IV ahead of the ciphertext and XML Encryption
// padding, decrypts through the library's cipher transform, and makes
// content keys from unwrapped bytes. NEAT has no cipher in the engine and is
// not registered. Signatures and digests are not this handler's: those calls
// throw.
#pragma once
#include <xsec/framework/XSECAlgorithmHandler.hpp>

#include <cstddef>

class XSECCryptoSymmetricKey;

class QXTKXENCAlgorithmHandler : public XSECAlgorithmHandler {
public:
    QXTKXENCAlgorithmHandler() = default;
    ~QXTKXENCAlgorithmHandler() override = default;

    // Registers the handler for every URI it serves (once per process, after
    // the signature library's initialisation).
    static void registerAll();

    bool encryptToSafeBuffer(TXFMChain* plainText, XENCEncryptionMethod* encryptionMethod, const XSECCryptoKey* key,
                             XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* doc, safeBuffer& result) const override;
    unsigned int decryptToSafeBuffer(TXFMChain* cipherText, XENCEncryptionMethod* encryptionMethod,
                                     const XSECCryptoKey* key, XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* doc,
                                     safeBuffer& result) const override;
    bool appendDecryptCipherTXFM(TXFMChain* cipherText, XENCEncryptionMethod* encryptionMethod,
                                 const XSECCryptoKey* key, XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* doc) const override;
    unsigned int signToSafeBuffer(TXFMChain* inputBytes, const XMLCh* URI, const XSECCryptoKey* key,
                                  unsigned int outputLength, safeBuffer& result) const override;
    bool verifyBase64Signature(TXFMChain* inputBytes, const XMLCh* URI, const char* sig, unsigned int outputLength,
                               const XSECCryptoKey* key) const override;
    bool appendSignatureHashTxfm(TXFMChain* inputBytes, const XMLCh* URI, const XSECCryptoKey* key) const override;
    bool appendHashTxfm(TXFMChain* inputBytes, const XMLCh* URI) const override;
    XSECCryptoKey* createKeyForURI(const XMLCh* uri, const unsigned char* keyBuffer, unsigned int keyLen) const override;
    XSECAlgorithmHandler* clone() const override { return new QXTKXENCAlgorithmHandler(); }

    // The provider key type of a content URI this handler serves; 0 for none.
    static int keyTypeOf(const XMLCh* uri);

    // Writes the CipherValue octets of length bytes of plaintext under key
    // (which is left as it is) into out, which holds encryptedRoom(length)
    // bytes: a random IV, then the CBC ciphertext with XML Encryption
    // padding. Returns their length; throws XSECException for a plaintext
    // too large.
    static size_t encryptedRoom(size_t length) { return length + 2 * 32; }
    static size_t encryptWithIV(const XSECCryptoSymmetricKey& key, const unsigned char* plain, size_t length,
                                unsigned char* out);
};
