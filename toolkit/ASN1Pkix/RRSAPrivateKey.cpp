#include "RRSAPrivateKey.h"

#include "ASN1Sequence.h"

RRSAPrivateKey::RRSAPrivateKey() : m_ucBitMask(0) {
    m_pszClassName = "RRSAPrivateKey";
    m_version.setInteger(0);
}

RRSAPrivateKey::RRSAPrivateKey(B514Q::ByteString& encoding) : m_ucBitMask(0) {
    m_pszClassName = "RRSAPrivateKey";
    m_nErrorCode = fromASN1Object(encoding);
}

RRSAPrivateKey::~RRSAPrivateKey() {}

namespace {

// The INTEGER at `index` of the key (0: the version): its tag check and its
// codes, three a field from 3 on.
constexpr qx::FieldSpec rsaInteger(const qx::FieldSpec& field, const char* tagMessage, int index) {
    return field.tag(ASN1_TAG_INTEGER, tagMessage)
        .fetchCode(3 + 3 * index)
        .decodeCode(4 + 3 * index)
        .tagCode(5 + 3 * index)
        .encodeCode(1 + index);
}

}  // namespace

const qx::RecordLayout& RRSAPrivateKey::layout() {
    static const qx::FieldSpec fields[] = {
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_version), "version component is not ASN1_TAG_INTEGER.", 0),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_modulus), "modulus component is not ASN1_TAG_INTEGER.", 1),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_publicExponent), "publicExponent component is not ASN1_TAG_INTEGER.", 2),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_privateExponent), "privateExponent component is not ASN1_TAG_INTEGER.", 3),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_prime1), "prime1 component is not ASN1_TAG_INTEGER.", 4),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_prime2), "prime2 component is not ASN1_TAG_INTEGER.", 5),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_exponent1), "exponent1 component is not ASN1_TAG_INTEGER.", 6),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_exponent2), "exponent2 component is not ASN1_TAG_INTEGER.", 7),
        rsaInteger(QX_FIELD(RRSAPrivateKey, m_coefficient), "coefficient component is not ASN1_TAG_INTEGER.", 8),
        // read by hand in fromASN1Object: a tenth component must be a SEQUENCE
        QX_FIELD(RRSAPrivateKey, m_otherPrimeInfos).optionalAny(0x01).fetchCode(30).decodeCode(31).encodeCode(10),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 11).atLeast(9, "At least 9 components are required.", "asnSeq");
    return l;
}

namespace {
// The nine INTEGER fields alone, for decoding.
const int kIntegerFields = 9;
}  // namespace

int RRSAPrivateKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const qx::RecordLayout& full = layout();
    qx::RecordLayout integers = full;
    integers.fieldCount = kIntegerFields;
    int rc = decodeFields(integers, data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    // Index the components again, in the caller's buffer, for the tenth.
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) != 0 || asnSeq.getComponentCount() <= kIntegerFields) return 0;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (asnSeq.getTag(kIntegerFields) != ASN1_TAG_SEQUENCE) {
        return fail("asnSeq", 32, "otherPrimeInfos component is not ASN1_TAG_SEQUENCE.");
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(kIntegerFields, &p, &len) != 0) return fail("asnSeq", 30, asnSeq.getErrorInfo());
    if (m_otherPrimeInfos.fromASN1Object(p, len, copy) != 0) {
        return fail("m_otherPrimeInfos", 31, m_otherPrimeInfos.getErrorInfo());
    }
    m_ucBitMask |= 0x01;
    // The table read the nine INTEGERs only: what it kept starts with the
    // tenth, which is a field; only what follows it is kept.
    if (int kept = keepComponentsFrom(asnSeq, kIntegerFields + 1)) {
        return fail("asnSeq", 30, kept == 2 ? kCutComponent : static_cast<const char*>(asnSeq.getErrorInfo()));
    }
    return 0;
}

int RRSAPrivateKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRSAPrivateKey::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RRSAPrivateKey::setOtherPrimeInfos(ROtherPrimeInfos* infos) {
    int rc = QX_DEEP_COPY("setOtherPrimeInfos", infos, m_otherPrimeInfos);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

B514Q::ByteString& RRSAPrivateKey::getVersion() {
    return QX_INT_OCTETS("getVersion", m_version, "Version is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getModulus() {
    return QX_INT_OCTETS("getModulus", m_modulus, "Modulus is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getPublicExponent() {
    return QX_INT_OCTETS("getPublicExponent", m_publicExponent, "PublicExponent is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getPrivateExponent() {
    return QX_INT_OCTETS("getPrivateExponent", m_privateExponent, "PrivateExponent is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getPrime1() {
    return QX_INT_OCTETS("getPrime1", m_prime1, "Prime1 is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getPrime2() {
    return QX_INT_OCTETS("getPrime2", m_prime2, "Prime2 is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getExponent1() {
    return QX_INT_OCTETS("getExponent1", m_exponent1, "Exponent1 is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getExponent2() {
    return QX_INT_OCTETS("getExponent2", m_exponent2, "Exponene2 is negative.", true);
}
B514Q::ByteString& RRSAPrivateKey::getCoefficient() {
    return QX_INT_OCTETS("getCoefficient", m_coefficient, "Coefficient is negative.", true);
}

long RRSAPrivateKey::getIntVersion() { return QX_INT_VALUE("getIntVersion", m_version); }
long RRSAPrivateKey::getIntModulus() { return QX_INT_VALUE("getIntModulus", m_modulus); }
long RRSAPrivateKey::getIntPublicExponent() { return QX_INT_VALUE("getIntPublicExponent", m_publicExponent); }
long RRSAPrivateKey::getIntPrivateExponent() { return QX_INT_VALUE("getIntPrivateExponent", m_privateExponent); }
long RRSAPrivateKey::getIntPrime1() { return QX_INT_VALUE("getIntPrime1", m_prime1); }
long RRSAPrivateKey::getIntPrime2() { return QX_INT_VALUE("getIntPrime2", m_prime2); }
long RRSAPrivateKey::getIntExponent1() { return QX_INT_VALUE("getIntExponent1", m_exponent1); }
long RRSAPrivateKey::getIntExponent2() { return QX_INT_VALUE("getIntExponent2", m_exponent2); }
long RRSAPrivateKey::getIntCoefficient() { return QX_INT_VALUE("getIntCoefficient", m_coefficient); }

int RRSAPrivateKey::setVersion(B514Q::ByteString& octets) { return m_version.setBigInteger(octets, 0); }
int RRSAPrivateKey::setVersion(long value) { return m_version.setInteger(value); }
int RRSAPrivateKey::setModulus(B514Q::ByteString& octets) { return m_modulus.setBigInteger(octets, 0); }
int RRSAPrivateKey::setModulus(long value) { return m_modulus.setInteger(value); }
int RRSAPrivateKey::setPublicExponent(B514Q::ByteString& octets) { return m_publicExponent.setBigInteger(octets, 0); }
int RRSAPrivateKey::setPublicExponent(long value) { return m_publicExponent.setInteger(value); }
int RRSAPrivateKey::setPrivateExponent(B514Q::ByteString& octets) { return m_privateExponent.setBigInteger(octets, 0); }
int RRSAPrivateKey::setPrivateExponent(long value) { return m_privateExponent.setInteger(value); }
int RRSAPrivateKey::setPrime1(B514Q::ByteString& octets) { return m_prime1.setBigInteger(octets, 0); }
int RRSAPrivateKey::setPrime1(long value) { return m_prime1.setInteger(value); }
int RRSAPrivateKey::setPrime2(B514Q::ByteString& octets) { return m_prime2.setBigInteger(octets, 0); }
int RRSAPrivateKey::setPrime2(long value) { return m_prime2.setInteger(value); }
int RRSAPrivateKey::setExponent1(B514Q::ByteString& octets) { return m_exponent1.setBigInteger(octets, 0); }
int RRSAPrivateKey::setExponent1(long value) { return m_exponent1.setInteger(value); }
int RRSAPrivateKey::setExponent2(B514Q::ByteString& octets) { return m_exponent2.setBigInteger(octets, 0); }
int RRSAPrivateKey::setExponent2(long value) { return m_exponent2.setInteger(value); }
int RRSAPrivateKey::setCoefficient(B514Q::ByteString& octets) { return m_coefficient.setBigInteger(octets, 0); }
int RRSAPrivateKey::setCoefficient(long value) { return m_coefficient.setInteger(value); }
