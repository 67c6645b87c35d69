// DES in OFB mode over the shared 8-byte mode template.
#include "DES_OFB.h"

#include "Cipher8Modes.h"
#include "DES_Local.h"

extern "C" {

// Wraps the schedule's round keys in a block cipher and leaves the chaining to ofb_crypt; both
// directions share this path.
void DES_OFB_EncOrDec(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                      unsigned char* iv, int32_t segment) {
    // Enc serves decryption too, since OFB only ever encrypts to make keystream.
    qx_c8::ofb_crypt(qx_des::Enc{schedule->roundKeys}, out, in, len, iv, segment);
}

void E_DES_OFB_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    DES_OFB_EncOrDec(schedule, out, in, len, iv, segment);
}

void E_DES_OFB_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    // Recovers the plaintext only with the schedule and starting iv used to encrypt.
    DES_OFB_EncOrDec(schedule, out, in, len, iv, segment);
}

}  // extern "C"
