#include "ROCSPRequest.h"

ROCSPRequest::ROCSPRequest() : m_ucBitMask(0) { m_pszClassName = "ROCSPRequest"; }

ROCSPRequest::ROCSPRequest(B514Q::ByteString& encoding) : ROCSPRequest() { m_nErrorCode = fromASN1Object(encoding); }

ROCSPRequest::~ROCSPRequest() {}

const qx::RecordLayout& ROCSPRequest::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROCSPRequest, m_tbsRequest)
            .tag(ASN1_TAG_SEQUENCE, "tbsRequest component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(ROCSPRequest, m_optionalSignature)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(6).decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int ROCSPRequest::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int ROCSPRequest::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROCSPRequest::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int ROCSPRequest::setTBSRequest(RTBSRequest* tbsRequest) {
    return QX_DEEP_COPY("setTBSRequest", tbsRequest, m_tbsRequest);
}

int ROCSPRequest::setTBSRequest(B514Q::ByteString& tbsRequest) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTBSRequest");
    RTBSRequest trial;
    if (trial.fromASN1Object(tbsRequest) != 0) return fail("m_tbsRequest", 1, trial.getErrorInfo());
    m_tbsRequest.fromASN1Object(tbsRequest);
    return 0;
}

int ROCSPRequest::setSignature(RSignature* signature) {
    int rc = QX_DEEP_COPY("setSignature", signature, m_optionalSignature);
    if (rc != 0) return rc;
    m_optionalSignature.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
