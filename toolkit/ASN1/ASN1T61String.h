// T61String (universal tag 20); octets are stored unchecked.
#pragma once
#include "ASN1Object.h"

class ASN1T61String : public ASN1Object {
public:
    ASN1T61String();
    explicit ASN1T61String(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;
};
