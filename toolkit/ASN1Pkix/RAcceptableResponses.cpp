#include "RAcceptableResponses.h"

#include "ASN1ObjectIdentifier.h"

RAcceptableResponses::RAcceptableResponses() { m_pszClassName = "RAcceptableResponses"; }

RAcceptableResponses::RAcceptableResponses(B514Q::ByteString& encoding) : RAcceptableResponses() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAcceptableResponses::~RAcceptableResponses() {}

int RAcceptableResponses::add(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    if (!oid) return fail("oid", 1, "The argument is NULL pointer.");
    B514Q::ByteString text(oid);
    return add(text);
}

int RAcceptableResponses::add(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    ASN1ObjectIdentifier asnOid;
    if (asnOid.setOID(oid) != 0) return fail("oid", 1, asnOid.getErrorInfo());
    B514Q::ByteString& der = asnOid.toASN1Object();
    if (asnOid.getErrorCode() != 0 || der.getLength() <= 0) return fail("oid", 2, asnOid.getErrorInfo());
    if (m_list.addComponent(der, -1) != 0) return fail("m_sequence", 3, m_list.getErrorInfo());
    return 0;
}

B514Q::ByteString& RAcceptableResponses::getOid(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOid");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_list.getComponent(index, &p, &len) != 0) {
        failAndSetErrorCode("m_sequence", 1, m_list.getErrorInfo());
        return m_bsOutput;
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.fromASN1Object(p, len, false) != 0) {
        failAndSetErrorCode("oid", 2, asnOid.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnOid.getOID(' ');
    if (asnOid.getErrorCode() != 0) failAndSetErrorCode("oid", 3, asnOid.getErrorInfo());
    return m_bsOutput;
}
