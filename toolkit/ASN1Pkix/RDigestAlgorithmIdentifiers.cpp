#include "RDigestAlgorithmIdentifiers.h"

RDigestAlgorithmIdentifiers::RDigestAlgorithmIdentifiers() { m_pszClassName = "RDigestAlgorithmIdentifiers"; }

RDigestAlgorithmIdentifiers::RDigestAlgorithmIdentifiers(B514Q::ByteString& encoding)
    : RDigestAlgorithmIdentifiers() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDigestAlgorithmIdentifiers::~RDigestAlgorithmIdentifiers() {}
