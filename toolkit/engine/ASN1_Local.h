// Internal helpers shared by the engine's DER units. Not exported: the units
// call these directly, so their behaviour does not depend on which library
// of the process happens to define a symbol of the same exported name.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "SecureWipe.h"

#include "ASN1_LIB.h"
#include "ENUM.h"

namespace qx_der __attribute__((visibility("hidden"))) {

// Largest INTEGER magnitude that fits an ENUM record.
constexpr int32_t kEnumMaxOctets = ENUM_MAX_BYTES;

using qx_mem::wipe;

// String records.
ASN1_STRING* strNew(int32_t type);
void strFree(ASN1_STRING* s);
// Replaces the data by a copy of len octets (len >= 0); 1, or 0 when memory
// runs out (record unchanged).
int strSetData(ASN1_STRING* s, const unsigned char* data, int32_t len);

// Reads a header and checks that the content fits within max. Returns the
// header flags (QX_ASN1_HEADER_ERROR on failure); *hlen gets the header size.
int getHeader(const unsigned char** pp, int32_t* plength, int32_t* ptag, int32_t* pclass,
              int32_t max, int32_t* hlen);

// SEQUENCE reading on top of QX_asn1_GetSequence / QX_asn1_Finish.
void seqBegin(SeqReadContext* c, const unsigned char** pp, int32_t length);
// After an item was read from c->q to c->p: 1, or 0 when it overran.
int seqItemDone(SeqReadContext* c);
// 1 when at least one octet of content remains and it equals b.
int seqPeek(const SeqReadContext* c, unsigned char b);

// Strict DER, for signature values: one element whose identifier is the
// single octet id, with a definite length in its minimal form, lying within
// [*pp, end). On success *content and *len give its content and *pp moves
// past it. 1, or 0.
int derElement(const unsigned char** pp, const unsigned char* end, unsigned char id,
               const unsigned char** content, int32_t* len);
// A DER SEQUENCE that fills in[0..len) exactly: *body gets the start of its
// content and *bodyEnd its end. 1, or 0.
int derWholeSequence(const unsigned char* in, int32_t len, const unsigned char** body,
                     const unsigned char** bodyEnd);
// A DER INTEGER that is not negative and has no redundant leading octet,
// read into r (at most maxOctets octets of magnitude). 1, or -1.
int derReadUnsigned(ENUM* r, const unsigned char** pp, const unsigned char* end, int32_t maxOctets);
// The KCDSA signature value in DER: SEQUENCE { BIT STRING with no unused
// bits and at least one octet, INTEGER } filling len exactly. *rOctets (when
// not null) gets the number of R octets. 1, or -1.
int derReadKcdsaSignature(ENUM* R, ENUM* S, const unsigned char* in, int32_t len, int32_t* rOctets);

// INTEGER readers without allocation of a caller-visible record.
// Reads one INTEGER into r as its magnitude (sign 0). The magnitude, without
// leading zero octets, may take at most maxOctets octets (and never more
// than an ENUM holds). 1, or -1.
int readEnum(ENUM* r, const unsigned char** pp, int32_t max, int32_t maxOctets);
// Reads one INTEGER as the next item of a SEQUENCE.
int seqReadEnum(SeqReadContext* c, ENUM* r, int32_t maxOctets);

// Writing the magnitude of v as a type-2 INTEGER of floor(b/8)+1 content
// octets (one octet for zero). Size of the element:
int32_t enumIntegerSize(const ENUM* v);
// Writes it at *pp (when pp is not null, advancing *pp); returns the size.
int32_t putEnumInteger(unsigned char** pp, const ENUM* v);

// Internal forms of the exported readers and writers.
int getInteger(ASN1_STRING** a, const unsigned char** pp, int32_t max);
int32_t putInteger(const ASN1_STRING* a, unsigned char** pp);
ASN1_STRING* getBitString(ASN1_STRING** a, const unsigned char** pp, int32_t max);
int32_t putBitString(const ASN1_STRING* a, unsigned char** pp);
ASN1_STRING* getBytes(ASN1_STRING** a, const unsigned char** pp, int32_t max, int32_t tag,
                      int32_t xclass);
int32_t putBytes(const ASN1_STRING* a, unsigned char** pp, int32_t tag, int32_t xclass);

}  // namespace qx_der
