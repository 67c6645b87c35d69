// Internal helpers shared by the digest units: byte-order loads and stores,
// rotations and wiping of computation records. Not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace qx_hash {

static inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
static inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define QX_HASH_BIG_ENDIAN 1
#else
#define QX_HASH_BIG_ENDIAN 0
#endif

static inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return QX_HASH_BIG_ENDIAN ? __builtin_bswap32(v) : v;
}
static inline uint32_t load_be32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return QX_HASH_BIG_ENDIAN ? v : __builtin_bswap32(v);
}
static inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return QX_HASH_BIG_ENDIAN ? v : __builtin_bswap64(v);
}
static inline void store_le32(uint8_t* p, uint32_t v) {
    v = QX_HASH_BIG_ENDIAN ? __builtin_bswap32(v) : v;
    memcpy(p, &v, 4);
}
static inline void store_be32(uint8_t* p, uint32_t v) {
    v = QX_HASH_BIG_ENDIAN ? v : __builtin_bswap32(v);
    memcpy(p, &v, 4);
}
static inline void store_be64(uint8_t* p, uint64_t v) {
    v = QX_HASH_BIG_ENDIAN ? v : __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

// Clears memory in a way the optimiser may not drop.
static inline void wipe(void* p, size_t n) {
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace qx_hash
