// Montgomery products for the moduli of RSA's CRT halves (16 and 24 limbs of
// 64 bits) on MULX/ADCX/ADOX, in assembly (EN_MontAdx.S, written by
// scripts/gen_mont_adx.py): the products are summed row by row in a window of
// registers with two carry chains side by side, the squares' cross products
// counted once, then a separate reduction pass. No branch and no address
// depends on the operands; the final subtraction is made under a mask and
// the stack frame is wiped before return.
#pragma once
#include "EN_MontFixed.h"

namespace enk {

// The kernels for n limbs, with the interface of the fixed-size ones; false
// (nothing set) for other limb counts and in builds for other processors.
// They need BMI2 and ADX: the caller checks the processor.
bool adxFixedKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr);

// The kernels for the products of public values only (verification), which
// take longer moduli than the CRT halves: those of adxFixedKernels and the
// same kernels for 32 limbs (EN_MontAdxPublic.S). Nothing secret goes
// through the 32-limb pair. The caller checks the processor.
bool adxPublicKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr);

}  // namespace enk
