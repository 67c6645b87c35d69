#include "DerAssembly.h"

#include <cstring>

#include "ASN1Object.h"

int DerAssembly::header(unsigned char tag, unsigned long length) {
    if (m_nHeaders == kMaxHeaders || length > 0x7FFFFFFFUL) {
        m_bOverflow = true;
        return 1;
    }
    unsigned char* h = m_headers[m_nHeaders++];
    h[0] = tag;
    add(h, 1 + ASN1Object::ASN1Length(length, h + 1));
    return 0;
}

int DerAssembly::contentInfo(const B514Q::ByteString& typeDer, unsigned long contentTlvLength) {
    const unsigned long typeLength = static_cast<unsigned long>(typeDer.getLength());
    if (header(0x30, typeLength + tlvLength(contentTlvLength)) != 0) return 1;
    add(typeDer.getBuffer(), typeDer.getLength());
    return header(0xA0, contentTlvLength);
}

void DerAssembly::add(const unsigned char* p, long n) {
    if (n < 0 || (n > 0 && !p)) m_bOverflow = true;
    else if (m_nPieces < kMaxPieces) m_pieces[m_nPieces++] = Piece{p, n};
    else m_bOverflow = true;
}

int DerAssembly::into(B514Q::ByteString* out) {
    if (m_bOverflow || !out) return 1;
    long total = 0;
    for (int i = 0; i < m_nPieces; ++i) {
        if (m_pieces[i].length > 0x7FFFFFFFL - total) return 1;
        total += m_pieces[i].length;
    }
    B514Q::ByteString result;
    if (result.setBuffSize(total) != 0) return 1;
    unsigned char* dst = result.getBuffer();
    for (int i = 0; i < m_nPieces; ++i) {
        if (m_pieces[i].length > 0) std::memcpy(dst, m_pieces[i].data, static_cast<size_t>(m_pieces[i].length));
        dst += m_pieces[i].length;
    }
    if (result.setLength(total) != 0) return 1;
    out->swap(result);
    return 0;
}

unsigned long DerAssembly::tlvLength(unsigned long length) {
    unsigned char h[16];
    return 1 + static_cast<unsigned long>(ASN1Object::ASN1Length(length, h)) + length;
}
