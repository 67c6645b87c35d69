// FIPS 186-2 random generators: random bytes and random ENUM integers made by
// the SHA-1 based G function from draws of the pool generator.
// Every function returns 1 on success and 0 when the pool generator failed or
// an argument is out of range; on failure the output is wiped (bytes zeroed,
// ENUMs set to zero) so that no predictable value is handed on.
#pragma once
#include <stdint.h>
#include "ENUM.h"

#ifdef __cplusplus
extern "C" {
#endif

int E_FIPS186RandomBytes(uint8_t* out, int32_t len);
int E_SHA1_Random(uint8_t* out, int32_t len);
int E_X962RandomBytes(uint8_t* out, int32_t len);
int E_X9RandomBytes(uint8_t* out, int32_t len);
int E_X9RandomBytes2(uint8_t* out, int32_t len, uint8_t* xkeyOut, uint8_t* xseedOut, uint8_t* qOut);
int ENUM_X962Random(ENUM* outs, int32_t count, const ENUM* q);
int ENUM_X962_Random(ENUM* out, int32_t bits, int top, int bottom);
int ENUM_X9_Random(ENUM* out, int32_t bits, int top, int bottom);

#ifdef __cplusplus
}
#endif
