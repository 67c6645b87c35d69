// The content ciphers of XML Encryption that the handle encrypts and
// decrypts with: the caller's algorithm code, the key length, the crypto
// provider's key type and the method number (QXXMLAlgorithmTable numbering).
#pragma once
#include <xercesc/util/XercesDefs.hpp>

class XSECCryptoSymmetricKey;

class QXXMLContentAlgorithm {
public:
    int code;     // 1 3DES, 2 SEED, 3 NEAT, 4 ARIA
    int keyLen;   // key bytes
    int keyType;  // the crypto provider's symmetric key type
    int method;   // encryption method number

    // The row of an algorithm code, a method number or an EncryptionMethod
    // URI; null for none.
    static const QXXMLContentAlgorithm* byCode(int code);
    static const QXXMLContentAlgorithm* byMethod(int method);
    static const QXXMLContentAlgorithm* byURI(const XMLCh* uri);

    // A key object of this algorithm loaded with keyLen bytes of key (none
    // when key is null); the caller deletes it. Raises 11102 when the
    // provider makes no key object of the type.
    XSECCryptoSymmetricKey* makeKey(const unsigned char* key) const;
};
