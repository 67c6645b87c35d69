// Montgomery exponentiation with secret exponents on AVX2 for the moduli of
// RSA's CRT halves (1024 and 1536 bits), in a redundant radix of 2^28: each
// value is a vector of 28-bit digits, one per 64-bit lane, and the products
// are "almost Montgomery" ones, kept below 2N with no subtraction until the
// end. Four digit products are made by one vector multiply.
#pragma once
#include <stdint.h>

namespace enk {

// Whether there is a kernel for moduli of nl 32-bit words (nl = 32 or 48)
// on this processor.
bool avx2ExpAvailable(int32_t nl);

// r (nl words) = base^e mod N, times mul (nm words, below N) when mul is not
// null; base (nb words) below N, N odd of nl words, e of ne words taken as
// secret: fixed 5-bit windows over all of its 32 ne bits, every table entry
// read under a mask, the last subtraction of N under a mask. RR64 (nl / 2
// limbs) is 2^(64 nl) mod N. False, with r untouched, where
// avx2ExpAvailable(nl) is false.
bool avx2ExpFixed(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne, const uint32_t* N,
                  int32_t nl, const uint64_t* RR64, const uint32_t* mul, int32_t nm);

}  // namespace enk
