/*
 * Ties the shared ASN.1 decoder to the BMPString tag: both decode forms end in decodeAs, which
 * parses the element, checks its universal tag and keeps the content octets as they came.
 */
#include "ASN1BMPString.h"

ASN1BMPString::ASN1BMPString() {
    m_ucPrimitiveTag = ASN1_TAG_BMPSTRING;
    m_pszClassName = "ASN1BMPString";
}

ASN1BMPString::ASN1BMPString(B514Q::ByteString& encoding) : ASN1BMPString() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1BMPString::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1BMPString::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_BMPSTRING, "TagType(%d) is not ASN1_TAG_BMPSTRING", data, length, copy);
}
