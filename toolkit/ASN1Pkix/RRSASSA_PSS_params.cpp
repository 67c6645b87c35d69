#include "RRSASSA_PSS_params.h"

RRSASSA_PSS_params::RRSASSA_PSS_params() : m_ucBitMask(0) { m_pszClassName = "RRSASSA_PSS_params"; }

RRSASSA_PSS_params::RRSASSA_PSS_params(B514Q::ByteString& encoding) : RRSASSA_PSS_params() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRSASSA_PSS_params::~RRSASSA_PSS_params() {}

const qx::RecordLayout& RRSASSA_PSS_params::layout() {
    // The INTEGER fields are read as [n] EXPLICIT when constructed and as
    // [n] IMPLICIT when primitive, and written back in the form read.
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRSASSA_PSS_params, m_hashAlgorithm)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(1)
            .decodeCode(2)
            .encodeCode(1),
        QX_FIELD(RRSASSA_PSS_params, m_maskGenAlgorithm)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .fetchCode(3)
            .decodeCode(4)
            .encodeCode(2),
        QX_FIELD(RRSASSA_PSS_params, m_saltLength)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .fetchCode(5)
            .decodeCode(6)
            .encodeCode(3),
        QX_FIELD(RRSASSA_PSS_params, m_trailerField)
            .optionalContext(3, 0x08, qx::Tagging::Explicit)
            .fetchCode(7)
            .decodeCode(8)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5);
    return l;
}

int RRSASSA_PSS_params::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRSASSA_PSS_params::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRSASSA_PSS_params::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RRSASSA_PSS_params::setHashAlgorithm(RAlgorithmIdentifier* algorithm) {
    return setHashIfNotDefault(__FILE__, __LINE__, "setHashAlgorithm", algorithm, m_hashAlgorithm, "m_hashAlgorithm",
                               &m_ucBitMask, 0x01);
}

int RRSASSA_PSS_params::setMaskGenAlgorithm(RAlgorithmIdentifier* algorithm) {
    return setMaskGenIfNotDefault(__FILE__, __LINE__, "setMaskGenAlgorithm", algorithm, m_maskGenAlgorithm,
                                  "m_maskGenAlgorithm", &m_ucBitMask, 0x02);
}

long RRSASSA_PSS_params::getSaltLength() { return QX_INT_VALUE("getSaltLength", m_saltLength); }

long RRSASSA_PSS_params::getTrailerField() { return QX_INT_VALUE("getTrailerField", m_trailerField); }

void RRSASSA_PSS_params::setSaltLength(int length) {
    if (length == 20) return;
    m_saltLength.setInteger(length);
    m_saltLength.setExplicit(2, 0x80);
    m_ucBitMask |= 0x04;
}

void RRSASSA_PSS_params::setTrailerField(int trailer) {
    if (trailer == 1) return;
    m_trailerField.setInteger(trailer);
    m_trailerField.setExplicit(3, 0x80);
    m_ucBitMask |= 0x08;
}
