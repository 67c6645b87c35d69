// Overwrites memory that held content before it is released, in a way the
// compiler may not drop as a dead store.
#pragma once
#include <cstddef>
#include <string.h>

inline void secureWipe(void* p, size_t n) {
    if (p && n) explicit_bzero(p, n);
}
