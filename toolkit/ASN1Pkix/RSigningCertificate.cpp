#include "RSigningCertificate.h"

RSigningCertificate::RSigningCertificate() : m_ucBitMask(0) { m_pszClassName = "RSigningCertificate"; }

RSigningCertificate::RSigningCertificate(B514Q::ByteString& encoding) : RSigningCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSigningCertificate::~RSigningCertificate() {}

const qx::RecordLayout& RSigningCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSigningCertificate, m_essCertID)
            .tag(ASN1_TAG_SEQUENCE, "certs component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSigningCertificate, m_policyInfo).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 components are required.", "asnSeq");
    return l;
}

int RSigningCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RSigningCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RSigningCertificate::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RSigningCertificate::getCert(int index, unsigned char** data, int* length) {
    if (index < 0 || index >= m_essCertID.getComponentCount() || !data || !length) return 2;
    return m_essCertID.getComponent(index, data, length) == 0 ? 0 : 2;
}

B514Q::ByteString& RSigningCertificate::whole(const char* func, ASN1Sequence& list, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_bsOutput = list.toASN1Object();
    if (list.getErrorCode() != 0) failAndSetErrorCode(label, 1, list.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RSigningCertificate::getCerts() { return whole("getCerts", m_essCertID, "m_essCertID"); }

B514Q::ByteString& RSigningCertificate::getPolicies() { return whole("getPolicies", m_policyInfo, "m_policyInfo"); }

template <class E>
int RSigningCertificate::append(const char* func, E* element, ASN1Sequence& list, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!element) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = element->toASN1Object();
    if (element->getErrorCode() != 0) return fail("data", 1, element->getErrorInfo());
    if (list.addComponent(m_bsOutput, -1) != 0) return fail(label, 2, list.getErrorInfo());
    return 0;
}

int RSigningCertificate::addCert(RESSCertID* certId) { return append("addCert", certId, m_essCertID, "m_essCertID"); }

int RSigningCertificate::addCert(RESSCertIDv2* certId) { return append("addCert", certId, m_essCertID, "m_essCertID"); }

int RSigningCertificate::addPolicy(RPolicyInformation* policy) {
    int rc = append("addPolicy", policy, m_policyInfo, "m_policyInfo");
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
