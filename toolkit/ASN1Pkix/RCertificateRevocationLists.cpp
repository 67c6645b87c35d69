#include "RCertificateRevocationLists.h"

RCertificateRevocationLists::RCertificateRevocationLists() { m_pszClassName = "RCertificateRevocationLists"; }

RCertificateRevocationLists::RCertificateRevocationLists(B514Q::ByteString& encoding)
    : RCertificateRevocationLists() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificateRevocationLists::~RCertificateRevocationLists() {}
