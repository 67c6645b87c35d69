#include "RSingleResponse.h"

RSingleResponse::RSingleResponse() : m_ucBitMask(0) { m_pszClassName = "RSingleResponse"; }

RSingleResponse::RSingleResponse(B514Q::ByteString& encoding) : RSingleResponse() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSingleResponse::~RSingleResponse() {}

const qx::RecordLayout& RSingleResponse::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSingleResponse, m_certID)
            .tag(ASN1_TAG_SEQUENCE, "certID component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSingleResponse, m_certStatus).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD_CHECKED_TIME(RSingleResponse, m_thisUpdate)
            .tag(ASN1_TAG_GENERALIZEDTIME, "thisUpdate component is not ASN1_TAG_GENERALIZEDTIME.")
            .fetchCode(8).decodeCode(9).tagCode(10)
            .encodeCode(3),
        QX_FIELD_CHECKED_TIME(RSingleResponse, m_nextUpdate)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(11).decodeCode(12)
            .encodeCode(4),
        QX_FIELD(RSingleResponse, m_singleExtensions)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .fetchCode(13).decodeCode(14)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(3, "At least 3 components are required.", "asnSeq");
    return l;
}

int RSingleResponse::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RSingleResponse::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RSingleResponse::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RSingleResponse::setCertID(ROCSPCertID* certId) { return QX_DEEP_COPY("setCertID", certId, m_certID); }

int RSingleResponse::setCertID(B514Q::ByteString& certId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertID");
    ROCSPCertID trial;
    if (trial.fromASN1Object(certId) != 0) return fail("m_certID", 1, trial.getErrorInfo());
    m_certID.fromASN1Object(certId);
    return 0;
}

int RSingleResponse::setCertStatus(RCertStatus* status) {
    return QX_DEEP_COPY("setCertStatus", status, m_certStatus);
}

int RSingleResponse::setThisUpdate(B514Q::ByteString& text) {
    m_thisUpdate.setDirectValue(text.getBuffer(), text.getLength());
    return 0;
}

int RSingleResponse::setNextUpdate(B514Q::ByteString& text) {
    m_nextUpdate.setDirectValue(text.getBuffer(), text.getLength());
    m_nextUpdate.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RSingleResponse::setSingleExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setSingleExtensions", extensions, m_singleExtensions);
    if (rc != 0) return rc;
    m_singleExtensions.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}
