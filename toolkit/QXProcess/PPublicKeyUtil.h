// The public-key twin of PPrivateKeyUtil: a SubjectPublicKeyInfo split into
// algorithm OID, algorithm parameters and public-key octets (a DER
// RSAPublicKey for RSA, a DER INTEGER y for KCDSA), RSAPublicKey and the KCDSA
// parameters and public value read, and a SubjectPublicKeyInfo built from its
// parts. No cryptography; elliptic-curve keys are refused.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RRSAPublicKey;

class PPublicKeyUtil : public ProcessBase {
public:
    PPublicKeyUtil();
    ~PPublicKeyUtil() override;
    PPublicKeyUtil(const PPublicKeyUtil&) = delete;
    PPublicKeyUtil& operator=(const PPublicKeyUtil&) = delete;

    // 0; 1 when it does not decode (a certificate, say); 2 when an RSA key's
    // parameters are not NULL (the OID and parameters are then already
    // overwritten, the public key is not).
    int parsePubKeyInfo(B514Q::ByteString& bsPubKeyInfo);
    // Copies of the fields; a null output is skipped. Always 0.
    int getAlgrithm(B514Q::ByteString* pAlgorithm, B514Q::ByteString* pParameters);
    int getPubKey(B514Q::ByteString* pPubKey);
    int setPubKey(B514Q::ByteString& bsPubKey);

    // Modulus and public exponent as unsigned octets; 0 or 1.
    int parseRSAPubKey(B514Q::ByteString& bsRSAPubKey, B514Q::ByteString* pModulus,
                       B514Q::ByteString* pPublicExponent);
    // p, q and g of KCDSA parameters (further components accepted); 0 or 1.
    int parseKCDSAParam(B514Q::ByteString& bsParam, B514Q::ByteString* pP, B514Q::ByteString* pQ,
                        B514Q::ByteString* pG);
    // y from a DER INTEGER: 0; 1 not an INTEGER; 2 negative.
    int parseKCDSAPubKey(B514Q::ByteString bsPubKey, B514Q::ByteString* pY);

    // rsaEncryption with NULL parameters.
    int setRSAAlgorithm();
    // The KCDSA OID with SEQUENCE { p, q, g }; 1 when it cannot be encoded
    // (an empty value included).
    int setKCDSAAlgorithm(B514Q::ByteString& bsP, B514Q::ByteString& bsQ, B514Q::ByteString& bsG);
    // RSAPublicKey { modulus, exponent } as the public key; 0 or 1.
    int setRSAPubKey(B514Q::ByteString& bsModulus, B514Q::ByteString& bsPublicExponent);
    int setRSAPubKey(B514Q::ByteString& bsModulus, long nPublicExponent);
    // INTEGER y as the public key; 0 or 1.
    int setKCDSAPubKey(B514Q::ByteString& bsY);
    // SubjectPublicKeyInfo { algorithm, public key } into pOut; 1-4 on failure.
    int makePublicKeyInfo(B514Q::ByteString* pOut);

    // Elliptic-curve keys are not supported: always 2 and 3.
    int parseECCParam(B514Q::ByteString& bsParam, B514Q::ByteString* pOut);
    int setECCAlgorithm(const char* pszCurveName);

private:
    int storeRSAPubKey(RRSAPublicKey& rsaPublicKey, B514Q::ByteString& bsModulus);

    B514Q::ByteString m_bsAlgorithm;
    B514Q::ByteString m_bsParameters;
    B514Q::ByteString m_bsPubKey;
};
