// The engine's own small DER layer: identifier and length octets, encoded
// sizes and the reading of a SEQUENCE. The string records (ASN1_BYTES.h),
// BIT STRING (ASN1_BITSTRING.h), OCTET STRING (ASN1_OCTET.h), INTEGER
// (ASN1_INTEGER.h) and big-integer codecs (ASN1_ENUM.h) build on it, and the
// key and signature codecs (ASN1_RSA.h, ASN1_KCDSA.h, ASN1_ECDSA.h,
// ASN1_ECDH.h) on those.
//
// Conventions:
//  - Readers take the address of the caller's read position and the number
//    of octets that may be read from it (the maximum). On success they move
//    the position past what they consumed; on failure it stays where it was.
//  - Every reader keeps within its maximum: an element whose stated length
//    runs past the octets it was given is refused, never read. The maximum
//    handed to a reader must therefore be the true number of octets
//    available from the position.
//  - QX_ASN1_put_object and E_ASN1_PutINTEGER advance the caller's write
//    position; QX_i2d_ASN1_BIT_STRING, QX_i2d_ASN1_bytes and
//    QX_i2d_ASN1_OCTET_STRING write at the position and leave it in place.
#pragma once
#include <stdint.h>

// Types of a string record.
#define QX_V_ASN1_INTEGER 2
#define QX_V_ASN1_NEG_INTEGER 258
#define QX_V_ASN1_BIT_STRING 3
#define QX_V_ASN1_OCTET_STRING 4
#define QX_V_ASN1_SEQUENCE 16
#define QX_V_ASN1_SET 17

// Identifier octet bits.
#define QX_V_ASN1_UNIVERSAL 0x00
#define QX_V_ASN1_APPLICATION 0x40
#define QX_V_ASN1_CONTEXT_SPECIFIC 0x80
#define QX_V_ASN1_PRIVATE 0xC0
#define QX_V_ASN1_CONSTRUCTED 0x20

// Header flags returned by QX_ASN1_get_object: 0x80 is an error; otherwise
// the constructed bit plus 1 for indefinite length.
#define QX_ASN1_HEADER_ERROR 0x80
#define QX_ASN1_HEADER_INDEFINITE 0x01

// BIT STRING flags: bit 3 set means bits 0-2 hold the unused-bit count.
#define QX_ASN1_STRING_FLAG_BITS_LEFT 0x08

// String record: INTEGER (magnitude), BIT STRING, OCTET STRING. Owned by
// whoever holds the pointer; freeing it wipes and frees its data too.
typedef struct qx_asn1_string_st {
    int32_t length;       // octets in data
    int32_t type;         // QX_V_ASN1_...
    unsigned char* data;  // heap buffer owned by the record, or null
    long flags;           // BIT STRING only
} ASN1_STRING;

// State of a SEQUENCE reader.
typedef struct qx_seq_read_ctx_st {
    const unsigned char* p;     // current read position
    int eos;                    // end-of-contents of an indefinite SEQUENCE consumed
    int inf;                    // header flags of the SEQUENCE
    int32_t tag;                // tag number of the last header read
    int32_t xclass;             // class bits of the last header read
    int32_t slen;               // content octets not yet consumed
    const unsigned char* max;   // end of the input, or null without a bound
    const unsigned char* q;     // position before the item being read
    const unsigned char** pp;   // the caller's position variable
} SeqReadContext;

// Buffer that collects the segments of a constructed string.
typedef struct qx_grow_buffer_st {
    int32_t length;       // octets in use
    unsigned char* data;  // heap buffer
    int32_t max;          // capacity
} GrowBuffer;

#ifdef __cplusplus
extern "C" {
#endif

// Reads identifier and length octets within max octets. Returns the header
// flags; on success *pp is past the header. The content length is as the
// length octets state it (compare it with what is left yourself).
int QX_ASN1_get_object(const unsigned char** pp, int32_t* plength, int32_t* ptag, int32_t* pclass,
                       int32_t max);
// Writes identifier and length octets and advances *pp. constructed: 0
// primitive, 1 constructed, 2 constructed with indefinite length when length
// is 0.
void QX_ASN1_put_object(unsigned char** pp, int constructed, int32_t length, int32_t tag,
                        int32_t xclass);
// Total encoded size. For tag 3 (BIT STRING) the length counts the value
// octets without the unused-bits octet, which the size includes.
int32_t QX_ASN1_object_size(int constructed, int32_t length, int32_t tag);
// 1 when remaining <= 0, or when two octets 00 00 follow (consumed); else 0.
int QX_ASN1_check_infinite_end(const unsigned char** pp, int32_t remaining);

// Reads the SEQUENCE header at c->p within *length octets (the input end is
// c->max). 1 on success (c->slen = content octets), 0 otherwise.
int QX_asn1_GetSequence(SeqReadContext* c, int32_t* length);
// 1 when the SEQUENCE was consumed exactly (its end-of-contents checked for
// indefinite length); then the caller's position is moved past it.
int QX_asn1_Finish(SeqReadContext* c);
#ifdef __cplusplus
}
#endif
