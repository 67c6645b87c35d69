// CertificateRevocationLists: SET OF CertificateList, each CRL kept as its TLV
// in the order read or added.
#pragma once
#include "RCertificateList.h"
#include "SetOf.h"

class RCertificateRevocationLists : public SetOf {
public:
    RCertificateRevocationLists();
    explicit RCertificateRevocationLists(B514Q::ByteString& encoding);
    ~RCertificateRevocationLists() override;

    int add(RCertificateList* crl) { return addRecord(crl); }
};
