#include "RSignature.h"

RSignature::RSignature() : m_ucBitMask(0) { m_pszClassName = "RSignature"; }

RSignature::RSignature(B514Q::ByteString& encoding) : RSignature() { m_nErrorCode = fromASN1Object(encoding); }

RSignature::~RSignature() {}

const qx::RecordLayout& RSignature::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignature, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .codes(3, 4, 5)
            .encodeCode(1),
        QX_FIELD(RSignature, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .codes(6, 7, 8)
            .encodeCode(2),
        QX_FIELD(RSignature, m_certs).optionalContext(0, 0x01, qx::Tagging::Explicit).parentTagged().codes(9, 10).encodeCode(3),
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
        QX_REC_FAIL("m_signature", 1, m_signature.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int RSignature::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) {
        QX_REC_FAIL("m_signature", 1, m_signature.getErrorInfo());
        return 1;
    }
    return 0;
}

B514Q::ByteString& RSignature::getCert(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCert");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_certs.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("m_certs", 1, m_certs.getErrorInfo());
        m_nErrorCode = 1;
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
    if (!certificate) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = certificate->toASN1Object(false);
    if (certificate->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, certificate->getErrorInfo());
        return 1;
    }
    m_certs.addComponent(m_bsOutput, -1);
    m_ucBitMask |= 0x01;
    return 0;
}
