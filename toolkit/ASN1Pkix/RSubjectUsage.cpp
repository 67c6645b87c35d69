#include "RSubjectUsage.h"

#include "ASN1ObjectIdentifier.h"
#include "OidSequence.h"

RSubjectUsage::RSubjectUsage() { m_pszClassName = "RSubjectUsage"; }

RSubjectUsage::RSubjectUsage(B514Q::ByteString& encoding) : RSubjectUsage() { m_nErrorCode = fromASN1Object(encoding); }

RSubjectUsage::~RSubjectUsage() {}

int RSubjectUsage::add(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    qx::OidAppend r = qx::appendOidText(oid, m_list, m_bsOutput);
    if (r.code != 0) return fail(r.label, r.code, r.inner);
    return 0;
}

B514Q::ByteString& RSubjectUsage::getOid(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOid");
    m_bsOutput = m_list.getComponent(index);
    if (m_list.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_sequence", 1, m_list.getErrorInfo());
        return m_bsOutput;
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.fromASN1Object(m_bsOutput) != 0) {
        failAndSetErrorCode("oid", 2, asnOid.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnOid.getOID(' ');
    if (asnOid.getErrorCode() != 0) failAndSetErrorCode("oid", 3, asnOid.getErrorInfo());
    return m_bsOutput;
}
