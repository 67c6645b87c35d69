#pragma once
#include "ASN1Object.h"

class ASN1OctetString : public ASN1Object {
public:
    ASN1OctetString();
    explicit ASN1OctetString(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    // Joins the segments of a constructed (BER) OCTET STRING into one content.
    int extractValue();
};
