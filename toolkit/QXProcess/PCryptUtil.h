// The certificate-request cryptography of the CMP client: signature proofs of
// possession (POPOSigningKey) made, completed from a signature made elsewhere
// and checked; CRMF EncryptedValues made for a recipient's RSA key and opened
// with its private key; and the test whether a private key belongs to a
// certificate.
//
// The EncryptedValue carries no algorithm fields: the CA and this client
// agree on the cipher by convention (DES in OFB mode for archived and
// CA-generated keys, SEED-CBC for some CAs' encrypted certificates), with
// fixed IVs and the symmetric key sent under RSA PKCS#1 v1.5. That is what
// the peers read, so it is kept as it is.
//
// Keys, certificates and structures travel as DER byte strings. Every
// operation returns 0 or its check number with an entry in the error-info
// chain. One object serves one request on one thread; the POPOSigningKey
// prepared by makeTBSDataForPOP waits for makePOP or composePOP on the same
// object.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class REncryptedValue;
class RPOPOSigningKey;

class PCryptUtil : public ProcessBase {
public:
    // The fixed IVs of the EncryptedValue ciphers (ASCII digits).
    static const char kIV8[];
    static const char kIV16[];

    PCryptUtil();
    ~PCryptUtil() override;
    PCryptUtil(const PCryptUtil&) = delete;
    PCryptUtil& operator=(const PCryptUtil&) = delete;

    // The data a signature POP signs: certReq unchanged, or (certReq empty)
    // the DER POPOSigningKeyInput { sender rfc822Name " ", publicKeyInfo },
    // which then also becomes the poposkInput of the POP.
    int makeTBSDataForPOP(B514Q::ByteString& bsPublicKeyInfo, B514Q::ByteString& bsCertReq, B514Q::ByteString* pTBS);
    // The DER ProofOfPossession [1] signature. Hash 0: HAS-160 for the
    // national elliptic-curve key, SHA-1 for any other.
    int makePOP(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsPublicKeyInfo, B514Q::ByteString& bsCertReq,
                B514Q::ByteString* pPOP, int nHashAlg);
    // The POP around a signature made outside over the data of the last
    // makeTBSDataForPOP of this object (without one: 12). No default hash.
    int composePOP(B514Q::ByteString& bsPublicKeyInfo, int nHashAlg, B514Q::ByteString& bsSignature,
                   B514Q::ByteString* pPOP);
    // 0 when the POP's signature verifies: over certReq with bsPublicKeyInfo
    // when the POP has no poposkInput, else over the poposkInput with its own
    // key, which is then written to bsPublicKeyInfo.
    int verifyPOP(B514Q::ByteString& bsPOP, B514Q::ByteString& bsCertReq, B514Q::ByteString& bsPublicKeyInfo);

    // EncryptedValue { [2] encSymmKey, encValue } of the data under a fresh
    // 8-byte key (random generator randomAlg) with symAlg, mode, the fixed
    // 8-byte IV and PKCS#5 padding. *pSymmKey receives the clear key: the
    // caller wipes it.
    int makeEncryptedValue(int nRandomAlg, int nSymAlg, int nMode, B514Q::ByteString& bsPublicKeyInfo,
                           B514Q::ByteString& bsData, B514Q::ByteString* pEncryptedValue,
                           B514Q::ByteString* pSymmKey);
    int parseEncryptedValue(B514Q::ByteString& bsEncryptedValue, B514Q::ByteString* pEncSymmKey,
                            B514Q::ByteString* pEncValue);
    // The plain value and the unwrapped key (IV: 16 fixed bytes for SEED,
    // else 8).
    int decryptEncryptedValue(int nSymAlg, int nMode, B514Q::ByteString& bsPrivateKeyInfo,
                              B514Q::ByteString& bsEncryptedValue, B514Q::ByteString* pPlain,
                              B514Q::ByteString* pSymmKey);

    // 0 when a SHA-1 signature of a fixed text made with the key verifies
    // with the certificate; 1 signing failed, 2 verification failed.
    int verifyKeyPairsWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKeyInfo);

private:
    // Decodes an EncryptedValue and reads its encSymmKey: 0, 1 (undecodable),
    // 2 (field error) or missingCode (no encSymmKey).
    int readEncryptedValue(B514Q::ByteString& bsEncryptedValue, int missingCode, REncryptedValue& value,
                           B514Q::ByteString* pEncSymmKey);
    // The signature identifier of the key and hash into the held
    // POPOSigningKey: 0 or 8.
    int setSignAlgorithm(B514Q::ByteString& bsKeyOid, int nHashAlg);
    // The signature value and the [1] choice around the held POPOSigningKey,
    // encoded into pPOP: 0, 10 or 11.
    int wrapPOP(B514Q::ByteString& bsSignature, B514Q::ByteString* pPOP);

    RPOPOSigningKey* m_pPopSignKey;
};
