#include "RExtendedCertificatesAndCertificates.h"

RExtendedCertificatesAndCertificates::RExtendedCertificatesAndCertificates() {
    m_pszClassName = "RExtendedCertificatesAndCertificates";
}

RExtendedCertificatesAndCertificates::RExtendedCertificatesAndCertificates(B514Q::ByteString& encoding)
    : RExtendedCertificatesAndCertificates() {
    m_nErrorCode = fromASN1Object(encoding);
}

RExtendedCertificatesAndCertificates::~RExtendedCertificatesAndCertificates() {}
