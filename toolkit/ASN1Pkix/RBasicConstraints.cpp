#include "RBasicConstraints.h"

RBasicConstraints::RBasicConstraints() : m_ucBitMask(0) {
    m_pszClassName = "RBasicConstraints";
    m_cA.setBoolean(false);
}

RBasicConstraints::RBasicConstraints(B514Q::ByteString& encoding) : RBasicConstraints() {
    m_nErrorCode = fromASN1Object(encoding);
}

RBasicConstraints::~RBasicConstraints() {}

// No count check: cA is taken when the first component is a BOOLEAN, then
// pathLenConstraint when the next one is an INTEGER; anything else is ignored.
const qx::RecordLayout& RBasicConstraints::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RBasicConstraints, m_cA)
            .optionalUniversal(ASN1_TAG_BOOLEAN, 0x01)
            .fetchCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RBasicConstraints, m_pathLenConstraint)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x02)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RBasicConstraints::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RBasicConstraints::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// A pathLenConstraint without cA is left out, unless components kept behind
// the fields follow it: left out there, the first of them could read as
// pathLenConstraint next time.
B514Q::ByteString& RBasicConstraints::toASN1Object() {
    unsigned char mask = static_cast<unsigned char>(m_ucBitMask & 0x01);
    if ((getCA() || m_bsKeptComponents.getLength() > 0) && (m_ucBitMask & 0x02)) mask |= 0x02;
    return encodeFields(layout(), mask);
}

bool RBasicConstraints::getCA() const { return m_cA.getLength() > 0 && m_cA.contentPtr()[0] != 0x00; }

int RBasicConstraints::setCA(bool ca) {
    m_cA.setBoolean(ca);
    m_ucBitMask |= 0x01;
    return 0;
}

B514Q::ByteString& RBasicConstraints::getPathLenConstraint() {
    m_nErrorCode = 0;
    m_pathLenConstraint.getBigInteger(m_bsOutput, false);
    return m_bsOutput;
}

long RBasicConstraints::getIntPathLenConstraint() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIntPathLenConstraint");
    m_nErrorCode = 0;
    long v = m_pathLenConstraint.getInteger();
    if (m_pathLenConstraint.getErrorCode() != 0) {
        failAndSetErrorCode("m_pathLenConstraint", 1, m_pathLenConstraint.getErrorInfo());
        return -1;
    }
    return v;
}

int RBasicConstraints::setPathLenConstraint(long value) {
    m_pathLenConstraint.setInteger(value);
    m_ucBitMask |= 0x02;
    return 0;
}

int RBasicConstraints::setPathLenConstraint(B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPathLenConstraint");
    if (value.getLength() <= 0) return fail("m_pathLenConstraint", 1, "The INTEGER octets are empty.");
    m_pathLenConstraint.setBigInteger(value, 0);
    m_ucBitMask |= 0x02;
    return 0;
}
