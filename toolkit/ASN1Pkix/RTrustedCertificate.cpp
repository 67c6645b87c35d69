#include "RTrustedCertificate.h"

RTrustedCertificate::RTrustedCertificate() : m_ucBitMask(0) { m_pszClassName = "RTrustedCertificate"; }

RTrustedCertificate::RTrustedCertificate(B514Q::ByteString& encoding) : RTrustedCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RTrustedCertificate::~RTrustedCertificate() {}

const qx::RecordLayout& RTrustedCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTrustedCertificate, m_trustedCertificateHash)
            .tag(ASN1_TAG_OCTETSTRING, "hashOfCert component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // a second component of another type (a SET included) is ignored
        QX_FIELD(RTrustedCertificate, m_trustedCertificateAttributes)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x01)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.");
    return l;
}

int RTrustedCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RTrustedCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RTrustedCertificate::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RTrustedCertificate::setTrustedCertificateHash(B514Q::ByteString& hash) {
    m_trustedCertificateHash.setValue(hash);
    return 0;
}

int RTrustedCertificate::setTrustedCertificateAttributes(RTrustedCertificateAttributes* attributes) {
    int rc = QX_DEEP_COPY("setTrustedCertificateAttributes", attributes, m_trustedCertificateAttributes);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
