// DER codecs of KCDSA keys, domain parameters and signatures.
#include "ASN1_KCDSA.h"

#include "ASN1_Local.h"

using namespace qx_der;

namespace {

// Converts KCDSA keys, domain parameters and signatures to and from DER. Keys and parameters
// differ only in which fields they hold, so each entry point lists pointers to them and passes the
// list to putSequence or getSequence; a writer and its reader must list the fields in the same
// order. Those readers use the tolerant SeqReadContext route, while signatures use the strict
// derElement route and start with a BIT STRING. This limit applies to INTEGERs read on both
// routes.
constexpr int32_t kMaxOctets = E_KCDSA_MAX_P_BYTES;

int32_t putSequence(const ENUM* const* f, int32_t n, unsigned char* out) {
    int64_t content = 0;
    for (int32_t i = 0; i < n; ++i) content += enumIntegerSize(f[i]);
    if (content > 0x7FFFFFF0) return -1;
    int32_t size = QX_ASN1_object_size(1, (int32_t)content, QX_V_ASN1_SEQUENCE);
    if (!out) return size;
    unsigned char* p = out;
    QX_ASN1_put_object(&p, 1, (int32_t)content, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
    for (int32_t i = 0; i < n; ++i) putEnumInteger(&p, f[i]);
    return size;
}

// Fields are stored straight into the key as they are read, so after -1 it may hold a mix of old
// and new values. Both definite and indefinite SEQUENCE lengths are accepted.
int getSequence(ENUM* const* f, int32_t n, const unsigned char* in, int32_t len) {
    if (!in || len <= 0) return -1;
    const unsigned char* pos = in;
    SeqReadContext c;
    seqBegin(&c, &pos, len);
    int32_t left = len;
    if (!QX_asn1_GetSequence(&c, &left)) return -1;
    for (int32_t i = 0; i < n; ++i)
        if (seqReadEnum(&c, f[i], kMaxOctets) != 1) return -1;
    return QX_asn1_Finish(&c) ? 1 : -1;
}

}  // namespace

namespace qx_der {

int derReadKcdsaSignature(ENUM* R, ENUM* S, const unsigned char* in, int32_t len, int32_t* rOctets) {
    if (!R || !S) return -1;
    const unsigned char *q = nullptr, *end = nullptr;
    if (!derWholeSequence(in, len, &q, &end)) return -1;
    const unsigned char* bits = nullptr;
    int32_t bitsLen = 0;
    // R: whole octets (unused-bit count 0), as many as the hash gives.
    if (!derElement(&q, end, 0x03, &bits, &bitsLen)) return -1;
    // bitsLen includes the unused-bits octet, so 2 is the smallest length that carries an octet of
    // R.
    if (bitsLen < 2 || bits[0] != 0 || bitsLen - 1 > E_KCDSA_MAX_HASH_BYTES) return -1;
    if (!U8ToENUM(R, bits + 1, bitsLen - 1)) return -1;
    R->sign = 0;
    if (derReadUnsigned(S, &q, end, kMaxOctets) != 1 || q != end) return -1;
    // The length is reported separately because an integer loses leading zeros: R sent as 00 12 is
    // the number 0x12 but counts as 2 octets.
    if (rOctets) *rOctets = bitsLen - 1;
    return 1;
}

}  // namespace qx_der

extern "C" {

int32_t E_ASN1_PutKCDSAPublicKey(const KCDSAKEY* key, unsigned char* out) {
    if (!key) return 0;
    const ENUM* f[4] = {&key->p, &key->q, &key->g, &key->y};
    return putSequence(f, 4, out);
}

int E_ASN1_GetKCDSAPublicKey(KCDSAKEY* key, const unsigned char* in, int32_t len) {
    if (!key || !in || len <= 0) return -1;
    if (in[0] == 0x02 || in[0] == 0x22) {
        // A bare INTEGER y that fills the input exactly.
        const unsigned char* p = in;
        // y is read into a temporary so that key->y changes only once the INTEGER is known to fill
        // the whole input.
        ENUM y;
        if (readEnum(&y, &p, len, kMaxOctets) != 1) return -1;
        if (p - in != len) return -1;
        ENUM_Dump(&key->y, &y);
        wipe(&y, sizeof y);
        return 1;
    }
    ENUM* f[4] = {&key->p, &key->q, &key->g, &key->y};
    return getSequence(f, 4, in, len);
}

int32_t E_ASN1_GetKCDSAPublicKeyBytes(const KCDSAKEY* key) { return E_ASN1_PutKCDSAPublicKey(key, nullptr); }

int32_t E_ASN1_PutKCDSAPrivateKey(const KCDSAKEY* key, unsigned char* out) {
    if (!key) return 0;
    const ENUM* f[5] = {&key->p, &key->q, &key->g, &key->x, &key->y};
    return putSequence(f, 5, out);
}

int E_ASN1_GetKCDSAPrivateKey(KCDSAKEY* key, const unsigned char* in, int32_t len) {
    if (!key) return -1;
    ENUM* f[5] = {&key->p, &key->q, &key->g, &key->x, &key->y};
    return getSequence(f, 5, in, len);
}

int32_t E_ASN1_GetKCDSAPrivateKeyBytes(const KCDSAKEY* key) {
    if (!key) return 0;
    int32_t n = E_ASN1_PutKCDSAPrivateKey(key, nullptr);
    // A size error of -1 is passed on as it is, since adding 3 would turn it into a plausible 2.
    return n < 0 ? n : n + 3;
}

int32_t E_ASN1_PutKCDSAParams(const KCDSAKEY* key, unsigned char* out) {
    if (!key) return 0;
    const ENUM* f[3] = {&key->p, &key->q, &key->g};
    return putSequence(f, 3, out);
}

int E_ASN1_GetKCDSAParams(KCDSAKEY* key, const unsigned char* in, int32_t len) {
    if (!key) return -1;
    ENUM* f[3] = {&key->p, &key->q, &key->g};
    return getSequence(f, 3, in, len);
}

int32_t E_ASN1_GetKCDSAParamsBytes(const KCDSAKEY* key) { return E_ASN1_PutKCDSAParams(key, nullptr); }

int32_t E_ASN1_PutKCDSASign(const uint8_t* const* values, const int32_t* bits, unsigned char* out) {
    if (!values || !bits || bits[0] < 0 || bits[1] < 0) return -1;
    const int32_t rn = (bits[0] + 7) / 8, sn = (bits[1] + 7) / 8;
    if ((rn > 0 && !values[0]) || (sn > 0 && !values[1])) return -1;
    // With both parts held to this many octets, the int32_t size sums below cannot overflow.
    if (rn > 0x100000 || sn > 0x100000) return -1;
    // R: all octets, no unused bits. The writer reports one more than it writes.
    ASN1_STRING r;
    // r only borrows the caller's octets and lives on the stack, so it must not be passed to
    // strFree.
    r.length = rn;
    r.type = QX_V_ASN1_BIT_STRING;
    r.data = const_cast<unsigned char*>(values[0]);
    r.flags = QX_ASN1_STRING_FLAG_BITS_LEFT;
    const int32_t rSize = putBitString(&r, nullptr) - 1;
    // S needs a leading 00 when its top bit is set, and also when it is empty, so that the INTEGER
    // has content: S = 80 is written as 02 02 00 80.
    const int sPad = (sn == 0 || values[1][0] > 0x7F) ? 1 : 0;
    const int32_t sContent = sn + sPad;
    const int32_t sSize = QX_ASN1_object_size(0, sContent, QX_V_ASN1_INTEGER);
    const int32_t content = rSize + sSize;
    const int32_t size = QX_ASN1_object_size(1, content, QX_V_ASN1_SEQUENCE);
    if (!out) return size;
    unsigned char* p = out;
    QX_ASN1_put_object(&p, 1, content, QX_V_ASN1_SEQUENCE, QX_V_ASN1_UNIVERSAL);
    // p moves by the same size less one that went into rSize, which puts the INTEGER directly
    // after the BIT STRING.
    p += putBitString(&r, &p) - 1;
    QX_ASN1_put_object(&p, 0, sContent, QX_V_ASN1_INTEGER, QX_V_ASN1_UNIVERSAL);
    if (sPad) *p++ = 0;
    for (int32_t i = 0; i < sn; ++i) *p++ = values[1][i];
    return size;
}

int E_ASN1_GetKCDSASign(ENUM** vals, int32_t count, const unsigned char* in, int32_t len) {
    (void)count;
    if (!vals) return -1;
    // vals must hold two entries, whatever count says.
    return derReadKcdsaSignature(vals[0], vals[1], in, len, nullptr);
}

}  // extern "C"
