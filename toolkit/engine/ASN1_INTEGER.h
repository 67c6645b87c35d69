// INTEGER values of the engine's DER layer: reading into and writing from
// string records (magnitude plus type 2 or 258), and conversion to 64-bit
// numbers and ENUM records.
#pragma once
#include <stdint.h>

#include "ASN1_LIB.h"
#include "ENUM.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads an INTEGER within max octets into *a (created when *a is null; with
// a null the value is read and dropped). The record holds the magnitude,
// type 2, or 258 for a negative value. 1, or -1 (a record created here is
// freed, one passed in keeps its content, *pp does not move).
int E_ASN1_GetINTEGER(ASN1_STRING** a, const unsigned char** pp, int32_t max);
// Reads an INTEGER into the existing record *a as unsigned content octets
// (one leading zero octet dropped), type 2; the sign is ignored. 1 / -1.
int E_ASN1_GetUINTEGER(ASN1_STRING** a, const unsigned char** pp, int32_t max);
// Encoded size of the record as an INTEGER; with pp, the element is written
// and *pp advanced. 0 when the record or its data is null.
int32_t E_ASN1_PutINTEGER(const ASN1_STRING* a, unsigned char** pp);
// The value as a signed 64-bit number; 0 for a null record, null data or a
// type other than 2 and 258; 4294967295 when the length is above 8.
int64_t ASN1_GetINTEGER(const ASN1_STRING* a);
// Sets the value (type 2, or 258 with the magnitude). 1, or 0 when memory
// runs out.
int ASN1_SetINTEGER(ASN1_STRING* a, int64_t v);
// r = the record's magnitude with its sign; returns the sign (1 for type
// 258). Returns -1 (r set to zero) when the magnitude does not fit an ENUM
// or an argument is null.
int ASN1_INTEGER2ENUM(ENUM* r, const ASN1_STRING* a);
// Stores the minimal big-endian magnitude of v in the record (newly
// allocated), type 258 when v's sign is set, else 2. The record is left as
// it was when memory runs out.
void ASN1_ENUM2INTEGER(ASN1_STRING* a, const ENUM* v);

#ifdef __cplusplus
}
#endif
