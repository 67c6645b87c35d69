#include "RKCDSAValidationParms.h"

RKCDSAValidationParms::RKCDSAValidationParms() { m_pszClassName = "RKCDSAValidationParms"; }

RKCDSAValidationParms::RKCDSAValidationParms(B514Q::ByteString& encoding) : RKCDSAValidationParms() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKCDSAValidationParms::~RKCDSAValidationParms() {}

const qx::RecordLayout& RKCDSAValidationParms::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKCDSAValidationParms, m_seed)
            .tag(ASN1_TAG_OCTETSTRING, "seed is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RKCDSAValidationParms, m_count)
            .tag(ASN1_TAG_INTEGER, "count is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq");
    return l;
}

int RKCDSAValidationParms::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RKCDSAValidationParms::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKCDSAValidationParms::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RKCDSAValidationParms::getSEED() { return m_seed.getValue(); }

int RKCDSAValidationParms::setSeed(B514Q::ByteString& seed) { return m_seed.setValue(seed); }

B514Q::ByteString& RKCDSAValidationParms::getCount() {
    return QX_INT_OCTETS("getCount", m_count, "Count is negative.", false);
}

long RKCDSAValidationParms::getIntCount() { return QX_INT_VALUE("getIntCount", m_count); }

int RKCDSAValidationParms::setCount(B514Q::ByteString& octets) { return m_count.setBigInteger(octets, 0); }

int RKCDSAValidationParms::setCount(long count) { return m_count.setInteger(count); }
