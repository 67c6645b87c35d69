// ExtendedCertificatesAndCertificates: SET OF ExtendedCertificateOrCertificate,
// each element kept as its TLV in the order read or added.
#pragma once
#include "RExtendedCertificateOrCertificate.h"
#include "SetOf.h"

class RExtendedCertificatesAndCertificates : public SetOf {
public:
    RExtendedCertificatesAndCertificates();
    explicit RExtendedCertificatesAndCertificates(B514Q::ByteString& encoding);
    ~RExtendedCertificatesAndCertificates() override;

    int add(RExtendedCertificateOrCertificate* element) { return addRecord(element); }
};
