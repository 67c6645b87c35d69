// DER codecs of EC keys for ECDH. The ECDSA names in ASN1_ECDSA.cpp share
// these bodies.
#include "ASN1_ECDH.h"

#include <string.h>

#include "ASN1_BITSTRING.h"
#include "ASN1_Local.h"

using namespace qx_der;

namespace {

// Reads the octets of one element of the given kind that fills len exactly;
// leading zero octets are not counted against maxOctets.
int readExact(ENUM* r, const unsigned char* in, int32_t len, bool bitString, int32_t maxOctets) {
    if (!r || !in || len <= 0) return -1;
    const unsigned char* p = in;
    ASN1_STRING* s = bitString ? getBitString(nullptr, &p, len)
                               : getBytes(nullptr, &p, len, QX_V_ASN1_OCTET_STRING, QX_V_ASN1_UNIVERSAL);
    if (!s) return -1;
    int ok = p - in == len;
    int32_t off = 0;
    while (ok && off < s->length && s->data[off] == 0) ++off;
    ok = ok && s->length - off <= maxOctets && U8ToENUM(r, s->data + off, s->length - off);
    strFree(s);
    return ok ? 1 : -1;
}

int32_t putOctets(const ENUM* v, unsigned char* out, bool bitString) {
    unsigned char buf[ENUM_MAX_BYTES];
    ASN1_STRING s;
    s.length = ENUMToU8(buf, v);
    s.type = bitString ? QX_V_ASN1_BIT_STRING : QX_V_ASN1_OCTET_STRING;
    s.data = buf;
    s.flags = QX_ASN1_STRING_FLAG_BITS_LEFT;  // BIT STRING: 0 unused bits
    unsigned char* p = out;
    int32_t size = bitString ? putBitString(&s, out ? &p : nullptr) - 1
                             : putBytes(&s, out ? &p : nullptr, QX_V_ASN1_OCTET_STRING, QX_V_ASN1_UNIVERSAL);
    wipe(buf, sizeof buf);
    return size;
}

int32_t capacity(const ENUM* v, int32_t tag) {
    if (!v) return 0;
    int32_t b = ENUM_GetFilledBitNum(v);
    return QX_ASN1_object_size(0, b ? b / 8 + 1 : 0, tag);
}

}  // namespace

extern "C" {

int32_t E_ASN1_PutECDHPrivateKey(const ECKEY* key, unsigned char* out) {
    if (!key) return 0;
    return putOctets(&key->d, out, false);
}

int E_ASN1_GetECDHPrivateKey(ENUM* d, const unsigned char* in, int32_t len) {
    return readExact(d, in, len, false, E_ASN1_EC_MAX_SCALAR_BYTES);
}

int32_t E_ASN1_GetECDHPrivateKeyBytes(const ENUM* d) { return capacity(d, QX_V_ASN1_OCTET_STRING); }

int32_t E_ASN1_PutECDHPublicKey(const ECKEY* key, unsigned char* out) {
    if (!key) return 0;
    return putOctets(&key->encoded, out, true);
}

int E_ASN1_GetECDHPublicKey(ECKEY* key, const unsigned char* in, int32_t len) {
    if (!key) return -1;
    return readExact(&key->encoded, in, len, true, E_ASN1_EC_MAX_POINT_BYTES);
}

int32_t E_ASN1_GetECDHPublicKeyBytes(const ECKEY* key) {
    if (!key) return 0;
    // The BIT STRING's size counts the unused-bits octet on top of the value.
    int32_t spec = capacity(&key->encoded, QX_V_ASN1_BIT_STRING);
    int32_t written = putOctets(&key->encoded, nullptr, true);
    return spec > written ? spec : written;
}

}  // extern "C"
