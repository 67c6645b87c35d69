#include "RIssuerSerial.h"

RIssuerSerial::RIssuerSerial() : m_ucBitMask(0) { m_pszClassName = "RIssuerSerial"; }

RIssuerSerial::RIssuerSerial(B514Q::ByteString& encoding) : RIssuerSerial() { m_nErrorCode = fromASN1Object(encoding); }

RIssuerSerial::~RIssuerSerial() {}

const qx::RecordLayout& RIssuerSerial::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RIssuerSerial, m_issuer).tag(ASN1_TAG_SEQUENCE, "issuer is not ASN1_TAG_SEQUENCE.").fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(RIssuerSerial, m_serialNumber)
            .tag(ASN1_TAG_INTEGER, "serialNumber is not ASN1_TAG_INTEGER.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RIssuerSerial, m_issuerUID).optionalUniversal(ASN1_TAG_BITSTRING, 0x01).fetchCode(9).decodeCode(10).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(2, "At least 2 component is required.");
    return l;
}

int RIssuerSerial::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RIssuerSerial::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RIssuerSerial::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RIssuerSerial::setIssuer(RGeneralNames* issuer) { return QX_DEEP_COPY("setIssuer", issuer, m_issuer); }

B514Q::ByteString& RIssuerSerial::getSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    m_nErrorCode = 0;
    if (m_serialNumber.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode("m_serialNumber", 1, "SerialNumber is negative.");
    }
    return m_bsOutput;
}

int RIssuerSerial::setSerialNumber(B514Q::ByteString& octets) {
    m_serialNumber.setBigInteger(octets, 0);
    return 0;
}

int RIssuerSerial::setSerialNumber(long value) {
    m_serialNumber.setInteger(value);
    return 0;
}

B514Q::ByteString& RIssuerSerial::getIssuerUID() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuerUID");
    m_nErrorCode = 0;
    int unused = 0;
    if (m_issuerUID.getLength() <= 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_issuerUID", 1, m_issuerUID.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = m_issuerUID.getBitString(&unused);
    if (m_issuerUID.getErrorCode() != 0) failAndSetErrorCode("m_issuerUID", 1, m_issuerUID.getErrorInfo());
    return m_bsOutput;
}

int RIssuerSerial::setIssuerUID(B514Q::ByteString& uid) {
    m_issuerUID.setBitString(uid, false);
    m_ucBitMask |= 0x01;
    return 0;
}
