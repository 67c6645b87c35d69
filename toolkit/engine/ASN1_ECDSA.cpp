// DER codecs of EC keys for ECDSA: the forms and bodies of the ECDH codecs.
#include "ASN1_ECDSA.h"

#include "ASN1_ECDH.h"

extern "C" {

int32_t E_ASN1_PutECDSAPrivateKey(const ECKEY* key, unsigned char* out) {
    return E_ASN1_PutECDHPrivateKey(key, out);
}

int E_ASN1_GetECDSAPrivateKey(ENUM* d, const unsigned char* in, int32_t len) {
    return E_ASN1_GetECDHPrivateKey(d, in, len);
}

int32_t E_ASN1_GetECDSAPrivateKeyBytes(const ENUM* d) { return E_ASN1_GetECDHPrivateKeyBytes(d); }

int32_t E_ASN1_PutECDSAPublicKey(const ECKEY* key, unsigned char* out) {
    return E_ASN1_PutECDHPublicKey(key, out);
}

int E_ASN1_GetECDSAPublicKey(ECKEY* key, const unsigned char* in, int32_t len) {
    return E_ASN1_GetECDHPublicKey(key, in, len);
}

int32_t E_ASN1_GetECDSAPublicKeyBytes(const ECKEY* key) { return E_ASN1_GetECDHPublicKeyBytes(key); }

}  // extern "C"
