#include "RESSCertID.h"

RESSCertID::RESSCertID() : m_ucBitMask(0) { m_pszClassName = "RESSCertID"; }

RESSCertID::RESSCertID(B514Q::ByteString& encoding) : RESSCertID() { m_nErrorCode = fromASN1Object(encoding); }

RESSCertID::~RESSCertID() {}

const qx::RecordLayout& RESSCertID::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RESSCertID, m_certHash)
            .tag(ASN1_TAG_OCTETSTRING, "certHash component is not ASN1_TAG_OCTETSTRING.")
            .codes(3, 4, 5)
            .encodeCode(1),
        QX_FIELD(RESSCertID, m_issuerSerial).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).codes(6, 7).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.");
    return l;
}

int RESSCertID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RESSCertID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RESSCertID::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RESSCertID::setCertHash(B514Q::ByteString& hash) {
    m_certHash.setValue(hash);
    return 0;
}

int RESSCertID::setIssuerSerial(RIssuerSerial* issuerSerial) {
    int rc = QX_DEEP_COPY("setIssuerSerial", issuerSerial, m_issuerSerial);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
