#include "RCertificates.h"

RCertificates::RCertificates() { m_pszClassName = "RCertificates"; }

RCertificates::RCertificates(B514Q::ByteString& encoding) : RCertificates() { m_nErrorCode = fromASN1Object(encoding); }

RCertificates::~RCertificates() {}

const qx::RecordLayout& RCertificates::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertificates, m_userCertificate)
            .tag(ASN1_TAG_SEQUENCE, "userCertificate component is not ASN1_TAG_SEQUENCE")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertificates, m_certificationPath)
            .tag(ASN1_TAG_SEQUENCE, "certificationPath component is not ASN1_TAG_SEQUENCE")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.").tagAfterCount();
    return l;
}

int RCertificates::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RCertificates::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertificates::toASN1Object() { return encodeFields(layout(), 0); }

int RCertificates::setUserCertificate(RCertificate* certificate) {
    return QX_DEEP_COPY("setUserCertificate", certificate, m_userCertificate);
}

int RCertificates::setCertificationPath(RPCaPubs* path) {
    return QX_DEEP_COPY("setCertificationPath", path, m_certificationPath);
}
