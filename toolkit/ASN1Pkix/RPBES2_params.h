// PBES2-params (PKCS#5 v2): key derivation function and encryption scheme,
// any OID accepted in either.
#pragma once
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RPBES2_params : public SETCodeBase {
public:
    RPBES2_params();
    explicit RPBES2_params(B514Q::ByteString& encoding);
    ~RPBES2_params() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getKeyDerivationFunc() { return &m_keyDerivationFunc; }
    int setKeyDerivationFunc(RAlgorithmIdentifier* algorithm);
    RAlgorithmIdentifier* getEncryptionScheme() { return &m_encryptionScheme; }
    int setEncryptionScheme(RAlgorithmIdentifier* algorithm);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_keyDerivationFunc;
    RAlgorithmIdentifier m_encryptionScheme;
};
