// SEQUENCE OF INTEGER codecs for ENUM records and 32-bit values.
#include "ASN1_ENUM.h"

#include "ASN1_Local.h"

using namespace qx_der;

extern "C" {

// Encodes and decodes a SEQUENCE whose items are INTEGERs, with a single 32-bit value handled as a
// list of one. Writing goes over the records twice, first adding up their INTEGER sizes for the
// SEQUENCE header and then emitting them, so the sizing and writing helpers must agree octet for
// octet. Reading fills the caller's records as it goes, so a failure at a later item leaves the
// earlier ones already changed.
int32_t E_ASN1_PutENUM(ENUM** vals, int32_t n, unsigned char* out) {
    if (!vals || n < 0) return -1;
    int64_t content = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!vals[i]) return -1;
        content += enumIntegerSize(vals[i]);
    }
    // The cap stays 15 below the int32_t limit, which leaves room for the identifier and up to 5
    // length octets.
    if (content > 0x7FFFFFF0) return -1;
    int32_t size = QX_ASN1_object_size(1, (int32_t)content, QX_V_ASN1_SEQUENCE);
    if (!out) return size;
    unsigned char* p = out;
    QX_ASN1_put_object(&p, 1, (int32_t)content, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
    for (int32_t i = 0; i < n; ++i) putEnumInteger(&p, vals[i]);
    return size;
}

int E_ASN1_GetENUM(ENUM** vals, int32_t n, const unsigned char* in, int32_t len) {
    if (!vals || n < 0 || !in || len <= 0) return -1;
    // DER only: one SEQUENCE that fills the input, of exactly n minimal,
    // non-negative INTEGERs.
    const unsigned char *q = nullptr, *end = nullptr;
    if (!derWholeSequence(in, len, &q, &end)) return -1;
    for (int32_t i = 0; i < n; ++i) {
        if (!vals[i]) return -1;
        if (derReadUnsigned(vals[i], &q, end, kEnumMaxOctets) != 1) return -1;
    }
    // Octets left inside the SEQUENCE mean more than n items.
    return q == end ? 1 : -1;
}

int32_t E_ASN1_GetENUMBytes(const ENUM* vals, int32_t n) {
    if (!vals || n < 0) return 0;
    int64_t content = 0;
    for (int32_t i = 0; i < n; ++i) content += enumIntegerSize(&vals[i]);
    if (content > 0x7FFFFFF0) return 0;
    return QX_ASN1_object_size(1, (int32_t)content, QX_V_ASN1_SEQUENCE);
}

int32_t E_ASN1_PutU32(uint32_t value, int32_t unused, unsigned char* out) {
    (void)unused;
    ENUM v;
    U32ToENUM(&v, value);
    ENUM* vals[1] = {&v};
    return E_ASN1_PutENUM(vals, 1, out);
}

int E_ASN1_GetU32(uint32_t* value, const unsigned char* in, int32_t len) {
    if (!value) return -1;
    ENUM v;
    ENUM* vals[1] = {&v};
    if (E_ASN1_GetENUM(vals, 1, in, len) != 1) return -1;
    *value = v.length > 0 ? v.word[0] : 0;
    return 1;
}

int32_t E_ASN1_GetU32Bytes(uint32_t value) {
    ENUM v;
    U32ToENUM(&v, value);
    return E_ASN1_GetENUMBytes(&v, 1);
}

}  // extern "C"
