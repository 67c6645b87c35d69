// The ReasonFlags named-bit BIT STRING that the distribution point records
// (DistributionPoint's reasons, IssuingDistributionPoint's onlySomeReasons)
// each carry as an optional field of their own, IMPLICIT under their own [n].
#pragma once
#include "ASN1BitString.h"
#include "ByteString.h"

class ReasonFlags {
public:
    // Whether any of the flag octets sets a reason.
    static bool anySet(const B514Q::ByteString& flags);
    // Writes the flag octets into `reasons` as a named-bit BIT STRING tagged
    // [tagNo] IMPLICIT. Flags with no reason set are refused (false) and
    // `reasons` is left as it was: an empty or all-zero BIT STRING would say
    // nothing.
    static bool store(ASN1BitString& reasons, B514Q::ByteString& flags, int tagNo);
};
