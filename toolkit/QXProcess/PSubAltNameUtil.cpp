/*
 * Turns the GeneralNames of an alternative-name extension into display text, and searches the same
 * structure for one particular otherName. Both paths decode the outer sequence with RGeneralNames
 * and then walk it by index. The text path hands each name to PGeneralNameUtil, while the search
 * decodes it directly as an RGeneralName. showNames is static and records no error itself; it
 * passes a member label and inner chain back so that its caller can make the entry.
 */
#include "PSubAltNameUtil.h"

#include "ObjectIdentifiers.h"
#include "PGeneralNameUtil.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"

namespace {

const int kNoIdentifyData = 0x1000;

}  // namespace

PSubAltNameUtil::PSubAltNameUtil() : PSubAltNameUtil(0, 0) {}

PSubAltNameUtil::PSubAltNameUtil(int nHexGroup, int nHexLine) : m_nHexGroup(nHexGroup), m_nHexLine(nHexLine) {
    m_pszClassName = "PSubAltNameUtil";
}

PSubAltNameUtil::~PSubAltNameUtil() {}

int PSubAltNameUtil::showNames(B514Q::ByteString& bsValue, B514Q::ByteString* pText, int nHexGroup, int nHexLine,
                               const char** pMember, B514Q::ByteString* pInner) {
    B514Q::ByteString scratch;
    // With a null pText the names are still decoded and checked, and the text goes to a local that
    // is dropped.
    B514Q::ByteString& text = pText ? *pText : scratch;
    RGeneralNames names;
    if (names.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        *pMember = "generalNames";
        *pInner = names.getErrorInfo();
        return 1;
    }
    // Clearing waits until the outer decode has succeeded. Codes 2 to 4 come later, so they leave
    // the entries of the names before the failing one in the text.
    text.empty();
    PGeneralNameUtil shared(nHexGroup, nHexLine);
    const int count = names.count();
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (names.get(i, &p, &len) != 0) {
            *pMember = "generalNames";
            *pInner = names.getErrorInfo();
            return 2;
        }
        B514Q::ByteString name(p, len), label, value;
        unsigned char choice = 0;
        // The issuer form (no grouping) takes a fresh object for each name.
        PGeneralNameUtil fresh;
        PGeneralNameUtil& util = nHexGroup == 0 && nHexLine == 0 ? fresh : shared;
        if (util.parseGeneralName(name, &choice, &label, &value) != 0) {
            *pMember = "generalNameUtil";
            *pInner = util.getErrorInfo();
            return 3;
        }
        if (choice == RGeneralName::CHOICE_OTHERNAME) {
            if (util.parseOtherName(value, &value) != 0) {
                *pMember = "generalNameUtil";
                *pInner = util.getErrorInfo();
                return 4;
            }
        } else {
            value = PGeneralNameUtil::displayValue(choice, value);
        }
        // The break goes in front of each entry but the first, so two names give "A\r\nB" with
        // nothing trailing.
        if (i > 0) text += "\r\n";
        text += label;
        text += value;
    }
    return 0;
}

int PSubAltNameUtil::parseSubjectAlternativeName(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSubjectAlternativeName", kLastEntered);
    const char* member = "";
    B514Q::ByteString inner;
    const int rc = showNames(bsValue, pText, m_nHexGroup, m_nHexLine, &member, &inner);
    if (rc != 0) fail(member, rc, inner);
    return rc;
}

int PSubAltNameUtil::getIdentifydata(B514Q::ByteString& bsValue, B514Q::ByteString* pIdentifyData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIdentifydata", kLastEntered);
    RGeneralNames names;
    if (names.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("generalNames", 1, names.getErrorInfo());
    }
    for (int i = 0; i < names.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (names.get(i, &p, &len) != 0) return fail("generalNames", 2, names.getErrorInfo());
        RGeneralName name;
        if (name.fromASN1Object(p, len, false) != 0) return fail("genName", 3, name.getErrorInfo());
        // The decode above comes before this skip, so a malformed name of another kind ahead of
        // the match ends the search with 3. Names after the match are not read.
        if (name.getBitMask() != RGeneralName::CHOICE_OTHERNAME) continue;
        B514Q::ByteString typeId;
        B514Q::ByteString value = name.getOtherName(&typeId);
        if (name.getErrorCode() != 0) return fail("genName", 4, name.getErrorInfo());
        if (typeId != qx::oid::kIdentifyData) continue;
        // A null pointer turns the call into a presence test.
        if (pIdentifyData) *pIdentifyData = value;
        return 0;
    }
    return fail("genName", kNoIdentifyData, "The GeneralName - OtherName is not selected");
}
