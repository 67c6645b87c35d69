#include "RCertResponse.h"

RCertResponse::RCertResponse() : m_ucBitMask(0) { m_pszClassName = "RCertResponse"; }

RCertResponse::RCertResponse(B514Q::ByteString& encoding) : RCertResponse() { m_nErrorCode = fromASN1Object(encoding); }

RCertResponse::~RCertResponse() {}

const qx::RecordLayout& RCertResponse::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertResponse, m_certReqId)
            .tag(ASN1_TAG_INTEGER, "certReqId component is not ASN1_TAG_INTEGER.", "m_certReqId")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertResponse, m_status)
            .tag(ASN1_TAG_SEQUENCE, "status component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RCertResponse, m_certifiedKeyPair).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(9).decodeCode(10).encodeCode(3),
        QX_FIELD(RCertResponse, m_rspInfo).optionalUniversal(ASN1_TAG_OCTETSTRING, 0x02).fetchCode(11).decodeCode(12).encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(2, "At least 2 components are required.");
    return l;
}

int RCertResponse::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RCertResponse::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertResponse::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RCertResponse::setCertReqId(long id) {
    m_certReqId.setInteger(id);
    return 0;
}

int RCertResponse::setStatus(RPKIStatusInfo* status) { return QX_DEEP_COPY("setStatus", status, m_status); }

int RCertResponse::setCertifiedKeyPair(RCertifiedKeyPair* pair) {
    int rc = QX_DEEP_COPY("setCertifiedKeyPair", pair, m_certifiedKeyPair);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

B514Q::ByteString& RCertResponse::getRSPInfo() {
    m_nErrorCode = 0;
    if (!(m_ucBitMask & 0x02)) {
        m_bsOutput.empty();
        return m_bsOutput;
    }
    m_bsOutput = m_rspInfo.getValue();
    return m_bsOutput;
}

int RCertResponse::setRSPInfo(B514Q::ByteString& info) {
    m_rspInfo.setValue(info);
    m_ucBitMask |= 0x02;
    return 0;
}
