// Slot functions of the random generators.
#include "FIPS186.h"
#include "QREL_Lib.h"
#include "RAND.h"

// ---------------------------------------------------------------------------
// Random generators
// ---------------------------------------------------------------------------
//
// The seed arguments have no effect: the generators seed themselves. A
// generator that cannot be seeded reports failure rather than bytes.

int DES_Random(unsigned char* out, int32_t len, const unsigned char*, int32_t) {
    if (len < 0 || (len > 0 && !out)) return 1;
    return E_DES_Random(out, len) == 0 ? 0 : 1;
}

int SHA1_Random(unsigned char* out, int32_t len, const unsigned char*, int32_t) {
    if (len < 0 || (len > 0 && !out)) return 1;
    return E_SHA1_Random(out, len) == 1 ? 0 : 1;
}
