#include "RSignature.h"

RSignature::RSignature() : m_ucBitMask(0) { m_pszClassName = "RSignature"; }

RSignature::RSignature(B514Q::ByteString& encoding) : RSignature() { m_nErrorCode = fromASN1Object(encoding); }

RSignature::~RSignature() {}

const qx::RecordLayout& RSignature::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignature, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSignature, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RSignature, m_certs).optionalContext(0, 0x01, qx::Tagging::Explicit).parentTagged().fetchCode(9).decodeCode(10).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are required.", "asnSeq");
    return l;
}

int RSignature::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RSignature::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RSignature::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RSignature::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

B514Q::ByteString& RSignature::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_bsOutput.getLength() == 0 || m_signature.getErrorCode() != 0) {
        failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    }
    return m_bsOutput;
}

int RSignature::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) return fail("m_signature", 1, m_signature.getErrorInfo());
    return 0;
}

B514Q::ByteString& RSignature::getCert(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCert");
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

int RSignature::addCert(B514Q::ByteString& certificate) {
    m_certs.addComponent(certificate, -1);
    m_ucBitMask |= 0x01;
    return 0;
}

int RSignature::addCert(RCertificate* certificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCert");
    if (!certificate) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = certificate->toASN1Object(false);
    if (certificate->getErrorCode() != 0) return fail("data", 1, certificate->getErrorInfo());
    m_certs.addComponent(m_bsOutput, -1);
    m_ucBitMask |= 0x01;
    return 0;
}
