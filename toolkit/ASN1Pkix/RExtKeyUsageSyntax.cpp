#include "RExtKeyUsageSyntax.h"

#include "ASN1ObjectIdentifier.h"
#include "OidSequence.h"

RExtKeyUsageSyntax::RExtKeyUsageSyntax() { m_pszClassName = "RExtKeyUsageSyntax"; }

RExtKeyUsageSyntax::RExtKeyUsageSyntax(B514Q::ByteString& encoding) : RExtKeyUsageSyntax() {
    m_nErrorCode = fromASN1Object(encoding);
}

RExtKeyUsageSyntax::~RExtKeyUsageSyntax() {}

int RExtKeyUsageSyntax::add(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    qx::OidAppend r = qx::appendOidText(oid, m_list, m_bsOutput);
    if (r.code != 0) return fail(r.label, r.code, r.inner);
    return 0;
}

int RExtKeyUsageSyntax::add(B514Q::ByteString& oid) { return add(static_cast<const char*>(oid)); }

B514Q::ByteString& RExtKeyUsageSyntax::getOid(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOid");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_list.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_sequence", 1, m_list.getErrorInfo());
        return m_bsOutput;
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.fromASN1Object(p, len, false) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("oid", 2, asnOid.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnOid.getOID(' ');
    if (asnOid.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("oid", 3, asnOid.getErrorInfo());
    }
    return m_bsOutput;
}
