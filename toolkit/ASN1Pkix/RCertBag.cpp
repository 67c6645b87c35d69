#include "RCertBag.h"

#include "ASN1Sequence.h"

RCertBag::RCertBag() { m_pszClassName = "RCertBag"; }

RCertBag::RCertBag(B514Q::ByteString& encoding) : RCertBag() { m_nErrorCode = fromASN1Object(encoding); }

RCertBag::~RCertBag() {}

int RCertBag::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the count is checked before the tagging is kept, the value
// is taken out of its [0] wrapper as one whole TLV (takeWrappedValue, shared
// with RCRLBag) and everything read is copied whatever `copy` says.
int RCertBag::fromASN1Object(const unsigned char* data, int length, bool copy) {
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
        QX_REC_FAIL("asnSeq", 2, "The number of components is not two.");
        return 2;
    }
    keepTaggingOf(asnSeq);
    if (asnSeq.getTag(0) != ASN1_TAG_OID) {
        QX_REC_FAIL("asnSeq", 5, "certId component is not ASN1_TAG_OID.");
        return 5;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        return 3;
    }
    if (m_certId.fromASN1Object(p, len, true) != 0) {
        QX_REC_FAIL("m_certId", 4, m_certId.getErrorInfo());
        return 4;
    }
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        QX_REC_FAIL("asnSeq", 8, "certValue's option number is not 0");
        return 8;
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 6, asnSeq.getErrorInfo());
        return 6;
    }
    return takeWrappedValue(__FILE__, __LINE__, p, len, m_certValue, 7);
}

B514Q::ByteString& RCertBag::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    B514Q::ByteString& id = m_certId.toASN1Object();
    if (m_certId.getErrorCode() != 0) {
        QX_REC_FAIL("m_certId", 1, m_certId.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    asnSeq.addComponent(id, -1);
    // The value must be one well-formed TLV; only that TLV is written.
    ASN1Object asnObject;
    if (m_certValue.getLength() == 0 ||
        asnObject.fromASN1Object(m_certValue.getBuffer(), static_cast<int>(m_certValue.getLength()), false) != 0) {
        QX_REC_FAIL("asnObject", 1,
                    m_certValue.getLength() == 0 ? "The certificate value is empty." : asnObject.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    ASN1Sequence one;
    one.setValue(m_certValue);
    unsigned char* p = nullptr;
    int len = 0;
    B514Q::ByteString tlv, wrapped;
    if (one.ExtractComponentInfo() != 0 || one.getComponent(0, &p, &len) != 0 || tlv.setBuffer(p, len) != 0 ||
        wrapValue(__FILE__, __LINE__, tlv, wrapped, "asnObject", 2) != 0) {
        QX_REC_FAIL("asnObject", 2, one.getErrorInfo());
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

B514Q::ByteString& RCertBag::getCertId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertId");
    m_nErrorCode = 0;
    m_bsOutput = m_certId.getOID(' ');
    if (m_certId.getErrorCode() != 0) {
        QX_REC_FAIL("m_certId", 1, m_certId.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int RCertBag::setCertId(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertId");
    if (m_certId.setOID(oid) != 0) {
        QX_REC_FAIL("m_certId", 1, m_certId.getErrorInfo());
        return 1;
    }
    return 0;
}

int RCertBag::setCertId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertId");
    if (m_certId.setOID(oid) != 0) {
        QX_REC_FAIL("m_certId", 1, m_certId.getErrorInfo());
        return 1;
    }
    return 0;
}
