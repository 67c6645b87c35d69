// EncryptedValue: an encrypted value (encValue) with the optional algorithms
// and encrypted symmetric key that protect it. The optional fields are
// written [0]..[4] EXPLICIT by their setters; decoded ones keep the tagging
// they were read with.
#pragma once
#include "ASN1BitString.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class REncryptedValue : public SETCodeBase {
public:
    REncryptedValue();
    explicit REncryptedValue(B514Q::ByteString& encoding);
    ~REncryptedValue() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 intendedAlg, 2 symmAlg, 4 encSymmKey, 8 keyAlg, 16 valueHint.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RAlgorithmIdentifier* getIntendedAlg() { return &m_intendedAlg; }
    RAlgorithmIdentifier* getSymmAlg() { return &m_symmAlg; }
    RAlgorithmIdentifier* getKeyAlg() { return &m_keyAlg; }
    // BIT STRING octets without the unused-bit octet; error code 0, or 1 when empty.
    B514Q::ByteString& getEncValue();
    B514Q::ByteString& getEncSymmKey();
    B514Q::ByteString& getValueHint();
    int setEncValue(B514Q::ByteString& bits);
    void setEncSymmKey(B514Q::ByteString& bits);
    void setValueHint(B514Q::ByteString& hint);
    int setIntendedAlg(RAlgorithmIdentifier* algorithm);
    int setSymmAlg(RAlgorithmIdentifier* algorithm);
    int setKeyAlg(RAlgorithmIdentifier* algorithm);

private:
    static const qx::RecordLayout& layout();
    B514Q::ByteString& bitsOf(ASN1BitString& member, const char* func, const char* label);
    int setAlgorithm(const char* func, RAlgorithmIdentifier* arg, RAlgorithmIdentifier& member, const char* label,
                     int tagNo, unsigned char bit);

    unsigned char m_ucBitMask;
    RAlgorithmIdentifier m_intendedAlg;
    RAlgorithmIdentifier m_symmAlg;
    ASN1BitString m_encSymmKey;
    RAlgorithmIdentifier m_keyAlg;
    ASN1OctetString m_valueHint;
    ASN1BitString m_encValue;
};
