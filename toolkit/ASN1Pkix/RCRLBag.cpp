#include "RCRLBag.h"

const SETValueBag::BagText RCRLBag::kText = {"m_crlId",
                                            "The number of components is not 2.",
                                            "crlId component is not ASN1_TAG_OID",
                                            "crlValue's option number is not 0.",
                                            "getCrlId",
                                            "setCrlId",
                                            nullptr,
                                            nullptr,
                                            "asnSeqCrlValue"};

RCRLBag::RCRLBag() { m_pszClassName = "RCRLBag"; }

RCRLBag::RCRLBag(B514Q::ByteString& encoding) : RCRLBag() { m_nErrorCode = fromASN1Object(encoding); }

RCRLBag::~RCRLBag() {}

int RCRLBag::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written in the shared bag base: the count is checked before the
// tagging is kept, and the value is taken out of its [0] wrapper whole.
int RCRLBag::fromASN1Object(const unsigned char* data, int length, bool /*copy: everything read is copied*/) {
    startDecode(*this);
    return decodeBag(kText, data, length);
}

B514Q::ByteString& RCRLBag::toASN1Object() { return encodeBag(kText); }

B514Q::ByteString& RCRLBag::getCrlId() { return getBagId(kText); }

int RCRLBag::setCrlId(const char* oid) { return setBagId(kText, oid); }

int RCRLBag::setCrlId(B514Q::ByteString& oid) { return setBagId(kText, oid); }
