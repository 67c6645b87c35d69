#include "RExtension.h"

#include "ASN1Sequence.h"

RExtension::RExtension() {
    m_pszClassName = "RExtension";
    m_critical.setBoolean(false);
}

RExtension::RExtension(B514Q::ByteString& encoding) : RExtension() { m_nErrorCode = fromASN1Object(encoding); }

RExtension::~RExtension() {}

// Encoding only: critical (bit 0x01 of the mask handed to encodeFields) is
// written when it reads TRUE.
const qx::RecordLayout& RExtension::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RExtension, m_extnID).encodeCode(1),
        QX_FIELD(RExtension, m_critical).optionalUniversal(ASN1_TAG_BOOLEAN, 0x01).encodeCode(2),
        QX_FIELD(RExtension, m_extnValue).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int RExtension::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RExtension::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    if (n != 2 && n != 3) {
        QX_REC_FAIL("asnSeq.getComponentCount()", 2, "The number of components is not 2 or 3.");
        return 2;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (asnSeq.getTag(0) != ASN1_TAG_OID) {
        QX_REC_FAIL("m_extnID", 5, "extnID component is not ASN1_TAG_OID.");
        return 5;
    }
    if (asnSeq.getComponent(0, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        return 3;
    }
    if (m_extnID.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_extnID", 4, m_extnID.getErrorInfo());
        return 4;
    }
    if (n == 3) {
        if (asnSeq.getTag(1) != ASN1_TAG_BOOLEAN) {
            QX_REC_FAIL("asnSeq", 8, "critical component is not ASN1_TAG_BOOLEAN.");
            return 8;
        }
        if (asnSeq.getComponent(1, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 6, asnSeq.getErrorInfo());
            return 6;
        }
        if (m_critical.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_critical", 7, m_critical.getErrorInfo());
            return 7;
        }
    }
    const int last = n - 1;
    if (int rc = QX_DECODE_AT(asnSeq, last, ASN1_TAG_OCTETSTRING, "extnValue component is not ASN1_TAG_OCTETSTRING.",
                              11, 9, m_extnValue, 10, copy))
        return rc;
    return 0;
}

B514Q::ByteString& RExtension::toASN1Object() { return encodeFields(layout(), getCritical() ? 0x01 : 0x00); }

B514Q::ByteString& RExtension::getExtensionID() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensionID");
    m_nErrorCode = 0;
    m_bsOutput = m_extnID.getOID(' ');
    if (m_extnID.getErrorCode() != 0) {
        QX_REC_FAIL("m_extnID", 1, m_extnID.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int RExtension::setExtensionID(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtensionID");
    if (m_extnID.setOID(oid) != 0) {
        QX_REC_FAIL("m_extnID", 1, m_extnID.getErrorInfo());
        return 1;
    }
    return 0;
}

int RExtension::setExtensionID(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtensionID");
    if (m_extnID.setOID(oid) != 0) {
        QX_REC_FAIL("m_extnID", 1, m_extnID.getErrorInfo());
        return 1;
    }
    return 0;
}

bool RExtension::getCritical() const {
    // BER reads every non-zero octet as TRUE: a flag of 0x01 is critical.
    return m_critical.getLength() > 0 && m_critical.contentPtr()[0] != 0x00;
}

int RExtension::setCritical(bool critical) { return m_critical.setBoolean(critical); }

B514Q::ByteString& RExtension::getExtensionValue() {
    m_nErrorCode = 0;
    return m_extnValue.getValue();
}

int RExtension::setExtensionValue(B514Q::ByteString& value) { return m_extnValue.setValue(value); }
