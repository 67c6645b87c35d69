// Montgomery products for the moduli of RSA's CRT halves (1024 and 1536
// bits: 16 and 24 limbs of 64 bits), with the limb count fixed when compiled
// so that every loop unrolls: product scanning, each column summed in three
// registers, the reduction factors made column by column and the squares'
// cross products counted once. They need no instruction beyond the x86-64
// base set, and branch and index on nothing but the limb count. The table
// reads of the fixed-window exponentiation on AVX2 sit here too.
#pragma once
#include <stdint.h>

namespace enk {

// r (n limbs) = a b / 2^(64 n) mod N for 0 <= a, b < N, N odd, n0 = -N^-1
// mod 2^64; r may be a or b.
typedef void (*FixedMulFn)(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* N, uint64_t n0);
// The same for b = a.
typedef void (*FixedSqrFn)(uint64_t* r, const uint64_t* a, const uint64_t* N, uint64_t n0);

// The kernels for n limbs; false (nothing set) where there are none: other
// limb counts, or a build for another processor.
bool fixedKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr);

// Table entries of kTableLimbs limbs, as the 64-bit exponentiation keeps them.
constexpr int kTableLimbs = 100;

// Whether the processor and the system give AVX2.
bool avx2Usable();
// out (n limbs) = tab[idx] for idx < 32, reading all 32 entries with AVX2
// and keeping the one wanted under a mask: no address and no branch depends
// on idx. Only where avx2Usable().
void selectEntryAvx2(uint64_t* out, const uint64_t (*tab)[kTableLimbs], uint32_t idx, int n);

}  // namespace enk
