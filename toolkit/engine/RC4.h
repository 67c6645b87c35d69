// RC4 stream cipher.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key and stream position (1,032 bytes, no pointers). Every S entry holds a
// value 0..255.
typedef struct {
    uint32_t x;
    uint32_t y;
    uint32_t S[256];
} E_RC4_KEY;

// Key scheduling; restarts the stream. A key length of zero or below
// schedules with zero key bytes and reads no key bytes.
void E_RC4_GenerateKey(E_RC4_KEY* state, const unsigned char* key, int32_t keyLen);

// XORs the next len keystream bytes onto in; the same call encrypts and
// decrypts. out may equal in. A length of zero or below changes nothing.
void E_RC4_Crypt(E_RC4_KEY* state, unsigned char* out, const unsigned char* in, int32_t len);

#ifdef __cplusplus
}
#endif
