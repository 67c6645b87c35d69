#include "ROptionalValidity.h"

ROptionalValidity::ROptionalValidity() : m_ucBitMask(0) { m_pszClassName = "ROptionalValidity"; }

ROptionalValidity::ROptionalValidity(B514Q::ByteString& encoding) : ROptionalValidity() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROptionalValidity::~ROptionalValidity() {}

const qx::RecordLayout& ROptionalValidity::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROptionalValidity, m_notBefore)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(3).decodeCode(4)
            .encodeCode(2),
        QX_FIELD(ROptionalValidity, m_notAfter)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(5).decodeCode(6)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.", "asnSeq").implicitType();
    return l;
}

int ROptionalValidity::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int ROptionalValidity::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROptionalValidity::toASN1Object() {
    if ((m_ucBitMask & 0x03) == 0) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        return failOutput("m_ucBitMask", 1, "Any component does not chosen.");
    }
    return encodeFields(layout(), m_ucBitMask);
}

B514Q::ByteString& ROptionalValidity::textOf(RTime& member, bool generalized, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_bsOutput = generalized ? member.getGeneralizedTime() : member.getUTCTime();
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& ROptionalValidity::getNotBeforeUTCTime() {
    return textOf(m_notBefore, false, "getNotBeforeUTCTime", "m_notBefore");
}
B514Q::ByteString& ROptionalValidity::getNotAfterUTCTime() {
    return textOf(m_notAfter, false, "getNotAfterUTCTime", "m_notAfter");
}
B514Q::ByteString& ROptionalValidity::getNotBeforeGeneralizedTime() {
    return textOf(m_notBefore, true, "getNotBeforeGeneralizedTime", "m_notBefore");
}
B514Q::ByteString& ROptionalValidity::getNotAfterGeneralizedTime() {
    return textOf(m_notAfter, true, "getNotAfterGeneralizedTime", "m_notAfter");
}

template <class Set>
int ROptionalValidity::setBound(RTime& member, const char* func, const char* label, unsigned char bit, Set set) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    RTime scratch;
    if (set(scratch) != 0) return fail(label, 1, scratch.getErrorInfo());
    if (set(member) != 0) return fail(label, 1, member.getErrorInfo());
    member.setExplicit(bit == 0x01 ? 0 : 1, 0x80);
    m_ucBitMask |= bit;
    return 0;
}

int ROptionalValidity::setNotBeforeUTCTime(long t) {
    return setBound(m_notBefore, "setNotBeforeUTCTime", "m_notBefore", 0x01, [t](RTime& m) { return m.setUTCTime(t); });
}
int ROptionalValidity::setNotAfterUTCTime(long t) {
    return setBound(m_notAfter, "setNotAfterUTCTime", "m_notAfter", 0x02, [t](RTime& m) { return m.setUTCTime(t); });
}
int ROptionalValidity::setNotBeforeGeneralizedTime(long t) {
    return setBound(m_notBefore, "setNotBeforeGeneralizedTime", "m_notBefore", 0x01,
                    [t](RTime& m) { return m.setGeneralizedTime(t); });
}
int ROptionalValidity::setNotAfterGeneralizedTime(long t) {
    return setBound(m_notAfter, "setNotAfterGeneralizedTime", "m_notAfter", 0x02,
                    [t](RTime& m) { return m.setGeneralizedTime(t); });
}
int ROptionalValidity::setNotBeforeUTCTime(B514Q::ByteString& text) {
    return setBound(m_notBefore, "setNotBeforeUTCTime", "m_notBefore", 0x01,
                    [&text](RTime& m) { return m.setUTCTime(text); });
}
int ROptionalValidity::setNotAfterUTCTime(B514Q::ByteString& text) {
    return setBound(m_notAfter, "setNotAfterUTCTime", "m_notAfter", 0x02,
                    [&text](RTime& m) { return m.setUTCTime(text); });
}
int ROptionalValidity::setNotBeforeGeneralizedTime(B514Q::ByteString& text) {
    return setBound(m_notBefore, "setNotBeforeGeneralizedTime", "m_notBefore", 0x01,
                    [&text](RTime& m) { return m.setGeneralizedTime(text); });
}
int ROptionalValidity::setNotAfterGeneralizedTime(B514Q::ByteString& text) {
    return setBound(m_notAfter, "setNotAfterGeneralizedTime", "m_notAfter", 0x02,
                    [&text](RTime& m) { return m.setGeneralizedTime(text); });
}
