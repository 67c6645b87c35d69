// identifyData: the subscriber's real name (UTF8String) and the user
// information (SEQUENCE OF AttributeTypeAndValue, kept as the elements' DER).
#pragma once
#include "ASN1Sequence.h"
#include "ASN1UTF8String.h"
#include "RAttributeTypeAndValue.h"
#include "SETCodeBase.h"

class RIdentifyData : public SETCodeBase {
public:
    RIdentifyData();
    explicit RIdentifyData(B514Q::ByteString& encoding);
    ~RIdentifyData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: userInfo present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The real name as UTF-16 units, low octet first, every character kept
    // (ASN1UTF8String::getUTF16String); clears the error code.
    B514Q::ByteString& getRealName();
    // Takes UTF-16 units, low octet first, and stores them as UTF-8; 1 for an
    // odd length.
    int setRealName(B514Q::ByteString& name);
    int getUserInfoCnt() const { return m_userInfo.getComponentCount(); }
    // The DER of element i; error code 1 when out of range.
    B514Q::ByteString& getUserInfo(int index);
    int addUserInfo(RAttributeTypeAndValue* info);
    int addUserInfo(B514Q::ByteString& infoDer);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1UTF8String m_realName;
    ASN1Sequence m_userInfo;
};
