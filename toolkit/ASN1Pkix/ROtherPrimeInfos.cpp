#include "ROtherPrimeInfos.h"

ROtherPrimeInfos::ROtherPrimeInfos() { m_pszClassName = "ROtherPrimeInfos"; }

ROtherPrimeInfos::ROtherPrimeInfos(B514Q::ByteString& encoding) : ROtherPrimeInfos() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROtherPrimeInfos::~ROtherPrimeInfos() {}
