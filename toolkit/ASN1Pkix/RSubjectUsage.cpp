#include "RSubjectUsage.h"

#include "ASN1ObjectIdentifier.h"

RSubjectUsage::RSubjectUsage() { m_pszClassName = "RSubjectUsage"; }

RSubjectUsage::RSubjectUsage(B514Q::ByteString& encoding) : RSubjectUsage() { m_nErrorCode = fromASN1Object(encoding); }

RSubjectUsage::~RSubjectUsage() {}

int RSubjectUsage::add(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    ASN1ObjectIdentifier asnOid;
    if (!oid || asnOid.setOID(oid) != 0) {
        QX_REC_FAIL("oid", 1, oid ? static_cast<const char*>(asnOid.getErrorInfo()) : "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = asnOid.toASN1Object();
    if (asnOid.getErrorCode() != 0) {
        QX_REC_FAIL("oid", 2, asnOid.getErrorInfo());
        return 2;
    }
    if (m_list.addComponent(m_bsOutput, -1) != 0) {
        QX_REC_FAIL("m_sequence", 3, m_list.getErrorInfo());
        return 3;
    }
    return 0;
}

B514Q::ByteString& RSubjectUsage::getOid(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOid");
    m_bsOutput = m_list.getComponent(index);
    if (m_list.getErrorCode() != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("m_sequence", 1, m_list.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("oid", 2, asnOid.getErrorInfo());
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    m_bsOutput = asnOid.getOID(' ');
    if (asnOid.getErrorCode() != 0) {
        QX_REC_FAIL("oid", 3, asnOid.getErrorInfo());
        m_nErrorCode = 3;
    }
    return m_bsOutput;
}
