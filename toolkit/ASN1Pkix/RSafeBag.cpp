#include "RSafeBag.h"

#include "ASN1Sequence.h"

RSafeBag::RSafeBag() : m_ucBitMask(0) { m_pszClassName = "RSafeBag"; }

RSafeBag::RSafeBag(B514Q::ByteString& encoding) : RSafeBag() { m_nErrorCode = fromASN1Object(encoding); }

RSafeBag::~RSafeBag() {}

int RSafeBag::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the mandatory [0] value is taken out of its wrapper as one
// whole TLV (takeWrappedValue, shared with the bags), a check the table does
// not have, and everything read is copied whatever `copy` says. A third
// component that is not the attributes' SET, and anything behind, mean
// nothing to the bag and are kept for re-encoding.
int RSafeBag::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    // Everything read is copied, whatever `copy` says: a bag is usually
    // decoded from a list element that the list replaces on its next read.
    (void)copy;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    m_ucBitMask = 0;
    m_bagAttributes.clear();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
    keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    if (n < 2) return fail("asnSeq", 2, "At least 2 components are required.");
    if (asnSeq.getTag(0) != ASN1_TAG_OID) return fail("asnSeq", 5, "bagId component is not ASN1_TAG_OID.");
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
    if (m_bagId.fromASN1Object(p, len, true) != 0) return fail("m_bagId", 4, m_bagId.getErrorInfo());
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        return fail("asnSeq", 9, "bagValue component's option number is wrong.");
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    int rc = takeWrappedValue(__FILE__, __LINE__, p, len, m_bagValue, 6);
    if (rc != 0) return rc;
    int next = 2;
    if (n > 2 && asnSeq.getTag(2) == ASN1_TAG_SET) {
        if (asnSeq.getComponent(2, &p, &len) != 0) return fail("asnSeq", 10, asnSeq.getErrorInfo());
        if (m_bagAttributes.fromASN1Object(p, len, true) != 0) {
            m_bagAttributes.clear();
            return fail("m_bagAttributes", 11, m_bagAttributes.getErrorInfo());
        }
        m_ucBitMask |= 0x01;
        next = 3;
    }
    return QX_KEEP_REST(asnSeq, next, true);
}

B514Q::ByteString& RSafeBag::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    B514Q::ByteString& id = m_bagId.toASN1Object();
    if (m_bagId.getErrorCode() != 0) {
        failAndSetErrorCode("m_bagId", 1, m_bagId.getErrorInfo());
        return m_bsOutput;
    }
    asnSeq.addComponent(id, -1);
    B514Q::ByteString wrapped;
    if (wrapValue(__FILE__, __LINE__, m_bagValue, wrapped, "asnBagValue", 2) != 0) {
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    asnSeq.addComponent(wrapped, -1);
    if (m_ucBitMask & 0x01) {
        B514Q::ByteString& attrs = m_bagAttributes.toASN1Object();
        if (m_bagAttributes.getErrorCode() != 0) {
            failAndSetErrorCode("m_bagAttributes", 3, m_bagAttributes.getErrorInfo());
            return m_bsOutput;
        }
        asnSeq.addComponent(attrs, -1);
    }
    const bool fieldsAdded = asnSeq.getComponentCount() == ((m_ucBitMask & 0x01) ? 3 : 2);
    const bool keptAdded = m_bsKeptComponents.getLength() == 0 || asnSeq.addComponent(m_bsKeptComponents, -1) == 0;
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0 || !fieldsAdded || !keptAdded) {
        m_bsOutput.empty();
        failAndSetErrorCode("asnSeq", 4, asnSeq.getErrorInfo());
    }
    return m_bsOutput;
}

B514Q::ByteString& RSafeBag::getBagId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getBagId");
    m_nErrorCode = 0;
    m_bsOutput = m_bagId.getOID(' ');
    if (m_bagId.getErrorCode() != 0) failAndSetErrorCode("m_bagId", 1, m_bagId.getErrorInfo());
    return m_bsOutput;
}

int RSafeBag::setBagId(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBagId");
    if (m_bagId.setOID(oid) != 0) return fail("m_bagId", 1, m_bagId.getErrorInfo());
    return 0;
}

int RSafeBag::setBagId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBagId");
    if (m_bagId.setOID(oid) != 0) return fail("m_bagId", 1, m_bagId.getErrorInfo());
    return 0;
}

B514Q::ByteString& RSafeBag::getBagAttributes(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getBagAttributes");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    unsigned char* p = nullptr;
    int len = 0;
    if (m_bagAttributes.getComponent(index, &p, &len) != 0) {
        failAndSetErrorCode("m_bagAttributes", 1, m_bagAttributes.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RSafeBag::addBagAttributes(RAttribute* attribute) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addBagAttributes");
    if (!attribute) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = attribute->toASN1Object();
    if (attribute->getErrorCode() > 0) return fail("data", 1, attribute->getErrorInfo());
    if (m_bagAttributes.addComponent(m_bsOutput, -1) != 0) {
        return fail("m_bagAttributes", 2, m_bagAttributes.getErrorInfo());
    }
    m_ucBitMask |= 0x01;
    return 0;
}
