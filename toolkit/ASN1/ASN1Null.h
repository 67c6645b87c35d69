/*
 * Declares the NULL type, which adds only its tag and its decode check to ASN1Object.
 */
#pragma once
#include "ASN1Object.h"

class ASN1Null : public ASN1Object {
public:
    ASN1Null();
    explicit ASN1Null(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;
};
