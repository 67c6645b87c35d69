#include "RRecipientKeyIdentifier.h"

RRecipientKeyIdentifier::RRecipientKeyIdentifier() : m_ucBitMask(0) { m_pszClassName = "RRecipientKeyIdentifier"; }

RRecipientKeyIdentifier::RRecipientKeyIdentifier(B514Q::ByteString& encoding) : RRecipientKeyIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientKeyIdentifier::~RRecipientKeyIdentifier() {}

const qx::RecordLayout& RRecipientKeyIdentifier::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRecipientKeyIdentifier, m_subjectKeyIdentifier)
            .tag(ASN1_TAG_OCTETSTRING, "subjectKeyIdentifier component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD_CHECKED_TIME(RRecipientKeyIdentifier, m_date)
            .optionalUniversal(ASN1_TAG_GENERALIZEDTIME, 0x01)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
        QX_FIELD(RRecipientKeyIdentifier, m_other)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x02)
            .fetchCode(8)
            .decodeCode(9)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int RRecipientKeyIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRecipientKeyIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRecipientKeyIdentifier::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RRecipientKeyIdentifier::getSubjectKeyIdentifier() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectKeyIdentifier");
    m_nErrorCode = 0;
    m_bsOutput = m_subjectKeyIdentifier.getValue();
    return m_bsOutput;
}

int RRecipientKeyIdentifier::setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectKeyIdentifier");
    m_subjectKeyIdentifier.setValue(keyIdentifier);
    return 0;
}

int RRecipientKeyIdentifier::getDate(long* t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDate");
    if (!t) return fail("data", 1, "The argument is NULL pointer.");
    // A date left from an earlier decode or setter is not handed out once a
    // new decode found none.
    if (!(m_ucBitMask & 0x01)) return fail("m_date", 1, "The date is not present.");
    if (m_date.getErrorCode() != 0) return fail("m_date", 1, m_date.getErrorInfo());
    *t = m_date.getGMTTime();
    return 0;
}

int RRecipientKeyIdentifier::setDate(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDate");
    if (m_date.setGMTTime(t, 0) != 0) return fail("m_date", 1, m_date.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}

int RRecipientKeyIdentifier::setOther(ROtherKeyAttribute* other) {
    int rc = QX_DEEP_COPY("setOther", other, m_other);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
