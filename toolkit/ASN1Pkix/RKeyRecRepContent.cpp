#include "RKeyRecRepContent.h"

RKeyRecRepContent::RKeyRecRepContent() : m_ucBitMask(0) { m_pszClassName = "RKeyRecRepContent"; }

RKeyRecRepContent::RKeyRecRepContent(B514Q::ByteString& encoding) : RKeyRecRepContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKeyRecRepContent::~RKeyRecRepContent() {}

const qx::RecordLayout& RKeyRecRepContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKeyRecRepContent, m_status)
            .tag(ASN1_TAG_SEQUENCE, "status component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RKeyRecRepContent, m_newSigCert).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RKeyRecRepContent, m_caCerts).optionalContext(1, 0x02, qx::Tagging::Explicit).fetchCode(8).decodeCode(9).encodeCode(3),
        QX_FIELD(RKeyRecRepContent, m_keyPairHist)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(10).decodeCode(11)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(1, "At least 1 component is requried.");
    return l;
}

int RKeyRecRepContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RKeyRecRepContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKeyRecRepContent::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RKeyRecRepContent::setStatus(RPKIStatusInfo* status) { return QX_DEEP_COPY("setStatus", status, m_status); }

int RKeyRecRepContent::setNewSigCert(RCertificate* certificate) {
    int rc = QX_DEEP_COPY("setNewSigCert", certificate, m_newSigCert);
    if (rc != 0) return rc;
    m_newSigCert.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RKeyRecRepContent::setCaCerts(RPCaPubs* certificates) {
    int rc = QX_DEEP_COPY("setCaCerts", certificates, m_caCerts);
    if (rc != 0) return rc;
    m_caCerts.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

B514Q::ByteString& RKeyRecRepContent::getKeyPairHist(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKeyPairHist");
    return copyEntry(m_keyPairHist, "m_keyPairHist", index, 1, false);
}

int RKeyRecRepContent::addKeyPairHist(RCertifiedKeyPair* pair) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addKeyPairHist");
    int rc = QX_APPEND_ENCODING(m_keyPairHist, pair);
    if (rc == 0) m_ucBitMask |= 0x04;
    return rc;
}
