#include "RHashContent.h"

RHashContent::RHashContent() { m_pszClassName = "RHashContent"; }

RHashContent::RHashContent(B514Q::ByteString& encoding) : RHashContent() { m_nErrorCode = fromASN1Object(encoding); }

RHashContent::~RHashContent() {}

const qx::RecordLayout& RHashContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RHashContent, m_idn)
            .tag(ASN1_TAG_PRINTABLESTRING, "idn component is not ASN1_TAG_PRINTABLESTRING.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RHashContent, m_randomNum)
            .tag(ASN1_TAG_BITSTRING, "randomNum component is not ASN1_TAG_BITSTRING.", "randomInfo")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RHashContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RHashContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RHashContent::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RHashContent::getIdn() {
    m_nErrorCode = 0;
    return m_idn.getValue();
}

int RHashContent::setIdn(B514Q::ByteString& idn) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIdn");
    if (m_idn.setValue(idn) != 0) return fail("m_idn", 1, m_idn.getErrorInfo());
    return 0;
}

B514Q::ByteString& RHashContent::getRandomNum() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRandomNum");
    int unused = 0;
    m_bsOutput = m_randomNum.getBitString(&unused);
    if (m_randomNum.getLength() <= 0 || m_randomNum.getErrorCode() != 0) {
        failAndSetErrorCode("m_randomNum", 1, m_randomNum.getErrorInfo());
    }
    return m_bsOutput;
}

int RHashContent::setRandomNum(B514Q::ByteString& random) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRandomNum");
    if (m_randomNum.setBitString(random, false) != 0) return fail("m_randomNum", 1, m_randomNum.getErrorInfo());
    return 0;
}
