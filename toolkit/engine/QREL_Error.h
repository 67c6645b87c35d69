// Engine error codes, their table of texts and the error recorder of the
// engine API.
#pragma once
#include <stdint.h>

#define QREL_OK 0
#define QREL_FAIL 1
#define QREL_INVALID_DATA 101
#define QREL_MEMORY_ERROR 102
#define QREL_NOT_ENOUGH_BUFFER 103
#define QREL_INVALID_MODE 104
#define QREL_INVALID_ALGORITHM 105
#define QREL_INVALID_KEY_POINTER 106
#define QREL_INVALID_KEY 107
#define QREL_INVALID_DATA_POINTER 108
#define QREL_INVALID_INIT_VECTOR 109
#define QREL_STAGED_OPERATION_FAILED 110
#define QREL_INVALID_FILE_POINTER 111
#define QREL_INVALID_CLASS 112
#define QREL_ASN1_OPERATION_FAILED 113
#define QREL_INVALID_ENCRYPTED_DATA 114
#define QREL_INVALID_SIGNATURE 115
#define QREL_VERIFY_FAIL 116

// Stage bases of the one-shot calls.
#define QREL_STAGE_INIT 1000
#define QREL_STAGE_UPDATE 2000
#define QREL_STAGE_FINAL 3000

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QREL_ERROR_STRING_st {
    int32_t code;
    const char* name;
    const char* description;
} QREL_ERROR_STRING;

// One row per engine code; the last row has a null name.
extern const QREL_ERROR_STRING QRELErrorStrings[];

// "<stage text> <description>(<code>)" for a code with or without a stage
// base; the empty text for a code that is not in the table. The text lives in
// a buffer of the calling thread until its next call.
const char* QREL_GetError(int32_t code);

#ifdef __cplusplus
}

// Stores code in *err and returns 1 (so that a check can `return SetError(...)`).
int SetError(uint32_t* err, int code);
#endif
