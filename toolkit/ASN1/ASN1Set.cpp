#include "ASN1Set.h"

ASN1Set::ASN1Set() {
    m_ucPrimitiveTag = ASN1_TAG_SET;
    m_pszClassName = "ASN1Set";
}

ASN1Set::ASN1Set(B514Q::ByteString& encoding) : ASN1Set() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1Set::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Set::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeSequence(ASN1_TAG_SET, "TagType(%d)is not ASN1_TAG_SET", "ExtractComponentInfo", data, length,
                          copy);
}
