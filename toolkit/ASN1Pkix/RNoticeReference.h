// NoticeReference: the organization's display text and its notice numbers
// (a SEQUENCE OF INTEGER kept as the INTEGERs' encodings).
#pragma once
#include "ASN1Sequence.h"
#include "RDisplayText.h"
#include "SETCodeBase.h"

class RNoticeReference : public SETCodeBase {
public:
    RNoticeReference();
    explicit RNoticeReference(B514Q::ByteString& encoding);
    ~RNoticeReference() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RDisplayText* getOrganization() { return &m_organization; }
    int setOrganization(RDisplayText* organization);

    int getNoticeNumberCount() const { return m_noticeNumbers.getComponentCount(); }
    // The number's octets without a sign octet; error code 1 bad index, 2 not
    // an INTEGER, 3 negative (the octets are returned all the same).
    B514Q::ByteString& getNoticeNumber(int index);
    // 0; 1 bad index, 2 not an INTEGER, 3 more than 32 bits (nothing stored).
    int getNoticeNumber(int index, long* value);
    int addNoticeNumber(long value);
    // The bytes become the INTEGER's content as given (two's complement).
    int addNoticeNumber(B514Q::ByteString& content);

private:
    static const qx::RecordLayout& layout();
    int appendNumber(ASN1Object& number);

    RDisplayText m_organization;
    ASN1Sequence m_noticeNumbers;
};
