// Helpers of the symmetric session cipher exports.
#pragma once

struct QXTOOLKIT_CTX;
struct BINSTR;

namespace qxtk {

// Maps an API cipher code onto the crypto layer's code. check false: writes
// the key and IV lengths the algorithm needs into the non-null pointers.
// check true: compares *keyLen and *ivLen with them (5002, 5003; RC4 checks
// the key only). 5000 for a code outside the table. Errors are stored under
// func with an ERROR record; the result is the code.
unsigned int getSymAlg(QXTOOLKIT_CTX* ctx, const char* func, int apiCode, int* symAlg, int* keyLen, int* ivLen,
                       bool check);
// Stores the session key (and the IV, when given, as session IV and chaining
// value). A new key discards the key state of the previous one.
unsigned int setSessionKeyAndIV(QXTOOLKIT_CTX* ctx, const char* func, int symAlg, int mode, const unsigned char* key,
                                int keyLen, const unsigned char* iv, int ivLen);
// The MAC exports' shared steps (run under the names "QXTK_CRYPT_GenMAC" and
// "QXTK_CRYPT_VerifyMAC" for both key forms).
unsigned int GenMAC(QXTOOLKIT_CTX* ctx, int macAlg, const unsigned char* key, int keyLen, const unsigned char* data,
                    int dataLen, BINSTR* mac);
unsigned int VerifyMAC(QXTOOLKIT_CTX* ctx, int macAlg, const unsigned char* key, int keyLen,
                       const unsigned char* data, int dataLen, const unsigned char* mac, int macLen);
// The API code of a crypto-layer code, or -1.
int apiSymCode(int symAlg);

}  // namespace qxtk
