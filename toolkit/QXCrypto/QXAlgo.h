// The toolkit algorithm ids: one getter per id, shared by every class of the
// toolkit that names an algorithm.
#pragma once

class QXAlgo {
public:
    QXAlgo();
    virtual ~QXAlgo();

    int HS_MD5();
    int HS_SHA1();
    int HS_SHA256();
    int HS_SHA512();
    int HS_HAS160();
    int RD_SHA1Random();
    int SY_DES();
    int SY_3DES_2KEY();
    int SY_3DES_3KEY();
    int SY_SEED();
    int SY_RC2_40BITKEY();
    int SY_ARIA();
    int SY_ARIA_128BITKEY();
    int SY_ARIA_192BITKEY();
    int SY_ARIA_256BITKEY();
    int SY_AES_128BITKEY();
    int SY_AES_192BITKEY();
    int SY_AES_256BITKEY();
    int AS_RSA1024();
    int AS_RSA2048();
    int AS_RSA1024_V2();
    int AS_RSA2048_V2();
    int AS_RSA1024_OAEP();
    int AS_RSA2048_OAEP();
    int AS_SHA256_WITH_RSA2048_OAEP();
    int MC_DES_CBC_MAC1WithPaddingZero();
    int MC_MD5_HMAC();
    int MC_SHA1_HMAC();
    int MC_SHA256_HMAC();
    int AS_SHA1WithRSA1024();
    int AS_SHA1WithRSA2048();
    int AS_SHA1WithKCDSA1024();
    int AS_SHA1WithKCDSA2048();
    int AS_SHA1WithRSA1024_PSS();
    int AS_SHA1WithRSA2048_PSS();
    int AS_SHA256WithRSA1024_PSS();
    int AS_SHA256WithRSA2048_PSS();
    int AS_SHA256WithRSA1024();
    int AS_SHA256WithRSA2048();
    int AS_SHA512WithRSA2048();
    int AS_SHA512WithRSA4096();
    int AS_SHA256WithKCDSA2048();
};
