// The assembly kernels of EN_MontAdx.S and EN_MontAdxPublic.S behind the
// fixed-size interface.
#include "EN_MontAdx.h"

#if defined(__x86_64__) && defined(__ELF__)
// Both lookups test this macro too, so a build without it refers to no assembly symbol and still
// links.
#define EN_HAVE_ADX_ASM 1
extern "C" {
// These signatures must stay convertible to FixedMulFn and FixedSqrFn without a cast, as the
// lookups store the addresses directly.
void qx_mont_adx_mul16(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* N, uint64_t n0);
void qx_mont_adx_sqr16(uint64_t* r, const uint64_t* a, const uint64_t* N, uint64_t n0);
void qx_mont_adx_mul24(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* N, uint64_t n0);
void qx_mont_adx_sqr24(uint64_t* r, const uint64_t* a, const uint64_t* N, uint64_t n0);
void qx_mont_adx_mul32(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* N, uint64_t n0);
void qx_mont_adx_sqr32(uint64_t* r, const uint64_t* a, const uint64_t* N, uint64_t n0);
}
#endif

namespace enk {

bool adxFixedKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr) {
#if defined(EN_HAVE_ADX_ASM)
    // The 32-limb pair must stay out of this table: operands here may be secret, and that pair is
    // for public values only.
    static const struct {
        int n;
        FixedMulFn mul;
        FixedSqrFn sqr;
    } kSizes[] = {{16, qx_mont_adx_mul16, qx_mont_adx_sqr16}, {24, qx_mont_adx_mul24, qx_mont_adx_sqr24}};
    for (const auto& k : kSizes) {
        if (k.n != n) continue;
        *mul = k.mul;
        *sqr = k.sqr;
        return true;
    }
#else
    (void)n;
    (void)mul;
    (void)sqr;
#endif
    // For n = 32 both entries are skipped and the outputs keep their old values.
    return false;
}

bool adxPublicKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr) {
    // A miss writes nothing, so n = 32 goes on to the test below with the outputs untouched.
    if (adxFixedKernels(n, mul, sqr)) return true;
#if defined(EN_HAVE_ADX_ASM)
    if (n == 32) {
        *mul = qx_mont_adx_mul32;
        *sqr = qx_mont_adx_sqr32;
        return true;
    }
#endif
    return false;
}

}  // namespace enk
