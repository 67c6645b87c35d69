// Digests by toolkit algorithm id, with an iteration count for password-based
// key derivation.
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

class QXHash : public QXCryptoBase {
public:
    QXHash();
    ~QXHash() override;

    // out = the digest of the data, digested again iterations - 1 times.
    int DigestData(int algId, unsigned char* data, int dataLen, B514Q::ByteString* out, int iterations);
    int DigestData(int algId, B514Q::ByteString& data, B514Q::ByteString* out, int iterations);

    // Staged operations are not provided.
    int DigestData_Init(int algId);
    int DigestData_Update(unsigned char* data, int dataLen);
    int DigestData_Update(B514Q::ByteString& data);
    int DigestData_Final(B514Q::ByteString* out);
};
