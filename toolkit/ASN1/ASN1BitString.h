#pragma once
#include "ASN1Object.h"

// Content: one octet with the number of unused bits of the last byte, then the bits.
class ASN1BitString : public ASN1Object {
public:
    ASN1BitString();
    explicit ASN1BitString(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    B514Q::ByteString& getBitString(int* unusedBits);
    // With trim: the DER form of a named bit list (trailing zero bytes dropped,
    // unused bits counted from the lowest set bit of the last byte).
    int setBitString(B514Q::ByteString& bytes, bool trim);
    int setBitString(const unsigned char* bytes, long length, bool trim);
};
