// BMPString (universal tag 30): big-endian 16-bit units, stored unchecked.
#pragma once
#include "ASN1Object.h"

class ASN1BMPString : public ASN1Object {
public:
    ASN1BMPString();
    explicit ASN1BMPString(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;
};
