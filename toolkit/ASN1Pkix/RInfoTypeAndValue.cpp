#include "RInfoTypeAndValue.h"

RInfoTypeAndValue::RInfoTypeAndValue() : m_ucBitMask(0) { m_pszClassName = "RInfoTypeAndValue"; }

RInfoTypeAndValue::RInfoTypeAndValue(B514Q::ByteString& encoding) : RInfoTypeAndValue() {
    m_nErrorCode = fromASN1Object(encoding);
}

RInfoTypeAndValue::~RInfoTypeAndValue() {}

const qx::RecordLayout& RInfoTypeAndValue::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RInfoTypeAndValue, m_infoType)
            .tag(ASN1_TAG_OID, "infoType component is not ASN1_TAG_OID.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RInfoTypeAndValue, m_infoValue).optionalAny(0x01).wholeElement().fetchCode(6).decodeCode(6),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 2).atLeast(1, "At least 1 component is required.");
    return l;
}

int RInfoTypeAndValue::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RInfoTypeAndValue::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RInfoTypeAndValue::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RInfoTypeAndValue::getInfoType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getInfoType");
    m_nErrorCode = 0;
    m_bsOutput = m_infoType.getOID(' ');
    if (m_infoType.getErrorCode() != 0) failAndSetErrorCode("m_infoType", 1, m_infoType.getErrorInfo());
    return m_bsOutput;
}

int RInfoTypeAndValue::setInfoType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setInfoType");
    if (m_infoType.setOID(oid) != 0) return fail("m_infoType", 1, m_infoType.getErrorInfo());
    return 0;
}

int RInfoTypeAndValue::setInfoType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setInfoType");
    if (m_infoType.setOID(oid) != 0) return fail("m_infoType", 1, m_infoType.getErrorInfo());
    return 0;
}

B514Q::ByteString& RInfoTypeAndValue::getInfoValue() {
    m_nErrorCode = 0;
    return m_infoValue;
}

B514Q::ByteString& RInfoTypeAndValue::setInfoValue(B514Q::ByteString& encoding) {
    m_infoValue = encoding;
    m_ucBitMask |= 0x01;
    return m_infoValue;
}
