#include "RCertRepMessage.h"

RCertRepMessage::RCertRepMessage() : m_ucBitMask(0) { m_pszClassName = "RCertRepMessage"; }

RCertRepMessage::RCertRepMessage(B514Q::ByteString& encoding) : RCertRepMessage() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertRepMessage::~RCertRepMessage() {}

const qx::RecordLayout& RCertRepMessage::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertRepMessage, m_caPubs).optionalContext(1, 0x01, qx::Tagging::Explicit).fetchCode(2).decodeCode(3).encodeCode(1),
        QX_FIELD(RCertRepMessage, m_response).fetchCode(4).decodeCode(5).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RCertRepMessage::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RCertRepMessage::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertRepMessage::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RCertRepMessage::setCaPubs(RPCaPubs* caPubs) {
    int rc = QX_DEEP_COPY("setCaPubs", caPubs, m_caPubs);
    if (rc != 0) return rc;
    m_caPubs.setExplicit(1, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RCertRepMessage::getResponse(int index, unsigned char** data, int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponse");
    if (m_response.getComponent(index, data, length) != 0) return fail("m_response", 1, m_response.getErrorInfo());
    return 0;
}

B514Q::ByteString& RCertRepMessage::getResponse(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponse");
    return copyEntry(m_response, "m_response", index, 1, false);
}

int RCertRepMessage::addResponse(RCertResponse* response) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addResponse");
    return QX_APPEND_ENCODING(m_response, response);
}
