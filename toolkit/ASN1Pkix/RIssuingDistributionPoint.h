// IssuingDistributionPoint (a CRL extension value): the optional name [0], the
// scope flags [1] [2] [4] [5] (IMPLICIT BOOLEAN, DEFAULT FALSE) and the
// reasons [3]. A flag's bit means it was read or set, whatever its value;
// while the bit is set the flag is written, also when it is FALSE.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Boolean.h"
#include "RDistributionPointName.h"
#include "SETCodeBase.h"

class RIssuingDistributionPoint : public SETCodeBase {
public:
    RIssuingDistributionPoint();
    explicit RIssuingDistributionPoint(B514Q::ByteString& encoding);
    ~RIssuingDistributionPoint() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RDistributionPointName* getDistributionPoint() { return &m_distributionPoint; }
    int setDistributionPoint(RDistributionPointName* name);
    // TRUE only for the content octet 0xFF.
    bool getOnlyContainsUserCerts() const { return m_onlyContainsUserCerts.getBoolean(); }
    bool getOnlyContainsCACerts() const { return m_onlyContainsCACerts.getBoolean(); }
    bool getIndirectCRL() const { return m_indirectCRL.getBoolean(); }
    bool getOnlyContainsAttributeCerts() const { return m_onlyContainsAttributeCerts.getBoolean(); }
    void setOnlyContainsUserCerts(bool value);
    void setOnlyContainsCACerts(bool value);
    void setIndirectCRL(bool value);
    void setOnlyContainsAttributeCerts(bool value);
    // onlySomeReasons, as RDistributionPoint's reasons.
    int getReasons(B514Q::ByteString* flags, int* unusedBits);
    int setReasons(B514Q::ByteString flags);

private:
    static const qx::RecordLayout& layout();
    void setFlag(ASN1Boolean& member, bool value, int tagNo, unsigned char bit);

    unsigned char m_ucBitMask;
    RDistributionPointName m_distributionPoint;
    ASN1Boolean m_onlyContainsUserCerts;
    ASN1Boolean m_onlyContainsCACerts;
    ASN1BitString m_reasons;
    ASN1Boolean m_indirectCRL;
    ASN1Boolean m_onlyContainsAttributeCerts;
};
