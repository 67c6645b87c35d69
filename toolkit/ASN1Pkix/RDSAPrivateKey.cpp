#include "RDSAPrivateKey.h"

RDSAPrivateKey::RDSAPrivateKey() : m_ucBitMask(0) { m_pszClassName = "RDSAPrivateKey"; }

RDSAPrivateKey::RDSAPrivateKey(B514Q::ByteString& encoding) : RDSAPrivateKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDSAPrivateKey::~RDSAPrivateKey() {}

const qx::RecordLayout& RDSAPrivateKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RDSAPrivateKey, m_p)
            .tag(ASN1_TAG_INTEGER, "p component is not ASN1_TAG_INTEGER.")
            .fetchCode(1)
            .decodeCode(2)
            .tagCode(3)
            .encodeCode(2),
        QX_FIELD(RDSAPrivateKey, m_q)
            .tag(ASN1_TAG_INTEGER, "q component is not ASN1_TAG_INTEGER.")
            .fetchCode(4)
            .decodeCode(5)
            .tagCode(6)
            .encodeCode(3),
        QX_FIELD(RDSAPrivateKey, m_g)
            .tag(ASN1_TAG_INTEGER, "g component is not ASN1_TAG_INTEGER.")
            .fetchCode(7)
            .decodeCode(8)
            .tagCode(9)
            .encodeCode(4),
        QX_FIELD(RDSAPrivateKey, m_x)
            .tag(ASN1_TAG_INTEGER, "x component is not ASN1_TAG_INTEGER.")
            .fetchCode(10)
            .decodeCode(11)
            .tagCode(12)
            .encodeCode(5),
        QX_FIELD(RDSAPrivateKey, m_y)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x01)
            .fetchCode(13)
            .decodeCode(14)
            .encodeCode(6),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).atLeast(4, "At least 4 components are required.", "asnSeq").tagAfterCount();
    return l;
}

int RDSAPrivateKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RDSAPrivateKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RDSAPrivateKey::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RDSAPrivateKey::getKey() { return writeKeyView(__FILE__, __LINE__, m_x, "m_x"); }

B514Q::ByteString& RDSAPrivateKey::getParam() { return writeParameterView(__FILE__, __LINE__, m_p, m_q, m_g, 1); }

int RDSAPrivateKey::setKey(B514Q::ByteString& x) { return readKeyView(__FILE__, __LINE__, x, m_x, "m_x", 1); }

int RDSAPrivateKey::setKey(B514Q::ByteString& x, B514Q::ByteString& y) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKey");
    ASN1Integer trialX, trialY;
    if (trialX.fromASN1Object(x) != 0) return fail("m_x", 1, trialX.getErrorInfo());
    if (trialY.fromASN1Object(y) != 0) return fail("m_y", 2, trialY.getErrorInfo());
    m_x.fromASN1Object(x);
    m_y.fromASN1Object(y);
    m_ucBitMask |= 0x01;
    return 0;
}

int RDSAPrivateKey::setParam(B514Q::ByteString& param) {
    return readParameterView(__FILE__, __LINE__, param, false, m_p, m_q, m_g);
}

B514Q::ByteString& RDSAPrivateKey::getParam_p() { return QX_INT_OCTETS("getParam_p", m_p, "p is negative.", true); }
B514Q::ByteString& RDSAPrivateKey::getParam_q() { return QX_INT_OCTETS("getParam_q", m_q, "q is negative.", true); }
B514Q::ByteString& RDSAPrivateKey::getParam_g() { return QX_INT_OCTETS("getParam_g", m_g, "g is negative.", true); }
B514Q::ByteString& RDSAPrivateKey::getKey_x() { return QX_INT_OCTETS("getKey_x", m_x, "x is negative.", true); }
B514Q::ByteString& RDSAPrivateKey::getKey_y() { return QX_INT_OCTETS("getKey_y", m_y, "y is negative.", true); }
B514Q::ByteString& RDSAPrivateKey::getVersion() { return QX_INT_OCTETS("getVersion", m_ver, "ver is negative.", true); }

int RDSAPrivateKey::setParam_p(B514Q::ByteString& octets) { return m_p.setBigInteger(octets, 0); }
int RDSAPrivateKey::setParam_q(B514Q::ByteString& octets) { return m_q.setBigInteger(octets, 0); }
int RDSAPrivateKey::setParam_g(B514Q::ByteString& octets) { return m_g.setBigInteger(octets, 0); }
int RDSAPrivateKey::setKey_x(B514Q::ByteString& octets) { return m_x.setBigInteger(octets, 0); }

int RDSAPrivateKey::setKey_y(B514Q::ByteString& octets) {
    int rc = m_y.setBigInteger(octets, 0);
    m_ucBitMask |= 0x01;
    return rc;
}

int RDSAPrivateKey::setVersion(int version) { return m_ver.setInteger(version); }
