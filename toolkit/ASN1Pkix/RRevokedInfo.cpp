#include "RRevokedInfo.h"

RRevokedInfo::RRevokedInfo() : m_ucBitMask(0) { m_pszClassName = "RRevokedInfo"; }

RRevokedInfo::RRevokedInfo(B514Q::ByteString& encoding) : RRevokedInfo() { m_nErrorCode = fromASN1Object(encoding); }

RRevokedInfo::~RRevokedInfo() {}

const qx::RecordLayout& RRevokedInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD_CHECKED_TIME(RRevokedInfo, m_revocationTime)
            .tag(ASN1_TAG_GENERALIZEDTIME, "revocationTime component is not ASN1_TAG_GENERALIZEDTIME.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RRevokedInfo, m_revocationReason).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.").implicitType();
    return l;
}

int RRevokedInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RRevokedInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRevokedInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RRevokedInfo::setRevocationTime(B514Q::ByteString& text) {
    m_revocationTime.setDirectValue(text.getBuffer(), text.getLength());
    return 0;
}

int RRevokedInfo::setRevocationReason(long reason) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRevocationReason");
    if (m_revocationReason.setEnumerated(reason) != 0) {
        return fail("m_revocationReason", 1, m_revocationReason.getErrorInfo());
    }
    m_revocationReason.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
