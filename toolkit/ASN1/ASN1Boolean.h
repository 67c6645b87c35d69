#pragma once
#include "ASN1Object.h"

class ASN1Boolean : public ASN1Object {
public:
    ASN1Boolean();
    explicit ASN1Boolean(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    int setBoolean(bool value);
    // True only for a first content octet of 0xFF (DER's TRUE).
    bool getBoolean() const;
};
