// Every operation that needs a private key: RSA (PKCS#1 v1.5 or PSS) and
// KCDSA signatures, RSA decryption (PKCS#1 v1.5 or OAEP), the raw RSA
// private-key operation on a prepared block (PKCS#1 v1.5 block type 1), and
// the virtual-ID random value R kept as an attribute of the PrivateKeyInfo.
//
// The key is a plaintext DER PrivateKeyInfo, decoded afresh by each call.
// Every operation returns 0 or its check number with one error-info entry;
// 4108 (the PrivateKeyInfo does not decode), 4107 (RSA decryption failed,
// one code and one message whatever the fault in the ciphertext) and 4096
// (no R in the PrivateKeyInfo) are codes the toolkit's callers test for.
// Outputs are written only on success.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RPrivateKeyInfo;

class PPrivateKey : public ProcessBase {
public:
    PPrivateKey();
    ~PPrivateKey() override;
    PPrivateKey(const PPrivateKey&) = delete;
    PPrivateKey& operator=(const PPrivateKey&) = delete;

    // Signs the data (hashed by the signature algorithm). RSA takes hash
    // 1002, 1011, 1012 or 1014 and nPadding 1 for PSS, anything else for
    // PKCS#1 v1.5; KCDSA takes 1011 or 1012 and needs the signer's
    // certificate (bCert true) or SubjectPublicKeyInfo for y. A KCDSA
    // signature is verified with that y before it is handed out, so a
    // certificate that does not belong to the key fails (12).
    int genSignature(B514Q::ByteString& bsPrivateKeyInfo, int nHashAlg, B514Q::ByteString& bsData,
                     B514Q::ByteString* pSignature, B514Q::ByteString* pCertOrPubKeyInfo, bool bCert, int nPadding);
    // RSA decryption; nOAEP 1 selects OAEP with nOAEPHash (1011, or 1012 for
    // 2048-bit keys), otherwise PKCS#1 v1.5.
    int decrypt(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut, int nOAEP,
                int nOAEPHash);
    // PKCS#1 v1.5 decryption with implicit rejection: a ciphertext whose
    // padding is malformed decrypts to a synthetic message fixed by the key
    // and the ciphertext, so the answer tells nothing about the padding.
    // Fails (4107) only for faults seen without the key: a ciphertext that
    // is not k octets or not below the modulus.
    int decryptImplicitRejection(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData,
                                 B514Q::ByteString* pOut);
    // The RSA private-key operation over a block padded as PKCS#1 v1.5 type 1
    // (the signature of a DigestInfo built by the caller).
    int encrypt(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsBlock, B514Q::ByteString* pOut);

    // Stores R as the last attribute (an older R is dropped, the other
    // attributes keep their place) and rewrites the PrivateKeyInfo. An
    // empty R is refused (6).
    int setRandomNumber(B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString& bsRandom);
    // Reads R (the last R attribute wins); with bKeep false the R attribute
    // is also removed from the PrivateKeyInfo. pRandom is emptied first.
    int getRandomNumber(B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString* pRandom, bool bKeep);

    // The algorithm code and the engine's DER key of a PrivateKeyInfo's
    // parts: RSA 4001 or 4002 with the RSAPrivateKey; KCDSA 7032, 7033 or
    // 7081 (by hash and size of p) with SEQUENCE { p, q, g, x, y }, for which
    // pPubKey (a DER INTEGER y) is needed.
    int GetPrivateKeyAlgorithm(int* pAlgorithm, B514Q::ByteString& bsKeyOid, B514Q::ByteString& bsKey,
                               B514Q::ByteString& bsParameters, B514Q::ByteString* pEngineKey, int nHashAlg,
                               B514Q::ByteString* pPubKey);

    // SEQUENCE { r BIT STRING, s INTEGER } taken apart (0 or 1) and built;
    // makeKCDSASignValue returns the object's result string and sets the
    // error code (1 when it cannot be encoded).
    int parseKCDSASignValue(B514Q::ByteString& bsSignValue, B514Q::ByteString* pR, B514Q::ByteString* pS);
    B514Q::ByteString& makeKCDSASignValue(B514Q::ByteString& bsR, B514Q::ByteString& bsS);

    // Elliptic-curve, Diffie-Hellman and wireless operations are not
    // offered: each fails at once with its fixed check number.
    int parseECDSASignValue(B514Q::ByteString& bsSignValue, B514Q::ByteString* pR, B514Q::ByteString* pS);
    B514Q::ByteString& makeECDSASignValue(B514Q::ByteString& bsR, B514Q::ByteString& bsS);
    int genWTLSSignature(B514Q::ByteString& bsPrivateKeyInfo, int nHashAlg, B514Q::ByteString& bsData,
                         B514Q::ByteString* pSignature);
    int genSignature(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsParameters, B514Q::ByteString& bsData,
                     B514Q::ByteString& bsPubKey, B514Q::ByteString* pSignature);
    int decrypt(B514Q::ByteString& bsPrivateKeyInfo, int nAlgorithm, B514Q::ByteString& bsData,
                B514Q::ByteString* pOut);
    int sharedKeyWithInfo(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsPubKeyInfo,
                          B514Q::ByteString* pSharedKey);
    int sharedKeyWithCert(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsCert,
                          B514Q::ByteString* pSharedKey);

private:
    // The PrivateKeyInfo decoded without copying and its key OID: 0, 4108
    // (it does not decode) or oidCheck, with the entry.
    int decodeKeyInfo(RPrivateKeyInfo& privateKeyInfo, B514Q::ByteString& bsPrivateKeyInfo, int oidCheck,
                      B514Q::ByteString* pOid);
    // GetPrivateKeyAlgorithm over the decoded parts: 0, or `check` with an
    // entry labelled "this".
    int engineKeyOf(RPrivateKeyInfo& privateKeyInfo, B514Q::ByteString& bsKeyOid, int check, int nHashAlg,
                    B514Q::ByteString* pPubKey, int* pAlgorithm, B514Q::ByteString* pEngineKey);
    // y (a DER INTEGER) from a certificate or SubjectPublicKeyInfo; 0 or the
    // genSignature check number.
    int signerPublicValue(B514Q::ByteString& bsCertOrPubKeyInfo, bool bCert, B514Q::ByteString* pY);
    // Verifies a fresh KCDSA signature with p, q, g and y of the engine key.
    int checkKCDSASignature(int nSignAlg, B514Q::ByteString& bsEngineKey, B514Q::ByteString& bsData,
                            B514Q::ByteString& bsSignature);
    int notSupported(const char* funcName, const char* label, int code, const char* message);
    // decrypt's steps with the crypto layer's RSA mode (1, or 7 for
    // implicit rejection).
    int decryptMode(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut,
                    int nOAEP, int nOAEPHash, int nMode);
};
