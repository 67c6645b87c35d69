#include "ROtherKeyAttribute.h"

ROtherKeyAttribute::ROtherKeyAttribute() : m_ucBitMask(0) { m_pszClassName = "ROtherKeyAttribute"; }

ROtherKeyAttribute::ROtherKeyAttribute(B514Q::ByteString& encoding) : ROtherKeyAttribute() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROtherKeyAttribute::~ROtherKeyAttribute() {}

const qx::RecordLayout& ROtherKeyAttribute::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROtherKeyAttribute, m_keyAttrId)
            .tag(ASN1_TAG_OID, "keyAttrId component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // Whatever comes second is the attribute value, kept as it was read.
        QX_FIELD(ROtherKeyAttribute, m_keyAttr).optionalAny(0x01).fetchCode(6).decodeCode(6),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 2).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int ROtherKeyAttribute::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int ROtherKeyAttribute::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROtherKeyAttribute::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& ROtherKeyAttribute::getKeyAttrId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKeyAttrId");
    m_bsOutput = m_keyAttrId.getOID(' ');
    if (m_keyAttrId.getErrorCode() != 0) failAndSetErrorCode("m_keyAttrId", 1, m_keyAttrId.getErrorInfo());
    return m_bsOutput;
}

int ROtherKeyAttribute::setKeyAttrId(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyAttrId");
    if (m_keyAttrId.setOID(oid) != 0) return fail("m_keyAttrId", 1, m_keyAttrId.getErrorInfo());
    return 0;
}

int ROtherKeyAttribute::setKeyAttrId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyAttrId");
    if (m_keyAttrId.setOID(oid) != 0) return fail("m_keyAttrId", 1, m_keyAttrId.getErrorInfo());
    return 0;
}

B514Q::ByteString& ROtherKeyAttribute::getKeyAttr() {
    m_nErrorCode = 0;
    return m_keyAttr;
}

void ROtherKeyAttribute::setKeyAttr(B514Q::ByteString& keyAttrTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyAttr");
    if (&keyAttrTlv != &m_keyAttr) m_keyAttr = keyAttrTlv;
    m_ucBitMask |= 0x01;
}
