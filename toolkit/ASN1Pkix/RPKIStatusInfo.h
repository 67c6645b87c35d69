// PKIStatusInfo: the status of a response (status, optional free text,
// optional failure bits). The failure bits travel as one 32-bit value: BIT
// STRING bit k (bit 0 the top bit of the first octet) is 0x80000000 >> k.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "RPKIFreeText.h"
#include "SETCodeBase.h"

class RPKIStatusInfo : public SETCodeBase {
public:
    RPKIStatusInfo();
    explicit RPKIStatusInfo(B514Q::ByteString& encoding);
    ~RPKIStatusInfo() override;

    // A first component that is not the status INTEGER is refused (code 9),
    // as is a status INTEGER that is empty or beyond 32 bits (code 4).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // Code 1 while no status is set.
    B514Q::ByteString& toASN1Object();
    // 1 statusString, 2 failInfo.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getPKIStatus();
    int setPKIStatus(int status);
    RPKIFreeText* getPKIFreeText() { return &m_statusString; }
    int setPKIFreeText(RPKIFreeText* text);
    // The first four failInfo octets, most significant first; 0 without any.
    unsigned long getPKIFailureInfo();
    // failInfo from the low 32 bits, in named-bit form (trailing zero octets
    // and bits dropped); presence bit 2.
    int setPKIFailureInfo(unsigned long failInfo);

private:
    static const qx::RecordLayout& layout();
    bool statusReadable();

    unsigned char m_ucBitMask;
    ASN1Integer m_status;
    RPKIFreeText m_statusString;
    ASN1BitString m_failInfo;
};
