#include "RAlgorithmIdentifier.h"

#include <cstring>

RAlgorithmIdentifier::RAlgorithmIdentifier() : m_ucBitMask(0) { m_pszClassName = "RAlgorithmIdentifier"; }

RAlgorithmIdentifier::RAlgorithmIdentifier(B514Q::ByteString& encoding) : RAlgorithmIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAlgorithmIdentifier::~RAlgorithmIdentifier() {}

const qx::RecordLayout& RAlgorithmIdentifier::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAlgorithmIdentifier, m_algorithm).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RAlgorithmIdentifier, m_parameters).optionalAny(0x01).wholeElement().fetchCode(5).decodeCode(5),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 2).atLeast(1, "At least 1 component is required.").implicitType();
    return l;
}

int RAlgorithmIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RAlgorithmIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAlgorithmIdentifier::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RAlgorithmIdentifier::setAlgorithm(const char* oid, bool dropParameters) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAlgorithm");
    if (dropParameters) m_ucBitMask = 0;
    if (m_algorithm.setOID(oid) != 0) return fail("m_algorithm", 1, m_algorithm.getErrorInfo());
    return 0;
}

int RAlgorithmIdentifier::setAlgorithm(B514Q::ByteString& oid, bool dropParameters) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAlgorithm");
    if (dropParameters) m_ucBitMask = 0;
    if (m_algorithm.setOID(oid) != 0) return fail("m_algorithm", 1, m_algorithm.getErrorInfo());
    return 0;
}

B514Q::ByteString& RAlgorithmIdentifier::getAlgorithm() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAlgorithm");
    m_nErrorCode = 0;
    m_bsOutput = m_algorithm.getOID(' ');
    if (m_algorithm.getErrorCode() != 0) failAndSetErrorCode("m_algorithm", 1, m_algorithm.getErrorInfo());
    return m_bsOutput;
}

void RAlgorithmIdentifier::setParameters(B514Q::ByteString& parameters) {
    m_parameters = parameters;
    m_ucBitMask |= 0x01;
}

B514Q::ByteString& RAlgorithmIdentifier::getParameters() {
    m_nErrorCode = 0;
    return m_parameters;
}
