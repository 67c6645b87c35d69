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
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RRevRepContent, m_revCerts)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(6).decodeCode(7)
            .encodeCode(2),
        QX_FIELD(RRevRepContent, m_crls)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(8).decodeCode(9)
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

B514Q::ByteString& RRevRepContent::getStatus(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getStatus");
    return copyEntry(m_status, "m_status", index, 1, true);
}

B514Q::ByteString& RRevRepContent::getRevCerts(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevCerts");
    return copyEntry(m_revCerts, "m_revCerts", (m_ucBitMask & 0x01) ? index : -1, 1, true);
}

B514Q::ByteString& RRevRepContent::getCrls(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCrls");
    return copyEntry(m_crls, "m_crls", (m_ucBitMask & 0x02) ? index : -1, 1, true);
}

int RRevRepContent::addStatus(RPKIStatusInfo* status) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addStatus");
    return QX_APPEND_ENCODING(m_status, status);
}

int RRevRepContent::addRevCerts(RIssuerSerial* certId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRevCerts");
    int rc = QX_APPEND_ENCODING(m_revCerts, certId);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RRevRepContent::addCrls(RCertificateList* crl) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCrls");
    int rc = QX_APPEND_ENCODING(m_crls, crl);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
