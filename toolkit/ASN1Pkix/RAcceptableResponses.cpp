#include "RAcceptableResponses.h"

#include "ASN1ObjectIdentifier.h"

RAcceptableResponses::RAcceptableResponses() { m_pszClassName = "RAcceptableResponses"; }

RAcceptableResponses::RAcceptableResponses(B514Q::ByteString& encoding) : RAcceptableResponses() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAcceptableResponses::~RAcceptableResponses() {}

int RAcceptableResponses::add(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    if (!oid) {
        QX_REC_FAIL("oid", 1, "The argument is NULL pointer.");
        return 1;
    }
    B514Q::ByteString text(oid);
    return add(text);
}

int RAcceptableResponses::add(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    ASN1ObjectIdentifier asnOid;
    if (asnOid.setOID(oid) != 0) {
        QX_REC_FAIL("oid", 1, asnOid.getErrorInfo());
        return 1;
    }
    B514Q::ByteString& der = asnOid.toASN1Object();
    if (asnOid.getErrorCode() != 0 || der.getLength() <= 0) {
        QX_REC_FAIL("oid", 2, asnOid.getErrorInfo());
        return 2;
    }
    if (m_list.addComponent(der, -1) != 0) {
        QX_REC_FAIL("m_sequence", 3, m_list.getErrorInfo());
        return 3;
    }
    return 0;
}

B514Q::ByteString& RAcceptableResponses::getOid(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOid");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_list.getComponent(index, &p, &len) != 0) {
        QX_REC_FAIL("m_sequence", 1, m_list.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.fromASN1Object(p, len, false) != 0) {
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
