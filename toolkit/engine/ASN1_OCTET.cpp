// OCTET STRING reading and writing of the engine's DER layer.
#include "ASN1_OCTET.h"

#include "ASN1_Local.h"

extern "C" {

ASN1_STRING* QX_d2i_ASN1_OCTET_STRING(ASN1_STRING** a, const unsigned char** pp, int32_t max) {
    return qx_der::getBytes(a, pp, max, QX_V_ASN1_OCTET_STRING, QX_V_ASN1_UNIVERSAL);
}

int32_t QX_i2d_ASN1_OCTET_STRING(const ASN1_STRING* a, unsigned char** pp) {
    return qx_der::putBytes(a, pp, QX_V_ASN1_OCTET_STRING, QX_V_ASN1_UNIVERSAL);
}

}  // extern "C"
