// Points (x, y) over GF(2^8) for the secret sharing, passed by value, with
// componentwise arithmetic and a text form "(x,y)".
#pragma once
#include <stdint.h>

#include "GF256.h"

typedef struct PT_st {
    GF256 x;
    GF256 y;
} PT;

// Room that Pt_putStream needs, the terminating zero included.
#define PT_STREAM_MAX 24

#ifdef __cplusplus
extern "C" {
#endif

GF256 Pt_x(PT pt);
GF256 Pt_y(PT pt);
void Pt_init(PT* pt);
void Pt_put(PT* pt, PT value);
void Pt_putGF256(PT* pt, GF256 x, GF256 y);
PT Pt_add(PT a, PT b);
PT Pt_sub(PT a, PT b);
PT Pt_mul(PT a, PT b);
PT Pt_div(PT a, PT b);
PT Pt_mulGF256(PT pt, GF256 s);
PT Pt_divGF256(PT pt, GF256 s);
PT Pt_putAdd(PT* pt, PT b);
PT Pt_putSub(PT* pt, PT b);
PT Pt_putMul(PT* pt, PT b);
PT Pt_putDiv(PT* pt, PT b);
// Componentwise integer minimum / maximum, in place; the new point.
PT Pt_min(PT* pt, PT b);
PT Pt_max(PT* pt, PT b);
int Pt_isSame(PT a, PT b);
// Writes "(x,y)" into text (PT_STREAM_MAX octets); the number of characters.
int Pt_putStream(char* text, PT pt);
// Reads a point written as "(x,y)" (or two numbers with other separators)
// from the zero-terminated text; the number of characters consumed.
int Pt_getStream(const char* text, PT* pt);

#ifdef __cplusplus
}
#endif
