#include "RGeneralSubtrees.h"

RGeneralSubtrees::RGeneralSubtrees() { m_pszClassName = "RGeneralSubtrees"; }

RGeneralSubtrees::RGeneralSubtrees(B514Q::ByteString& encoding) : RGeneralSubtrees() {
    m_nErrorCode = fromASN1Object(encoding);
}

RGeneralSubtrees::~RGeneralSubtrees() {}
