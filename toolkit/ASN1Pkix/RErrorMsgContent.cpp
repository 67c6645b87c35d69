#include "RErrorMsgContent.h"

RErrorMsgContent::RErrorMsgContent() : m_ucBitMask(0) { m_pszClassName = "RErrorMsgContent"; }

RErrorMsgContent::RErrorMsgContent(B514Q::ByteString& encoding) : RErrorMsgContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RErrorMsgContent::~RErrorMsgContent() {}

const qx::RecordLayout& RErrorMsgContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RErrorMsgContent, m_pKIStatusInfo)
            .tag(ASN1_TAG_SEQUENCE, "pKIStatusInfo component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RErrorMsgContent, m_errorCode).optionalUniversal(ASN1_TAG_INTEGER, 0x01).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RErrorMsgContent, m_errorDetails).optionalUniversal(ASN1_TAG_SEQUENCE, 0x02).fetchCode(8).decodeCode(9).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RErrorMsgContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RErrorMsgContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RErrorMsgContent::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RErrorMsgContent::setPKIStatusInfo(RPKIStatusInfo* statusInfo) {
    return QX_DEEP_COPY("setPKIStatusInfo", statusInfo, m_pKIStatusInfo);
}

long RErrorMsgContent::getErrorDetailsCode() { return m_errorCode.getInteger(); }

int RErrorMsgContent::setErrorDetailsCode(int code) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setErrorDetailsCode");
    if (m_errorCode.setInteger(code) != 0) return fail("m_errorCode", 1, m_errorCode.getErrorInfo());
    m_ucBitMask |= 0x01;
    return 0;
}

int RErrorMsgContent::setErrorDetails(RPKIFreeText* details) {
    int rc = QX_DEEP_COPY("setErrorDetails", details, m_errorDetails);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
