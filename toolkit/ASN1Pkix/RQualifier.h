// Qualifier: CHOICE { cPSuri IA5String, userNotice UserNotice }, decoded into
// the member of the chosen alternative.
#pragma once
#include "ASN1IA5String.h"
#include "RUserNotice.h"
#include "SETCodeBase.h"

class RQualifier : public SETCodeBase {
public:
    RQualifier();
    explicit RQualifier(B514Q::ByteString& encoding);
    ~RQualifier() override;

    // After a failure the selector holds the universal tag that was read.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getCPSuri();
    int setCPSuri(B514Q::ByteString& uri);
    RUserNotice* getUserNotice() { return &m_userNotice; }
    int setUserNotice(RUserNotice* notice);

    enum { CHOICE_NONE = 0, CHOICE_CPS_URI = 1, CHOICE_USER_NOTICE = 2 };

private:
    unsigned char m_ucBitMask;
    ASN1IA5String m_cPSuri;
    RUserNotice m_userNotice;
};
