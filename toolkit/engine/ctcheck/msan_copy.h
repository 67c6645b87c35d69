// Forced into every C++ source of the MemorySanitizer check's build
// (-include): the engine's memory copies and fills go through checked
// versions. MemorySanitizer checks the address of every load and store, but
// not the addresses given to memcpy, memmove or memset (its runtime copies
// the bytes and their marks without looking at them), so a read at a
// secret address written as a copy, such as memcpy(out, tab[idx], size),
// would pass unseen. Each call first has its addresses and its length
// checked as values: one that depends on a secret is reported like any
// other use, with the kernel that made the call in the report's stack.
#pragma once
#include <string.h>

#if defined(__cplusplus)
#include <sanitizer/msan_interface.h>

namespace qx_msan_copy {

inline void checkArgs(const void* d, const void* s, size_t n) {
    __msan_check_mem_is_initialized(&d, sizeof d);
    __msan_check_mem_is_initialized(&s, sizeof s);
    __msan_check_mem_is_initialized(&n, sizeof n);
}

inline void* copy(void* d, const void* s, size_t n) {
    checkArgs(d, s, n);
    return memcpy(d, s, n);
}

inline void* move(void* d, const void* s, size_t n) {
    checkArgs(d, s, n);
    return memmove(d, s, n);
}

inline void* fill(void* d, int c, size_t n) {
    checkArgs(d, d, n);
    return memset(d, c, n);
}

}  // namespace qx_msan_copy

#define memcpy(d, s, n) ::qx_msan_copy::copy((d), (s), (n))
#define memmove(d, s, n) ::qx_msan_copy::move((d), (s), (n))
#define memset(d, c, n) ::qx_msan_copy::fill((d), (c), (n))
#endif
