// Helpers of the private-key exports that the storage exports share: the
// password-based scheme of an API cipher code, and a key's protection put on
// and taken off under the error texts of the private-key family.
#pragma once
#include "ByteString.h"
#include "PPKCS8.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

class ApiCall;

// PBKDF2 pseudo-random functions of PPKCS8.
// Codes of the family.
enum : unsigned int {
    QXTK_ERR_BAD_ENC_PRIKEY = 2001,
    QXTK_ERR_KEY_ENCRYPT = 2002,
    QXTK_ERR_KEY_PAIR_MISMATCH = 2003,
    QXTK_ERR_WRONG_KEY_PASSWORD = 2004,
};

enum : int { kPrfHmacSha1 = 5030, kPrfHmacSha256 = 5040 };

// The PKCS#8 scheme of an API symmetric code; 48 gives the national SEED
// scheme 7 for "QXTK_MEDIA_CARD_WritePriKey" and PBES2 SEED-CBC for every
// other caller. 0, or 5000 stored under funcName with an ERROR record.
unsigned int getPbeAlg(QXTOOLKIT_CTX* ctx, const char* funcName, int symAlg, PKCS8_ALGORITHM* scheme);

// The EncryptedPrivateKeyInfo opened with the password: 0 and the
// PrivateKeyInfo; 2004 for a wrong password, 2001 for anything else.
unsigned int decryptKey(ApiCall& call, const char* password, B514Q::ByteString& encrypted, B514Q::ByteString* plain);
// The same with the caller's PPKCS8, which keeps the scheme it read.
unsigned int decryptKey(ApiCall& call, PPKCS8& pkcs8, const char* password, B514Q::ByteString& encrypted,
                        B514Q::ByteString* plain);
// The PrivateKeyInfo protected under the scheme and PRF (fresh salt): 0 and
// the EncryptedPrivateKeyInfo; 2000 when the input is no PrivateKeyInfo,
// 2002 when encryption fails.
unsigned int encryptKey(ApiCall& call, PKCS8_ALGORITHM scheme, int prf, const char* password,
                        B514Q::ByteString& priKey, B514Q::ByteString* encrypted);

}  // namespace qxtk
