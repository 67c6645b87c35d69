/*
 * Decodes a nameConstraints value and writes it as indented text. parseNameConstraints writes the
 * heading, then calls showSubtrees for each list that is present and passes it that list's first
 * error code, so one loop serves both. The text grows in the caller's string as the work goes on,
 * so a failure in a later subtree leaves the lines written before it.
 */
#include "PNameConstraintsUtil.h"

#include "PGeneralNameUtil.h"
#include "RGeneralName.h"
#include "RGeneralSubtree.h"
#include "RGeneralSubtrees.h"
#include "RNameConstraints.h"

namespace {

// "소유자 및 소유자 대체 명칭 규정:" (subject and subject alternative name
// rules), code page 949.
const char kHeading[] =
    "\xbc\xd2\xc0\xaf\xc0\xda \xb9\xd7 \xbc\xd2\xc0\xaf\xc0\xda \xb4\xeb\xc3\xbc \xb8\xed\xc4\xaa \xb1\xd4\xc1\xa4:\r\n";

}  // namespace

PNameConstraintsUtil::PNameConstraintsUtil() { m_pszClassName = "PNameConstraintsUtil"; }

PNameConstraintsUtil::~PNameConstraintsUtil() {}

// Error codes count up from nFirstCode: with 6 for the excluded list, a base that cannot be shown
// returns 6 + 3 = 9. An empty list adds nothing and returns 0.
int PNameConstraintsUtil::showSubtrees(RGeneralSubtrees* pSubtrees, int nFirstCode, const char* listLabel,
                                       const char* subtreeLabel, B514Q::ByteString& text) {
    const int count = pSubtrees->count();
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (pSubtrees->get(i, &p, &len) != 0) return fail(listLabel, nFirstCode, pSubtrees->getErrorInfo());
        RGeneralSubtree subtree;
        if (subtree.fromASN1Object(p, len, false) != 0) {
            return fail(subtreeLabel, nFirstCode + 1, subtree.getErrorInfo());
        }
        RGeneralName* base = subtree.getBase();
        B514Q::ByteString baseDer = base->toASN1Object();
        // The encoder returns bytes and no code, so a recorded error and an empty result are both
        // tested.
        if (base->getErrorCode() != 0 || baseDer.isEmpty()) {
            return fail("pGeneralName", nFirstCode + 2, base->getErrorInfo());
        }
        PGeneralNameUtil util;
        unsigned char choice = 0;
        B514Q::ByteString label, value;
        if (util.parseGeneralName(baseDer, &choice, &label, &value) != 0) {
            return fail("generalNameUtil", nFirstCode + 3, util.getErrorInfo());
        }
        text += "\t\t";
        text += label;
        text += PGeneralNameUtil::displayValue(choice, value);
        // The last entry gets no line break; the excluded section starts with one of its own.
        if (i + 1 < count) text += "\r\n";
    }
    return 0;
}

int PNameConstraintsUtil::parseNameConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseNameConstraints", kLastEntered);
    B514Q::ByteString scratch;
    // With a null pText the whole value is still checked and the same codes are returned; the text
    // is dropped.
    B514Q::ByteString& text = pText ? *pText : scratch;
    RNameConstraints nc;
    if (nc.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("nameConstraints", 1, nc.getErrorInfo());
    }
    // Assigned, not appended, and only once the value has decoded: this is where the caller's
    // earlier text is lost.
    text = kHeading;
    if (nc.getBitMask() & 0x01) {
        text += "    PERMITTEDSUBTREES:\r\n";
        const int rc = showSubtrees(nc.getPermittedSubtrees(), 2, "pPermitTrees", "permitTree", text);
        if (rc != 0) return rc;
    }
    if (nc.getBitMask() & 0x02) {
        text += "\r\n";
        text += "    EXCLUDEDSUBTREES:\r\n";
        const int rc = showSubtrees(nc.getExcludedSubtrees(), 6, "pExcludeTrees", "excludeTree", text);
        if (rc != 0) return rc;
    }
    return 0;
}
