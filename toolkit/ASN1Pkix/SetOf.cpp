#include "SetOf.h"

SetOf::SetOf() { m_pszClassName = "SetOf"; }

SetOf::~SetOf() {}

int SetOf::fromASN1Object(const unsigned char* data, int length, bool copy) {
    // The elements are the whole state of a list: none of an earlier decode stays.
    m_set.~ASN1Set();
    ::new (static_cast<void*>(&m_set)) ASN1Set();
    return decodeList(m_set, "m_set", data, length, copy);
}

int SetOf::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& SetOf::toASN1Object() { return encodeList(m_set, "m_set"); }

int SetOf::get(int index, unsigned char** data, int* length) {
    return getListItem(m_set, "m_set", index, data, length);
}

B514Q::ByteString& SetOf::get(int index) { return getListItem(m_set, "m_set", index); }
