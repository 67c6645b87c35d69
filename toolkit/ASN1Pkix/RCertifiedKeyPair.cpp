#include "RCertifiedKeyPair.h"

RCertifiedKeyPair::RCertifiedKeyPair() : m_ucBitMask(0) { m_pszClassName = "RCertifiedKeyPair"; }

RCertifiedKeyPair::RCertifiedKeyPair(B514Q::ByteString& encoding) : RCertifiedKeyPair() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertifiedKeyPair::~RCertifiedKeyPair() {}

const qx::RecordLayout& RCertifiedKeyPair::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertifiedKeyPair, m_certOrEncCert).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RCertifiedKeyPair, m_privateKey).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD(RCertifiedKeyPair, m_publicationInfo)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .wholeElement()
            .fetchCode(7).decodeCode(7)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RCertifiedKeyPair::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RCertifiedKeyPair::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertifiedKeyPair::toASN1Object() {
    if (m_ucBitMask & 0x02) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        m_nErrorCode = 0;
        return failOutput("m_publicationInfo", 3, "The publicationInfo is not supported.");
    }
    return encodeFields(layout(), m_ucBitMask);
}

int RCertifiedKeyPair::setCertOrEncCert(RCertOrEncCert* certOrEncCert) {
    return QX_DEEP_COPY("setCertOrEncCert", certOrEncCert, m_certOrEncCert);
}

int RCertifiedKeyPair::setPrivateKey(REncryptedValue* privateKey) {
    int rc = QX_DEEP_COPY("setPrivateKey", privateKey, m_privateKey);
    if (rc != 0) return rc;
    m_privateKey.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RCertifiedKeyPair::setPrivateKey(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPrivateKey");
    REncryptedValue trial;
    if (trial.fromASN1Object(der) != 0) return fail("m_privateKey", 1, trial.getErrorInfo());
    m_privateKey.fromASN1Object(der);
    m_privateKey.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
