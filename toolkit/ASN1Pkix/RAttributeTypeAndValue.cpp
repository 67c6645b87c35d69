#include "RAttributeTypeAndValue.h"

RAttributeTypeAndValue::RAttributeTypeAndValue() { m_pszClassName = "RAttributeTypeAndValue"; }

RAttributeTypeAndValue::RAttributeTypeAndValue(B514Q::ByteString& encoding) : RAttributeTypeAndValue() {
    m_value.empty();
    m_nErrorCode = fromASN1Object(encoding);
}

RAttributeTypeAndValue::~RAttributeTypeAndValue() {}

const qx::RecordLayout& RAttributeTypeAndValue::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAttributeTypeAndValue, m_type)
            .tag(ASN1_TAG_OID, "First component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RAttributeTypeAndValue, m_value).fetchCode(6).decodeCode(6),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 2).exactly(2, "The number of components is not 2.").tagAfterCount();
    return l;
}

int RAttributeTypeAndValue::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RAttributeTypeAndValue::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAttributeTypeAndValue::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RAttributeTypeAndValue::getType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getType");
    m_nErrorCode = 0;
    m_bsOutput = m_type.getOID(' ');
    if (m_type.getErrorCode() != 0) failAndSetErrorCode("m_type", 1, m_type.getErrorInfo());
    return m_bsOutput;
}

int RAttributeTypeAndValue::setType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setType");
    if (m_type.setOID(oid) != 0) return fail("m_type", 1, m_type.getErrorInfo());
    return 0;
}

int RAttributeTypeAndValue::setType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setType");
    if (m_type.setOID(oid) != 0) return fail("m_type", 1, m_type.getErrorInfo());
    return 0;
}

B514Q::ByteString& RAttributeTypeAndValue::getValue() {
    m_nErrorCode = 0;
    return m_value;
}

void RAttributeTypeAndValue::setValue(B514Q::ByteString& valueTlv) { m_value = valueTlv; }
