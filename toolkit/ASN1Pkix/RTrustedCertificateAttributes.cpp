#include "RTrustedCertificateAttributes.h"

RTrustedCertificateAttributes::RTrustedCertificateAttributes() { m_pszClassName = "RTrustedCertificateAttributes"; }

RTrustedCertificateAttributes::RTrustedCertificateAttributes(B514Q::ByteString& encoding) : RTrustedCertificateAttributes() { m_nErrorCode = fromASN1Object(encoding); }

RTrustedCertificateAttributes::~RTrustedCertificateAttributes() {}
