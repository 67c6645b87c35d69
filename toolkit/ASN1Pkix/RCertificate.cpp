#include "RCertificate.h"

RCertificate::RCertificate() { m_pszClassName = "RCertificate"; }

RCertificate::RCertificate(B514Q::ByteString& encoding) : RCertificate() { m_nErrorCode = fromASN1Object(encoding); }

RCertificate::~RCertificate() {}

const qx::RecordLayout& RCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertificate, m_tbsCertificate)
            .tag(ASN1_TAG_SEQUENCE, "tbsCertificate component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1)
            .keepReceived(QX_KEPT(RCertificate, m_orgTBSCertificate)),
        QX_FIELD(RCertificate, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RCertificate, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4)
                                          .exactly(3, "The number of components is not 3.")
                                          .refuseTrailing(12, "Data follows the certificate.")
                                          .tagAfterCount()
                                          .keepReceived(QX_KEPT(RCertificate, m_orgCert));
    return l;
}

int RCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

B514Q::ByteString& RCertificate::toASN1Object(bool withoutOwnTag) {
    const unsigned char kind = m_ucTaggedType;
    if (withoutOwnTag) m_ucTaggedType = 0;
    encodeFields(layout(), 0);
    m_ucTaggedType = kind;
    return m_bsOutput;
}

B514Q::ByteString& RCertificate::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_signature.getErrorCode() != 0) failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    return m_bsOutput;
}

int RCertificate::setTBSCertificate(RTBSCertificate* tbs) {
    return QX_DEEP_COPY("setTBSCertificate", tbs, m_tbsCertificate);
}

int RCertificate::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

int RCertificate::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) return fail("m_signature", 1, m_signature.getErrorInfo());
    return 0;
}
