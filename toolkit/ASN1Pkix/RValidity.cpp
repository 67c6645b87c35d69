#include "RValidity.h"

RValidity::RValidity() { m_pszClassName = "RValidity"; }

RValidity::RValidity(B514Q::ByteString& encoding) : RValidity() { m_nErrorCode = fromASN1Object(encoding); }

RValidity::~RValidity() {}

const qx::RecordLayout& RValidity::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RValidity, m_notBefore).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RValidity, m_notAfter).fetchCode(5).decodeCode(6).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.").tagAfterCount();
    return l;
}

int RValidity::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RValidity::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RValidity::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RValidity::timeText(const char* func, RTime& member, const char* label, bool generalized) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    m_bsOutput = generalized ? member.getGeneralizedTime() : member.getUTCTime();
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
    return m_bsOutput;
}

int RValidity::setText(const char* func, RTime& member, const char* label, B514Q::ByteString& text, bool generalized) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    int rc = generalized ? member.setGeneralizedTime(text) : member.setUTCTime(text);
    if (rc != 0) return fail(label, 1, member.getErrorInfo());
    return 0;
}

B514Q::ByteString& RValidity::getNotBeforeUTCTime() {
    return timeText("getNotBeforeUTCTime", m_notBefore, "m_notBefore", false);
}
B514Q::ByteString& RValidity::getNotAfterUTCTime() {
    return timeText("getNotAfterUTCTime", m_notAfter, "m_notAfter", false);
}
B514Q::ByteString& RValidity::getNotBeforeGeneralizedTime() {
    return timeText("getNotBeforeGeneralizedTime", m_notBefore, "m_notBefore", true);
}
B514Q::ByteString& RValidity::getNotAfterGeneralizedTime() {
    return timeText("getNotAfterGeneralizedTime", m_notAfter, "m_notAfter", true);
}

int RValidity::setNotBeforeUTCTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNotBeforeUTCTime");
    return m_notBefore.setUTCTime(t);
}
int RValidity::setNotAfterUTCTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNotAfterUTCTime");
    return m_notAfter.setUTCTime(t);
}
int RValidity::setNotBeforeGeneralizedTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNotBeforeGeneralizedTime");
    return m_notBefore.setGeneralizedTime(t);
}
int RValidity::setNotAfterGeneralizedTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNotAfterGeneralizedTime");
    return m_notAfter.setGeneralizedTime(t);
}
int RValidity::setNotBeforeUTCTime(B514Q::ByteString& text) {
    return setText("setNotBeforeUTCTime", m_notBefore, "m_notBefore", text, false);
}
int RValidity::setNotAfterUTCTime(B514Q::ByteString& text) {
    return setText("setNotAfterUTCTime", m_notAfter, "m_notAfter", text, false);
}
int RValidity::setNotBeforeGeneralizedTime(B514Q::ByteString& text) {
    return setText("setNotBeforeGeneralizedTime", m_notBefore, "m_notBefore", text, true);
}
int RValidity::setNotAfterGeneralizedTime(B514Q::ByteString& text) {
    return setText("setNotAfterGeneralizedTime", m_notAfter, "m_notAfter", text, true);
}
