#include "RRevRepContent.h"

RRevRepContent::RRevRepContent() : m_ucBitMask(0) { m_pszClassName = "RRevRepContent"; }

RRevRepContent::RRevRepContent(B514Q::ByteString& encoding) : RRevRepContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRevRepContent::~RRevRepContent() {}

const qx::RecordLayout& RRevRepContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRevRepContent, m_status)
            .tag(ASN1_TAG_SEQUENCE, "status component is not ASN1_TAG_SEQUENCE.")
            .codes(3, 4, 5)
            .encodeCode(1),
        QX_FIELD(RRevRepContent, m_revCerts)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .parentTagged()
            .codes(6, 7)
            .encodeCode(2),
        QX_FIELD(RRevRepContent, m_crls)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .codes(8, 9)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RRevRepContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRevRepContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRevRepContent::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RRevRepContent::entry(ASN1Sequence& list, int index, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (list.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL(label, 1, list.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

B514Q::ByteString& RRevRepContent::getStatus(int index) { return entry(m_status, index, "getStatus", "m_status"); }

B514Q::ByteString& RRevRepContent::getRevCerts(int index) {
    if (!(m_ucBitMask & 0x01)) return entry(m_revCerts, -1, "getRevCerts", "m_revCerts");
    return entry(m_revCerts, index, "getRevCerts", "m_revCerts");
}

B514Q::ByteString& RRevRepContent::getCrls(int index) {
    if (!(m_ucBitMask & 0x02)) return entry(m_crls, -1, "getCrls", "m_crls");
    return entry(m_crls, index, "getCrls", "m_crls");
}

template <class A>
int RRevRepContent::append(ASN1Sequence& list, A* arg, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, arg->getErrorInfo());
        return 1;
    }
    if (list.addComponent(m_bsOutput, -1) != 0) {
        QX_REC_FAIL(label, 1, list.getErrorInfo());
        return 1;
    }
    return 0;
}

int RRevRepContent::addStatus(RPKIStatusInfo* status) { return append(m_status, status, "addStatus", "m_status"); }

int RRevRepContent::addRevCerts(RIssuerSerial* certId) {
    int rc = append(m_revCerts, certId, "addRevCerts", "m_revCerts");
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RRevRepContent::addCrls(RCertificateList* crl) {
    int rc = append(m_crls, crl, "addCrls", "m_crls");
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
