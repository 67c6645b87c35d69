#include "RRequest.h"

RRequest::RRequest() : m_ucBitMask(0) { m_pszClassName = "RRequest"; }

RRequest::RRequest(B514Q::ByteString& encoding) : RRequest() { m_nErrorCode = fromASN1Object(encoding); }

RRequest::~RRequest() {}

const qx::RecordLayout& RRequest::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRequest, m_reqCert)
            .tag(ASN1_TAG_SEQUENCE, "reqCert component is not ASN1_TAG_SEQUENCE.", "m_reqCert")
            .codes(3, 4, 5)
            .encodeCode(1),
        QX_FIELD(RRequest, m_singleRequestExtensions)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .codes(6, 7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 components is required.", "asnSeq");
    return l;
}

int RRequest::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRequest::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRequest::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RRequest::setReqCert(ROCSPCertID* certId) { return QX_DEEP_COPY("setReqCert", certId, m_reqCert); }

int RRequest::setSingleRequestExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setSingleRequestExtensions", extensions, m_singleRequestExtensions);
    if (rc != 0) return rc;
    m_singleRequestExtensions.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
