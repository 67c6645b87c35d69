#include "SequenceOf.h"

SequenceOf::SequenceOf() { m_pszClassName = "SequenceOf"; }

SequenceOf::~SequenceOf() {}

int SequenceOf::fromASN1Object(const unsigned char* data, int length, bool copy) {
    // The elements are the whole state of a list: none of an earlier decode stays.
    m_sequence.~ASN1Sequence();
    ::new (static_cast<void*>(&m_sequence)) ASN1Sequence();
    return decodeList(m_sequence, "m_sequence", data, length, copy);
}

int SequenceOf::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& SequenceOf::toASN1Object() { return encodeList(m_sequence, "m_sequence"); }

int SequenceOf::get(int index, unsigned char** data, int* length) {
    return getListItem(m_sequence, "m_sequence", index, data, length);
}

B514Q::ByteString& SequenceOf::get(int index) { return getListItem(m_sequence, "m_sequence", index); }
