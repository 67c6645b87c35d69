// Types that cross the binding layer: the toolkit's byte string and the
// token-information record of the PKCS#11 operations, which the layer only
// passes through and never reads.
#pragma once
#include "QXToolkit.h"

extern "C" {
typedef struct PKCS11_TOKEN_INFO PKCS11_TOKEN_INFO;
}
