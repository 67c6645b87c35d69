#include "RKEKIdentifier.h"

RKEKIdentifier::RKEKIdentifier() : m_ucBitMask(0) { m_pszClassName = "RKEKIdentifier"; }

RKEKIdentifier::RKEKIdentifier(B514Q::ByteString& encoding) : RKEKIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKEKIdentifier::~RKEKIdentifier() {}

const qx::RecordLayout& RKEKIdentifier::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKEKIdentifier, m_keyIdentifier)
            .tag(ASN1_TAG_OCTETSTRING, "keyIdentifier component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD_CHECKED_TIME(RKEKIdentifier, m_date)
            .optionalUniversal(ASN1_TAG_GENERALIZEDTIME, 0x01)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
        QX_FIELD(RKEKIdentifier, m_other)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x02)
            .fetchCode(8)
            .decodeCode(9)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int RKEKIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RKEKIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKEKIdentifier::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RKEKIdentifier::getKeyIdentifier() {
    m_nErrorCode = 0;
    return m_keyIdentifier.getValue();
}

int RKEKIdentifier::setKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyIdentifier");
    m_keyIdentifier.setValue(keyIdentifier);
    return 0;
}

long RKEKIdentifier::getDate() {
    m_nErrorCode = 0;
    return m_date.getGMTTime();
}

int RKEKIdentifier::setDate(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDate");
    if (m_date.setGMTTime(t, 0) != 0) return fail("m_date", 1, m_date.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}

int RKEKIdentifier::setOther(ROtherKeyAttribute* other) {
    int rc = QX_DEEP_COPY("setOther", other, m_other);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
