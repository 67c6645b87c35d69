// AES block cipher (FIPS 197): 128-, 192- and 256-bit keys, key expansion with
// the round keys of the equivalent inverse cipher, one-block functions and the
// ECB and CBC modes.
//
// The modes behave as ARIA's (see ARIA.h): the convention of the engine's
// 16-byte block ciphers, a partial final block of decipherment deciphered as
// its r bytes followed by zero bytes, the CBC chaining value written back to
// the IV buffer at the end of every call. Every mode function may work in
// place, CBC decipherment included.
//
// Where the CPU offers AES-NI the block work and the key expansion run on it
// (constant time); elsewhere a 32-bit table implementation is used. All paths
// give the same bytes and the same schedule.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key schedule: the FIPS 197 expanded key w[0..4*rounds+3] and the round keys
// of the equivalent inverse cipher in the order decipherment uses them, in
// host byte order. 488 bytes, no pointers: any byte copy is a working schedule.
typedef struct {
    uint32_t encKeys[60];
    uint32_t decKeys[60];
    int32_t rounds;
    int32_t keyBits;
} E_AES_KEY;

// keyBits: 128, 192 or 256. Returns the round count 10, 12 or 14; for any
// other keyBits returns -1 and leaves a zeroed schedule that the block and
// mode functions refuse (they write nothing).
int32_t E_AES_GenerateKey(E_AES_KEY* key, const unsigned char* userKey, int32_t keyBits);

// One block; out may equal in.
void E_AES_Encrypt(const E_AES_KEY* key, const unsigned char* in, unsigned char* out);
void E_AES_Decrypt(const E_AES_KEY* key, const unsigned char* in, unsigned char* out);

void E_AES_ECB_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);
void E_AES_ECB_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);
void E_AES_CBC_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv);
void E_AES_CBC_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv);

// Test and diagnosis switches. E_AES_LimitAccel caps the path: 0 the table
// implementation, 1 AES-NI on 128-bit vectors, 2 AES-NI with VAES on 512-bit
// vectors for runs of independent blocks, negative (the default) the best
// the CPU has. E_AES_AccelLevel tells which level is in use now.
void E_AES_LimitAccel(int32_t level);
int32_t E_AES_AccelLevel(void);

#ifdef __cplusplus
}
#endif
