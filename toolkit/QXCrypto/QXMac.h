// MAC generation and verification by toolkit algorithm id.
#pragma once
#include <stdint.h>

#include "ByteString.h"
#include "QXCryptoBase.h"

class QXMac : public QXCryptoBase {
public:
    QXMac();
    ~QXMac() override;

    int GenerateMAC(int algId, unsigned char* key, int keyLen, unsigned char* data, int dataLen,
                    B514Q::ByteString* mac);
    int GenerateMAC(int algId, B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString* mac);
    // 0 when mac is the MAC of the data.
    int VerifyMAC(int algId, unsigned char* key, int keyLen, unsigned char* data, int dataLen, unsigned char* mac,
                  int macLen);
    int VerifyMAC(int algId, B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString& mac);

    // PBKDF2 (RFC 8018) with HMAC-SHA1 (5030) or HMAC-SHA256 (5040): dkLen
    // bytes into out. The keyed pads are hashed once for all iterations.
    // A count below 1 counts as 1. 0; 1 an unknown PRF, 2 bad lengths.
    int PBKDF2(int algId, const unsigned char* password, int passwordLen, const unsigned char* salt, int saltLen,
               int iterations, int dkLen, B514Q::ByteString* out);

    // Staged operations are not provided.
    int GenerateMAC_Init(int algId, B514Q::ByteString& key, int option);
    int GenerateMAC_Update(unsigned char* data, int dataLen);
    int GenerateMAC_Update(B514Q::ByteString& data);
    int GenerateMAC_Final(B514Q::ByteString* mac);
    int VerifyMAC_Init(int algId, B514Q::ByteString& key, int option);
    int VerifyMAC_Update(unsigned char* data, int dataLen);
    int VerifyMAC_Update(B514Q::ByteString& data);
    int VerifyMAC_Final(B514Q::ByteString& mac);

private:
    // Runs the engine call over the data, or for DES-CBC-MAC over data whose
    // length is a multiple of 8 over the data followed by eight zero bytes.
    int macOver(bool verify, int engineAlg, unsigned char* key, int keyLen, unsigned char* data, int dataLen,
                unsigned char* mac, int32_t* macLen, int* engineRc);
};
