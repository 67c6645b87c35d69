// Internal helpers of the 8-byte block ciphers and their MACs: little-endian
// word loads and stores, rotations and wiping. Not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "LoadStore.h"
#include "SecureWipe.h"

namespace qx_c8 {

using qx_mem::load_le32;
using qx_mem::store_le32;
using qx_mem::wipe;

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }

}  // namespace qx_c8
