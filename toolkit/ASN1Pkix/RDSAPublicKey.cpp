#include "RDSAPublicKey.h"

RDSAPublicKey::RDSAPublicKey() { m_pszClassName = "RDSAPublicKey"; }

RDSAPublicKey::RDSAPublicKey(B514Q::ByteString& encoding) : RDSAPublicKey() { m_nErrorCode = fromASN1Object(encoding); }

RDSAPublicKey::~RDSAPublicKey() {}

const qx::RecordLayout& RDSAPublicKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RDSAPublicKey, m_p)
            .tag(ASN1_TAG_INTEGER, "p component is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RDSAPublicKey, m_q)
            .tag(ASN1_TAG_INTEGER, "q component is not ASN1_TAG_INTEGER.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
        QX_FIELD(RDSAPublicKey, m_g)
            .tag(ASN1_TAG_INTEGER, "g component is not ASN1_TAG_INTEGER.")
            .fetchCode(12)
            .decodeCode(13)
            .tagCode(14)
            .encodeCode(4),
        QX_FIELD(RDSAPublicKey, m_y)
            .tag(ASN1_TAG_INTEGER, "y component is not ASN1_TAG_INTEGER.")
            .fetchCode(15)
            .decodeCode(16)
            .tagCode(17)
            .encodeCode(5),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq").tagAfterCount();
    return l;
}

int RDSAPublicKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RDSAPublicKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RDSAPublicKey::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RDSAPublicKey::getKey() { return writeKeyView(__FILE__, __LINE__, m_y, "m_y"); }

B514Q::ByteString& RDSAPublicKey::getParam() { return writeParameterView(__FILE__, __LINE__, m_p, m_q, m_g, 0); }

int RDSAPublicKey::setKey(B514Q::ByteString& key) { return readKeyView(__FILE__, __LINE__, key, m_y, "m_y", 1); }

int RDSAPublicKey::setParam(B514Q::ByteString& param) {
    return readParameterView(__FILE__, __LINE__, param, true, m_p, m_q, m_g);
}

B514Q::ByteString& RDSAPublicKey::getParam_p() { return QX_INT_OCTETS("getParam_p", m_p, "p is negative.", true); }
B514Q::ByteString& RDSAPublicKey::getParam_q() { return QX_INT_OCTETS("getParam_q", m_q, "q is negative.", true); }
B514Q::ByteString& RDSAPublicKey::getParam_g() { return QX_INT_OCTETS("getParam_g", m_g, "g is negative.", true); }
B514Q::ByteString& RDSAPublicKey::getKey_y() { return QX_INT_OCTETS("getKey_y", m_y, "y is negative.", true); }

int RDSAPublicKey::setParam_p(B514Q::ByteString& octets) { return m_p.setBigInteger(octets, 0); }
int RDSAPublicKey::setParam_q(B514Q::ByteString& octets) { return m_q.setBigInteger(octets, 0); }
int RDSAPublicKey::setParam_g(B514Q::ByteString& octets) { return m_g.setBigInteger(octets, 0); }
int RDSAPublicKey::setKey_y(B514Q::ByteString& octets) { return m_y.setBigInteger(octets, 0); }
