/*
 * Gives ENUMERATED the value handling of ASN1Integer, as both share one content form; only the tag
 * and the decode check differ.
 */
#pragma once
#include "ASN1Integer.h"

class ASN1Enumerated : public ASN1Integer {
public:
    ASN1Enumerated();
    explicit ASN1Enumerated(B514Q::ByteString& encoding);
    using ASN1Integer::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    long getEnumerated() { return getInteger(); }
    int setEnumerated(long value) { return setInteger(value); }
};
