#include "RSignerIdentifier.h"

RSignerIdentifier::RSignerIdentifier() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RSignerIdentifier"; }

RSignerIdentifier::RSignerIdentifier(B514Q::ByteString& encoding) : RSignerIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSignerIdentifier::~RSignerIdentifier() {}

int RSignerIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: an unknown identifier is reported under the label "asnObj",
// where the decoded CHOICE table names "m_ucBitMask".
int RSignerIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Object asnObj;
    // Only the identifier matters here: a constructed [0] is not opened.
    asnObj.setImplicitType();
    if (asnObj.fromASN1Object(data, length, false) != 0) return fail("asnObj", 1, asnObj.getErrorInfo());
    if (asnObj.getTaggedType() == ASN1_UNTAGGED && asnObj.getTag() == ASN1_TAG_SEQUENCE) {
        if (m_issuerAndSerialNumber.fromASN1Object(data, length, copy) != 0) {
            return fail("m_issuerAndSerialNumber", 2, m_issuerAndSerialNumber.getErrorInfo());
        }
        m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
        return 0;
    }
    if (asnObj.getTaggedType() == ASN1_UNTAGGED || asnObj.getOptionTagNo() != 0 || asnObj.getClass() != 0x80) {
        return fail("asnObj", 4, "Unknown component is chosen.");
    }
    if (m_subjectKeyIdentifier.fromASN1Object(data, length, copy) != 0) {
        return fail("m_subjectKeyIdentifier", 3, m_subjectKeyIdentifier.getErrorInfo());
    }
    m_ucBitMask = CHOICE_SUBJECT_KEY_ID;
    return 0;
}

B514Q::ByteString& RSignerIdentifier::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask & CHOICE_ISSUER_AND_SERIAL) {
        B514Q::ByteString& enc = m_issuerAndSerialNumber.toASN1Object();
        if (m_issuerAndSerialNumber.getErrorCode() != 0) {
            failAndSetErrorCode("m_issuerAndSerialNumber", 1, m_issuerAndSerialNumber.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = enc;
        return m_bsOutput;
    }
    if (m_ucBitMask & CHOICE_SUBJECT_KEY_ID) {
        B514Q::ByteString& enc = m_subjectKeyIdentifier.toASN1Object();
        if (m_subjectKeyIdentifier.getErrorCode() != 0) {
            failAndSetErrorCode("m_subjectKeyIdentifier", 2, m_subjectKeyIdentifier.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = enc;
        return m_bsOutput;
    }
    failAndSetErrorCode("m_ucBitMask", 3, "Any component is not chosen.");
    return m_bsOutput;
}

int RSignerIdentifier::setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber) {
    int rc = QX_DEEP_COPY("setIssuerAndSerialNumber", issuerAndSerialNumber, m_issuerAndSerialNumber);
    if (rc == 0) m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
    return rc;
}

B514Q::ByteString& RSignerIdentifier::getSubjectKeyIdentifier() {
    m_nErrorCode = 0;
    return m_subjectKeyIdentifier.getValue();
}

int RSignerIdentifier::setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectKeyIdentifier");
    if (m_subjectKeyIdentifier.setValue(keyIdentifier) != 0) {
        return fail("m_subjectKeyIdentifier", 1, m_subjectKeyIdentifier.getErrorInfo());
    }
    m_subjectKeyIdentifier.setExplicit(0, 0x80);
    m_ucBitMask = CHOICE_SUBJECT_KEY_ID;
    return 0;
}
