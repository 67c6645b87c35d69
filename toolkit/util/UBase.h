// Base64 (RFC 4648 section 4, standard alphabet, '=' padding, one line) and
// Base10 conversions of byte strings, with the buffer routines beneath them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ByteString.h"

extern "C" {

// A buffer: data pointer and length.
typedef struct ITEM {
    unsigned char* data;
    uint32_t len;
} ITEM;

// One allocation owned by a pool.
typedef struct MemPoolEntry {
    unsigned char* buffer;
    uint32_t len;
    void (*release)(void*);  // recorded as none; release is always the plain one
} MemPoolEntry;

// A set of allocations released together, each zeroed first when asked.
typedef struct MemPool {
    uint32_t count;
    uint32_t capacity;
    MemPoolEntry* entries;
} MemPool;

// Encodes in into a new pool buffer. out gets the text with a terminating zero;
// its length counts the terminator. Empty in: out = (none, 0). 0 or 1.
int U_Base64Encode(ITEM* in, ITEM* out, MemPool* pool);
// Decodes in into a new pool buffer of exactly the decoded length. Empty in:
// out = (none, 0). 1 for a character outside the alphabet or no memory.
int U_Base64Decode(ITEM* in, ITEM* out, MemPool* pool);
// Decodes into the caller's buffer out->data whose room is out->len on entry.
// 3 when the decoded length exceeds the room, 1 for bad text, else 0 with
// out->len := the decoded length. On failure nothing decoded is left behind.
int U_Base64DecodeInto(ITEM* in, ITEM* out);

int U_MemPoolCreate(MemPool** pool);
int U_MemPoolMalloc(MemPool* pool, uint32_t n, unsigned char** out);
int U_MemPoolAdoptBuffer(MemPool* pool, uint32_t n, unsigned char* buffer);
int _U_MemPoolAdoptHelper(MemPool* pool, uint32_t n, unsigned char* buffer, void (*release)(void*));
void U_MemPoolReset(MemPool* pool, int wipe);
int U_MemPoolZeroAndDestroy(MemPool** pool);

// Writes the Base10 digits of the length bytes at in, and a zero, to out
// (room for 4 * ceil(length / 3) + 1 characters).
void Base10(char* in, int length, char* out);

void* T_malloc(uint32_t n);
void T_free(void* p);
void T_memset(void* p, int c, uint32_t n);
void T_memcpy(void* d, const void* s, uint32_t n);

}  // extern "C"

class UBase {
public:
    UBase() {}
    virtual ~UBase() {}

    // out := Base64 text of in; 0, or 1 with out unchanged.
    static int base64Encode(const B514Q::ByteString& in, B514Q::ByteString* out);
    // Length of the Base64 text of n bytes.
    static size_t base64Length(size_t n);
    // Writes the Base64 text of in[0..n) to out (room for base64Length(n)
    // bytes; no terminator); 0, or 1 for a null buffer or a too long input.
    static int base64EncodeTo(const unsigned char* in, size_t n, unsigned char* out);
    // out := bytes of the Base64 text in; 0, or 1 (length not a multiple of 4,
    // character outside the alphabet, '=' other than in the last two places).
    static int base64Decode(const B514Q::ByteString& in, B514Q::ByteString* out);
    // out := the Base10 digits of in (not reversible).
    static void base10(const B514Q::ByteString& in, B514Q::ByteString* out);
};
