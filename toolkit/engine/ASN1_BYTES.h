// String records (INTEGER magnitudes, BIT STRING and OCTET STRING values) and
// the generic reader and writer of primitive or constructed strings.
#pragma once
#include <stdint.h>

#include "ASN1_LIB.h"

#ifdef __cplusplus
extern "C" {
#endif

// New record of the given type (length 0, data null, flags 0); null when
// memory runs out.
ASN1_STRING* ASN1_STRING_type_new(int32_t type);
// New record of type 4 (OCTET STRING).
ASN1_STRING* ASN1_STRING_new(void);
// Wipes and frees the data, then the record; null is ignored.
void ASN1_STRING_free(ASN1_STRING* a);
// Copies len octets of data (len < 0: data is NUL-terminated text) and keeps
// one NUL octet after them. Null data only sets the length (the octets are
// then zero). 1, or 0 when memory runs out (record unchanged).
int ASN1_STRING_set(ASN1_STRING* str, const void* data, int32_t len);
// Copy with the same type, data and flags, or null.
ASN1_STRING* ASN1_STRING_dup(const ASN1_STRING* a);
// Length of a minus length of b when they differ; else the first differing
// octet decides; else type of a minus type of b.
int ASN1_STRING_cmp(const ASN1_STRING* a, const ASN1_STRING* b);
// Sets the length in use to len, growing the buffer when needed (added
// octets are zero). Returns the new length, or 0 when memory runs out.
int32_t QX_BUF_MEM_grow(GrowBuffer* str, int32_t len);

// Reads a string element of the given tag (primitive, or constructed from
// segments of the same tag) within max octets. The record is created when a
// is null or *a is null; on success it is stored in *a (when a is given) and
// returned. Null on failure: a record created here is freed, one passed in
// keeps its content, and *pp does not move.
ASN1_STRING* QX_d2i_ASN1_bytes(ASN1_STRING** a, const unsigned char** pp, int32_t max, int32_t tag,
                               int32_t xclass);
// Encoded size of a as a primitive element of the given tag and class; with
// pp, the element is written at *pp (which is not moved). Tag 3 is written as
// QX_i2d_ASN1_BIT_STRING. A null record gives 0.
int32_t QX_i2d_ASN1_bytes(const ASN1_STRING* a, unsigned char** pp, int32_t tag, int32_t xclass);

#ifdef __cplusplus
}
#endif
