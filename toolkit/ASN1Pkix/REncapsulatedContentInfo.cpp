#include "REncapsulatedContentInfo.h"

#include "ASN1Sequence.h"

REncapsulatedContentInfo::REncapsulatedContentInfo() : m_ucBitMask(0) {
    m_pszClassName = "REncapsulatedContentInfo";
}

REncapsulatedContentInfo::REncapsulatedContentInfo(B514Q::ByteString& encoding) : REncapsulatedContentInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncapsulatedContentInfo::~REncapsulatedContentInfo() {}

// The encoding order; decoding is written out below (a second component that
// is not [0] is refused rather than skipped).
const qx::RecordLayout& REncapsulatedContentInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncapsulatedContentInfo, m_eContentType)
            .tag(ASN1_TAG_OID, "eContentType component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(REncapsulatedContentInfo, m_eContent)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.");
    return l;
}

int REncapsulatedContentInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: a second component that is not [0] is refused (code 8), where
// the table's OPTIONAL field would keep it as an unknown component.
int REncapsulatedContentInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc =
            QX_OPEN_SEQUENCE(asnSeq, data, length, copy, qx::atLeastComponents(1, "At least 1 component is required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    if (asnSeq.getTag(0) != ASN1_TAG_OID) return fail("asnSeq", 5, "eContentType component is not ASN1_TAG_OID.");
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 3, asnSeq.getErrorInfo());
    if (m_eContentType.fromASN1Object(p, len, copy) != 0) {
        return fail("m_eContentType", 4, m_eContentType.getErrorInfo());
    }
    if (n < 2) return 0;
    if (asnSeq.getTag(1) != -2 || asnSeq.getOptionNo(1) != 0) {
        return fail("asnSeq", 8, "eContent option number is not 0.");
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    // A constructed [0] is EXPLICIT around an OCTET STRING (primitive or in
    // segments); a primitive [0] is the OCTET STRING itself, IMPLICIT.
    if (m_eContent.fromASN1Object(p, len, copy) != 0) return fail("m_eContent", 7, m_eContent.getErrorInfo());
    m_ucBitMask |= 0x01;
    return QX_KEEP_REST(asnSeq, 2, true);
}

B514Q::ByteString& REncapsulatedContentInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& REncapsulatedContentInfo::getContentType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContentType");
    m_nErrorCode = 0;
    m_bsOutput = m_eContentType.getOID(' ');
    if (m_eContentType.getErrorCode() != 0) failAndSetErrorCode("m_eContentType", 1, m_eContentType.getErrorInfo());
    return m_bsOutput;
}

int REncapsulatedContentInfo::setContentType(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType");
    if (m_eContentType.setOID(oid) != 0) return fail("m_eContentType", 1, m_eContentType.getErrorInfo());
    return 0;
}

int REncapsulatedContentInfo::setContentType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType");
    if (m_eContentType.setOID(oid) != 0) return fail("m_eContentType", 1, m_eContentType.getErrorInfo());
    return 0;
}

B514Q::ByteString& REncapsulatedContentInfo::getContent() {
    m_nErrorCode = 0;
    return m_eContent.getValue();
}

void REncapsulatedContentInfo::setContent(const unsigned char* data, int length) {
    m_eContent.setValue(data, length);
    m_eContent.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}

void REncapsulatedContentInfo::setContent(B514Q::ByteString& content) {
    m_eContent.setValue(content);
    m_eContent.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}
