#include "ReasonFlags.h"

bool ReasonFlags::anySet(const B514Q::ByteString& flags) {
    const unsigned char* bytes = flags.getBuffer();
    for (long i = 0; i < flags.getLength(); ++i)
        if (bytes[i] != 0) return true;
    return false;
}

bool ReasonFlags::store(ASN1BitString& reasons, B514Q::ByteString& flags, int tagNo) {
    if (!anySet(flags) || reasons.setBitString(flags, true) != 0) return false;
    reasons.setImplicit(tagNo, 0x80);
    return true;
}
