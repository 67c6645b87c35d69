#include "RUserNotice.h"

RUserNotice::RUserNotice() : m_ucBitMask(0) { m_pszClassName = "RUserNotice"; }

RUserNotice::RUserNotice(B514Q::ByteString& encoding) : RUserNotice() { m_nErrorCode = fromASN1Object(encoding); }

RUserNotice::~RUserNotice() {}

const qx::RecordLayout& RUserNotice::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RUserNotice, m_noticeRef)
            .optionalUniversal(ASN1_TAG_SEQUENCE, 0x01)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        // whatever follows is taken as the explicit text; RDisplayText decides
        QX_FIELD(RUserNotice, m_explicitText).optionalAny(0x02).fetchCode(4).decodeCode(5).encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RUserNotice::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RUserNotice::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RUserNotice::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RUserNotice::setNoticeRef(RNoticeReference* noticeRef) {
    int rc = QX_DEEP_COPY("setNoticeRef", noticeRef, m_noticeRef);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RUserNotice::setExplicitText(RDisplayText* explicitText) {
    int rc = QX_DEEP_COPY("setExplicitText", explicitText, m_explicitText);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
