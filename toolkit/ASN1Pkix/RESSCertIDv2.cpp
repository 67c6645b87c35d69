#include "RESSCertIDv2.h"

#include "ObjectIdentifiers.h"

namespace {}

RESSCertIDv2::RESSCertIDv2() : m_ucBitMask(0) {
    m_pszClassName = "RESSCertIDv2";
    m_hashAlgorithm.setAlgorithm(qx::oid::kSha256, true);
}

RESSCertIDv2::RESSCertIDv2(B514Q::ByteString& encoding) : RESSCertIDv2() { m_nErrorCode = fromASN1Object(encoding); }

RESSCertIDv2::~RESSCertIDv2() {}

const qx::RecordLayout& RESSCertIDv2::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RESSCertIDv2, m_hashAlgorithm).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RESSCertIDv2, m_certHash)
            .tag(ASN1_TAG_OCTETSTRING, "certHash component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(5).decodeCode(6).tagCode(7)
            .encodeCode(2),
        QX_FIELD(RESSCertIDv2, m_issuerSerial).optionalUniversal(ASN1_TAG_SEQUENCE, 0x02).fetchCode(8).decodeCode(9).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RESSCertIDv2::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RESSCertIDv2::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RESSCertIDv2::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RESSCertIDv2::setHashAlgorithm(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY("setHashAlgorithm", algorithm, m_hashAlgorithm);
    if (rc != 0) return rc;
    const bool isDefault = m_hashAlgorithm.getBitMask() == 0 && m_hashAlgorithm.getAlgorithm() == qx::oid::kSha256;
    if (isDefault)
        m_ucBitMask &= static_cast<unsigned char>(~0x01);
    else
        m_ucBitMask |= 0x01;
    return 0;
}

int RESSCertIDv2::setCertHash(B514Q::ByteString& hash) {
    m_certHash.setValue(hash);
    return 0;
}

int RESSCertIDv2::setIssuerSerial(RIssuerSerial* issuerSerial) {
    int rc = QX_DEEP_COPY("setIssuerSerial", issuerSerial, m_issuerSerial);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
