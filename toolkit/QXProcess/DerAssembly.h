// Octets of a DER message put one after another into one buffer allocated
// once: TLV headers written here and pieces that stay owned by the caller
// (a large content or ciphertext, parts of an encoding already made). The
// builders of large messages write the message without its bulk octets and
// let this class put them into place, so the bulk is copied exactly once
// (or written straight into its reserved place: not copied at all).
#pragma once
#include "ByteString.h"

class DerAssembly {
public:
    // A TLV header (identifier and length octets); 0, or 1 when the headers
    // are used up or the length does not fit.
    int header(unsigned char tag, unsigned long length);
    // The opening of a ContentInfo { contentType, [0] EXPLICIT content }: the
    // SEQUENCE and [0] headers around the type (a DER OBJECT IDENTIFIER, kept
    // by address) for a content TLV of contentTlvLength octets, which the
    // pieces added next make up.
    int contentInfo(const B514Q::ByteString& typeDer, unsigned long contentTlvLength);
    // A piece by address: it must stay alive until into().
    void add(const unsigned char* p, long n);
    // n octets that into() leaves unwritten, for the caller to write into
    // the result at the address into() puts in *pPlace.
    __attribute__((visibility("hidden"))) void reserve(long n, unsigned char** pPlace);
    // The pieces into *out (replaced); 0, or 1 when they could not be kept
    // or the buffer could not be allocated (*out untouched).
    int into(B514Q::ByteString* out);
    // The length of a TLV with `length` content octets.
    static unsigned long tlvLength(unsigned long length);
    // A message written without its encryptedContent (an EnvelopedData or a
    // SignedAndEnvelopedData) with the ciphertext as [0] IMPLICIT at the end
    // of its EncryptedContentInfo, the one component that is a SEQUENCE: the
    // octets the records write for it. With a content type (DER OBJECT
    // IDENTIFIER) the message goes straight into a ContentInfo { that type,
    // [0] EXPLICIT the message }, in the same one copy. 0, or 1 when `der`
    // is not such a message or the buffer could not be allocated.
    static int withEncryptedContent(B514Q::ByteString& der, B514Q::ByteString& cipher,
                                    const B514Q::ByteString* pWrapType, B514Q::ByteString* pOut);
    // The same with the place of a ciphertext of cipherLength octets left
    // unwritten: its address in *pOut goes to *pPlace, for the ciphertext to
    // be written straight into the message (the message is not whole until
    // then).
    __attribute__((visibility("hidden"))) static int withEncryptedContentPlace(
        B514Q::ByteString& der, long cipherLength, const B514Q::ByteString* pWrapType, B514Q::ByteString* pOut,
        unsigned char** pPlace);

private:
    __attribute__((visibility("hidden"))) static int assemble(B514Q::ByteString& der, const unsigned char* cipher,
                                                              long cipherLength, unsigned char** pPlace,
                                                              const B514Q::ByteString* pWrapType,
                                                              B514Q::ByteString* pOut);

    struct Piece {
        const unsigned char* data;
        long length;
        unsigned char** place;  // a reserved piece: where into() tells its address
    };
    static const int kMaxHeaders = 8;
    static const int kMaxPieces = 24;
    unsigned char m_headers[kMaxHeaders][16] = {};
    int m_nHeaders = 0;
    Piece m_pieces[kMaxPieces] = {};
    int m_nPieces = 0;
    bool m_bOverflow = false;
};
