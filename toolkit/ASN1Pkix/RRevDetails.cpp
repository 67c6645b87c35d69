#include "RRevDetails.h"

RRevDetails::RRevDetails() : m_ucBitMask(0) { m_pszClassName = "RRevDetails"; }

RRevDetails::RRevDetails(B514Q::ByteString& encoding) : RRevDetails() { m_nErrorCode = fromASN1Object(encoding); }

RRevDetails::~RRevDetails() {}

const qx::RecordLayout& RRevDetails::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRevDetails, m_certDetails).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RRevDetails, m_revocationReason).optionalUniversal(ASN1_TAG_BITSTRING, 0x01).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD_CHECKED_TIME(RRevDetails, m_badSinceDate)
            .optionalUniversal(ASN1_TAG_GENERALIZEDTIME, 0x02)
            .fetchCode(7).decodeCode(8)
            .encodeCode(3),
        QX_FIELD(RRevDetails, m_crlEntryDetails).optionalUniversal(ASN1_TAG_SEQUENCE, 0x04).fetchCode(9).decodeCode(10).encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(1, "At least 1 component is required.");
    return l;
}

int RRevDetails::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRevDetails::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRevDetails::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RRevDetails::setCertDetails(RCertTemplate* details) {
    return QX_DEEP_COPY("setCertDetails", details, m_certDetails);
}

int RRevDetails::getRevocationReason(B514Q::ByteString* flags, int* unusedBits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRevocationReason");
    if (!(m_ucBitMask & 0x01) || m_revocationReason.getLength() <= 0) {
        return fail("m_revocationReason", 1, "The revocationReason is not present.");
    }
    int unused = 0;
    B514Q::ByteString& bits = m_revocationReason.getBitString(&unused);
    if (m_revocationReason.getErrorCode() != 0) return fail("m_revocationReason", 1, m_revocationReason.getErrorInfo());
    if (flags) *flags = bits;
    if (unusedBits) *unusedBits = unused;
    return 0;
}

int RRevDetails::setRevocationReason(B514Q::ByteString& flags) {
    ASN1BitString value;
    if (value.setBitString(flags, true) != 0) return 1;
    B514Q::ByteString content = value.getValue();
    m_revocationReason.setValue(content);
    m_ucBitMask |= 0x01;
    return 0;
}

long RRevDetails::getBadSinceDate() const { return (m_ucBitMask & 0x02) ? m_badSinceDate.getGMTTime() : 0; }

int RRevDetails::setBadSinceDate(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setBadSinceDate");
    if (m_badSinceDate.setGMTTime(t, 0) != 0) return fail("m_badSinceDate", 1, m_badSinceDate.getErrorInfo());
    m_ucBitMask |= 0x02;
    return 0;
}

int RRevDetails::setCrlEntryDetails(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setCrlEntryDetails", extensions, m_crlEntryDetails);
    if (rc == 0) m_ucBitMask |= 0x04;
    return rc;
}
