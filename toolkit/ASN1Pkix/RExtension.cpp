#include "RExtension.h"

RExtension::RExtension() {
    m_pszClassName = "RExtension";
    m_critical.setBoolean(false);
}

RExtension::RExtension(B514Q::ByteString& encoding) : RExtension() { m_nErrorCode = fromASN1Object(encoding); }

RExtension::~RExtension() {}

// Two or three components: critical is there exactly when there are three
// (and must then be a BOOLEAN); it is written (bit 0x01 of the mask handed to
// encodeFields) when it reads TRUE.
const qx::RecordLayout& RExtension::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RExtension, m_extnID)
            .tag(ASN1_TAG_OID, "extnID component is not ASN1_TAG_OID.", "m_extnID")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RExtension, m_critical)
            .tag(ASN1_TAG_BOOLEAN, "critical component is not ASN1_TAG_BOOLEAN.")
            .presentByCount(0x01)
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RExtension, m_extnValue)
            .tag(ASN1_TAG_OCTETSTRING, "extnValue component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).between(2, 3, "The number of components is not 2 or 3.", "asnSeq.getComponentCount()");
    return l;
}

int RExtension::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RExtension::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

B514Q::ByteString& RExtension::toASN1Object() { return encodeFields(layout(), getCritical() ? 0x01 : 0x00); }

B514Q::ByteString& RExtension::getExtensionID() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtensionID");
    m_nErrorCode = 0;
    m_bsOutput = m_extnID.getOID(' ');
    if (m_extnID.getErrorCode() != 0) failAndSetErrorCode("m_extnID", 1, m_extnID.getErrorInfo());
    return m_bsOutput;
}

int RExtension::setExtensionID(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtensionID");
    if (m_extnID.setOID(oid) != 0) return fail("m_extnID", 1, m_extnID.getErrorInfo());
    return 0;
}

int RExtension::setExtensionID(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtensionID");
    if (m_extnID.setOID(oid) != 0) return fail("m_extnID", 1, m_extnID.getErrorInfo());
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
