#include "RRSAPublicKey.h"

RRSAPublicKey::RRSAPublicKey() : m_nRSAbit(0) { m_pszClassName = "RRSAPublicKey"; }

RRSAPublicKey::RRSAPublicKey(B514Q::ByteString& encoding) : RRSAPublicKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRSAPublicKey::~RRSAPublicKey() {}

const qx::RecordLayout& RRSAPublicKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRSAPublicKey, m_modulus)
            .tag(ASN1_TAG_INTEGER, "modulus component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RRSAPublicKey, m_publicExponent)
            .tag(ASN1_TAG_INTEGER, "publicExponent component is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RRSAPublicKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    m_nRSAbit = 0;
    int rc = decodeFields(layout(), data, length, copy, nullptr);
    // codes above 5 come after the modulus was decoded
    if (rc == 0 || rc > 5) m_nRSAbit = magnitudeBits(m_modulus);
    return rc;
}

int RRSAPublicKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRSAPublicKey::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RRSAPublicKey::getModulus() { return QX_INT_OCTETS("getModulus", m_modulus, nullptr, true); }

B514Q::ByteString& RRSAPublicKey::getPublicExponent() {
    return QX_INT_OCTETS("getPublicExponent", m_publicExponent, nullptr, false);
}

long RRSAPublicKey::getIntModulus() { return QX_INT_VALUE("getIntModulus", m_modulus); }

long RRSAPublicKey::getIntPublicExponent() { return QX_INT_VALUE("getIntPublicExponent", m_publicExponent); }

int RRSAPublicKey::setModulus(B514Q::ByteString& octets) { return m_modulus.setBigInteger(octets, 0); }

int RRSAPublicKey::setPublicExponent(B514Q::ByteString& octets) { return m_publicExponent.setBigInteger(octets, 0); }

int RRSAPublicKey::setModulus(long value) { return m_modulus.setInteger(value); }

int RRSAPublicKey::setPublicExponent(long value) { return m_publicExponent.setInteger(value); }
