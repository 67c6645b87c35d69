// Pieces of the constant-time paths of the private-key operations: masks and
// selects that never branch on their operands, and the marks read by
// valgrind's memcheck and by MemorySanitizer. The constant-time checks mark
// a secret "undefined" (memcheck) or "poisoned" (MemorySanitizer); both then
// report every branch and every memory address that depends on it. Where the
// code makes a value public by design (a result, a rejection that the
// caller sees anyway), it says so with declassify. Outside valgrind the
// marks cost a few instructions and do nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define QX_CT_MSAN 1
#endif
#endif

#if !defined(QX_CT_MSAN) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define QX_CT_MEMCHECK 1
#endif
#endif

namespace ct {

// Hides v from the optimiser, so that masks stay arithmetic and do not turn
// back into branches.
inline uint64_t barrier(uint64_t v) {
#if defined(QX_CT_MSAN)
    // MemorySanitizer checks the operands of inline assembly, which would
    // report every mask; a volatile copy hides v as well and keeps its marks.
    volatile uint64_t hidden = v;
    return hidden;
#elif defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(v));
    return v;
#else
    return v;
#endif
}

// All ones when v is zero, else zero.
inline uint64_t zeroMask(uint64_t v) { return barrier(0 - ((~v & (v - 1)) >> 63)); }
// All ones when bit 0 of b is set.
inline uint64_t bitMask(uint64_t b) { return barrier(0 - (b & 1)); }
// All ones when a == b.
inline uint64_t equalMask(uint64_t a, uint64_t b) { return zeroMask(a ^ b); }

// The bit length of w (0 for 0) by masks: no branch, and no count of
// leading zeros (which MemorySanitizer takes as a use of its operand).
inline uint32_t bitLength(uint32_t w) {
    uint32_t n = 0;
    for (uint32_t s = 16; s > 0; s >>= 1) {
        const uint32_t up = (uint32_t)~zeroMask(w >> s);
        n += s & up;
        w = (w & ~up) | ((w >> s) & up);
    }
    return n + (w & 1);
}

// All ones when the n limbs of a are zero.
inline uint64_t zeroMaskL(const uint64_t* a, int n) {
    uint64_t acc = 0;
    for (int i = 0; i < n; ++i) acc |= a[i];
    return zeroMask(acc);
}

// r = a where mask is all ones, r unchanged where it is zero (n limbs).
inline void selectL(uint64_t* r, const uint64_t* a, uint64_t mask, int n) {
    for (int i = 0; i < n; ++i) r[i] ^= (r[i] ^ a[i]) & mask;
}

inline void select32(uint32_t* r, const uint32_t* a, uint32_t mask, int n) {
    for (int i = 0; i < n; ++i) r[i] ^= (r[i] ^ a[i]) & mask;
}

// Marks n bytes at p secret (undefined for memcheck, poisoned for
// MemorySanitizer) / public (defined, unpoisoned).
inline void classify(const void* p, size_t n) {
#if defined(QX_CT_MSAN)
    __msan_poison(p, n);
#elif defined(QX_CT_MEMCHECK)
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void declassify(const void* p, size_t n) {
#if defined(QX_CT_MSAN)
    __msan_unpoison(p, n);
#elif defined(QX_CT_MEMCHECK)
    VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// v, marked public.
template <class T>
inline T declassified(T v) {
    declassify(&v, sizeof v);
    return v;
}

}  // namespace ct
