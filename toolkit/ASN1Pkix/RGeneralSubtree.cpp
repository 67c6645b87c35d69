#include "RGeneralSubtree.h"

RGeneralSubtree::RGeneralSubtree() : m_ucBitMask(0) { m_pszClassName = "RGeneralSubtree"; }

RGeneralSubtree::RGeneralSubtree(B514Q::ByteString& encoding) : RGeneralSubtree() {
    m_nErrorCode = fromASN1Object(encoding);
}

RGeneralSubtree::~RGeneralSubtree() {}

const qx::RecordLayout& RGeneralSubtree::layout() {
    // RGeneralName checks the base itself; the distances keep the tagging
    // they were read with (or that their setters gave them).
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RGeneralSubtree, m_base).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RGeneralSubtree, m_minimum)
            .defaultContext(0, 0x01, qx::Tagging::None)
            .fetchCode(5)
            .decodeCode(6)
            .encodeCode(2),
        QX_FIELD(RGeneralSubtree, m_maximum)
            .optionalContext(1, 0x02, qx::Tagging::None)
            .fetchCode(7)
            .decodeCode(8)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RGeneralSubtree::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    m_minimum.setInteger(0);  // the DEFAULT, for an input without minimum
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RGeneralSubtree::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RGeneralSubtree::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RGeneralSubtree::setBase(RGeneralName* base) { return QX_DEEP_COPY("setBase", base, m_base); }

long RGeneralSubtree::distance(const char* func, ASN1Integer& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    long v = member.getInteger();
    if (member.getErrorCode() != 0) {
        failAndSetErrorCode(label, 1, member.getErrorInfo());
        return -1;
    }
    return v;
}

long RGeneralSubtree::getMinimum() { return distance("getMinimum", m_minimum, "m_minimum"); }

long RGeneralSubtree::getMaximum() { return distance("getMaximum", m_maximum, "m_maximum"); }

void RGeneralSubtree::setMinimum(long minimum) {
    m_minimum.setInteger(minimum);
    m_minimum.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}

void RGeneralSubtree::setMaximum(long maximum) {
    m_maximum.setInteger(maximum);
    m_maximum.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
}
