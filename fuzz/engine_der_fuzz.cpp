// Feeds arbitrary bytes to every key and signature decoder of the engine's
// DER layer (RSA, KCDSA and EC keys, KCDSA and ECDSA signatures, the RSA
// exponent parameter, the string and INTEGER readers). What decodes is
// written again and must read back to the same values; small decoded keys
// are also handed to the verification functions, which must refuse or
// accept without reading or writing past a record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ASN1_BITSTRING.h"
#include "ASN1_BYTES.h"
#include "ASN1_ECDH.h"
#include "ASN1_ECDSA.h"
#include "ASN1_ENUM.h"
#include "ASN1_INTEGER.h"
#include "ASN1_KCDSA.h"
#include "ASN1_OCTET.h"
#include "ASN1_RSA.h"
#include "KCDSA.h"
#include "RSA.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

bool sameEnum(const ENUM& a, const ENUM& b) {
    uint8_t x[ENUM_MAX_BYTES], y[ENUM_MAX_BYTES];
    int n = ENUMToU8(x, &a), m = ENUMToU8(y, &b);
    return n == m && memcmp(x, y, (size_t)n) == 0;
}

template <typename Put>
uint8_t* encode(Put put, int32_t* len) {
    int32_t n = put(nullptr);
    check(n > 0);
    uint8_t* buf = static_cast<uint8_t*>(malloc((size_t)n));
    check(buf != nullptr);
    check(put(buf) == n);
    *len = n;
    return buf;
}

void rsaKeys(const uint8_t* data, int32_t size) {
    RSAKEY* key = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
    RSAKEY* back = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
    if (E_ASN1_GetRSAPublicKey(key, data, size) == 1) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutRSAPublicKey(key, o); }, &n);
        check(n == E_ASN1_GetRSAPublicKeyBytes(key));
        check(E_ASN1_GetRSAPublicKey(back, der, n) == 1);
        check(sameEnum(key->n, back->n) && sameEnum(key->e, back->e));
        free(der);
        // A short public exponent keeps the check cheap.
        if (ENUM_GetFilledBitNum(&key->e) <= 17 && ENUM_GetFilledBitNum(&key->n) <= 2048) {
            uint8_t sig[E_RSA_MAX_MODULUS_BYTES] = {0};
            uint8_t di[35] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05};
            sig[E_RSA_MAX_MODULUS_BYTES - 1] = 2;
            int32_t k = (ENUM_GetFilledBitNum(&key->n) + 7) / 8;
            E_RSA_Verify(key, di, 35, sig + E_RSA_MAX_MODULUS_BYTES - k, k);
            uint8_t out[E_RSA_MAX_MODULUS_BYTES];
            E_RSA_Public_Encrypt(key, out, di, 10);
        }
    }
    memset(key, 0, sizeof *key);
    if (E_ASN1_GetRSAPrivateKey(key, data, size) == 1) {
        check(key->primes >= 2 && key->primes <= 4);
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutRSAPrivateKey(key, o); }, &n);
        memset(back, 0, sizeof *back);
        check(E_ASN1_GetRSAPrivateKey(back, der, n) == 1);
        check(back->primes == key->primes);
        check(sameEnum(key->n, back->n) && sameEnum(key->d, back->d) && sameEnum(key->qInv, back->qInv));
        for (int i = 0; i < key->primes - 2; ++i) check(sameEnum(key->t[i], back->t[i]));
        if (key->primes == 2) check(E_ASN1_GetRSAPrivateKeyBytes(key) == n);
        free(der);
    }
    free(key);
    free(back);
    uint32_t e = 0;
    E_ASN1_GetRSAPublicExponent(&e, data, size);
}

void kcdsaKeys(const uint8_t* data, int32_t size) {
    KCDSAKEY* key = static_cast<KCDSAKEY*>(calloc(1, sizeof(KCDSAKEY)));
    KCDSAKEY* back = static_cast<KCDSAKEY*>(calloc(1, sizeof(KCDSAKEY)));
    if (E_ASN1_GetKCDSAPrivateKey(key, data, size) == 1) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutKCDSAPrivateKey(key, o); }, &n);
        check(E_ASN1_GetKCDSAPrivateKeyBytes(key) == n + 3);
        check(E_ASN1_GetKCDSAPrivateKey(back, der, n) == 1);
        check(sameEnum(key->x, back->x) && sameEnum(key->p, back->p) && sameEnum(key->y, back->y));
        free(der);
    }
    memset(key, 0, sizeof *key);
    if (E_ASN1_GetKCDSAPublicKey(key, data, size) == 1) {
        if (ENUM_GetFilledBitNum(&key->p) <= 1024 && ENUM_GetFilledBitNum(&key->q) <= 256) {
            ENUM R, S;
            U32ToENUM(&R, 5);
            U32ToENUM(&S, 7);
            uint8_t digest[20] = {1};
            E_KCDSA1_Verify(key, 4, digest, 20, &R, &S);
            E_KCDSA1_Verify_Lorvi(key, 1, digest, 20, &R, &S);
        }
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutKCDSAPublicKey(key, o); }, &n);
        check(n == E_ASN1_GetKCDSAPublicKeyBytes(key));
        check(E_ASN1_GetKCDSAPublicKey(back, der, n) == 1);
        check(sameEnum(key->y, back->y) && sameEnum(key->g, back->g));
        free(der);
    }
    if (E_ASN1_GetKCDSAParams(key, data, size) == 1) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutKCDSAParams(key, o); }, &n);
        check(E_ASN1_GetKCDSAParams(back, der, n) == 1);
        check(sameEnum(key->q, back->q));
        free(der);
    }
    free(key);
    free(back);
}

