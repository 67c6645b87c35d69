#pragma once
#include "ASN1Object.h"

// OBJECT IDENTIFIER; inside the toolkit OIDs travel as decimal arcs separated
// by single blanks ("1 2 840 113549 1 1 11").
class ASN1ObjectIdentifier : public ASN1Object {
public:
    ASN1ObjectIdentifier();
    explicit ASN1ObjectIdentifier(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    B514Q::ByteString& getOID(char separator);
    int setOID(const unsigned char* text, int length);
    int setOID(B514Q::ByteString& text);
    int setOID(const char* text);

    static const int kMaxArcs = 19;
};
