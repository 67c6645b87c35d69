#include "RKCDSASignatureValue.h"

RKCDSASignatureValue::RKCDSASignatureValue() { m_pszClassName = "RKCDSASignatureValue"; }

RKCDSASignatureValue::RKCDSASignatureValue(B514Q::ByteString& encoding) : RKCDSASignatureValue() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKCDSASignatureValue::~RKCDSASignatureValue() {}

const qx::RecordLayout& RKCDSASignatureValue::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKCDSASignatureValue, m_r)
            .tag(ASN1_TAG_BITSTRING, "R is not ASN1_TAG_BITSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RKCDSASignatureValue, m_s)
            .tag(ASN1_TAG_INTEGER, "S is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq");
    return l;
}

int RKCDSASignatureValue::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RKCDSASignatureValue::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKCDSASignatureValue::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RKCDSASignatureValue::getR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getR");
    int unused = 0;
    m_bsOutput = m_r.getBitString(&unused);
    if (m_r.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_r", 1, m_r.getErrorInfo());
    }
    return m_bsOutput;
}

B514Q::ByteString& RKCDSASignatureValue::getS() {
    return QX_INT_OCTETS("getS", m_s, "Integer(S) is negative.", false);
}

long RKCDSASignatureValue::getIntS() { return QX_INT_VALUE("getIntS", m_s); }

int RKCDSASignatureValue::setR(B514Q::ByteString& octets) { return m_r.setBitString(octets, false); }

int RKCDSASignatureValue::setS(B514Q::ByteString& octets) { return m_s.setBigInteger(octets, 0); }

int RKCDSASignatureValue::setS(long value) { return m_s.setInteger(value); }
