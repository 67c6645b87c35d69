// PrivateKeyInfo (PKCS#8): version, key algorithm, the private key octets
// (kept as they are, never parsed) and optional [0] IMPLICIT attributes.
// The key octets are secret; the members wipe them when released.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RPKCS12Attributes.h"
#include "SETKeyRecord.h"

class RPrivateKeyInfo : public SETKeyRecord {
public:
    RPrivateKeyInfo();
    explicit RPrivateKeyInfo(B514Q::ByteString& encoding);
    ~RPrivateKeyInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // -1 with error code 1 for a version that does not fit in 32 bits.
    long getVersion();
    // 0 to 4 only, else 1 ("Data version is incorrect.").
    int setVersion(long version);
    RAlgorithmIdentifier* getPrivateKeyAlgorithm() { return &m_privateKeyAlgorithm; }
    int setPrivateKeyAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getPrivateKey();
    int setPrivateKey(B514Q::ByteString& key);
    // Present when the list's count is above 0.
    RPKCS12Attributes* getAttributes();
    int setAttributes(RPKCS12Attributes* attributes);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RAlgorithmIdentifier m_privateKeyAlgorithm;
    ASN1OctetString m_privateKey;
    RPKCS12Attributes m_attributes;
};
