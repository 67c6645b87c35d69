#include "RContentInfo.h"

#include "ASN1Sequence.h"

RContentInfo::RContentInfo() : m_ucBitMask(0) { m_pszClassName = "RContentInfo"; }

RContentInfo::RContentInfo(B514Q::ByteString& encoding) : RContentInfo() { m_nErrorCode = fromASN1Object(encoding); }

RContentInfo::~RContentInfo() {}

int RContentInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: a second component must be the [0] content (refused with
// code 10 otherwise), read in place as a SEQUENCE under the implicit reading
// (so a primitive [0] is taken too) that must hold exactly one TLV, shapes the
// field table does not have. Components behind the content mean nothing to
// the record and are kept for re-encoding.
int RContentInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
    const int n = asnSeq.getComponentCount();
    if (n < 1) return fail("asnSeq", 2, "At least 1 component is required.");
    keepTaggingOf(asnSeq);
    if (asnSeq.getTag(0) != ASN1_TAG_OID) return fail("m_contentType", 5, "contentType component is not ASN1_TAG_OID.");
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
    if (m_contentType.fromASN1Object(p, len, copy) != 0) return fail("m_contentType", 4, m_contentType.getErrorInfo());
    if (n < 2) return 0;
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        return fail("asnSeq", 10, "content option number is not 0.");
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    // The [0] wrapper is read as a SEQUENCE in its place (its identifier taken
    // as the SEQUENCE's own) and must hold exactly one TLV: the content.
    ASN1Sequence asnSeqContent;
    asnSeqContent.setImplicitType();
    if (asnSeqContent.fromASN1Object(p, len, false) != 0) return fail("asnSeqContent", 7, asnSeqContent.getErrorInfo());
    if (asnSeqContent.getComponentCount() != 1) {
        return fail("asnSeqContent", 8, "asnSeqContent does not have 1 component.");
    }
    unsigned char* cp = nullptr;
    int clen = 0;
    if (asnSeqContent.getComponent(0, &cp, &clen) != 0) return fail("asnSeqContent", 9, asnSeqContent.getErrorInfo());
    if (m_content.setBuffer(cp, clen) != 0) return fail("asnSeqContent", 9, "The memory allocation is failed.");
    m_ucBitMask |= 0x01;
    return QX_KEEP_REST(asnSeq, 2, true);
}

B514Q::ByteString& RContentInfo::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    B514Q::ByteString& type = m_contentType.toASN1Object();
    if (m_contentType.getErrorCode() != 0) {
        failAndSetErrorCode("m_contentType", 1, m_contentType.getErrorInfo());
        return m_bsOutput;
    }
    if (asnSeq.addComponent(type, -1) != 0) {
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
        return m_bsOutput;
    }
    if (m_ucBitMask & 0x01) {
        ASN1Sequence asnSeqContent;
        if (asnSeqContent.addComponent(m_content, -1) != 0) {
            failAndSetErrorCode("asnSeqContent", 2, asnSeqContent.getErrorInfo());
            return m_bsOutput;
        }
        asnSeqContent.setImplicit(0, 0x80);
        B514Q::ByteString& wrapped = asnSeqContent.toASN1Object();
        if (asnSeqContent.getErrorCode() != 0) {
            failAndSetErrorCode("asnSeqContent", 2, asnSeqContent.getErrorInfo());
            return m_bsOutput;
        }
        if (asnSeq.addComponent(wrapped, -1) != 0) {
            failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
            return m_bsOutput;
        }
    }
    if (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0) {
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
        return m_bsOutput;
    }
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

B514Q::ByteString& RContentInfo::getContentType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContentType");
    m_nErrorCode = 0;
    m_bsOutput = m_contentType.getOID(' ');
    if (m_contentType.getErrorCode() != 0) failAndSetErrorCode("m_contentType", 1, m_contentType.getErrorInfo());
    return m_bsOutput;
}

int RContentInfo::setContentType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType");
    if (m_contentType.setOID(oid) != 0) return fail("m_contentType", 1, m_contentType.getErrorInfo());
    return 0;
}

int RContentInfo::setContentType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType");
    if (m_contentType.setOID(oid) != 0) return fail("m_contentType", 1, m_contentType.getErrorInfo());
    return 0;
}

void RContentInfo::setContent(B514Q::ByteString& contentTlv) {
    m_content = contentTlv;
    m_ucBitMask |= 0x01;
}
