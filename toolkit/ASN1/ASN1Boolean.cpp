/*
 * Keeps a BOOLEAN as its content octet: decodeAs checks the tag on the way in, the setter writes
 * FF or 00, and the getter looks at the first octet alone.
 */
#include "ASN1Boolean.h"

ASN1Boolean::ASN1Boolean() {
    m_ucPrimitiveTag = ASN1_TAG_BOOLEAN;
    m_pszClassName = "ASN1Boolean";
}

ASN1Boolean::ASN1Boolean(B514Q::ByteString& encoding) : ASN1Boolean() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1Boolean::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Boolean::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_BOOLEAN, "TagType(%d) is not ASN1_TAG_BOOLEAN", data, length, copy);
}

int ASN1Boolean::setBoolean(bool value) {
    unsigned char b = value ? 0xFF : 0x00;
    return setValue(&b, 1);
}

// The length is tested first, so empty content reads as false.
bool ASN1Boolean::getBoolean() const { return getLength() > 0 && contentPtr()[0] == 0xFF; }
