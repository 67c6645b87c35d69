// The virtual-ID family of the API: a certificate's VID (the twice-applied
// hash over the holder's identity number and random value R, in the
// identifyData of its subjectAltName) checked against an IDN and R or a once
// hashed value, that once hashed value made, and R read from a
// PrivateKeyInfo. IDN, R, hashed values and keys are logged by length only.
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

// Codes of the family (the shared ones are in QXToolkitContext.h).
enum : unsigned int {
    QXTK_ERR_VID_NO_RANDOM = 3500,
    QXTK_ERR_VID_NO_IDENTIFY_DATA = 3501,
    QXTK_ERR_VID_NOT_OWNER = 3502,
};

// The hash code and virtualID octets of the certificate's VID: 0, or 3501
// (no identifyData or no VID) or 1500, stored under func.
unsigned int getVirtualID(QXTOOLKIT_CTX* ctx, const char* func, B514Q::ByteString& cert, int* hashAlg,
                          B514Q::ByteString* virtualID);

}  // namespace qxtk
