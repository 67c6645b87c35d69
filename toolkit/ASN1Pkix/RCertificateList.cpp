#include "RCertificateList.h"

RCertificateList::RCertificateList() : m_bOrgTBSCertList(false) { m_pszClassName = "RCertificateList"; }

RCertificateList::RCertificateList(B514Q::ByteString& encoding) : RCertificateList() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificateList::~RCertificateList() {}

const qx::RecordLayout& RCertificateList::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertificateList, m_tbsCertList)
            .tag(ASN1_TAG_SEQUENCE, "tbsCertList component is not ASN1_TAG_SEQUENCE")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertificateList, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RCertificateList, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).exactly(3, "The number of components is not 3.").tagAfterCount();
    return l;
}

int RCertificateList::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    int rc = decodeFields(layout(), data, length, copy, nullptr);
    // The signed bytes as received: kept by the TBSCertList record itself.
    if (rc == 0) m_bOrgTBSCertList = true;
    return rc;
}

int RCertificateList::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertificateList::toASN1Object() { return encodeFields(layout(), 0); }

int RCertificateList::setTBSCertList(RTBSCertList* tbs) {
    int rc = QX_DEEP_COPY("setTBSCertList", tbs, m_tbsCertList);
    if (rc == 0) m_bOrgTBSCertList = false;
    return rc;
}

int RCertificateList::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

B514Q::ByteString& RCertificateList::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_signature.getErrorCode() != 0) failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    return m_bsOutput;
}

int RCertificateList::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    if (m_signature.setBitString(signature, false) != 0) return fail("m_signature", 1, m_signature.getErrorInfo());
    return 0;
}
