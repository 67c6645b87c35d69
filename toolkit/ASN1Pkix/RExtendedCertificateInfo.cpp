#include "RExtendedCertificateInfo.h"

RExtendedCertificateInfo::RExtendedCertificateInfo() { m_pszClassName = "RExtendedCertificateInfo"; }

RExtendedCertificateInfo::RExtendedCertificateInfo(B514Q::ByteString& encoding) : RExtendedCertificateInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RExtendedCertificateInfo::~RExtendedCertificateInfo() {}

const qx::RecordLayout& RExtendedCertificateInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RExtendedCertificateInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // Written without a tag of its own (RCertificate::toASN1Object with false).
        QX_FIELD(RExtendedCertificateInfo, m_certificate)
            .tag(ASN1_TAG_SEQUENCE, "certificate component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RExtendedCertificateInfo, m_attributes)
            .tag(ASN1_TAG_SET, "attributes component is not ASN1_TAG_SET.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).exactly(3, "The number of components is not 3.");
    return l;
}

int RExtendedCertificateInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RExtendedCertificateInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RExtendedCertificateInfo::toASN1Object() { return encodeFields(layout(), 0); }

long RExtendedCertificateInfo::getVersion() { return QX_GET_VERSION(m_version); }

int RExtendedCertificateInfo::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RExtendedCertificateInfo::setCertificate(RCertificate* certificate) {
    return QX_DEEP_COPY("setCertificate", certificate, m_certificate);
}

int RExtendedCertificateInfo::setattributes(RAttributes* attributes) {
    return QX_DEEP_COPY("setattributes", attributes, m_attributes);
}
