#include "RRSAES_OAEP_params.h"

#include "ASN1OctetString.h"
#include "ObjectIdentifiers.h"

RRSAES_OAEP_params::RRSAES_OAEP_params() : m_ucBitMask(0) { m_pszClassName = "RRSAES_OAEP_params"; }

RRSAES_OAEP_params::RRSAES_OAEP_params(B514Q::ByteString& encoding) : RRSAES_OAEP_params() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRSAES_OAEP_params::~RRSAES_OAEP_params() {}

const qx::RecordLayout& RRSAES_OAEP_params::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRSAES_OAEP_params, m_hashAlgorithm)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RRSAES_OAEP_params, m_maskGenAlgorithm)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
        QX_FIELD(RRSAES_OAEP_params, m_pSourceAlgorithm)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

// Encoding names the label source "m_pSourceFunc" in its entries.
const qx::RecordLayout& RRSAES_OAEP_params::encodeLayout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRSAES_OAEP_params, m_hashAlgorithm)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .encodeCode(1),
        QX_FIELD(RRSAES_OAEP_params, m_maskGenAlgorithm)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .encodeCode(2),
        qx::FieldSpec(&qx::memberAt<RRSAES_OAEP_params, RAlgorithmIdentifier, &RRSAES_OAEP_params::m_pSourceAlgorithm>,
                      &qx::MemberTraits<RAlgorithmIdentifier>::ops, "m_pSourceFunc", __LINE__)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RRSAES_OAEP_params::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRSAES_OAEP_params::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRSAES_OAEP_params::toASN1Object() { return encodeFields(encodeLayout(), m_ucBitMask); }

int RRSAES_OAEP_params::setHashAlgorithm(RAlgorithmIdentifier* algorithm) {
    return setHashIfNotDefault(__FILE__, __LINE__, "setHashAlgorithm", algorithm, m_hashAlgorithm, "m_hashAlgorithm",
                               &m_ucBitMask, 0x01);
}

int RRSAES_OAEP_params::setMaskGenAlgorithm(RAlgorithmIdentifier* algorithm) {
    return setMaskGenIfNotDefault(__FILE__, __LINE__, "setMaskGenAlgorithm", algorithm, m_maskGenAlgorithm,
                                  "m_maskGenAlgorithm", &m_ucBitMask, 0x02);
}

int RRSAES_OAEP_params::setPSourceAlgorithm(RAlgorithmIdentifier* algorithm) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPSourceAlgorithm");
    if (!algorithm) return fail("data", 1, "The argument is NULL pointer.");
    B514Q::ByteString oid = algorithm->getAlgorithm();
    if (algorithm->getErrorCode() > 0) return fail("data", 1, algorithm->getErrorInfo());
    ASN1OctetString encodingParameters;
    if (encodingParameters.fromASN1Object(algorithm->getParameters()) != 0) {
        return fail("encodingParameters", 1, encodingParameters.getErrorInfo());
    }
    if (oid == qx::oid::kPSpecified && encodingParameters.getLength() == 0) return 0;
    m_bsOutput = algorithm->toASN1Object();
    if (algorithm->getErrorCode() > 0) return fail("data", 2, algorithm->getErrorInfo());
    RAlgorithmIdentifier trial;
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail("m_pSourceAlgorithm", 3, trial.getErrorInfo());
    m_pSourceAlgorithm.fromASN1Object(m_bsOutput);
    m_pSourceAlgorithm.setExplicit(2, 0x80);
    m_ucBitMask |= 0x04;
    return 0;
}
