// RecipientKeyIdentifier: the recipient's subject key identifier with an
// optional date and an optional OtherKeyAttribute.
#pragma once
#include "ASN1GeneralizedTime.h"
#include "ASN1OctetString.h"
#include "ROtherKeyAttribute.h"
#include "SETCodeBase.h"

class RRecipientKeyIdentifier : public SETCodeBase {
public:
    RRecipientKeyIdentifier();
    explicit RRecipientKeyIdentifier(B514Q::ByteString& encoding);
    ~RRecipientKeyIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01 date, bit 0x02 other.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The key identifier octets in the output byte string.
    B514Q::ByteString& getSubjectKeyIdentifier();
    int setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier);
    // The date as a time_t (UTC) into *t. 1 (label "m_date") when no date is
    // present or the member reports an error; *t is then left alone.
    int getDate(long* t);
    // The date from a time_t, written YYYYMMDDhhmmssZ; 1 (nothing changed)
    // when it can't be.
    int setDate(long t);
    ROtherKeyAttribute* getOther() {
        m_nErrorCode = 0;
        return &m_other;
    }
    int setOther(ROtherKeyAttribute* other);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_subjectKeyIdentifier;
    ASN1GeneralizedTime m_date;
    ROtherKeyAttribute m_other;
};