void signatures(const uint8_t* data, int32_t size) {
    ENUM R, S;
    ENUM* rs[2] = {&R, &S};
    if (E_ASN1_GetKCDSASign(rs, 2, data, size) == 1) {
        check(ENUM_GetFilledBitNum(&R) <= 8 * E_KCDSA_MAX_HASH_BYTES);
        uint8_t r[E_KCDSA_MAX_HASH_BYTES], s[ENUM_MAX_BYTES];
        const uint8_t* vals[2] = {r, s};
        int32_t bits[2] = {ENUM_GetFilledBitNum(&R), ENUM_GetFilledBitNum(&S)};
        ENUMToU8(r, &R);
        ENUMToU8(s, &S);
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutKCDSASign(vals, bits, o); }, &n);
        ENUM R2, S2;
        ENUM* rs2[2] = {&R2, &S2};
        check(E_ASN1_GetKCDSASign(rs2, 2, der, n) == 1);
        check(sameEnum(R, R2) && sameEnum(S, S2));
        free(der);
    }
    if (E_ASN1_GetENUM(rs, 2, data, size) == 1) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutENUM(rs, 2, o); }, &n);
        ENUM pair[2] = {R, S};
        check(E_ASN1_GetENUMBytes(pair, 2) == n);
        ENUM R2, S2;
        ENUM* rs2[2] = {&R2, &S2};
        check(E_ASN1_GetENUM(rs2, 2, der, n) == 1);
        check(sameEnum(R, R2) && sameEnum(S, S2));
        // DER has one form: what was accepted is what the writer writes.
        check(n == size && memcmp(der, data, (size_t)n) == 0);
        free(der);
    }
    uint32_t v = 0;
    if (E_ASN1_GetU32(&v, data, size) == 1) {
        uint8_t out[16];
        int32_t n = E_ASN1_PutU32(v, 0, out);
        uint32_t w = 0;
        check(E_ASN1_GetU32(&w, out, n) == 1 && w == v);
    }
}

void ecKeys(const uint8_t* data, int32_t size) {
    ECKEY* key = static_cast<ECKEY*>(calloc(1, sizeof(ECKEY)));
    if (E_ASN1_GetECDSAPrivateKey(&key->d, data, size) == 1) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutECDSAPrivateKey(key, o); }, &n);
        check(E_ASN1_GetECDSAPrivateKeyBytes(&key->d) >= n);
        ENUM d;
        check(E_ASN1_GetECDHPrivateKey(&d, der, n) == 1 && sameEnum(d, key->d));
        free(der);
    }
    if (E_ASN1_GetECDHPublicKey(key, data, size) == 1 && ENUM_GetFilledBitNum(&key->encoded) > 0) {
        int32_t n = 0;
        uint8_t* der = encode([&](uint8_t* o) { return E_ASN1_PutECDHPublicKey(key, o); }, &n);
        check(E_ASN1_GetECDHPublicKeyBytes(key) >= n);
        free(der);
    }
    E_ASN1_GetECDSAPublicKey(key, data, size);
    free(key);
}

void primitives(const uint8_t* data, int32_t size) {
    const unsigned char* p = data;
    ASN1_STRING* s = nullptr;
    if (E_ASN1_GetINTEGER(&s, &p, size) == 1) {
        int32_t n = E_ASN1_PutINTEGER(s, nullptr);
        uint8_t* buf = static_cast<uint8_t*>(malloc((size_t)n + 1));
        unsigned char* w = buf;
        check(E_ASN1_PutINTEGER(s, &w) == n && w == buf + n);
        ENUM v;
        ASN1_INTEGER2ENUM(&v, s);
        ASN1_GetINTEGER(s);
        free(buf);
    }
    ASN1_STRING_free(s);
    p = data;
    s = QX_d2i_ASN1_OCTET_STRING(nullptr, &p, size);
    if (s) {
        int32_t n = QX_i2d_ASN1_OCTET_STRING(s, nullptr);
        uint8_t* buf = static_cast<uint8_t*>(malloc((size_t)n));
        unsigned char* w = buf;
        check(QX_i2d_ASN1_OCTET_STRING(s, &w) == n);
        free(buf);
        ASN1_STRING_free(s);
    }
    p = data;
    s = QX_d2i_ASN1_BIT_STRING(nullptr, &p, size);
    if (s) {
        QX_ASN1_BIT_STRING_get_bit(s, 5);
        int32_t n = QX_i2d_ASN1_BIT_STRING(s, nullptr);
        uint8_t* buf = static_cast<uint8_t*>(malloc((size_t)n));
        unsigned char* w = buf;
        check(QX_i2d_ASN1_BIT_STRING(s, &w) == n);
        free(buf);
        ASN1_STRING_free(s);
    }
    p = data;
    s = QX_d2i_ASN1_bytes(nullptr, &p, size, size > 0 ? data[0] & 0x1F : 4, 0);
    ASN1_STRING_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // An exact-size copy, so that any read past the input is caught.
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(copy, data, size);
    const int32_t n = (int32_t)size;
    rsaKeys(copy, n);
    kcdsaKeys(copy, n);
    signatures(copy, n);
    ecKeys(copy, n);
    primitives(copy, n);
    free(copy);
    return 0;
}
