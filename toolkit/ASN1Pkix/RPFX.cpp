#include "RPFX.h"

RPFX::RPFX() : m_ucBitMask(0) { m_pszClassName = "RPFX"; }

RPFX::RPFX(B514Q::ByteString& encoding) : RPFX() { m_nErrorCode = fromASN1Object(encoding); }

RPFX::~RPFX() {}

const qx::RecordLayout& RPFX::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPFX, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPFX, m_authSafe)
            .tag(ASN1_TAG_SEQUENCE, "authSafe component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RPFX, m_macData).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(9).decodeCode(10).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are requried.", "asnSeq");
    return l;
}

int RPFX::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPFX::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPFX::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RPFX::getVersion() { return QX_INT_VALUE("getVersion", m_version); }

int RPFX::setVersion(int version) { return m_version.setInteger(version); }

int RPFX::setAuthSafe(RContentInfo* authSafe) { return QX_DEEP_COPY("setAuthSafe", authSafe, m_authSafe); }

int RPFX::setMacData(RMacData* macData) {
    int rc = QX_DEEP_COPY("setMacData", macData, m_macData);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
