#include "RIdentifyData.h"

RIdentifyData::RIdentifyData() : m_ucBitMask(0) { m_pszClassName = "RIdentifyData"; }

RIdentifyData::RIdentifyData(B514Q::ByteString& encoding) : RIdentifyData() { m_nErrorCode = fromASN1Object(encoding); }

RIdentifyData::~RIdentifyData() {}

const qx::RecordLayout& RIdentifyData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RIdentifyData, m_realName)
            .tag(ASN1_TAG_UTF8STRING, "realName component is not ASN1_TAG_UTF8STRING.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RIdentifyData, m_userInfo).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.");
    return l;
}

int RIdentifyData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RIdentifyData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RIdentifyData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RIdentifyData::getRealName() {
    m_nErrorCode = 0;
    m_bsOutput = m_realName.getUTF16String();
    return m_bsOutput;
}

int RIdentifyData::setRealName(B514Q::ByteString& name) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRealName");
    if (name.getLength() % 2 != 0) return fail("m_realName", 1, "The name is not whole 16-bit units.");
    if (m_realName.setUTF8String(name) != 0) return fail("m_realName", 1, m_realName.getErrorInfo());
    return 0;
}

B514Q::ByteString& RIdentifyData::getUserInfo(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUserInfo");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_userInfo.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_userInfo", 1, m_userInfo.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RIdentifyData::addUserInfo(RAttributeTypeAndValue* info) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUserInfo");
    if (!info) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = info->toASN1Object();
    if (info->getErrorCode() != 0) return fail("data", 1, info->getErrorInfo());
    if (m_userInfo.addComponent(m_bsOutput, -1) != 0) return fail("m_userInfo", 2, m_userInfo.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}

int RIdentifyData::addUserInfo(B514Q::ByteString& infoDer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUserInfo");
    if (m_userInfo.addComponent(infoDer, -1) != 0) return fail("m_userInfo", 1, m_userInfo.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}
