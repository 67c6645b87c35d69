// Every operation that needs only a public key: RSA (PKCS#1 v1.5 or PSS) and
// KCDSA signature verification, RSA encryption (PKCS#1 v1.5 or OAEP), the raw
// RSA public-key operation that takes a PKCS#1 v1.5 block type 1 apart, the
// SubjectPublicKeyInfo of a certificate, and whether one certificate's key
// verifies another certificate's signature.
//
// The key is a DER SubjectPublicKeyInfo or (the *WithCert forms) a DER
// certificate, decoded afresh by each call. Every operation returns 0 or its
// check number with one error-info entry; outputs are written only on
// success.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PPublicKey : public ProcessBase {
public:
    PPublicKey();
    ~PPublicKey() override;
    PPublicKey(const PPublicKey&) = delete;
    PPublicKey& operator=(const PPublicKey&) = delete;

    // 0 when the signature over the data is valid. Hash 0 means 1011;
    // nPadding 1 selects RSA-PSS, anything else PKCS#1 v1.5, whose recovered
    // block must hold exactly the DER DigestInfo of the data's digest (6
    // for any signature that does not verify).
    int verifySignature(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString& bsSignature,
                        int nHashAlg, int nPadding);
    int verifySignatureWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, B514Q::ByteString& bsSignature,
                                int nHashAlg, int nPadding);
    // RSASSA-PSS with MGF1 over the same hash and the salt length a
    // signature's parameters name (verifySignature with padding 1 takes the
    // digest length).
    int verifySignaturePSS(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString& bsSignature,
                           int nHashAlg, int nSaltLength);
    // RSA encryption; nOAEP 1 selects OAEP with nOAEPHash (1011, or 1012 for
    // 2048-bit keys), otherwise PKCS#1 v1.5.
    int encrypt(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut, int nOAEP,
                int nOAEPHash);
    int encryptWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, B514Q::ByteString* pOut, int nOAEP,
                        int nOAEPHash);
    // The RSA public-key operation: the payload of a PKCS#1 v1.5 type 1 block.
    int decrypt(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString* pOut);
    int decryptWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, B514Q::ByteString* pOut);

    // 0 when the issuer's key (a certificate, or a SubjectPublicKeyInfo when
    // bIssuerIsPubKeyInfo) verifies the certificate's signature; names and
    // key identifiers are not compared.
    int isIssuerCert(B514Q::ByteString& bsIssuer, B514Q::ByteString& bsCert, bool bIssuerIsPubKeyInfo);
    // The SubjectPublicKeyInfo DER of an X.509 certificate.
    int getPublicKeyInfoFromCert(B514Q::ByteString& bsCert, B514Q::ByteString* pPubKeyInfo);
    // The algorithm code and the engine's DER key of a SubjectPublicKeyInfo's
    // parts: RSA 4001 or 4002 with the RSAPublicKey; KCDSA 7032, 7033 or 7081
    // (by hash, 0 meaning 1011, and size of p) with SEQUENCE { p, q, g, y }.
    int GetPublicKeyAlgorithm(int* pAlgorithm, B514Q::ByteString& bsKeyOid, B514Q::ByteString& bsPubKey,
                              B514Q::ByteString& bsParameters, B514Q::ByteString* pEngineKey, int nHashAlg);
    // x of a compressed (02, 03) or uncompressed (04) elliptic-curve point.
    int GetECCPubXCoordinate(B514Q::ByteString& bsPoint, B514Q::ByteString* pX);

    // Elliptic-curve, Diffie-Hellman and wireless operations are not
    // offered: each fails at once with its fixed check number.
    int verifySignature(B514Q::ByteString& bsPubKey, B514Q::ByteString& bsParameters, B514Q::ByteString& bsData,
                        B514Q::ByteString& bsSignature, B514Q::ByteString& bsR, B514Q::ByteString& bsS);
    int encrypt(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, int nAlgorithm, B514Q::ByteString* pOut);
    int encryptWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData, int nAlgorithm,
                        B514Q::ByteString* pOut);
    int verifyWTLSSignature(B514Q::ByteString& bsPubKeyInfo, B514Q::ByteString& bsData, B514Q::ByteString& bsSignature,
                            int nHashAlg);
    int verifyWTLSSignatureWithCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsData,
                                    B514Q::ByteString& bsSignature, int nHashAlg);

private:
    // The algorithm code and engine key of a SubjectPublicKeyInfo: 0, or 2
    // (it does not decode), 3 (no OID), keyCheck (no key octets) or
    // algorithmCheck (GetPublicKeyAlgorithm failed) with its entry.
    int engineKeyOf(B514Q::ByteString& bsPubKeyInfo, int keyCheck, int algorithmCheck, int nHashAlg, int* pAlgorithm,
                    B514Q::ByteString* pEngineKey);
    // PKCS#1 v1.5: the block recovered from the signature compared with the
    // DER DigestInfo of the data's digest, byte for byte.
    int verifyDigestInfo(int nKeyAlg, int nHashAlg, B514Q::ByteString& bsEngineKey, B514Q::ByteString& bsData,
                         B514Q::ByteString& bsSignature);
    int notSupported(const char* funcName, const char* label, int code, const char* message);
};
