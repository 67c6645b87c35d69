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

int RNameConstraints::copyList(const char* func, RGeneralSubtrees* arg, RGeneralSubtrees& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, arg->getErrorInfo());
        return 1;
    }
    // A list that carries a tag of its own is read back as the plain SEQUENCE
    // it stands for: an IMPLICIT [n] holds the elements right inside the tag,
    // an EXPLICIT [n] holds the SEQUENCE.
    unsigned char* p = m_bsOutput.getBuffer();
    int n = static_cast<int>(m_bsOutput.getLength());
    if (arg->getTaggedType() != 0) {
        if (n < 2 || (p[0] & 0x1F) == 0x1F) {
            QX_REC_FAIL(label, 2, "The list's own tag cannot be taken off.");
            return 2;
        }
        if (arg->getTaggedType() == 1) {
            m_bsOutput.setAt(0, 0x30);
        } else if (skipTagLength(&p, &n) != 0) {
            QX_REC_FAIL(label, 2, m_bsErrorInfo);
            return 2;
        }
    }
    B514Q::ByteString plain(p, n);
    RGeneralSubtrees trial;
    if (trial.fromASN1Object(plain) != 0) {
        QX_REC_FAIL(label, 2, trial.getErrorInfo());
        return 2;
    }
    member.fromASN1Object(plain);
    return 0;
}

int RNameConstraints::setPermittedSubtrees(RGeneralSubtrees* subtrees) {
    int rc = copyList("setPermittedSubtrees", subtrees, m_permittedSubtrees, "m_permittedSubtrees");
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RNameConstraints::setExcludedSubtrees(RGeneralSubtrees* subtrees) {
    int rc = copyList("setExcludedSubtrees", subtrees, m_excludedSubtrees, "m_excludedSubtrees");
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
