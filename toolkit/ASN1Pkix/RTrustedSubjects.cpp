#include "RTrustedSubjects.h"

RTrustedSubjects::RTrustedSubjects() { m_pszClassName = "RTrustedSubjects"; }

RTrustedSubjects::RTrustedSubjects(B514Q::ByteString& encoding) : RTrustedSubjects() { m_nErrorCode = fromASN1Object(encoding); }

RTrustedSubjects::~RTrustedSubjects() {}
