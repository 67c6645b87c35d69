#include "DerAssembly.h"

#include <cstring>

#include "ASN1Object.h"
#include "ASN1Sequence.h"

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
    else if (m_nPieces < kMaxPieces) m_pieces[m_nPieces++] = Piece{p, n, nullptr};
    else m_bOverflow = true;
}

void DerAssembly::reserve(long n, unsigned char** pPlace) {
    if (n < 0 || !pPlace || m_nPieces == kMaxPieces) m_bOverflow = true;
    else m_pieces[m_nPieces++] = Piece{nullptr, n, pPlace};
}

int DerAssembly::into(B514Q::ByteString* out) {
    if (m_bOverflow || !out) return 1;
    long total = 0;
    for (int i = 0; i < m_nPieces; ++i) {
        if (m_pieces[i].length > 0x7FFFFFFFL - total) return 1;
        total += m_pieces[i].length;
    }
    // Every octet is written below or by the owner of a reserved piece.
    B514Q::ByteString result;
    if (result.setRawBuffSize(total) != 0) return 1;
    unsigned char* dst = result.getBuffer();
    for (int i = 0; i < m_nPieces; ++i) {
        if (m_pieces[i].place) *m_pieces[i].place = dst;
        else if (m_pieces[i].length > 0) std::memcpy(dst, m_pieces[i].data, static_cast<size_t>(m_pieces[i].length));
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

int DerAssembly::withEncryptedContent(B514Q::ByteString& der, B514Q::ByteString& cipher,
                                      const B514Q::ByteString* pWrapType, B514Q::ByteString* pOut) {
    return assemble(der, cipher.getBuffer(), cipher.getLength(), nullptr, pWrapType, pOut);
}

int DerAssembly::withEncryptedContentPlace(B514Q::ByteString& der, long cipherLength,
                                           const B514Q::ByteString* pWrapType, B514Q::ByteString* pOut,
                                           unsigned char** pPlace) {
    if (!pPlace || cipherLength < 0) return 1;
    return assemble(der, nullptr, cipherLength, pPlace, pWrapType, pOut);
}

int DerAssembly::assemble(B514Q::ByteString& der, const unsigned char* cipher, long cipherLength,
                          unsigned char** pPlace, const B514Q::ByteString* pWrapType, B514Q::ByteString* pOut) {
    ASN1Sequence envelopedData;
    if (envelopedData.fromASN1Object(der.getBuffer(), static_cast<int>(der.getLength()), false) != 0) return 1;
    const int count = envelopedData.getComponentCount();
    unsigned long contentLength = 0, eciContentLength = 0;
    const unsigned char* eciContent = nullptr;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        if (envelopedData.getComponent(i, &p, &n) != 0 || n <= 0) return 1;
        if (p[0] != 0x30) {
            contentLength += static_cast<unsigned long>(n);
            continue;
        }
        ASN1Sequence eci;
        if (eciContent || eci.fromASN1Object(p, n, false) != 0) return 1;
        eciContent = eci.contentPtr();
        eciContentLength = static_cast<unsigned long>(eci.getLength());
        eciContentLength += DerAssembly::tlvLength(static_cast<unsigned long>(cipherLength));
        contentLength += DerAssembly::tlvLength(eciContentLength);
    }
    if (!eciContent) return 1;
    DerAssembly out;
    if (pWrapType && out.contentInfo(*pWrapType, DerAssembly::tlvLength(contentLength)) != 0) return 1;
    if (out.header(0x30, contentLength) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        envelopedData.getComponent(i, &p, &n);
        if (p[0] != 0x30) {
            out.add(p, n);
            continue;
        }
        ASN1Sequence eci;
        eci.fromASN1Object(p, n, false);
        if (out.header(0x30, eciContentLength) != 0) return 1;
        out.add(eci.contentPtr(), eci.getLength());
        if (out.header(0x80, static_cast<unsigned long>(cipherLength)) != 0) return 1;
        if (pPlace) out.reserve(cipherLength, pPlace);
        else out.add(cipher, cipherLength);
    }
    return out.into(pOut);
}
