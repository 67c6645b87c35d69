#include "SETCodeBase.h"

#include "ASN1Sequence.h"
#include "ErrorInfo.h"

SETCodeBase::SETCodeBase()
    : m_nErrorCode(0),
      m_bImplicitType(false),
      m_nOptionTagNo(0),
      m_ucTaggedType(0),
      m_ucClass(0),
      m_pszClassName("SETCodeBase"),
      m_pszFuncName("") {}

SETCodeBase::~SETCodeBase() {}

void SETCodeBase::setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                               const char* member, int code, const char* inner) {
    B514Q::setErrorInfoChain(m_bsErrorInfo, file, line, className, funcName, member, code, inner);
}

void SETCodeBase::setImplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = 1;
    m_nOptionTagNo = tagNo;
    m_ucClass = cls;
}

void SETCodeBase::setExplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = 2;
    m_nOptionTagNo = tagNo;
    m_ucClass = cls;
}

int SETCodeBase::skipTagLength(unsigned char** data, int* remaining) {
    m_pszFuncName = "skipTagLength";
    if (!data || !*data || !remaining || *remaining <= 0) {
        QX_REC_FAIL("nRemainLen", 1, "ASN1 Format(Length) Error");
        return 1;
    }
    *data += 1;
    *remaining -= 1;
    if (*remaining <= 0) {
        QX_REC_FAIL("nRemainLen", 2, "ASN1 Format(Length) Error");
        return 2;
    }
    unsigned char l = (*data)[0];
    int skip = (l <= 0x80) ? 1 : (l - 0x80 + 1);
    if (skip > *remaining) {
        QX_REC_FAIL("nRemainLen", 2, "ASN1 Format(Length) Error");
        return 2;
    }
    *data += skip;
    *remaining -= skip;
    return 0;
}

int SETCodeBase::decodeList(ASN1Sequence& inner, const char* member, const unsigned char* data, int length,
                            bool copy) {
    m_pszFuncName = "fromASN1Object";
    if (m_bImplicitType) inner.setImplicitType();
    if (inner.fromASN1Object(data, length, copy) != 0) {
        QX_REC_FAIL(member, 1, inner.getErrorInfo());
        return 1;
    }
    m_ucTaggedType = inner.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = inner.getOptionTagNo();
        m_ucClass = inner.getClass();
    }
    return 0;
}

B514Q::ByteString& SETCodeBase::encodeList(ASN1Sequence& inner, const char* member) {
    m_pszFuncName = "toASN1Object";
    m_nErrorCode = 0;
    if (m_ucTaggedType == 1)
        inner.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    else if (m_ucTaggedType == 2)
        inner.setExplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    m_bsOutput = inner.toASN1Object();
    if (inner.getErrorCode() >= 1) {
        QX_REC_FAIL(member, 1, inner.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int SETCodeBase::getListItem(ASN1Sequence& inner, const char* member, int index, unsigned char** data,
                             int* length) {
    m_pszFuncName = "get";
    if (inner.getComponent(index, data, length) != 0) {
        QX_REC_FAIL(member, 1, inner.getErrorInfo());
        return 1;
    }
    return 0;
}

B514Q::ByteString& SETCodeBase::getListItem(ASN1Sequence& inner, const char* member, int index) {
    m_pszFuncName = "get";
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (inner.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL(member, 2, inner.getErrorInfo());
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}
