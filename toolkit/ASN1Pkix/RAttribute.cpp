#include "RAttribute.h"

RAttribute::RAttribute() { m_pszClassName = "RAttribute"; }

RAttribute::RAttribute(B514Q::ByteString& encoding) : RAttribute() { m_nErrorCode = fromASN1Object(encoding); }

RAttribute::~RAttribute() {}

const qx::RecordLayout& RAttribute::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAttribute, m_attrType)
            .tag(ASN1_TAG_OID, "First component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // No tag check here: the SET decoder refuses any other universal tag.
        QX_FIELD(RAttribute, m_attrValues).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RAttribute::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RAttribute::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAttribute::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RAttribute::getAttrType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAttrType");
    m_nErrorCode = 0;
    m_bsOutput = m_attrType.getOID(' ');
    if (m_attrType.getErrorCode() != 0) failAndSetErrorCode("m_attrType", 1, m_attrType.getErrorInfo());
    return m_bsOutput;
}

int RAttribute::setAttrType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAttrType");
    if (m_attrType.setOID(oid) != 0) return fail("m_attrType", 1, m_attrType.getErrorInfo());
    return 0;
}

int RAttribute::setAttrType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAttrType");
    if (m_attrType.setOID(oid) != 0) return fail("m_attrType", 1, m_attrType.getErrorInfo());
    return 0;
}

B514Q::ByteString& RAttribute::getAttrValue(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAttrValue");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    unsigned char* p = nullptr;
    int len = 0;
    if (m_attrValues.getComponent(index, &p, &len) != 0) {
        failAndSetErrorCode("m_attrValues", 1, m_attrValues.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RAttribute::addAttrValue(B514Q::ByteString& valueTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addAttrValue");
    if (m_attrValues.addComponent(valueTlv, -1) != 0) return fail("m_attrValues", 1, m_attrValues.getErrorInfo());
    return 0;
}
