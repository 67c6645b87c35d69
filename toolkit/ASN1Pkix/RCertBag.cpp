#include "RCertBag.h"

const SETValueBag::BagText RCertBag::kText = {"m_certId",
                                             "The number of components is not two.",
                                             "certId component is not ASN1_TAG_OID.",
                                             "certValue's option number is not 0",
                                             "getCertId",
                                             "setCertId",
                                             "asnObject",
                                             "The certificate value is empty.",
                                             nullptr};

RCertBag::RCertBag() { m_pszClassName = "RCertBag"; }

RCertBag::RCertBag(B514Q::ByteString& encoding) : RCertBag() { m_nErrorCode = fromASN1Object(encoding); }

RCertBag::~RCertBag() {}

int RCertBag::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written in the shared bag base: the count is checked before the
// tagging is kept, and the value is taken out of its [0] wrapper whole.
int RCertBag::fromASN1Object(const unsigned char* data, int length, bool /*copy: everything read is copied*/) {
    startDecode(*this);
    return decodeBag(kText, data, length);
}

B514Q::ByteString& RCertBag::toASN1Object() { return encodeBag(kText); }

B514Q::ByteString& RCertBag::getCertId() { return getBagId(kText); }

int RCertBag::setCertId(const char* oid) { return setBagId(kText, oid); }

int RCertBag::setCertId(B514Q::ByteString& oid) { return setBagId(kText, oid); }
