#include "RPolicyQualifierInfo.h"

#include "ObjectIdentifiers.h"
#include "RQualifier.h"

namespace {}  // namespace

RPolicyQualifierInfo::RPolicyQualifierInfo() { m_pszClassName = "RPolicyQualifierInfo"; }

RPolicyQualifierInfo::RPolicyQualifierInfo(B514Q::ByteString& encoding) : RPolicyQualifierInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPolicyQualifierInfo::~RPolicyQualifierInfo() {}

const qx::RecordLayout& RPolicyQualifierInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPolicyQualifierInfo, m_policyQualifierId)
            .tag(ASN1_TAG_OID, "policyQualifierId component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(6)
            .encodeCode(1),
        QX_FIELD(RPolicyQualifierInfo, m_bsQualifier).fetchCode(5).decodeCode(5),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 2).exactly(2, "The number of components is not 2.", "asnSeq");
    return l;
}

int RPolicyQualifierInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RPolicyQualifierInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPolicyQualifierInfo::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RPolicyQualifierInfo::getPolicyQualifierId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyQualifierId");
    m_nErrorCode = 0;
    m_bsOutput = m_policyQualifierId.getOID(' ');
    if (m_policyQualifierId.getErrorCode() != 0) {
        failAndSetErrorCode("m_policyQualifierId", 1, m_policyQualifierId.getErrorInfo());
    }
    return m_bsOutput;
}

int RPolicyQualifierInfo::setPolicyQualifierId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPolicyQualifierId");
    if (oid != qx::oid::kQtCps && oid != qx::oid::kQtUnotice) return fail("data", 1, "Wrong PolicyQualifierId!");
    if (m_policyQualifierId.setOID(oid) != 0) return fail("m_policyQualifierId", 1, m_policyQualifierId.getErrorInfo());
    return 0;
}

B514Q::ByteString& RPolicyQualifierInfo::getQualifier() {
    m_nErrorCode = 0;
    return m_bsQualifier;
}

int RPolicyQualifierInfo::setQualifier(B514Q::ByteString& qualifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setQualifier");
    B514Q::ByteString id = m_policyQualifierId.getOID(' ');
    if (m_policyQualifierId.getErrorCode() != 0) {
        return fail("m_policyQualifierId", 1, m_policyQualifierId.getErrorInfo());
    }
    if (id == qx::oid::kQtCps) {
        m_bsQualifier = qualifier;
        return 0;
    }
    if (id == qx::oid::kQtUnotice) {
        RQualifier check;
        int rc = check.fromASN1Object(qualifier.getBuffer(), static_cast<int>(qualifier.getLength()), false);
        if (rc != 0) return rc;  // nothing stored
        m_bsQualifier = qualifier;
        return 0;
    }
    return fail("bsPolicyQualifierId", 2, "Wrong PolicyQualifierId!");
}
