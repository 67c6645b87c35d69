#pragma once
#include "ASN1Object.h"

class ASN1Integer : public ASN1Object {
public:
    ASN1Integer();
    explicit ASN1Integer(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    // The value as a signed 32-bit number. A content whose value lies outside
    // that range (or an empty one) gives 0; for the former m_nErrorCode is 1.
    long getInteger();
    int setInteger(long value);
    // The content into `out`; without keepSign a leading 00/FF octet is dropped.
    // Returns -1 for a negative value (top bit set), else 0.
    int getBigInteger(B514Q::ByteString& out, bool keepSign);
    int setBigInteger(const unsigned char* bytes, int count, int pad);
    int setBigInteger(B514Q::ByteString& bytes, int pad);
    static int Long2SeqHex(long value, unsigned char* out);

};
