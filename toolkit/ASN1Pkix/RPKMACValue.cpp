#include "RPKMACValue.h"

RPKMACValue::RPKMACValue() { m_pszClassName = "RPKMACValue"; }

RPKMACValue::RPKMACValue(B514Q::ByteString& encoding) : RPKMACValue() { m_nErrorCode = fromASN1Object(encoding); }

RPKMACValue::~RPKMACValue() {}

const qx::RecordLayout& RPKMACValue::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPKMACValue, m_algId)
            .tag(ASN1_TAG_SEQUENCE, "algId component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        // A MAC value of another type would leave the MAC empty: refused.
        QX_FIELD(RPKMACValue, m_value)
            .tag(ASN1_TAG_BITSTRING, "value component is not ASN1_TAG_BITSTRING.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RPKMACValue::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RPKMACValue::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPKMACValue::toASN1Object() { return encodeFields(layout(), 0); }

int RPKMACValue::setAlgId(RAlgorithmIdentifier* algId) { return QX_DEEP_COPY("setAlgId", algId, m_algId); }

B514Q::ByteString& RPKMACValue::getValue() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValue");
    int unused = 0;
    m_bsOutput = m_value.getBitString(&unused);
    if (m_value.getErrorCode() != 0) failAndSetErrorCode("m_value", 1, m_value.getErrorInfo());
    return m_bsOutput;
}

int RPKMACValue::setValue(B514Q::ByteString& mac) {
    m_value.setBitString(mac, false);
    return 0;
}
