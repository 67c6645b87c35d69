// RSA and KCDSA key pairs in their standard containers: the private key as a
// DER PrivateKeyInfo, the public key as a DER SubjectPublicKeyInfo. The key
// material comes from QXSign; this class picks the crypto code, wraps the
// keys, builds the DER of KCDSA domain parameters, and can add a key-usage
// attribute and the virtual-ID random value R to the PrivateKeyInfo.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAlgorithmIdentifier;

// The key pairs genKeyPair makes (12, plain KCDSA, is taken by the container
// builders only).
enum PGenKeyPair_Algorithm {
    PGENKEYPAIR_RSA1024 = 2,
    PGENKEYPAIR_RSA2048 = 3,
    PGENKEYPAIR_RSA1024_V2 = 6,
    PGENKEYPAIR_RSA2048_V2 = 7,
    PGENKEYPAIR_KCDSA = 12,
    PGENKEYPAIR_KCDSA1024 = 13,
    PGENKEYPAIR_KCDSA2048 = 14,
    PGENKEYPAIR_KCDSA_PQG = 15,
    PGENKEYPAIR_KCDSA2048_SHA256 = 16,
};

class PGenKeyPair : public ProcessBase {
public:
    // Bits of the option byte: the attributes written into the PrivateKeyInfo.
    static constexpr unsigned char kOptionDigitalSignature = 1;
    static constexpr unsigned char kOptionKeyEncipherment = 2;
    static constexpr unsigned char kOptionRandomNumber = 4;

    PGenKeyPair();
    ~PGenKeyPair() override;
    PGenKeyPair(const PGenKeyPair&) = delete;
    PGenKeyPair& operator=(const PGenKeyPair&) = delete;

    // ORs the bits into the option byte.
    void setOption(unsigned char ucOption);

    // Generates a key pair (15 over the caller's DER domain parameters) and
    // writes both containers: 0; 1 no parameters for 15; 2 a refused value;
    // 9 generation, 10 the PrivateKeyInfo, 11 the SubjectPublicKeyInfo failed.
    int genKeyPair(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsParameters,
                   B514Q::ByteString* pPrivateKeyInfo, B514Q::ByteString* pPublicKeyInfo);
    // The DER SEQUENCE { p, q, g } of unsigned big-endian values; the code
    // is left in the object's error code.
    B514Q::ByteString makeKCDSAKeyData(B514Q::ByteString& bsP, B514Q::ByteString& bsQ, B514Q::ByteString& bsG);

    // The containers of a key as QXSign writes it.
    int PrivateKeyInfo(int nAlgorithm, B514Q::ByteString& bsPrivateKey, B514Q::ByteString* pOut);
    int PublicKeyInfo(int nAlgorithm, B514Q::ByteString& bsPublicKey, B514Q::ByteString* pOut);
    // The same for keys generated elsewhere: 1 on any failure; the pair form
    // gives 1 (private side) or 2 (public side).
    int makePrivateKeyInfoWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPrivateKey,
                                           B514Q::ByteString* pOut);
    int makePublicKeyInfoWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPublicKey,
                                          B514Q::ByteString* pOut);
    int makeKeyPairWithGeneratedKey(PGenKeyPair_Algorithm nAlgorithm, B514Q::ByteString& bsPrivateKey,
                                    B514Q::ByteString& bsPublicKey, B514Q::ByteString* pPrivateKeyInfo,
                                    B514Q::ByteString* pPublicKeyInfo);

    // The crypto code of a value (0 when refused); *pKind 1, a signature key pair.
    int GetAlgorithm(PGenKeyPair_Algorithm nAlgorithm, int* pKind);
    // The key algorithm OID: 0, or 1 for a refused value.
    int GetOIDbyAlgorithm(int nAlgorithm, B514Q::ByteString* pOid);
    // Kind 1 QXSign, kind 2 QXKey (no parameters); any other kind does nothing.
    int GenKeyPair(int nCode, int nKind, B514Q::ByteString& bsParameters, B514Q::ByteString* pPrivateKey,
                   B514Q::ByteString* pPublicKey);
    // The DER attribute list for the option byte. The random value is 20
    // bytes from the random generator; a failure of the generator fails
    // this (6) instead of writing an empty value.
    int makeAttributes(B514Q::ByteString* pOut);
    // Elliptic-curve key pairs are not offered: always 1.
    int GetECCOID(int nAlgorithm, B514Q::ByteString* pOid);

private:
    bool isKCDSA(int nAlgorithm) const;
    // The key algorithm identifier of a value (NULL parameters for RSA): 0,
    // or 1 (refused value, its message formatted from unknownFormat) or 2.
    int keyAlgorithmId(int nAlgorithm, const char* unknownFormat, RAlgorithmIdentifier* pAlgorithmId);

    unsigned char m_ucOption;
};
