#include "RCertRequest.h"

RCertRequest::RCertRequest() : m_ucBitMask(0) { m_pszClassName = "RCertRequest"; }

RCertRequest::RCertRequest(B514Q::ByteString& encoding) : RCertRequest() { m_nErrorCode = fromASN1Object(encoding); }

RCertRequest::~RCertRequest() {}

const qx::RecordLayout& RCertRequest::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertRequest, m_certReqId)
            .tag(ASN1_TAG_INTEGER, "certReqId component is not ASN1_TAG_INTEGER.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertRequest, m_certTemplate)
            .tag(ASN1_TAG_SEQUENCE, "certTemplate component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RCertRequest, m_controls).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(9).decodeCode(10).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are required.");
    return l;
}

int RCertRequest::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    // The third component, when there is one, must be the controls.
    if (!(m_ucBitMask & 0x01) && m_bsKeptComponents.getLength() > 0) {
        return fail("asnSeq", 11, "controls component is not ASN1_TAG_SEQUENCE.");
    }
    return 0;
}

int RCertRequest::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertRequest::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RCertRequest::getCertReqId() { return m_certReqId.getInteger(); }

int RCertRequest::setCertReqId(long id) {
    m_certReqId.setInteger(id);
    return 0;
}

int RCertRequest::setCertTemplate(RCertTemplate* certTemplate) {
    return QX_DEEP_COPY("setCertTemplate", certTemplate, m_certTemplate);
}

int RCertRequest::setControls(RControls* controls) {
    int rc = QX_DEEP_COPY("setControls", controls, m_controls);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
