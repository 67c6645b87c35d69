/*
 * Holds text limited to the PrintableString characters. The three setters meet in the pointer and
 * length form, which tests every octet with isAllowed before the base class stores anything, so a
 * refused text leaves the old content in place. Decoding takes a separate path through decodeAs.
 */
#include "ASN1PrintableString.h"

#include <cstring>

ASN1PrintableString::ASN1PrintableString() {
    m_ucPrimitiveTag = ASN1_TAG_PRINTABLESTRING;
    m_pszClassName = "ASN1PrintableString";
}

ASN1PrintableString::ASN1PrintableString(B514Q::ByteString& encoding) : ASN1PrintableString() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1PrintableString::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1PrintableString::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_PRINTABLESTRING, "TagType(%d)is not ASN1_TAG_PRINTABLESTRING", data, length, copy);
}

bool ASN1PrintableString::isAllowed(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // The gap between the two ranges is deliberate in effect: 0x2A (*) is refused, while ) at 0x29
    // and + at 0x2B pass.
    return c == 0x20 || (c >= 0x27 && c <= 0x29) || (c >= 0x2B && c <= 0x2F) || c == 0x3A || c == 0x3D || c == 0x3F;
}

int ASN1PrintableString::setValue(const char* text) {
    return setValue(reinterpret_cast<const unsigned char*>(text), text ? static_cast<long>(std::strlen(text)) : 0);
}

int ASN1PrintableString::setValue(B514Q::ByteString& value) {
    B514Q::ByteString copy(value);  // value may be this object's own content
    return setValue(copy.getBuffer(), copy.getLength());
}

int ASN1PrintableString::setValue(const unsigned char* data, long length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValue");
    // Null data and a length of zero or less both store an empty value instead of failing.
    if (!data || length <= 0) return ASN1Object::setValue(static_cast<const unsigned char*>(nullptr), 0);
    for (long i = 0; i < length; ++i) {
        if (!isAllowed(data[i])) {
            B514Q::ByteString msg;
            msg.format2K("Value(%x)is not ASN1PrintableString", static_cast<unsigned>(data[i]));
            return fail("data", 1, msg);
        }
    }
    B514Q::ByteString copy(data, length);  // data may point into the current content
    // The call names the base class because the override of this overload would lead straight back
    // here without end.
    return ASN1Object::setValue(copy);
}
