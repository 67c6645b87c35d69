#include "RPKIStatusInfo.h"

RPKIStatusInfo::RPKIStatusInfo() : m_ucBitMask(0) { m_pszClassName = "RPKIStatusInfo"; }

RPKIStatusInfo::RPKIStatusInfo(B514Q::ByteString& encoding) : RPKIStatusInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPKIStatusInfo::~RPKIStatusInfo() {}

const qx::RecordLayout& RPKIStatusInfo::layout() {
    static const qx::FieldSpec fields[] = {
        // Without its status a response would read as "granted" (0): refused.
        QX_FIELD(RPKIStatusInfo, m_status)
            .tag(ASN1_TAG_INTEGER, "status component is not ASN1_TAG_INTEGER.")
            .fetchCode(3).decodeCode(4).tagCode(9)
            .encodeCode(1),
        QX_FIELD(RPKIStatusInfo, m_statusString).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD(RPKIStatusInfo, m_failInfo).optionalUniversal(ASN1_TAG_BITSTRING, 0x02).fetchCode(7).decodeCode(8).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int RPKIStatusInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    // An empty or oversized status would read as 0, "granted".
    if (!statusReadable()) return fail("m_status", 4, "The status is not a 32-bit INTEGER.");
    return 0;
}

bool RPKIStatusInfo::statusReadable() {
    if (m_status.getLength() <= 0) return false;
    m_status.getInteger();
    return m_status.getErrorCode() == 0;
}

int RPKIStatusInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPKIStatusInfo::toASN1Object() {
    if (m_status.getLength() <= 0) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        return failOutput("m_status", 1, "The status is not set.");
    }
    return encodeFields(layout(), m_ucBitMask);
}

long RPKIStatusInfo::getPKIStatus() { return m_status.getInteger(); }

int RPKIStatusInfo::setPKIStatus(int status) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKIStatus");
    if (m_status.setInteger(status) != 0) return fail("m_status", 1, m_status.getErrorInfo());
    return 0;
}

int RPKIStatusInfo::setPKIFreeText(RPKIFreeText* text) {
    int rc = QX_DEEP_COPY("setPKIFreeText", text, m_statusString);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

unsigned long RPKIStatusInfo::getPKIFailureInfo() {
    const long n = m_failInfo.getLength();
    if (n <= 1) return 0;
    const unsigned char* p = m_failInfo.contentPtr() + 1;  // behind the unused-bit count
    unsigned long v = 0;
    for (long i = 0; i < 4; ++i) v = (v << 8) | (i < n - 1 ? p[i] : 0u);
    return v & 0xFFFFFFFFUL;
}

int RPKIStatusInfo::setPKIFailureInfo(unsigned long failInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKIFailureInfo");
    const unsigned char octets[4] = {static_cast<unsigned char>(failInfo >> 24),
                                     static_cast<unsigned char>(failInfo >> 16),
                                     static_cast<unsigned char>(failInfo >> 8), static_cast<unsigned char>(failInfo)};
    const bool none = (failInfo & 0xFFFFFFFFUL) == 0;
    if (m_failInfo.setBitString(octets, none ? 0 : 4, !none) != 0) {
        return fail("m_failInfo", 1, m_failInfo.getErrorInfo());
    }
    m_ucBitMask |= 0x02;
    return 0;
}
