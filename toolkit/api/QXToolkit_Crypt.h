// Helpers of the symmetric session cipher exports.
#pragma once
#include "ByteString.h"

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
// MAC of a whole file in pieces of 8,192 bytes through the crypto layer's
// staged MAC steps (macAlg in the crypto layer's numbering): the MAC into
// *mac, or compared with *mac. Errors are stored under func: 2500 the file
// cannot be opened, 2521 its end cannot be found or it is empty, 2522 its
// start cannot be found again, 2523 a short read, 5012 / 5013 a failing MAC
// step (the crypto layer offers no staged MAC, so a readable file ends here).
unsigned int fileGenMac(QXTOOLKIT_CTX* ctx, const char* func, const char* path, int macAlg, B514Q::ByteString& key,
                        B514Q::ByteString* mac);
unsigned int fileVerifyMac(QXTOOLKIT_CTX* ctx, const char* func, const char* path, int macAlg,
                           B514Q::ByteString& key, B514Q::ByteString* mac);

}  // namespace qxtk
