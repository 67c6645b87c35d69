// PrintableString (universal tag 19): letters, digits and blank ' ( ) + , - . / : = ?
#pragma once
#include "ASN1Object.h"

class ASN1PrintableString : public ASN1Object {
public:
    ASN1PrintableString();
    explicit ASN1PrintableString(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    // Every octet is checked; 0, or 1 with the content unchanged (entry
    // "data" naming the first refused octet). An empty text is accepted.
    using ASN1Object::setValue;
    int setValue(const char* text) override;
    int setValue(const unsigned char* data, long length) override;
    int setValue(B514Q::ByteString& value) override;

    static bool isAllowed(unsigned char c);
};
