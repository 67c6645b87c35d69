#include "RMacData.h"

RMacData::RMacData() : m_ucBitMask(0) {
    m_pszClassName = "RMacData";
    m_iterations.setInteger(1);
}

RMacData::RMacData(B514Q::ByteString& encoding) : RMacData() { m_nErrorCode = fromASN1Object(encoding); }

RMacData::~RMacData() {}

const qx::RecordLayout& RMacData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RMacData, m_mac)
            .tag(ASN1_TAG_SEQUENCE, "mac component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RMacData, m_macSalt)
            .tag(ASN1_TAG_OCTETSTRING, "macSalt component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RMacData, m_iterations)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x01)
            .fetchCode(9)
            .decodeCode(10)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are required.");
    return l;
}

int RMacData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    if ((m_ucBitMask & 0x01) && !iterationCountInRange(m_iterations)) {
        return fail("m_iterations", 11, "The iteration count is out of range.");
    }
    return 0;
}

int RMacData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RMacData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RMacData::setMac(RDigestInfo* mac) { return QX_DEEP_COPY("setMac", mac, m_mac); }

int RMacData::setMacSalt(B514Q::ByteString& salt) { return m_macSalt.setValue(salt); }

long RMacData::getIterations() { return QX_INT_VALUE("getIterations", m_iterations); }

int RMacData::setIterations(int iterations) {
    int rc = m_iterations.setInteger(iterations);
    m_ucBitMask |= 0x01;
    return rc;
}
