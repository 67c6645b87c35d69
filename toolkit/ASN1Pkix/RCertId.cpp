#include "RCertId.h"

#include "DerCursor.h"

RCertId::RCertId() { m_pszClassName = "RCertId"; }

RCertId::RCertId(B514Q::ByteString& encoding) : RCertId() { m_nErrorCode = fromASN1Object(encoding); }

RCertId::~RCertId() {}

const qx::RecordLayout& RCertId::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertId, m_issuer).fetchCode(2).decodeCode(3).encodeCode(1),
        QX_FIELD(RCertId, m_serialNumber)
            .tag(ASN1_TAG_INTEGER, "serialNumber component is not ASN1_TAG_INTEGER.")
            .fetchCode(5).decodeCode(6).tagCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3);
    return l;
}

int RCertId::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    // The issuer must carry a context tag (a GeneralName alternative): an
    // empty SEQUENCE or a universal first component is refused before the
    // fields are read.
    qx::DerCursor in(data, length);
    qx::DerElement outer, first;
    if (in.next(&outer) && outer.constructed()) {
        qx::DerCursor inside(outer.content, outer.contentLength);
        if (!inside.next(&first) || first.tagClass() == 0x00) {
            const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
            return fail("asnSeq", 4, "issuer component does not have option number.");
        }
    }
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RCertId::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertId::toASN1Object() { return encodeFields(layout(), 0); }

int RCertId::setIssuer(RGeneralName* issuer) { return QX_DEEP_COPY("setIssuer", issuer, m_issuer); }

B514Q::ByteString& RCertId::getSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    m_nErrorCode = 0;
    if (m_serialNumber.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode("m_serialNumber", 1, "SerialNumber is negative.");
    }
    return m_bsOutput;
}

int RCertId::setSerialNumber(long serial) {
    m_serialNumber.setInteger(serial);
    return 0;
}

int RCertId::setSerialNumber(B514Q::ByteString& serial) {
    m_serialNumber.setBigInteger(serial, 0);
    return 0;
}
