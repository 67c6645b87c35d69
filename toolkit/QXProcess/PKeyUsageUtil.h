// Display text of keyUsage bits: the names of the bits set, then the hex of
// the octets in brackets.
#pragma once
#include "ByteString.h"

class PKeyUsageUtil {
public:
    PKeyUsageUtil() {}
    virtual ~PKeyUsageUtil() {}

    // bsBits: the BIT STRING octets without the unused-bits octet.
    void parseKeyUsage(B514Q::ByteString& bsBits, B514Q::ByteString* pText);
};
