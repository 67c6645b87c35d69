// Helpers of the public-key exports that other export families share. Each
// stores its errors under the calling export's name (func) with an ERROR
// record and returns the stored code (0 on success).
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_NOT_SIGNING_CERT = 3000,
    QXTK_ERR_NOT_ENCRYPTION_CERT = 3001,
};

// 0 when the key is an RSA key: a PrivateKeyInfo (priv true), or a
// SubjectPublicKeyInfo or certificate (priv false). 2000 for a key that does
// not read, 1500 for a certificate that does not read, 5021 for another
// algorithm.
unsigned int CheckIsRSAKey(QXTOOLKIT_CTX* ctx, const char* func, bool priv, B514Q::ByteString& key);
// The PKCS#1 DigestInfo of a hash value: the DER prefix of the crypto
// layer's hash code (MD5, SHA-1, SHA-256, SHA-512) followed by the value;
// 5007 for any other code.
unsigned int MakeDigestInfo(QXTOOLKIT_CTX* ctx, const char* func, int hashAlg, const B514Q::ByteString& hash,
                            B514Q::ByteString* out);
// The hash (crypto-layer code) that goes with a signer: the context's
// default hash when one is set, else the hash of the certificate's signature
// algorithm. 1500 for a certificate that does not read (an empty one
// included), 5007 for a signature algorithm outside the table.
unsigned int getHashAlgFromSignAlgo(QXTOOLKIT_CTX* ctx, const char* func, B514Q::ByteString& cert, int* hashAlg);
// Is the certificate fit for purpose 1 (signing: digitalSignature) or 2
// (encryption: keyEncipherment or keyAgreement)? A certificate without the
// keyUsage extension passes, and so does any other purpose. 3000 / 3001 when
// it is not, 1500 when the certificate or its keyUsage does not read.
unsigned int checkCertKeyUsage(QXTOOLKIT_CTX* ctx, const char* func, int purpose, B514Q::ByteString& cert);
// The built-in KCDSA domain parameters of 1024 or 2048 bits (unsigned
// big-endian). Any other size leaves the three outputs as they are.
void getKCDSA_PQG(int bits, B514Q::ByteString* p, B514Q::ByteString* q, B514Q::ByteString* g);

}  // namespace qxtk
