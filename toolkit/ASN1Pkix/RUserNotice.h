// UserNotice: an optional notice reference and an optional explicit text.
#pragma once
#include "RDisplayText.h"
#include "RNoticeReference.h"
#include "SETCodeBase.h"

class RUserNotice : public SETCodeBase {
public:
    RUserNotice();
    explicit RUserNotice(B514Q::ByteString& encoding);
    ~RUserNotice() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RNoticeReference* getNoticeRef() { return &m_noticeRef; }
    int setNoticeRef(RNoticeReference* noticeRef);
    RDisplayText* getExplicitText() { return &m_explicitText; }
    int setExplicitText(RDisplayText* explicitText);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RNoticeReference m_noticeRef;
    RDisplayText m_explicitText;
};
