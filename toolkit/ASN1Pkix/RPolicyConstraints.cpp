#include "RPolicyConstraints.h"

RPolicyConstraints::RPolicyConstraints() : m_ucBitMask(0) { m_pszClassName = "RPolicyConstraints"; }

RPolicyConstraints::RPolicyConstraints(B514Q::ByteString& encoding) : RPolicyConstraints() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPolicyConstraints::~RPolicyConstraints() {}

const qx::RecordLayout& RPolicyConstraints::layout() {
    // Each member keeps the tagging it was read with (IMPLICIT for a primitive
    // [n], EXPLICIT for a constructed one) or that its setter gave it.
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPolicyConstraints, m_requireExplicitPolicy)
            .optionalContext(0, 0x01, qx::Tagging::None)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RPolicyConstraints, m_inhibitPolicyMapping)
            .optionalContext(1, 0x02, qx::Tagging::None)
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RPolicyConstraints::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPolicyConstraints::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPolicyConstraints::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RPolicyConstraints::readCount(const char* func, ASN1Integer& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    long v = member.getInteger();
    if (member.getErrorCode() != 0) {
        failAndSetErrorCode(label, 1, member.getErrorInfo());
        return -1;
    }
    return v;
}

long RPolicyConstraints::getRequireExplicitPolicy() {
    return readCount("getRequireExplicitPolicy", m_requireExplicitPolicy, "m_requireExplicitPolicy");
}

long RPolicyConstraints::getInhibitPolicyMapping() {
    return readCount("getInhibitPolicyMapping", m_inhibitPolicyMapping, "m_inhibitPolicyMapping");
}

int RPolicyConstraints::setRequireExplicitPolicy(long skipCerts) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRequireExplicitPolicy");
    m_requireExplicitPolicy.setInteger(skipCerts);
    m_requireExplicitPolicy.setImplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RPolicyConstraints::setInhibitPolicyMapping(long skipCerts) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setInhibitPolicyMapping");
    m_inhibitPolicyMapping.setInteger(skipCerts);
    m_inhibitPolicyMapping.setImplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}
