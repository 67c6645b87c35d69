/*
 * Decodes a policyMappings value and lists each issuer and subject policy pair under its index,
 * with Korean labels in code page 949.
 */
#include "PPolicyMappingsUtil.h"

#include "RPolicyMappings.h"

namespace {

// "발급자 인증정책" (issuer's policy) and "호환될 인증정책" (policy it maps
// to), code page 949.
const char kIssuerPolicy[] = "\t\t\xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xc1\xa4\xc3\xa5";
const char kSubjectPolicy[] = "\t\t\xc8\xa3\xc8\xaf\xb5\xc9 \xc0\xce\xc1\xf5\xc1\xa4\xc3\xa5";

}  // namespace

PPolicyMappingsUtil::PPolicyMappingsUtil() { m_pszClassName = "PPolicyMappingsUtil"; }

PPolicyMappingsUtil::~PPolicyMappingsUtil() {}

int PPolicyMappingsUtil::parsePolicymapping(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parsePolicymapping", kLastEntered);
    B514Q::ByteString scratch;
    // With a null pText the lines go to scratch and only the return code matters.
    B514Q::ByteString& text = pText ? *pText : scratch;
    RPolicyMappings mappings;
    if (mappings.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), true) != 0) {
        return fail("policyMappings", 1, mappings.getErrorInfo());
    }
    // Replaces earlier text once decoding has succeeded; without mappings this title is the whole
    // result.
    text = "Certificate Policies Mappings : \r\n";
    for (int i = 0; i < mappings.getCount(); ++i) {
        B514Q::ByteString issuerPolicy, subjectPolicy, line;
        // A failure at mapping i leaves the title and the pairs before i in the text.
        if (mappings.getPolicyMapping(i, &issuerPolicy, &subjectPolicy) != 0) {
            return fail("policyMappings", 2, mappings.getErrorInfo());
        }
        // Numbering starts at 0, so the first pair is "[0]".
        line.format2K("\t[%d]\r\n", i);
        text += line;
        text += kIssuerPolicy;
        text += issuerPolicy;
        text += "\r\n";
        text += kSubjectPolicy;
        text += subjectPolicy;
        text += "\r\n";
    }
    return 0;
}
