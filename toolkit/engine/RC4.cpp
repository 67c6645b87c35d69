// RC4 stream cipher: key scheduling and keystream.
#include "RC4.h"

// Builds a 256-entry permutation from the key, then steps through it to produce the keystream.
// E_RC4_GenerateKey must run before E_RC4_Crypt, which goes on swapping entries in the same state.
static_assert(sizeof(E_RC4_KEY) == 1032, "RC4 key object is 1,032 bytes");

extern "C" {

void E_RC4_GenerateKey(E_RC4_KEY* state, const unsigned char* key, int32_t keyLen) {
    uint32_t* S = state->S;
    for (uint32_t i = 0; i < 256; i++) S[i] = i;
    state->x = 0;
    state->y = 0;
    uint32_t j = 0, k = 0;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t kb = keyLen > 0 ? key[k] : 0u;
        // Wraps the key index, so a 3-byte key is read as bytes 0, 1, 2, 0 and so on.
        if (keyLen > 0 && ++k == (uint32_t)keyLen) k = 0;
        uint32_t t = S[i];
        j = (j + t + kb) & 0xff;
        S[i] = S[j];
        S[j] = t;
    }
}

void E_RC4_Crypt(E_RC4_KEY* state, unsigned char* out, const unsigned char* in, int32_t len) {
    if (len <= 0) return;
    uint32_t* S = state->S;
    uint32_t x = state->x, y = state->y;
    for (int32_t n = len; n > 0; n--) {
        x = (x + 1) & 0xff;
        uint32_t sx = S[x];
        y = (y + sx) & 0xff;
        uint32_t sy = S[y];
        S[x] = sy;
        S[y] = sx;
        *out++ = (unsigned char)(*in++ ^ S[(sx + sy) & 0xff]);
    }
    // Saved so that the next call continues the keystream where this one stopped.
    state->x = x;
    state->y = y;
}

}  // extern "C"
