// SEED block cipher (RFC 4269, TTAS.KO-12.0004): 128-bit block, 128-bit key,
// key schedule, one-block functions and the ECB, CBC and CFB modes.
//
// Mode convention shared by the engine's 16-byte block ciphers:
// - mode functions take (schedule, out, in, length, [iv], [segment]); out may
//   equal in; a length of zero or below does nothing;
// - ECB/CBC encipherment completes a partial final block of r bytes with
//   zero bytes and writes the whole 16-byte result (out must hold the length
//   rounded up to 16);
// - ECB/CBC decipherment of a partial final block deciphers the 16 input
//   bytes at its position and writes only r bytes: those 16 input bytes must
//   be readable;
// - CBC writes its chaining value (CFB its shift register) back into the
//   caller's 16-byte IV buffer at the end of every call, so consecutive calls
//   continue one stream.
// None of these functions allocates, reports an error or wipes the caller's
// buffers; local copies of key material or data are wiped before returning.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key schedule: K(1,0), K(1,1), ..., K(16,0), K(16,1) in host byte order.
// 128 bytes, no pointers: any byte copy is a working schedule.
typedef struct {
    uint32_t roundKeys[32];
} E_SEED_KEY;

// Fills the schedule from a 16-byte key.
void E_SEED_GenerateKey(E_SEED_KEY* key, const unsigned char* userKey);

// One 16-byte block, in place.
void E_SEED_Encrypt(const E_SEED_KEY* key, unsigned char* block);
void E_SEED_Decrypt(const E_SEED_KEY* key, unsigned char* block);

void E_SEED_ECB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);
void E_SEED_ECB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);

// iv: 16 bytes, read at the start and overwritten with the last ciphertext
// block (for decipherment: the last whole ciphertext block) at the end.
void E_SEED_CBC_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv);
void E_SEED_CBC_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv);

// CFB of NIST SP 800-38A with a segment of `segment` bytes (1 to 16; other
// values do nothing). A tail shorter than one segment is neither read nor
// written. iv is the shift register, written back at the end.
void E_SEED_CFB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment);
void E_SEED_CFB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment);

#ifdef __cplusplus
}
#endif
