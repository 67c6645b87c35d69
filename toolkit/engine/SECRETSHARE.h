// Threshold secret sharing over GF(2^8): each octet of the secret is the
// constant term of a random polynomial of degree K - 1, and share i holds,
// for every secret octet, one point (x, y) of that polynomial as two octets:
//
//   offset 2j:     x, an odd value 1 .. 127, different in every share
//   offset 2j + 1: y, the polynomial's value at x
//
// Any K shares give the secret back by Lagrange interpolation at 0. A pair
// whose x is 0 is filler and is skipped by the reader.
#pragma once
#include <stdint.h>

#include "GF256.h"
#include "POINT.h"
#include "POLYNOMIAL.h"

// Only 64 odd values from 1 to 127 exist for x: at most 64 shares.
#define SECRET_MAX_SHARES 64
#define SECRET_STAGING_SIZE 4096

// An octet buffer; for outputs, `length` is the capacity on entry and the
// number of octets written on return.
typedef struct SecretBuffer_st {
    uint8_t* data;
    int32_t length;
} SecretBuffer;

// The working record of one encoding or decoding.
typedef struct SecretContext_st {
    int32_t shareCount;   // N
    int32_t threshold;    // K
    int32_t stagingSize;  // always SECRET_STAGING_SIZE
    uint8_t** staging;    // per share: staging buffer of stagingSize octets
    int32_t* staged;      // per share: octets staged
    int32_t* written;     // per share: octets already written to its output
} SecretContext;

#ifdef __cplusplus
extern "C" {
#endif

// Sets N, K and the staging size; the per-share arrays are not allocated.
void Secret_init(SecretContext* ctx, int32_t N, int32_t K);
// Allocates the per-share arrays (counts 0); 1, or 0 when memory runs out
// or N is out of range.
int Secret_createBuffers(SecretContext* ctx);
// Wipes and frees the per-share arrays.
void Secret_deleteBuffers(SecretContext* ctx);
// Splits the secret into N shares (outputs[0 .. N-1]); 1, or 0 when N or K is
// out of range (1 <= K <= N <= 64), an output cannot hold 2 x the secret's
// length, memory runs out or the random generator fails.
int Secret_encode(SecretContext* ctx, const SecretBuffer* secret, SecretBuffer* outputs);
// Recombines K shares (K from the context); 1, or 0 when the shares are
// malformed (a pair cut short), hold different numbers of points, repeat an
// x at some position, or the output is full.
int Secret_decode(SecretContext* ctx, const SecretBuffer* shares, SecretBuffer* output);
// Encodes one secret octet into the staging buffers (flushing them when
// full); 1 / 0.
int Secret_encodeCh(SecretContext* ctx, uint8_t s, SecretBuffer* outputs);
// Stages one (x, P(x)) pair per share with N distinct x; 1 / 0.
int Secret_createKeys(SecretContext* ctx, SecretBuffer* outputs, const POLY* P);
// Recombines one octet from K points into output->data[0]; output->length is
// the room on entry and 1 on success. 1, or 0 when two points share an x or
// there is no room.
int Secret_decodeCh(SecretContext* ctx, SecretBuffer* output, const PT* points);
// Appends each staged buffer to its output; 1, or 0 when one does not fit.
int Secret_flush(SecretContext* ctx, SecretBuffer* outputs);
// 1 when v is among values[0 .. i]; 0 otherwise (also for i < 0).
int Secret_keyUsed(const GF256* values, int32_t i, GF256 v);

#ifdef __cplusplus
}
#endif
