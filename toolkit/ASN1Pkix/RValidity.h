// Validity: notBefore and notAfter.
#pragma once
#include "RTime.h"
#include "SETCodeBase.h"
#include "ValidityAccessors.h"

class RValidity : public SETCodeBase {
public:
    RValidity();
    explicit RValidity(B514Q::ByteString& encoding);
    ~RValidity() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    long getNotBeforeTime() const { return m_notBefore.getTime(); }
    long getNotAfterTime() const { return m_notAfter.getTime(); }
    QX_VALIDITY_TEXT_ACCESSORS;

    RTime* getNotBefore() { return &m_notBefore; }
    RTime* getNotAfter() { return &m_notAfter; }

private:
    static const qx::RecordLayout& layout();
    B514Q::ByteString& timeText(const char* func, RTime& member, const char* label, bool generalized);
    int setText(const char* func, RTime& member, const char* label, B514Q::ByteString& text, bool generalized);

    RTime m_notBefore;
    RTime m_notAfter;
};
