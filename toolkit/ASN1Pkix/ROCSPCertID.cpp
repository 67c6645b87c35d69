#include "ROCSPCertID.h"

ROCSPCertID::ROCSPCertID() { m_pszClassName = "ROCSPCertID"; }

ROCSPCertID::ROCSPCertID(B514Q::ByteString& encoding) : ROCSPCertID() { m_nErrorCode = fromASN1Object(encoding); }

ROCSPCertID::~ROCSPCertID() {}

const qx::RecordLayout& ROCSPCertID::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROCSPCertID, m_hashAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "hashAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(ROCSPCertID, m_issuerNameHash)
            .tag(ASN1_TAG_OCTETSTRING, "issuerNameHash component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(ROCSPCertID, m_issuerKeyHash)
            .tag(ASN1_TAG_OCTETSTRING, "issuerKeyHash component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(ROCSPCertID, m_serialNumber)
            .tag(ASN1_TAG_INTEGER, "serialNumber component is not ASN1_TAG_INTEGER.")
            .fetchCode(12).decodeCode(13).tagCode(14)
            .encodeCode(4),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq").tagAfterCount();
    return l;
}

int ROCSPCertID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int ROCSPCertID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROCSPCertID::toASN1Object() { return encodeFields(layout(), 0); }

int ROCSPCertID::setHashAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setHashAlgorithm", algorithm, m_hashAlgorithm);
}

int ROCSPCertID::setIssuerNameHash(B514Q::ByteString& hash) {
    m_issuerNameHash.setValue(hash);
    return 0;
}

int ROCSPCertID::setIssuerKeyHash(B514Q::ByteString& hash) {
    m_issuerKeyHash.setValue(hash);
    return 0;
}

B514Q::ByteString& ROCSPCertID::getSerialNumber() {
    m_serialNumber.getBigInteger(m_bsOutput, false);
    return m_bsOutput;
}

int ROCSPCertID::setSerialNumber(B514Q::ByteString& octets) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setBigInteger(octets, 0) != 0) return fail("m_serialNumber", 1, m_serialNumber.getErrorInfo());
    return 0;
}

int ROCSPCertID::setSerialNumber(long value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setInteger(value) != 0) return fail("m_serialNumber", 1, m_serialNumber.getErrorInfo());
    return 0;
}
