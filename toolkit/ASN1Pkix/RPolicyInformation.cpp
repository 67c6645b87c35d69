#include "RPolicyInformation.h"

RPolicyInformation::RPolicyInformation() : m_ucBitMask(0) { m_pszClassName = "RPolicyInformation"; }

RPolicyInformation::RPolicyInformation(B514Q::ByteString& encoding) : RPolicyInformation() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPolicyInformation::~RPolicyInformation() {}

const qx::RecordLayout& RPolicyInformation::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPolicyInformation, m_policyIdentifier)
            .tag(ASN1_TAG_OID, nullptr)
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPolicyInformation, m_policyQualifiers)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x01)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is requried.", "asnSeq");
    return l;
}

int RPolicyInformation::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPolicyInformation::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPolicyInformation::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RPolicyInformation::getPolicyIdentifier() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyIdentifier");
    m_bsOutput = m_policyIdentifier.getOID(' ');
    if (m_policyIdentifier.getErrorCode() != 0) {
        failAndSetErrorCode("m_policyIdentifier", 1, m_policyIdentifier.getErrorInfo());
    }
    return m_bsOutput;
}

int RPolicyInformation::setPolicyIdentifier(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPolicyIdentifier");
    if (m_policyIdentifier.setOID(oid) != 0) return fail("m_policyIdentifier", 1, m_policyIdentifier.getErrorInfo());
    return 0;
}

B514Q::ByteString& RPolicyInformation::getPolicyQualifierInfo(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyQualifierInfo");
    m_bsOutput = m_policyQualifiers.getComponent(index);
    if (m_policyQualifiers.getErrorCode() != 0) {
        failAndSetErrorCode("m_policyQualifiers", 1, m_policyQualifiers.getErrorInfo());
    }
    return m_bsOutput;
}

int RPolicyInformation::addPolicyQualifierInfo(RPolicyQualifierInfo* qualifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicyQualifierInfo");
    if (!qualifier) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = qualifier->toASN1Object();
    if (qualifier->getErrorCode() != 0) return fail("data", 1, qualifier->getErrorInfo());
    if (m_policyQualifiers.addComponent(m_bsOutput, -1) != 0) {
        return fail("m_policyQualifiers", 2, m_policyQualifiers.getErrorInfo());
    }
    m_ucBitMask |= 0x01;
    return 0;
}
