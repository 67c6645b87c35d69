// Signatures with DER keys by toolkit algorithm id, and signature key pairs.
#pragma once
#include "ByteString.h"
#include "QXCryptoBase.h"

class QXSign : public QXCryptoBase {
public:
    QXSign();
    ~QXSign() override;

    int SignData(int algId, B514Q::ByteString& privateKey, B514Q::ByteString& data, B514Q::ByteString* sig);
    // 0 when sig verifies.
    int VerifyData(int algId, B514Q::ByteString& publicKey, B514Q::ByteString& data, B514Q::ByteString& sig);
    // RSASSA-PSS ids: 0 when sig verifies with this salt length.
    int VerifyDataPSS(int algId, B514Q::ByteString& publicKey, B514Q::ByteString& data, B514Q::ByteString& sig,
                      int saltLen);
    // The first output receives the private key, the second the public key;
    // params (an RSA public exponent, KCDSA domain parameters) may be null.
    int GenerateKeyPair(int algId, B514Q::ByteString* privateKey, B514Q::ByteString* publicKey,
                        B514Q::ByteString* params);

    int _Sign(int engineAlg, B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString* sig);
    int _Verify(int engineAlg, B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString& sig);

    // Staged and token operations are not provided.
    int SignData_Init(int algId, B514Q::ByteString& privateKey);
    int SignData_Update(unsigned char* data, int dataLen);
    int SignData_Update(B514Q::ByteString& data);
    int SignData_Final(B514Q::ByteString* sig);
    int VerifyData_Init(int algId, B514Q::ByteString& publicKey);
    int VerifyData_Update(unsigned char* data, int dataLen);
    int VerifyData_Update(B514Q::ByteString& data);
    int VerifyData_Final(B514Q::ByteString& sig);
    int _SignByCryptoki(B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString* sig);
    int _VerifyByCryptoki(B514Q::ByteString& key, B514Q::ByteString& data, B514Q::ByteString& sig);
};
