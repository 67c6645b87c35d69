// DistributionPoint: the optional name [0] (a constructed [0] around the
// DistributionPointName CHOICE), reasons [1] IMPLICIT BIT STRING and CRL
// issuer [2] IMPLICIT GeneralNames.
#pragma once
#include "ASN1BitString.h"
#include "RDistributionPointName.h"
#include "RGeneralNames.h"
#include "SETCodeBase.h"

class RDistributionPoint : public SETCodeBase {
public:
    RDistributionPoint();
    explicit RDistributionPoint(B514Q::ByteString& encoding);
    ~RDistributionPoint() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RDistributionPointName* getDistributionPoint() { return &m_distributionPoint; }
    int setDistributionPoint(RDistributionPointName* name);
    // The reason flag octets and the unused-bit count; 1 for an empty BIT STRING.
    int getReasons(B514Q::ByteString* flags, int* unusedBits);
    // The flag octets as a named-bit BIT STRING. Flags with no reason set are
    // refused (1) and the record is left as it was.
    int setReasons(B514Q::ByteString flags);
    RGeneralNames* getCRLIssuer() { return &m_cRLIssuer; }
    int setCRLIssuer(RGeneralNames* issuer);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RDistributionPointName m_distributionPoint;
    ASN1BitString m_reasons;
    RGeneralNames m_cRLIssuer;
};
