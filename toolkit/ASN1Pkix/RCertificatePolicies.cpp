#include "RCertificatePolicies.h"

RCertificatePolicies::RCertificatePolicies() { m_pszClassName = "RCertificatePolicies"; }

RCertificatePolicies::RCertificatePolicies(B514Q::ByteString& encoding) : RCertificatePolicies() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificatePolicies::~RCertificatePolicies() {}
