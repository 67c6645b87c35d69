/*
 * Decodes a basic constraints value and writes a one-line summary of it, with Korean or English
 * labels. The words CA, User and None stay English in both.
 */
#include "PBasicConstraintsUtil.h"

#include "RBasicConstraints.h"

namespace {

// "주체 종류=" (subject type) and ", 경로 길이 제한=" (path length
// constraint), code page 949.
const char kSubjectTypeKo[] = "\xc1\xd6\xc3\xbc \xc1\xbe\xb7\xf9=";
const char kPathLenKo[] = ", \xb0\xe6\xb7\xce \xb1\xe6\xc0\xcc \xc1\xa6\xc7\xd1=";

}  // namespace

PBasicConstraintsUtil::PBasicConstraintsUtil() { m_pszClassName = "PBasicConstraintsUtil"; }

PBasicConstraintsUtil::~PBasicConstraintsUtil() {}

int PBasicConstraintsUtil::parseBasicConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText, bool bKorean) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseBasicConstraints", kLastEntered);
    RBasicConstraints bc;
    if (bc.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("rBasic", 1, bc.getErrorInfo());
    }
    B514Q::ByteString text = bKorean ? kSubjectTypeKo : "Subject Type=";
    text += bc.getCA() ? "CA" : "User";
    text += bKorean ? kPathLenKo : ", Path Length Constraint=";
    // The bit tells a present constraint from an absent one: a limit of 0 prints "0", a missing
    // limit prints "None".
    if (bc.getBitMask() & 0x02) {
        B514Q::ByteString number;
        number.format2K("%d", static_cast<int>(bc.getIntPathLenConstraint()));
        text += number;
    } else {
        text += "None";
    }
    // The line is built in a local and copied once complete, so a decoding failure cannot leave
    // half a text with the caller.
    if (pText) *pText = text;
    return 0;
}
