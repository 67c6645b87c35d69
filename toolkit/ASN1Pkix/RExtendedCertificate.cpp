#include "RExtendedCertificate.h"

RExtendedCertificate::RExtendedCertificate() { m_pszClassName = "RExtendedCertificate"; }

RExtendedCertificate::RExtendedCertificate(B514Q::ByteString& encoding) : RExtendedCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RExtendedCertificate::~RExtendedCertificate() {}

const qx::RecordLayout& RExtendedCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RExtendedCertificate, m_extendedCertificateInfo)
            .tag(ASN1_TAG_SEQUENCE, "extendedCertificateInfo component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RExtendedCertificate, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RExtendedCertificate, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).exactly(3, "The number of components is not 3.").implicitType();
    return l;
}

int RExtendedCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RExtendedCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RExtendedCertificate::toASN1Object() { return encodeFields(layout(), 0); }

int RExtendedCertificate::setExtendedCertificateInfo(RExtendedCertificateInfo* info) {
    return QX_DEEP_COPY("setExtendedCertificateInfo", info, m_extendedCertificateInfo);
}

int RExtendedCertificate::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

B514Q::ByteString& RExtendedCertificate::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_signature.getErrorCode() != 0) failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    return m_bsOutput;
}

int RExtendedCertificate::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) return fail("m_signature", 1, m_signature.getErrorInfo());
    return 0;
}
