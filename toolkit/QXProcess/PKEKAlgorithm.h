// The CMS key wraps of a content-encryption key under a key-encryption key
// (KEK): the triple-DES wrap (id-alg-CMS3DESwrap) and the RC2 wrap
// (id-alg-CMSRC2wrap) of RFC 3217, with their unwraps. Only octets are
// transformed here; the identifiers and parameters are written and read by
// the enveloped-data classes.
//
// Every operation returns 0 or its check number with one error-info entry.
// The unwraps write their output only after every check passed. A wrap that
// finds no KEK draws one, which getKeyEncryptionKey hands out; the unwraps
// never draw one. The KEK and every intermediate value are wiped.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"
#include "TestSeam.h"

class PKEKAlgorithm : public ProcessBase {
public:
    PKEKAlgorithm();
    ~PKEKAlgorithm() override;
    PKEKAlgorithm(const PKEKAlgorithm&) = delete;
    PKEKAlgorithm& operator=(const PKEKAlgorithm&) = delete;

    void setKeyEncryptionKey(B514Q::ByteString& bsKEK);
    B514Q::ByteString* getKeyEncryptionKey() { return &m_bsKEK; }

    // A 24-octet key (odd parity set first) into 40 octets, and back.
    int wrapTripleDESKey(B514Q::ByteString& bsTBEKey, B514Q::ByteString* pOut);
    int unwrapTripleDESKey(B514Q::ByteString& bsTBDKey, B514Q::ByteString* pOut);
    // Any key of up to 255 octets under the cipher nAlgorithm (3050) in CBC
    // mode: 16 octets plus the key's length octet, the key and its padding to
    // a multiple of 8. Unwrapping refuses input under 16 octets (7) and a
    // length octet that runs past the padded key (8).
    int wrapRC2Key(B514Q::ByteString& bsTBEKey, int nAlgorithm, B514Q::ByteString* pOut);
    int unwrapRC2Key(B514Q::ByteString& bsTBDKey, int nAlgorithm, B514Q::ByteString* pOut);

    // Appends the first 24 octets of the key to pOut, each with odd parity.
    void setOddParity(B514Q::ByteString& bsKey, B514Q::ByteString* pOut);
    // 0 when each of the first 24 octets has odd parity, else 1.
    int checkOddParity(B514Q::ByteString& bsKey);

    // Test seams, off by default (null restores the toolkit's own): the
    // random draws (KEK, padding, IV, in that order of use) and the CBC
    // cipher of the wraps. Each returns 0 on success.
    typedef int (*RandomSource)(void* context, int length, B514Q::ByteString* pOut);
    typedef int (*CbcCipher)(void* context, bool encrypt, int nAlgorithm, B514Q::ByteString& key,
                             B514Q::ByteString& iv, B514Q::ByteString& in, B514Q::ByteString* pOut);
    QX_TEST_SEAM void setRandomSourceForTest(RandomSource source, void* context);
    QX_TEST_SEAM void setCbcCipherForTest(CbcCipher cipher, void* context);

private:
    // The first 8 octets of the SHA-1 of data; 0, or 1 with the hash's text in inner.
    int keyChecksum(B514Q::ByteString& data, B514Q::ByteString* pIcv, B514Q::ByteString* pInner);
    int random(int length, B514Q::ByteString* pOut, B514Q::ByteString* pInner);
    // Both wraps after their checksum: a random IV, CBC under it, IV || TEMP1
    // reversed, CBC under the fixed IV (3 or 4 on failure).
    int encryptTwice(int nAlgorithm, B514Q::ByteString& block, B514Q::ByteString* pOut);
    // The inverse up to the checksummed block (2, or secondCheck for the
    // second decryption, with secondMessage or the cipher's text).
    int decryptTwice(int nAlgorithm, B514Q::ByteString& wrapped, B514Q::ByteString* pBlock, int secondCheck,
                     const char* secondMessage);
    int cbc(bool encrypt, int nAlgorithm, B514Q::ByteString& iv, B514Q::ByteString& in, B514Q::ByteString* pOut,
            B514Q::ByteString* pInner);

    B514Q::ByteString m_bsKEK;
    RandomSource m_pRandomSource;
    void* m_pRandomContext;
    CbcCipher m_pCbcCipher;
    void* m_pCbcContext;
};
