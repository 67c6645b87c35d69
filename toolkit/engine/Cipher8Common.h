// Internal helpers of the 8-byte block ciphers and their MACs: little-endian
// word loads and stores, rotations and wiping. Not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace qx_c8 {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianHost = true;
#else
constexpr bool kBigEndianHost = false;
#endif

inline uint32_t load_le32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return kBigEndianHost ? __builtin_bswap32(v) : v;
}

inline void store_le32(unsigned char* p, uint32_t v) {
    v = kBigEndianHost ? __builtin_bswap32(v) : v;
    memcpy(p, &v, 4);
}

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }

// Clears memory in a way the optimiser may not drop.
inline void wipe(void* p, size_t n) {
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace qx_c8
