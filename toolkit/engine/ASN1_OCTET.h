// OCTET STRING reading and writing of the engine's DER layer.
#pragma once
#include <stdint.h>

#include "ASN1_LIB.h"

#ifdef __cplusplus
extern "C" {
#endif

// QX_d2i_ASN1_bytes with tag 4, class 0.
ASN1_STRING* QX_d2i_ASN1_OCTET_STRING(ASN1_STRING** a, const unsigned char** pp, int32_t max);
// QX_i2d_ASN1_bytes with tag 4, class 0.
int32_t QX_i2d_ASN1_OCTET_STRING(const ASN1_STRING* a, unsigned char** pp);

#ifdef __cplusplus
}
#endif
