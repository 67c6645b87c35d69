// InfoTypeAndValue: an OID and an optional value of any type, the value kept
// as its complete encoding (always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RInfoTypeAndValue : public SETCodeBase {
public:
    RInfoTypeAndValue();
    explicit RInfoTypeAndValue(B514Q::ByteString& encoding);
    ~RInfoTypeAndValue() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 when infoValue is present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The OID as blank-separated arcs; error code 1 when it is malformed.
    B514Q::ByteString& getInfoType();
    // Arcs are the runs of decimal digits; 1 for fewer than 2 or more than 19.
    int setInfoType(const char* oid);
    int setInfoType(B514Q::ByteString& oid);
    B514Q::ByteString& getInfoValue();
    // Stores one complete encoding unchanged (not parsed) and returns it.
    B514Q::ByteString& setInfoValue(B514Q::ByteString& encoding);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_infoType;
    B514Q::ByteString m_infoValue;
};
