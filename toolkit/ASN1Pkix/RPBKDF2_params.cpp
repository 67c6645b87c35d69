#include "RPBKDF2_params.h"

#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"

RPBKDF2_params::RPBKDF2_params() : m_ucBitMask(0) { m_pszClassName = "RPBKDF2_params"; }

RPBKDF2_params::RPBKDF2_params(B514Q::ByteString& encoding) : RPBKDF2_params() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPBKDF2_params::~RPBKDF2_params() {}

#define QX_PBKDF2_SPECIFIED                            \
    QX_FIELD(RPBKDF2_params, m_specified)              \
        .optionalUniversal(ASN1_TAG_OCTETSTRING, 0x01) \
        .fetchCode(3)                                  \
        .decodeCode(4)                                 \
        .encodeCode(1)
#define QX_PBKDF2_OTHER_SOURCE                      \
    QX_FIELD(RPBKDF2_params, m_otherSource)         \
        .optionalUniversal(ASN1_TAG_SEQUENCE, 0x02) \
        .fetchCode(5)                               \
        .decodeCode(6)                              \
        .encodeCode(2)
#define QX_PBKDF2_REST                                                              \
    QX_FIELD(RPBKDF2_params, m_iterationCount)                                      \
        .tag(ASN1_TAG_INTEGER, "iterationCount component is not ASN1_TAG_INTEGER.") \
        .fetchCode(8)                                                               \
        .decodeCode(9)                                                              \
        .tagCode(10)                                                                \
        .encodeCode(4),                                                             \
        QX_FIELD(RPBKDF2_params, m_keyLength)                                       \
            .optionalUniversal(ASN1_TAG_INTEGER, 0x04)                              \
            .fetchCode(11)                                                          \
            .decodeCode(12)                                                         \
            .encodeCode(5),                                                         \
        QX_FIELD(RPBKDF2_params, m_prf)                                             \
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x08)                             \
            .fetchCode(13)                                                          \
            .decodeCode(14)                                                         \
            .encodeCode(6)

// Encoding: whichever salt alternative is chosen, then the rest.
const qx::RecordLayout& RPBKDF2_params::layout() {
    static const qx::FieldSpec fields[] = {QX_PBKDF2_SPECIFIED, QX_PBKDF2_OTHER_SOURCE, QX_PBKDF2_REST};
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(2, "At least 2 components are required.", "asnSeq");
    return l;
}

// Decoding, once the salt's tag has chosen the alternative.
const qx::RecordLayout& RPBKDF2_params::specifiedLayout() {
    static const qx::FieldSpec fields[] = {QX_PBKDF2_SPECIFIED, QX_PBKDF2_REST};
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(2, "At least 2 components are required.", "asnSeq");
    return l;
}

const qx::RecordLayout& RPBKDF2_params::otherSourceLayout() {
    static const qx::FieldSpec fields[] = {QX_PBKDF2_OTHER_SOURCE, QX_PBKDF2_REST};
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(2, "At least 2 components are required.", "asnSeq");
    return l;
}

#undef QX_PBKDF2_SPECIFIED
#undef QX_PBKDF2_OTHER_SOURCE
#undef QX_PBKDF2_REST

int RPBKDF2_params::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    // Look at the salt's tag first (indexing the caller's buffer only).
    const qx::RecordLayout* l = &specifiedLayout();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) == 0 && asnSeq.getComponentCount() >= 2) {
        const int saltTag = asnSeq.getTag(0);
        if (saltTag == ASN1_TAG_SEQUENCE) {
            l = &otherSourceLayout();
        } else if (saltTag != ASN1_TAG_OCTETSTRING) {
            const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
            m_ucBitMask = 0;
            keepTaggingOf(asnSeq);
            return fail("asnSeq", 7, "Any component does not choesen(salt component).");
        }
    }
    int rc = decodeFields(*l, data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    if (!(m_ucBitMask & 0x08)) {
        if (m_prf.setAlgorithm(qx::oid::kHmacSha1, false) != 0) {
            const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
            return fail("m_prf", 15, m_prf.getErrorInfo());
        }
        static const unsigned char kNull[] = {0x05, 0x00};
        B514Q::ByteString null(kNull, 2);
        m_prf.setParameters(null);
    }
    if (!iterationCountInRange(m_iterationCount)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
        return fail("m_iterationCount", 16, "The iteration count is out of range.");
    }
    return 0;
}

int RPBKDF2_params::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPBKDF2_params::toASN1Object() {
    if (!(m_ucBitMask & 0x03)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        m_bsOutput.empty();
        failAndSetErrorCode("m_ucBitMask", 3, "Any component does not chosen.");
        return m_bsOutput;
    }
    return encodeFields(layout(), m_ucBitMask);
}

B514Q::ByteString& RPBKDF2_params::getSpecified() {
    m_nErrorCode = 0;
    return m_specified.getValue();
}

void RPBKDF2_params::setSpecified(B514Q::ByteString& salt) {
    m_specified.setValue(salt);
    m_ucBitMask = static_cast<unsigned char>((m_ucBitMask | 0x01) & ~0x02);
}

int RPBKDF2_params::setOtherSource(RAlgorithmIdentifier* source) {
    int rc = QX_DEEP_COPY("setOtherSource", source, m_otherSource);
    if (rc == 0) m_ucBitMask = static_cast<unsigned char>((m_ucBitMask | 0x02) & ~0x01);
    return rc;
}

long RPBKDF2_params::getIterationCount() { return QX_INT_VALUE("getIterationCount", m_iterationCount); }

int RPBKDF2_params::setIterationCount(long count) { return m_iterationCount.setInteger(count); }

long RPBKDF2_params::getKeyLength() { return QX_INT_VALUE("getKeyLength", m_keyLength); }

int RPBKDF2_params::setKeyLength(long length) {
    int rc = m_keyLength.setInteger(length);
    m_ucBitMask |= 0x04;
    return rc;
}

int RPBKDF2_params::setPRF(RAlgorithmIdentifier* prf) {
    int rc = QX_DEEP_COPY("setPRF", prf, m_prf);
    if (rc == 0) m_ucBitMask |= 0x08;
    return rc;
}
