#include "RQualifier.h"

RQualifier::RQualifier() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RQualifier"; }

RQualifier::RQualifier(B514Q::ByteString& encoding) : RQualifier() { m_nErrorCode = fromASN1Object(encoding); }

RQualifier::~RQualifier() {}

int RQualifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: an unknown identifier is reported under the label "ucTag"
// (code 4), and a failed decode leaves the universal tag met in the selector,
// neither of which the CHOICE tables do.
int RQualifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Object asnObj;
    if (asnObj.fromASN1Object(data, length, false) != 0) return fail("asnObj", 1, asnObj.getErrorInfo());
    m_ucBitMask = asnObj.getTag();
    if (m_ucBitMask == ASN1_TAG_SEQUENCE) {
        if (m_userNotice.fromASN1Object(data, length, copy) != 0) {
            return fail("m_userNotice", 3, m_userNotice.getErrorInfo());
        }
        m_ucBitMask = CHOICE_USER_NOTICE;
        return 0;
    }
    if (m_ucBitMask == ASN1_TAG_IA5STRING) {
        if (m_cPSuri.fromASN1Object(data, length, copy) != 0) return fail("m_cPSuri", 2, m_cPSuri.getErrorInfo());
        m_ucBitMask = CHOICE_CPS_URI;
        return 0;
    }
    return fail("ucTag", 4, "Unknown tag is chosen.");
}

B514Q::ByteString& RQualifier::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (m_ucBitMask == CHOICE_CPS_URI) {
        B514Q::ByteString& tlv = m_cPSuri.toASN1Object();
        if (m_cPSuri.getErrorCode() != 0) {
            failAndSetErrorCode("m_cPSuri", 1, m_cPSuri.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = tlv;
    } else if (m_ucBitMask == CHOICE_USER_NOTICE) {
        B514Q::ByteString& tlv = m_userNotice.toASN1Object();
        if (m_userNotice.getErrorCode() != 0) {
            failAndSetErrorCode("m_userNotice", 2, m_userNotice.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = tlv;
    } else {
        failAndSetErrorCode("m_ucBitMask", 3, "Any component is not chosen.");
    }
    return m_bsOutput;
}

B514Q::ByteString& RQualifier::getCPSuri() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCPSuri");
    m_nErrorCode = 0;
    m_bsOutput = m_cPSuri.getValue();
    return m_bsOutput;
}

int RQualifier::setCPSuri(B514Q::ByteString& uri) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCPSuri");
    if (m_cPSuri.setValue(uri) != 0) return fail("m_cPSuri", 1, m_cPSuri.getErrorInfo());
    m_ucBitMask = CHOICE_CPS_URI;
    return 0;
}

int RQualifier::setUserNotice(RUserNotice* notice) {
    int rc = QX_DEEP_COPY("setUserNotice", notice, m_userNotice);
    if (rc == 0) m_ucBitMask = CHOICE_USER_NOTICE;
    return rc;
}
