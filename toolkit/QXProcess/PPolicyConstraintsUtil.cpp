/*
 * Decodes a policyConstraints value and writes its fields as Korean display lines. A small table
 * pairs each presence bit with its heading, and one loop tests, reads and appends. The headings
 * are raw code page 949 bytes, so the text must be shown in that code page.
 */
#include "PPolicyConstraintsUtil.h"

#include "RPolicyConstraints.h"

namespace {

// "허용되지 않는 정책이 허용되는 인증경로 길이 : " (path length over which
// unacceptable policies are allowed) and "PolicyMapping이 허용되는
// 인증경로 길이 : " (path length over which mapping is allowed), code page 949.
const char kRequireExplicit[] =
    "\xc7\xe3\xbf\xeb\xb5\xc7\xc1\xf6 \xbe\xca\xb4\xc2 \xc1\xa4\xc3\xa5\xc0\xcc \xc7\xe3\xbf\xeb\xb5\xc7\xb4\xc2 "
    "\xc0\xce\xc1\xf5\xb0\xe6\xb7\xce \xb1\xe6\xc0\xcc : ";
const char kInhibitMapping[] =
    "PolicyMapping\xc0\xcc \xc7\xe3\xbf\xeb\xb5\xc7\xb4\xc2 \xc0\xce\xc1\xf5\xb0\xe6\xb7\xce \xb1\xe6\xc0\xcc : ";

}  // namespace

PPolicyConstraintsUtil::PPolicyConstraintsUtil() { m_pszClassName = "PPolicyConstraintsUtil"; }

PPolicyConstraintsUtil::~PPolicyConstraintsUtil() {}

int PPolicyConstraintsUtil::parsePolicyConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parsePolicyConstraints", kLastEntered);
    B514Q::ByteString scratch;
    // A null pText is redirected to scratch, so the value is still decoded and checked.
    B514Q::ByteString& text = pText ? *pText : scratch;
    RPolicyConstraints pc;
    if (pc.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("policyConstraints", 1, pc.getErrorInfo());
    }
    text.empty();
    // Table order is output order. A mask of 0x02 with value 0 gives just the mapping line, ending
    // in "0".
    const struct {
        unsigned char bit;
        const char* heading;
    } kRows[] = {{0x01, kRequireExplicit}, {0x02, kInhibitMapping}};
    for (const auto& row : kRows) {
        if (!(pc.getBitMask() & row.bit)) continue;
        const long value = row.bit == 0x01 ? pc.getRequireExplicitPolicy() : pc.getInhibitPolicyMapping();
        // The getters return the number itself, so failure shows only in the error code. If the
        // second row fails, the first line is already in the text.
        if (pc.getErrorCode() != 0) return fail("policyConstraints", 1, pc.getErrorInfo());
        B514Q::ByteString line;
        line.format2K("%ld\r\n", value);
        text += row.heading;
        text += line;
    }
    return 0;
}
