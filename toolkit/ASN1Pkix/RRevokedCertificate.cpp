#include "RRevokedCertificate.h"

RRevokedCertificate::RRevokedCertificate() : m_ucBitMask(0) { m_pszClassName = "RRevokedCertificate"; }

RRevokedCertificate::RRevokedCertificate(B514Q::ByteString& encoding) : RRevokedCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRevokedCertificate::~RRevokedCertificate() {}

const qx::RecordLayout& RRevokedCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRevokedCertificate, m_userCertificate)
            .tag(ASN1_TAG_INTEGER, "userCertificate component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // RTime refuses anything but UTCTime and GeneralizedTime
        QX_FIELD(RRevokedCertificate, m_revocationDate).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RRevokedCertificate, m_crlEntryExtensions)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x01)
            .fetchCode(8)
            .decodeCode(9)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are required.");
    return l;
}

int RRevokedCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRevokedCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRevokedCertificate::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RRevokedCertificate::getUserCertificate() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUserCertificate");
    m_nErrorCode = 0;
    m_userCertificate.getBigInteger(m_bsOutput, false);
    return m_bsOutput;
}

long RRevokedCertificate::getIntUserCertificate() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIntUserCertificate");
    m_nErrorCode = 0;
    long v = m_userCertificate.getInteger();
    if (m_userCertificate.getErrorCode() != 0) {
        failAndSetErrorCode("m_userCertificate", 1, m_userCertificate.getErrorInfo());
        return -1;
    }
    return v;
}

int RRevokedCertificate::setUserCertificate(B514Q::ByteString& magnitude) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUserCertificate");
    if (magnitude.getLength() == 0) return fail("m_userCertificate", 1, "The serial number is empty.");
    if (m_userCertificate.setBigInteger(magnitude, 0) != 0) {
        return fail("m_userCertificate", 1, m_userCertificate.getErrorInfo());
    }
    return 0;
}

int RRevokedCertificate::setUserCertificate(long serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUserCertificate");
    if (m_userCertificate.setInteger(serial) != 0) {
        return fail("m_userCertificate", 1, m_userCertificate.getErrorInfo());
    }
    return 0;
}

int RRevokedCertificate::setRevocationDate(RTime* date) {
    return QX_DEEP_COPY("setRevocationDate", date, m_revocationDate);
}

int RRevokedCertificate::setCrlEntryExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setCrlEntryExtensions", extensions, m_crlEntryExtensions);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
