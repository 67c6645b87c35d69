#include "RResponseBytes.h"

RResponseBytes::RResponseBytes() { m_pszClassName = "RResponseBytes"; }

RResponseBytes::RResponseBytes(B514Q::ByteString& encoding) : RResponseBytes() {
    m_nErrorCode = fromASN1Object(encoding);
}

RResponseBytes::~RResponseBytes() {}

const qx::RecordLayout& RResponseBytes::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RResponseBytes, m_responseType)
            .tag(ASN1_TAG_OID, "responseType component is not ASN1_TAG_OID.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RResponseBytes, m_response)
            .tag(ASN1_TAG_OCTETSTRING, "response component ASN1_TAG_OCTETSTRING.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RResponseBytes::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RResponseBytes::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RResponseBytes::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RResponseBytes::getResponseType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponseType");
    m_bsOutput = m_responseType.getOID(' ');
    if (m_responseType.getErrorCode() != 0) failAndSetErrorCode("m_responseType", 1, m_responseType.getErrorInfo());
    return m_bsOutput;
}

int RResponseBytes::setResponseType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setResponseType");
    if (m_responseType.setOID(oid) != 0) return fail("data", 1, m_responseType.getErrorInfo());
    return 0;
}

int RResponseBytes::setResponseType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setResponseType");
    if (!oid) return fail("data", 1, "The argument is NULL pointer.");
    B514Q::ByteString text(oid);
    return setResponseType(text);
}

int RResponseBytes::setResponse(B514Q::ByteString& response) {
    m_response.setValue(response);
    return 0;
}
