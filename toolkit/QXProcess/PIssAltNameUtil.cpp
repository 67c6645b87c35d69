/*
 * Turns an issuerAltName value into text by handing it to PSubAltNameUtil::showNames, and reports
 * a nonzero result through fail with the member and inner text received from there.
 */
#include "PIssAltNameUtil.h"

#include "PSubAltNameUtil.h"

PIssAltNameUtil::PIssAltNameUtil() { m_pszClassName = "PIssAltNameUtil"; }

PIssAltNameUtil::~PIssAltNameUtil() {}

int PIssAltNameUtil::parseIssuerAlternativeName(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseIssuerAlternativeName", kLastEntered);
    const char* member = "";
    B514Q::ByteString inner;
    const int rc = PSubAltNameUtil::showNames(bsValue, pText, 0, 0, &member, &inner);
    if (rc != 0) fail(member, rc, inner);
    return rc;
}
