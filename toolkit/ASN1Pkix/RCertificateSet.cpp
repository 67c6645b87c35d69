#include "RCertificateSet.h"

RCertificateSet::RCertificateSet() { m_pszClassName = "RCertificateSet"; }

RCertificateSet::RCertificateSet(B514Q::ByteString& encoding) : RCertificateSet() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificateSet::~RCertificateSet() {}
