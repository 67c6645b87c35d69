#include "RBasicOCSPResponse.h"

RBasicOCSPResponse::RBasicOCSPResponse() : m_ucBitMask(0) { m_pszClassName = "RBasicOCSPResponse"; }

RBasicOCSPResponse::RBasicOCSPResponse(B514Q::ByteString& encoding) : RBasicOCSPResponse() {
    m_nErrorCode = fromASN1Object(encoding);
}

RBasicOCSPResponse::~RBasicOCSPResponse() {}

const qx::RecordLayout& RBasicOCSPResponse::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RBasicOCSPResponse, m_tbsResponseData)
            .tag(ASN1_TAG_SEQUENCE, "tbsResponseData component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RBasicOCSPResponse, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RBasicOCSPResponse, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(RBasicOCSPResponse, m_certs)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(12).decodeCode(13)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(3, "At least 3 components are required.");
    return l;
}

// The fields through the table; then the received ResponseData bytes are kept
// (a shared shape for kept received bytes is on its way to the skeleton).
int RBasicOCSPResponse::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    if (int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask)) return rc;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.fromASN1Object(data, length, false) != 0 || asnSeq.getComponent(0, &p, &len) != 0 ||
        m_orgTBSResponseData.setBuffer(p, len) != 0) {
        fail("asnSeq", 1, asnSeq.getErrorInfo());
        m_orgTBSResponseData.empty();
        return 1;
    }
    return 0;
}

int RBasicOCSPResponse::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RBasicOCSPResponse::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RBasicOCSPResponse::setTBSResponseData(RResponseData* responseData) {
    return QX_DEEP_COPY("setTBSResponseData", responseData, m_tbsResponseData);
}

int RBasicOCSPResponse::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

B514Q::ByteString& RBasicOCSPResponse::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_bsOutput.getLength() == 0 || m_signature.getErrorCode() != 0) {
        failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    }
    return m_bsOutput;
}

int RBasicOCSPResponse::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) return fail("m_signature", 1, m_signature.getErrorInfo());
    return 0;
}

B514Q::ByteString& RBasicOCSPResponse::getCerts(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCerts");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_certs.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_certs", 1, m_certs.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RBasicOCSPResponse::addCerts(B514Q::ByteString& certificate) {
    m_certs.addComponent(certificate, -1);
    m_ucBitMask |= 0x01;
    return 0;
}

int RBasicOCSPResponse::addCerts(RCertificate* certificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCerts");
    if (!certificate) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = certificate->toASN1Object(false);
    if (certificate->getErrorCode() != 0) return fail("data", 1, certificate->getErrorInfo());
    m_certs.addComponent(m_bsOutput, -1);
    m_ucBitMask |= 0x01;
    return 0;
}
