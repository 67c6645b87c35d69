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

#define QX_RSA_INT(member, name, code)                                            \
    QX_FIELD(RRSAPrivateKey, member)                                              \
        .tag(ASN1_TAG_INTEGER, name " component is not ASN1_TAG_INTEGER.")        \
        .codes(3 + 3 * (code), 4 + 3 * (code), 5 + 3 * (code))                    \
        .encodeCode(1 + (code))

const qx::RecordLayout& RRSAPrivateKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_RSA_INT(m_version, "version", 0),
        QX_RSA_INT(m_modulus, "modulus", 1),
        QX_RSA_INT(m_publicExponent, "publicExponent", 2),
        QX_RSA_INT(m_privateExponent, "privateExponent", 3),
        QX_RSA_INT(m_prime1, "prime1", 4),
        QX_RSA_INT(m_prime2, "prime2", 5),
        QX_RSA_INT(m_exponent1, "exponent1", 6),
        QX_RSA_INT(m_exponent2, "exponent2", 7),
        QX_RSA_INT(m_coefficient, "coefficient", 8),
        // read by hand in fromASN1Object: a tenth component must be a SEQUENCE
        QX_FIELD(RRSAPrivateKey, m_otherPrimeInfos).optionalAny(0x01).codes(30, 31).encodeCode(10),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 11).atLeast(9, "At least 9 components are required.", "asnSeq");
    return l;
}

#undef QX_RSA_INT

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
    m_pszFuncName = "fromASN1Object";
    if (asnSeq.getTag(kIntegerFields) != ASN1_TAG_SEQUENCE) {
        QX_REC_FAIL("asnSeq", 32, "otherPrimeInfos component is not ASN1_TAG_SEQUENCE.");
        return 32;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(kIntegerFields, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 30, asnSeq.getErrorInfo());
        return 30;
    }
    if (m_otherPrimeInfos.fromASN1Object(p, len, copy) != 0) {
        m_pszFuncName = "fromASN1Object";
        QX_REC_FAIL("m_otherPrimeInfos", 31, m_otherPrimeInfos.getErrorInfo());
        return 31;
    }
    m_ucBitMask |= 0x01;
    // The table read the nine INTEGERs only: what it kept starts with the
    // tenth, which is a field; only what follows it is kept.
    if (keepComponentsFrom(asnSeq, kIntegerFields + 1) != 0) {
        QX_REC_FAIL("asnSeq", 30, asnSeq.getErrorInfo());
        return 30;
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

#define QX_RSA_ACCESS(Name, member, negative)                                                               \
    B514Q::ByteString& RRSAPrivateKey::get##Name() { return QX_INT_OCTETS("get" #Name, member, negative, true); } \
    long RRSAPrivateKey::getInt##Name() { return QX_INT_VALUE("getInt" #Name, member); }                      \
    int RRSAPrivateKey::set##Name(B514Q::ByteString& octets) { return member.setBigInteger(octets, 0); }       \
    int RRSAPrivateKey::set##Name(long value) { return member.setInteger(value); }

QX_RSA_ACCESS(Version, m_version, "Version is negative.")
QX_RSA_ACCESS(Modulus, m_modulus, "Modulus is negative.")
QX_RSA_ACCESS(PublicExponent, m_publicExponent, "PublicExponent is negative.")
QX_RSA_ACCESS(PrivateExponent, m_privateExponent, "PrivateExponent is negative.")
QX_RSA_ACCESS(Prime1, m_prime1, "Prime1 is negative.")
QX_RSA_ACCESS(Prime2, m_prime2, "Prime2 is negative.")
QX_RSA_ACCESS(Exponent1, m_exponent1, "Exponent1 is negative.")
QX_RSA_ACCESS(Exponent2, m_exponent2, "Exponene2 is negative.")
QX_RSA_ACCESS(Coefficient, m_coefficient, "Coefficient is negative.")

#undef QX_RSA_ACCESS
