// The two routines under the seven PKCS#12 exports: a PFX taken apart into a
// pair or object sets and a CA set, and one built from them. The calling
// export's name goes into the messages and selects the mode: QXTK_PFX_Import,
// QXTK_PFX_Export and QXTK_PFX_Export2 work on one pair, the others on object
// sets. The PFX, keys and sets are logged by length only.
#pragma once
#include "ByteString.h"
#include "QXToolkit.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

class ApiCall;

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_PFX_MAKE = 4500,
    QXTK_ERR_PFX_READ = 4501,
    QXTK_ERR_PFX_BAD_CERT_SET = 4502,
    QXTK_ERR_PFX_BAD_KEY_SET = 4503,
    QXTK_ERR_PFX_COUNTS_DIFFER = 4504,
    QXTK_ERR_PFX_WRONG_PASSWORD = 4505,
};

// Option bits of the PKCS#12 exports.
enum : int { kPfxWithCaCerts = 0x08, kPfxEncryptedKeys = 0x10 };

// 0, or the stored failure (4501, 4505, or the code of an output copy).
// pCaPubs is left as it was when the file holds no CA certificate.
unsigned int ImportPFX(ApiCall& call, int option, const char* password, B514Q::ByteString& pfx, BINSTR* pCertOut,
                       BINSTR* pKeyOut, BINSTR* pCaPubs);
// 0, or the stored failure (2000, 4500, 4502 to 4504, the output copy's code,
// or with option 8 and no CA set the path look-up's). caPubs is empty for the
// exports that take no CA set.
unsigned int ExportPFX(ApiCall& call, int option, const char* password, B514Q::ByteString& certs,
                       B514Q::ByteString& keys, B514Q::ByteString& caPubs, BINSTR* pPFX);

}  // namespace qxtk
