#include "ROCSPResponse.h"

ROCSPResponse::ROCSPResponse() : m_ucBitMask(0) { m_pszClassName = "ROCSPResponse"; }

ROCSPResponse::ROCSPResponse(B514Q::ByteString& encoding) : ROCSPResponse() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROCSPResponse::~ROCSPResponse() {}

const qx::RecordLayout& ROCSPResponse::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROCSPResponse, m_responseStatus)
            .tag(ASN1_TAG_ENUMERATED, "responseStatus component is not ASN1_TAG_ENUMERATED.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(ROCSPResponse, m_responseBytes)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(6).decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int ROCSPResponse::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int ROCSPResponse::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROCSPResponse::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int ROCSPResponse::setResponseStatus(long status) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setResponseStatus");
    const unsigned long s = static_cast<unsigned long>(status);
    if (s > 6 || s == 4) return fail("data", 1, "Unknown responseStatus.");
    if (m_responseStatus.setEnumerated(status) != 0) {
        return fail("m_responseStatus", 2, m_responseStatus.getErrorInfo());
    }
    return 0;
}

int ROCSPResponse::setResponseBytes(RResponseBytes* responseBytes) {
    int rc = QX_DEEP_COPY("setResponseBytes", responseBytes, m_responseBytes);
    if (rc != 0) return rc;
    m_responseBytes.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
