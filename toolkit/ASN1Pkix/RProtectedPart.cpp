#include "RProtectedPart.h"

RProtectedPart::RProtectedPart() { m_pszClassName = "RProtectedPart"; }

RProtectedPart::RProtectedPart(B514Q::ByteString& encoding) : RProtectedPart() {
    m_nErrorCode = fromASN1Object(encoding);
}

RProtectedPart::~RProtectedPart() {}

const qx::RecordLayout& RProtectedPart::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RProtectedPart, m_header)
            .tag(ASN1_TAG_SEQUENCE, "header component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RProtectedPart, m_body).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RProtectedPart::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RProtectedPart::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RProtectedPart::toASN1Object() { return encodeFields(layout(), 0); }

int RProtectedPart::setHeader(RPKIHeader* header) { return QX_DEEP_COPY("setHeader", header, m_header); }

int RProtectedPart::setBody(RPKIBody* body) { return QX_DEEP_COPY("setBody", body, m_body); }
