/*
 * Decodes and encodes a two-part SEQUENCE: an object identifier in m_id, then a value in m_value
 * under a [0] wrapper. The caller's BagText supplies the labels, messages and function names for
 * error entries, and its checkLabel decides whether the value is checked before encoding. Wrapping
 * and unwrapping are left to wrapValue and takeWrappedValue, so m_value holds the bare content.
 */
#include "SETValueBag.h"

#include "ASN1Sequence.h"

int SETValueBag::decodeBag(const BagText& text, const unsigned char* data, int length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, false) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
    if (asnSeq.getComponentCount() != 2) return fail("asnSeq", 2, text.countMessage);
    keepTaggingOf(asnSeq);
    // Codes are grouped by component, not by order of checks: 3 to 5 belong to the identifier, 6
    // to 8 to the value.
    if (asnSeq.getTag(0) != ASN1_TAG_OID) return fail("asnSeq", 5, text.idTagMessage);
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
    // m_id is written here, before the value is looked at, so a later failure leaves the new
    // identifier in place.
    if (m_id.fromASN1Object(p, len, true) != 0) return fail(text.idLabel, 4, m_id.getErrorInfo());
    // Option number 0 matches the [0] that wrapValue writes on encoding.
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) return fail("asnSeq", 8, text.valueTagMessage);
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    return takeWrappedValue(__FILE__, __LINE__, p, len, m_value, 7);
}

B514Q::ByteString& SETValueBag::encodeBag(const BagText& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    B514Q::ByteString& id = m_id.toASN1Object();
    if (m_id.getErrorCode() != 0) {
        failAndSetErrorCode(text.idLabel, 1, m_id.getErrorInfo());
        return m_bsOutput;
    }
    asnSeq.addComponent(id, -1);
    B514Q::ByteString wrapped;
    if (text.checkLabel) {
        // The value must be one well-formed TLV; only that TLV is written.
        ASN1Object asnObject;
        if (m_value.getLength() == 0 ||
            asnObject.fromASN1Object(m_value.getBuffer(), static_cast<int>(m_value.getLength()), false) != 0) {
            if (m_value.getLength() == 0)
                fail(text.checkLabel, 1, text.emptyMessage);
            else
                fail(text.checkLabel, 1, asnObject.getErrorInfo());
            // The caller gets a byte string, not fail()'s result, so the code has to be set here
            // for the failure to be seen.
            m_nErrorCode = 1;
            return m_bsOutput;
        }
        ASN1Sequence one;
        // Treating m_value as the content of a sequence makes its first TLV component 0. If 04 01
        // 05 is followed by 05 00, component 0 is 04 01 05.
        one.setValue(m_value);
        unsigned char* p = nullptr;
        int len = 0;
        B514Q::ByteString tlv;
        // The order matters: p and len are filled by getComponent, and tlv must hold the copy
        // before it is wrapped.
        if (one.ExtractComponentInfo() != 0 || one.getComponent(0, &p, &len) != 0 || tlv.setBuffer(p, len) != 0 ||
            wrapValue(__FILE__, __LINE__, tlv, wrapped, text.checkLabel, 2) != 0) {
            failAndSetErrorCode(text.checkLabel, 2, one.getErrorInfo());
            return m_bsOutput;
        }
    } else if (wrapValue(__FILE__, __LINE__, m_value, wrapped, text.wrapLabel, 2) != 0) {
        // wrapValue has already written the error entry, so only the code is set.
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    asnSeq.addComponent(wrapped, -1);
    // Puts back the outer tagging that decodeBag kept, which must happen before the sequence is
    // encoded.
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    // The results of addComponent are not tested above; the count of 2 catches a component that
    // was not added.
    if (asnSeq.getErrorCode() != 0 || asnSeq.getComponentCount() != 2) {
        m_bsOutput.empty();
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
    }
    return m_bsOutput;
}

B514Q::ByteString& SETValueBag::getBagId(const BagText& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, text.getIdFunc);
    m_nErrorCode = 0;
    m_bsOutput = m_id.getOID(' ');
    if (m_id.getErrorCode() != 0) failAndSetErrorCode(text.idLabel, 1, m_id.getErrorInfo());
    return m_bsOutput;
}

int SETValueBag::setBagId(const BagText& text, const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, text.setIdFunc);
    return idSetResult(text, m_id.setOID(oid));
}

int SETValueBag::setBagId(const BagText& text, B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, text.setIdFunc);
    return idSetResult(text, m_id.setOID(oid));
}

// Shared end of both setBagId overloads, called while their function name scope is still active,
// so the entry carries the setter's name.
int SETValueBag::idSetResult(const BagText& text, int rc) {
    if (rc == 0) return 0;
    return fail(text.idLabel, 1, m_id.getErrorInfo());
}
