#include "RCAKeyUpdAnnContent.h"

RCAKeyUpdAnnContent::RCAKeyUpdAnnContent() { m_pszClassName = "RCAKeyUpdAnnContent"; }

RCAKeyUpdAnnContent::RCAKeyUpdAnnContent(B514Q::ByteString& encoding) : RCAKeyUpdAnnContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCAKeyUpdAnnContent::~RCAKeyUpdAnnContent() {}

// No count check: a missing certificate fails its tag check.
const qx::RecordLayout& RCAKeyUpdAnnContent::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCAKeyUpdAnnContent, m_oldWithNew)
            .tag(ASN1_TAG_SEQUENCE, "oldWithNew component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(2).decodeCode(3).tagCode(4)
            .encodeCode(1),
        QX_FIELD(RCAKeyUpdAnnContent, m_newWithOld)
            .tag(ASN1_TAG_SEQUENCE, "newWithOld component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(5).decodeCode(6).tagCode(7)
            .encodeCode(2),
        QX_FIELD(RCAKeyUpdAnnContent, m_newWithNew)
            .tag(ASN1_TAG_SEQUENCE, "newWithNew component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(8).decodeCode(9).tagCode(10)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int RCAKeyUpdAnnContent::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RCAKeyUpdAnnContent::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCAKeyUpdAnnContent::toASN1Object() { return encodeFields(layout(), 0); }

int RCAKeyUpdAnnContent::setOldWithNew(RCertificate* cert) { return QX_DEEP_COPY("setOldWithNew", cert, m_oldWithNew); }

int RCAKeyUpdAnnContent::setNewWithOld(RCertificate* cert) { return QX_DEEP_COPY("setNewWithOld", cert, m_newWithOld); }

int RCAKeyUpdAnnContent::setNewWithNew(RCertificate* cert) { return QX_DEEP_COPY("setNewWithNew", cert, m_newWithNew); }
