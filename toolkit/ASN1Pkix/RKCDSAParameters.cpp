#include "RKCDSAParameters.h"

RKCDSAParameters::RKCDSAParameters() : m_ucBitMask(0) { m_pszClassName = "RKCDSAParameters"; }

RKCDSAParameters::RKCDSAParameters(B514Q::ByteString& encoding) : RKCDSAParameters() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKCDSAParameters::~RKCDSAParameters() {}

const qx::RecordLayout& RKCDSAParameters::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKCDSAParameters, m_p)
            .tag(ASN1_TAG_INTEGER, "p component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RKCDSAParameters, m_q)
            .tag(ASN1_TAG_INTEGER, "q component is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RKCDSAParameters, m_g)
            .tag(ASN1_TAG_INTEGER, "g component is not ASN1_TAG_INTEGER.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
        QX_FIELD(RKCDSAParameters, m_j)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x01)
            .fetchCode(12)
            .decodeCode(13)
            .encodeCode(4),
        QX_FIELD(RKCDSAParameters, m_validationParms)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x02)
            .fetchCode(14)
            .decodeCode(15)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(3, "At least 3 components are required.");
    return l;
}

int RKCDSAParameters::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RKCDSAParameters::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKCDSAParameters::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RKCDSAParameters::getP() { return QX_INT_OCTETS("getP", m_p, "OddPrime(P) is negative.", false); }
B514Q::ByteString& RKCDSAParameters::getQ() { return QX_INT_OCTETS("getQ", m_q, "OddPrime(Q) is negative.", false); }
B514Q::ByteString& RKCDSAParameters::getG() { return QX_INT_OCTETS("getG", m_g, "Generator(G) is negative.", false); }
B514Q::ByteString& RKCDSAParameters::getJ() { return QX_INT_OCTETS("getJ", m_j, "OddPrime(J) is negative.", false); }

long RKCDSAParameters::getIntP() { return QX_INT_VALUE("getIntP", m_p); }
long RKCDSAParameters::getIntQ() { return QX_INT_VALUE("getIntQ", m_q); }
long RKCDSAParameters::getIntG() { return QX_INT_VALUE("getIntG", m_g); }
long RKCDSAParameters::getIntJ() { return QX_INT_VALUE("getIntJ", m_j); }

int RKCDSAParameters::setP(B514Q::ByteString& octets) { return m_p.setBigInteger(octets, 0); }
int RKCDSAParameters::setQ(B514Q::ByteString& octets) { return m_q.setBigInteger(octets, 0); }
int RKCDSAParameters::setG(B514Q::ByteString& octets) { return m_g.setBigInteger(octets, 0); }
int RKCDSAParameters::setP(long value) { return m_p.setInteger(value); }
int RKCDSAParameters::setQ(long value) { return m_q.setInteger(value); }
int RKCDSAParameters::setG(long value) { return m_g.setInteger(value); }

int RKCDSAParameters::setJ(B514Q::ByteString& octets) {
    int rc = m_j.setBigInteger(octets, 0);
    m_ucBitMask |= 0x01;
    return rc;
}

int RKCDSAParameters::setJ(long value) {
    int rc = m_j.setInteger(value);
    m_ucBitMask |= 0x01;
    return rc;
}

int RKCDSAParameters::setValidationParms(RKCDSAValidationParms* parms) {
    int rc = QX_DEEP_COPY("setValidationParms", parms, m_validationParms);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
