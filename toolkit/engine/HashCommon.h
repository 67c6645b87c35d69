// Internal helpers shared by the digest units: byte-order loads and stores,
// rotations and wiping of computation records. Not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "LoadStore.h"
#include "SecureWipe.h"

namespace qx_hash {

static inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
static inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
static inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

using qx_mem::load_be32;
using qx_mem::load_be64;
using qx_mem::load_le32;
using qx_mem::store_be32;
using qx_mem::store_be64;
using qx_mem::store_le32;
using qx_mem::wipe;

// The block buffer of the MD-style digests with 64-byte blocks (MD5, SHA-1,
// SHA-256, HAS-160). The record holds count[2], the message length in bits
// (count[0] the low word), and buffer[64], the pending part of a block;
// compress(state, blocks, n) processes n whole blocks.
template <class Ctx, class Compress>
inline void blockUpdate(Ctx* ctx, const uint8_t* data, uint32_t len, Compress compress) {
    if (len == 0) return;
    const uint32_t index = (ctx->count[0] >> 3) & 63;
    const uint32_t lo = ctx->count[0] + (len << 3);
    if (lo < ctx->count[0]) ctx->count[1]++;
    ctx->count[0] = lo;
    ctx->count[1] += len >> 29;

    if (index != 0) {
        const uint32_t fill = 64 - index;
        if (len < fill) {
            memcpy(ctx->buffer + index, data, len);
            return;
        }
        memcpy(ctx->buffer + index, data, fill);
        compress(ctx->state, ctx->buffer, 1);
        data += fill;
        len -= fill;
    }
    if (len >= 64) {
        compress(ctx->state, data, len / 64);
        data += len & ~63u;
        len &= 63;
    }
    if (len != 0) memcpy(ctx->buffer, data, len);
}

// The final padding: 0x80, zeros, and the 64-bit length in bits in the last
// eight octets of a block, big-endian (SHA) or little-endian (MD5, HAS-160).
template <class Ctx, class Compress>
inline void blockFinish(Ctx* ctx, bool bigEndianLength, Compress compress) {
    uint32_t index = (ctx->count[0] >> 3) & 63;
    ctx->buffer[index++] = 0x80;
    if (index > 56) {
        memset(ctx->buffer + index, 0, 64 - index);
        compress(ctx->state, ctx->buffer, 1);
        index = 0;
    }
    memset(ctx->buffer + index, 0, 56 - index);
    if (bigEndianLength) {
        store_be32(ctx->buffer + 56, ctx->count[1]);
        store_be32(ctx->buffer + 60, ctx->count[0]);
    } else {
        store_le32(ctx->buffer + 56, ctx->count[0]);
        store_le32(ctx->buffer + 60, ctx->count[1]);
    }
    compress(ctx->state, ctx->buffer, 1);
}

// Whether the processor has the SHA extensions, with the SSSE3 and SSE4.1
// instructions that the digests' extension paths also use.
inline bool cpuHasShaNi() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx >> 9) & 1, sse41 = (ecx >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx >> 29) & 1;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

// The switch of a digest's SHA-extension path: on where the processor has
// the extensions, unless a caller (a test, a benchmark) turned it off.
class ShaNiSwitch {
public:
    bool active() const { return m_present && m_enabled.load(std::memory_order_relaxed) != 0; }
    // Turns the path on or off; the previous setting (1 on, 0 off).
    int set(bool enable) { return m_enabled.exchange(enable ? 1 : 0); }

private:
    const bool m_present = cpuHasShaNi();
    std::atomic<int> m_enabled{1};
};

}  // namespace qx_hash
