#include "REncryptContent.h"

REncryptContent::REncryptContent() { m_pszClassName = "REncryptContent"; }

REncryptContent::REncryptContent(B514Q::ByteString& encoding) : REncryptContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncryptContent::~REncryptContent() {}

const qx::RecordLayout& REncryptContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptContent, m_vid).tag(ASN1_TAG_SEQUENCE, "vid component is not ASN1_TAG_SEQUENCE.").fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(REncryptContent, m_randomNum)
            .tag(ASN1_TAG_BITSTRING, "randomNum component is not ASN1_TAG_BITSTRING.", "randomInfo")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int REncryptContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int REncryptContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& REncryptContent::toASN1Object() { return encodeFields(layout(), 0); }

int REncryptContent::setVid(RVID* vid) { return QX_DEEP_COPY("setVid", vid, m_vid); }

B514Q::ByteString& REncryptContent::getRandomNum() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRandomNum");
    int unused = 0;
    m_bsOutput = m_randomNum.getBitString(&unused);
    if (m_randomNum.getLength() <= 0 || m_randomNum.getErrorCode() != 0) {
        failAndSetErrorCode("m_randomNum", 1, m_randomNum.getErrorInfo());
    }
    return m_bsOutput;
}

int REncryptContent::setRandomNum(B514Q::ByteString& random) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRandomNum");
    if (m_randomNum.setBitString(random, false) != 0) return fail("m_randomNum", 1, m_randomNum.getErrorInfo());
    return 0;
}
