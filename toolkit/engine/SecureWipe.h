// The engine's one way of clearing key material, plaintext and intermediate
// values: a memory clear that the optimiser may not drop. Not part of the
// exported API (QREL_Wipe is its exported form).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace qx_mem __attribute__((visibility("hidden"))) {

inline void wipe(void* p, size_t n) {
    if (!p || n == 0) return;
#if defined(__GNUC__) || defined(__clang__)
    memset(p, 0, n);
    // The barrier claims to read the cleared memory, so the clear stays.
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
#endif
}

}  // namespace qx_mem
