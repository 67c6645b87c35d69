#include "RAccessDescription.h"

RAccessDescription::RAccessDescription() { m_pszClassName = "RAccessDescription"; }

RAccessDescription::RAccessDescription(B514Q::ByteString& encoding) : RAccessDescription() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAccessDescription::~RAccessDescription() {}

const qx::RecordLayout& RAccessDescription::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAccessDescription, m_accessMethod)
            .tag(ASN1_TAG_OID, "accessMethod component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RAccessDescription, m_accessLocation).fetchCode(6).decodeCode(7).encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RAccessDescription::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RAccessDescription::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAccessDescription::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RAccessDescription::getAccessMethod() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAccessMethod");
    m_bsOutput = m_accessMethod.getOID(' ');
    if (m_accessMethod.getErrorCode() != 0) failAndSetErrorCode("m_accessMethod", 1, m_accessMethod.getErrorInfo());
    return m_bsOutput;
}

int RAccessDescription::setAccessMethod(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAccessMethod");
    if (m_accessMethod.setOID(oid) != 0) return fail("m_accessMethod", 1, m_accessMethod.getErrorInfo());
    return 0;
}

int RAccessDescription::setAccessMethod(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAccessMethod");
    if (m_accessMethod.setOID(oid) != 0) return fail("m_accessMethod", 1, m_accessMethod.getErrorInfo());
    return 0;
}

int RAccessDescription::setAccessLocation(RGeneralName* location) {
    return QX_DEEP_COPY("setAccessLocation", location, m_accessLocation);
}
