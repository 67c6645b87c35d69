#include "RTimeStampResp.h"

RTimeStampResp::RTimeStampResp() : m_ucBitMask(0) { m_pszClassName = "RTimeStampResp"; }

RTimeStampResp::RTimeStampResp(B514Q::ByteString& encoding) : RTimeStampResp() {
    m_nErrorCode = fromASN1Object(encoding);
}

RTimeStampResp::~RTimeStampResp() {}

const qx::RecordLayout& RTimeStampResp::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTimeStampResp, m_status)
            .tag(ASN1_TAG_SEQUENCE, "status component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RTimeStampResp, m_timeStampToken).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 components are required.", "count");
    return l;
}

int RTimeStampResp::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RTimeStampResp::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RTimeStampResp::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RTimeStampResp::setStatusInfo(RPKIStatusInfo* status) { return QX_DEEP_COPY("setStatusInfo", status, m_status); }

int RTimeStampResp::setTimeStampToken(RContentInfo* token) {
    int rc = QX_DEEP_COPY("setTimeStampToken", token, m_timeStampToken);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
