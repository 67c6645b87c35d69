#include "RNameConstraints.h"

RNameConstraints::RNameConstraints() : m_ucBitMask(0) { m_pszClassName = "RNameConstraints"; }

RNameConstraints::RNameConstraints(B514Q::ByteString& encoding) : RNameConstraints() {
    m_nErrorCode = fromASN1Object(encoding);
}

RNameConstraints::~RNameConstraints() {}

const qx::RecordLayout& RNameConstraints::layout() {
    // The content of the constructed [0] / [1] is the GeneralSubtree elements
    // themselves (IMPLICIT).
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RNameConstraints, m_permittedSubtrees)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RNameConstraints, m_excludedSubtrees)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RNameConstraints::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RNameConstraints::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RNameConstraints::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RNameConstraints::setPermittedSubtrees(RGeneralSubtrees* subtrees) {
    int rc = QX_DEEP_COPY_PLAIN("setPermittedSubtrees", subtrees, m_permittedSubtrees, 0x30);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RNameConstraints::setExcludedSubtrees(RGeneralSubtrees* subtrees) {
    int rc = QX_DEEP_COPY_PLAIN("setExcludedSubtrees", subtrees, m_excludedSubtrees, 0x30);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
