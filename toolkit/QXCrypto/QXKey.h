// Key pairs without parameters and ECDH shared secrets by toolkit algorithm id.
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

class QXKey : public QXCryptoBase {
public:
    QXKey();
    ~QXKey() override;

    // The first output receives the private key, the second the public key.
    int GenerateKeyPair(int algId, B514Q::ByteString* privateKey, B514Q::ByteString* publicKey);
    int GenerateSharedKey(int algId, B514Q::ByteString& privateKey, B514Q::ByteString& peerPublicKey,
                          B514Q::ByteString* secret);
};
