/*
 * Decodes ENUMERATED elements by the path INTEGER uses, but hands decodeAs the ENUMERATED tag, so
 * a bare INTEGER is refused; under an IMPLICIT tag the type is taken as given.
 */
#include "ASN1Enumerated.h"

ASN1Enumerated::ASN1Enumerated() {
    m_ucPrimitiveTag = ASN1_TAG_ENUMERATED;
    m_pszClassName = "ASN1Enumerated";
}

ASN1Enumerated::ASN1Enumerated(B514Q::ByteString& encoding) : ASN1Enumerated() {
    m_nErrorCode = fromASN1Object(encoding);
}

int ASN1Enumerated::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Enumerated::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_ENUMERATED, "TagType(%d) is not ASN1_TAG_ENUMERATED.", data, length, copy);
}
