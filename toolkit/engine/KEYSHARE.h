// Entry functions of the threshold secret sharing (SECRETSHARE.h).
#pragma once
#include <stdint.h>

#include "SECRETSHARE.h"

#ifdef __cplusplus
extern "C" {
#endif

// Splits secret into N shares of 2 x its length, any K of which give it
// back. outputs[i].length is the capacity on entry and the share's length on
// return. 1; 0 when N or K is out of range (1 <= K <= N <= 64), an output is
// too small (lengths then unchanged), memory runs out or the random generator
// fails.
int E_KeyShare_Encode(const SecretBuffer* secret, SecretBuffer* outputs, int32_t N, int32_t K);
// Recombines the secret from K shares into output (length: capacity in,
// octets written out). 1; 0 when K is out of range, a share is cut short or
// holds another number of points than the others, two shares carry the same
// x at some position, or the output is too small.
int E_KeyShare_Decode(const SecretBuffer* shares, int32_t K, SecretBuffer* output);

#ifdef __cplusplus
}
#endif
