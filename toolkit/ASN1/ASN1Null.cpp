/*
 * Ties the shared decoder to the NULL tag through decodeAs; as a NULL carries no value, there is
 * no getter or setter beyond those of ASN1Object.
 */
#include "ASN1Null.h"

ASN1Null::ASN1Null() {
    m_ucPrimitiveTag = ASN1_TAG_NULLTAG;
    m_pszClassName = "ASN1Null";
}

ASN1Null::ASN1Null(B514Q::ByteString& encoding) : ASN1Null() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1Null::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Null::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_NULLTAG, "TagType(%d)is not ASN1_TAG_NULLTAG", data, length, copy);
}
