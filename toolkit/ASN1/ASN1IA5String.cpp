/*
 * Restricts IA5String values to printable characters when they are set, while decoding checks the
 * tag alone and keeps the octets as they came. The setters all end in the form with pointer and
 * length, which tests each byte before it replaces anything, so a refused value leaves the old
 * content in place.
 */
#include "ASN1IA5String.h"

#include <cstring>

ASN1IA5String::ASN1IA5String() {
    m_ucPrimitiveTag = ASN1_TAG_IA5STRING;
    m_pszClassName = "ASN1IA5String";
}

ASN1IA5String::ASN1IA5String(B514Q::ByteString& encoding) : ASN1IA5String() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1IA5String::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1IA5String::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeAs(ASN1_TAG_IA5STRING, "TagType(%d)is not ASN1_TAG_IA5STRING", data, length, copy);
}

bool ASN1IA5String::isAllowed(unsigned char c) {
    // Space to tilde, narrower than IA5 itself: a tab (0x09) or DEL (0x7F) is refused.
    return c >= 0x20 && c <= 0x7E;
}

int ASN1IA5String::setValue(const char* text) {
    return setValue(reinterpret_cast<const unsigned char*>(text), text ? static_cast<long>(std::strlen(text)) : 0);
}

int ASN1IA5String::setValue(B514Q::ByteString& value) {
    B514Q::ByteString copy(value);  // value may be this object's own content
    return setValue(copy.getBuffer(), copy.getLength());
}

int ASN1IA5String::setValue(const unsigned char* data, long length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValue");
    // Null or empty input is stored as empty content and counts as success.
    if (!data || length <= 0) return ASN1Object::setValue(static_cast<const unsigned char*>(nullptr), 0);
    for (long i = 0; i < length; ++i) {
        if (!isAllowed(data[i])) {
            B514Q::ByteString msg;
            msg.format2K("Value(%x)is not ASN1IA5String", static_cast<unsigned>(data[i]));
            return fail("data", 1, msg);
        }
    }
    B514Q::ByteString copy(data, length);  // data may point into the current content
    return ASN1Object::setValue(copy);
}
