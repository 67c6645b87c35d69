// KEKIdentifier: the identifier of a key-encryption key the parties share,
// with an optional date and an optional OtherKeyAttribute.
#pragma once
#include "ASN1GeneralizedTime.h"
#include "ASN1OctetString.h"
#include "ROtherKeyAttribute.h"
#include "SETCodeBase.h"

class RKEKIdentifier : public SETCodeBase {
public:
    RKEKIdentifier();
    explicit RKEKIdentifier(B514Q::ByteString& encoding);
    ~RKEKIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01 date, bit 0x02 other.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The key identifier octets, held by the member (not the output byte string).
    B514Q::ByteString& getKeyIdentifier();
    int setKeyIdentifier(B514Q::ByteString& keyIdentifier);
    // The date as a time_t (UTC).
    long getDate();
    // The date from a time_t, written YYYYMMDDhhmmssZ; 1 when it can't be.
    int setDate(long t);
    ROtherKeyAttribute* getOther() { return &m_other; }
    int setOther(ROtherKeyAttribute* other);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_keyIdentifier;
    ASN1GeneralizedTime m_date;
    ROtherKeyAttribute m_other;
};
