#include "ASN1T61String.h"

ASN1T61String::ASN1T61String() {
    m_ucPrimitiveTag = ASN1_TAG_T61STRING;
    m_pszClassName = "ASN1T61String";
}

ASN1T61String::ASN1T61String(B514Q::ByteString& encoding) : ASN1T61String() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1T61String::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1T61String::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_T61STRING, "TagType(%d) is not ASN1_TAG_T61STRING", data, length, copy);
}
