#include "RCertStatus.h"

RCertStatus::RCertStatus() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RCertStatus"; }

RCertStatus::RCertStatus(B514Q::ByteString& encoding) : RCertStatus() { m_nErrorCode = fromASN1Object(encoding); }

RCertStatus::~RCertStatus() {}

int RCertStatus::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the CHOICE table keeps the chosen alternative as its TLV;
// this CHOICE decodes each alternative into a member of its own type
// (the selector comes from the alternative's context tag).
int RCertStatus::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tagNo = -1;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tagNo)) return rc;
    m_ucBitMask = static_cast<unsigned char>(tagNo < 0 ? 255 : (tagNo & 0xFF));
    switch (tagNo) {
        case 0:
            m_ucBitMask = CHOICE_GOOD;
            return 0;
        case 1:
            m_ucBitMask = CHOICE_REVOKED;
            m_revoked.setImplicitType();
            if (m_revoked.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_revoked", 2, m_revoked.getErrorInfo());
                return 2;
            }
            return 0;
        case 2:
            m_ucBitMask = CHOICE_UNKNOWN;
            return 0;
        default:
            QX_REC_FAIL("m_ucBitMask", 3, "CHOICE error.");
            return 3;
    }
}

B514Q::ByteString& RCertStatus::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1Null* nullAlternative = nullptr;
    int tagNo = 0;
    if (m_ucBitMask == CHOICE_GOOD) {
        nullAlternative = &m_good;
    } else if (m_ucBitMask == CHOICE_UNKNOWN) {
        nullAlternative = &m_unknown;
        tagNo = 2;
    } else if (m_ucBitMask == CHOICE_REVOKED) {
        m_revoked.setImplicit(1, 0x80);
        B514Q::ByteString& enc = m_revoked.toASN1Object();
        if (m_revoked.getErrorCode() != 0) return QX_ENCODE_FAIL("m_revoked", 2, m_revoked.getErrorInfo());
        m_bsOutput = enc;
        return m_bsOutput;
    } else {
        return QX_ENCODE_FAIL("m_ucBitMask", 4, "Any component does not chosen.");
    }
    nullAlternative->setImplicit(tagNo, 0x80);
    B514Q::ByteString& enc = nullAlternative->toASN1Object();
    if (nullAlternative->getErrorCode() != 0)
        return QX_ENCODE_FAIL(tagNo == 0 ? "m_good" : "m_unknown", tagNo == 0 ? 1 : 3, nullAlternative->getErrorInfo());
    m_bsOutput = enc;
    return m_bsOutput;
}

int RCertStatus::setRevoked(RRevokedInfo* revoked) {
    int rc = QX_DEEP_COPY_TAGGED("setRevoked", revoked, m_revoked, 1);
    if (rc == 0) m_ucBitMask = CHOICE_REVOKED;
    return rc;
}
