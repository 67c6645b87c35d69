#include "RCertStatus.h"

RCertStatus::RCertStatus() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RCertStatus"; }

RCertStatus::RCertStatus(B514Q::ByteString& encoding) : RCertStatus() { m_nErrorCode = fromASN1Object(encoding); }

RCertStatus::~RCertStatus() {}

int RCertStatus::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::DecodedChoiceLayout& RCertStatus::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RCertStatus, m_good).chosenBy(0, CHOICE_GOOD).tagOnly().writtenImplicit().encodeCode(1),
        QX_ALTERNATIVE(RCertStatus, m_revoked)
            .chosenBy(1, CHOICE_REVOKED)
            .readAsImplicit()
            .writtenImplicit()
            .decodeCode(2)
            .encodeCode(2),
        QX_ALTERNATIVE(RCertStatus, m_unknown).chosenBy(2, CHOICE_UNKNOWN).tagOnly().writtenImplicit().encodeCode(3),
    };
    static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
                                                 .unknownCode(3, "CHOICE error.")
                                                 .noneChosen(4, "Any component does not chosen.");
    return l;
}

int RCertStatus::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RCertStatus::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

int RCertStatus::setRevoked(RRevokedInfo* revoked) {
    int rc = QX_DEEP_COPY_TAGGED("setRevoked", revoked, m_revoked, 1);
    if (rc == 0) m_ucBitMask = CHOICE_REVOKED;
    return rc;
}
