#include "ROtherPrimeInfo.h"

ROtherPrimeInfo::ROtherPrimeInfo() { m_pszClassName = "ROtherPrimeInfo"; }

ROtherPrimeInfo::ROtherPrimeInfo(B514Q::ByteString& encoding) : ROtherPrimeInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROtherPrimeInfo::~ROtherPrimeInfo() {}

const qx::RecordLayout& ROtherPrimeInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROtherPrimeInfo, m_prime)
            .tag(ASN1_TAG_INTEGER, "prime component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(ROtherPrimeInfo, m_exponent)
            .tag(ASN1_TAG_INTEGER, "exponent component is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(ROtherPrimeInfo, m_coefficient)
            .tag(ASN1_TAG_INTEGER, "coefficient component is not ASN1_TAG_INTEGER.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).exactly(3, "The number of components is not 3.", "asnSeq");
    return l;
}

int ROtherPrimeInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int ROtherPrimeInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROtherPrimeInfo::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& ROtherPrimeInfo::getPrime() {
    return QX_INT_OCTETS("getPrime", m_prime, "Prime is negative.", true);
}

B514Q::ByteString& ROtherPrimeInfo::getExponent() {
    return QX_INT_OCTETS("getExponent", m_exponent, "Exponent is negative.", true);
}

B514Q::ByteString& ROtherPrimeInfo::getCoefficient() {
    return QX_INT_OCTETS("getCoefficient", m_coefficient, "Coefficient is negative.", true);
}

int ROtherPrimeInfo::setPrime(B514Q::ByteString& octets) { return m_prime.setBigInteger(octets, 0); }

int ROtherPrimeInfo::setExponent(B514Q::ByteString& octets) { return m_exponent.setBigInteger(octets, 0); }

int ROtherPrimeInfo::setCoefficient(B514Q::ByteString& octets) { return m_coefficient.setBigInteger(octets, 0); }
