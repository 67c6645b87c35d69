// Loads and stores of 32- and 64-bit words in a given byte order, for the
// engine's ciphers and digests. Not part of the exported API.
#pragma once
#include <stdint.h>
#include <string.h>

namespace qx_mem __attribute__((visibility("hidden"))) {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianHost = true;
#else
constexpr bool kBigEndianHost = false;
#endif

inline uint32_t load_be32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return kBigEndianHost ? v : __builtin_bswap32(v);
}

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return kBigEndianHost ? __builtin_bswap32(v) : v;
}

inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return kBigEndianHost ? v : __builtin_bswap64(v);
}

inline void store_be32(uint8_t* p, uint32_t v) {
    v = kBigEndianHost ? v : __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

inline void store_le32(uint8_t* p, uint32_t v) {
    v = kBigEndianHost ? __builtin_bswap32(v) : v;
    memcpy(p, &v, 4);
}

inline void store_be64(uint8_t* p, uint64_t v) {
    v = kBigEndianHost ? v : __builtin_bswap64(v);
    memcpy(p, &v, 8);
}

}  // namespace qx_mem
