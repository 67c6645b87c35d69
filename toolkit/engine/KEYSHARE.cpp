// Entry functions of the threshold secret sharing.
#include "KEYSHARE.h"

extern "C" {

int E_KeyShare_Encode(const SecretBuffer* secret, SecretBuffer* outputs, int32_t N, int32_t K) {
    SecretContext ctx;
    Secret_init(&ctx, N, K);
    return Secret_encode(&ctx, secret, outputs);
}

int E_KeyShare_Decode(const SecretBuffer* shares, int32_t K, SecretBuffer* output) {
    SecretContext ctx;
    Secret_init(&ctx, K, K);
    return Secret_decode(&ctx, shares, output);
}

}  // extern "C"
