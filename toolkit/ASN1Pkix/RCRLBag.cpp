#include "RCRLBag.h"

#include "ASN1Sequence.h"

RCRLBag::RCRLBag() { m_pszClassName = "RCRLBag"; }

RCRLBag::RCRLBag(B514Q::ByteString& encoding) : RCRLBag() { m_nErrorCode = fromASN1Object(encoding); }

RCRLBag::~RCRLBag() {}

int RCRLBag::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the count is checked before the tagging is kept, the value
// is taken out of its [0] wrapper as one whole TLV (takeWrappedValue, shared
// with RCertBag) and everything read is copied whatever `copy` says.
int RCRLBag::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    // Everything read is copied, whatever `copy` says: a bag is usually
    // decoded from a list element that the list replaces on its next read.
    (void)copy;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) != 0) {
        QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    if (asnSeq.getComponentCount() != 2) {
        QX_REC_FAIL("asnSeq", 2, "The number of components is not 2.");
        return 2;
    }
    keepTaggingOf(asnSeq);
    if (asnSeq.getTag(0) != ASN1_TAG_OID) {
        QX_REC_FAIL("asnSeq", 5, "crlId component is not ASN1_TAG_OID");
        return 5;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        return 3;
    }
    if (m_crlId.fromASN1Object(p, len, true) != 0) {
        QX_REC_FAIL("m_crlId", 4, m_crlId.getErrorInfo());
        return 4;
    }
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        QX_REC_FAIL("asnSeq", 8, "crlValue's option number is not 0.");
        return 8;
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 6, asnSeq.getErrorInfo());
        return 6;
    }
    return takeWrappedValue(__FILE__, __LINE__, p, len, m_crlValue, 7);
}

B514Q::ByteString& RCRLBag::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    B514Q::ByteString& id = m_crlId.toASN1Object();
    if (m_crlId.getErrorCode() != 0) {
        QX_REC_FAIL("m_crlId", 1, m_crlId.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    asnSeq.addComponent(id, -1);
    B514Q::ByteString wrapped;
    if (wrapValue(__FILE__, __LINE__, m_crlValue, wrapped, "asnSeqCrlValue", 2) != 0) {
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    asnSeq.addComponent(wrapped, -1);
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0 || asnSeq.getComponentCount() != 2) {
        m_bsOutput.empty();
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        m_nErrorCode = 3;
    }
    return m_bsOutput;
}

B514Q::ByteString& RCRLBag::getCrlId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCrlId");
    m_nErrorCode = 0;
    m_bsOutput = m_crlId.getOID(' ');
    if (m_crlId.getErrorCode() != 0) {
        QX_REC_FAIL("m_crlId", 1, m_crlId.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int RCRLBag::setCrlId(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCrlId");
    if (m_crlId.setOID(oid) != 0) {
        QX_REC_FAIL("m_crlId", 1, m_crlId.getErrorInfo());
        return 1;
    }
    return 0;
}

int RCRLBag::setCrlId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCrlId");
    if (m_crlId.setOID(oid) != 0) {
        QX_REC_FAIL("m_crlId", 1, m_crlId.getErrorInfo());
        return 1;
    }
    return 0;
}
