#include "QXAlgo.h"

QXAlgo::QXAlgo() {}
QXAlgo::~QXAlgo() {}

int QXAlgo::HS_MD5() { return 1002; }
int QXAlgo::HS_SHA1() { return 1011; }
int QXAlgo::HS_SHA256() { return 1012; }
int QXAlgo::HS_SHA512() { return 1014; }
int QXAlgo::HS_HAS160() { return 1020; }
int QXAlgo::RD_SHA1Random() { return 2020; }
int QXAlgo::SY_DES() { return 3000; }
int QXAlgo::SY_3DES_2KEY() { return 3010; }
int QXAlgo::SY_3DES_3KEY() { return 3011; }
int QXAlgo::SY_SEED() { return 3020; }
int QXAlgo::SY_RC2_40BITKEY() { return 3050; }
int QXAlgo::SY_ARIA() { return 3091; }
int QXAlgo::SY_ARIA_128BITKEY() { return 3091; }
int QXAlgo::SY_ARIA_192BITKEY() { return 3092; }
int QXAlgo::SY_ARIA_256BITKEY() { return 3093; }
int QXAlgo::SY_AES_128BITKEY() { return 3110; }
int QXAlgo::SY_AES_192BITKEY() { return 3121; }
int QXAlgo::SY_AES_256BITKEY() { return 3122; }
int QXAlgo::AS_RSA1024() { return 4001; }
int QXAlgo::AS_RSA2048() { return 4002; }
int QXAlgo::AS_RSA1024_V2() { return 4010; }
int QXAlgo::AS_RSA2048_V2() { return 4011; }
int QXAlgo::AS_RSA1024_OAEP() { return 4021; }
int QXAlgo::AS_RSA2048_OAEP() { return 4022; }
int QXAlgo::AS_SHA256_WITH_RSA2048_OAEP() { return 4023; }
int QXAlgo::MC_DES_CBC_MAC1WithPaddingZero() { return 5010; }
int QXAlgo::MC_MD5_HMAC() { return 5020; }
int QXAlgo::MC_SHA1_HMAC() { return 5030; }
int QXAlgo::MC_SHA256_HMAC() { return 5040; }
int QXAlgo::AS_SHA1WithRSA1024() { return 7011; }
int QXAlgo::AS_SHA1WithRSA2048() { return 7012; }
int QXAlgo::AS_SHA1WithKCDSA1024() { return 7032; }
int QXAlgo::AS_SHA1WithKCDSA2048() { return 7033; }
int QXAlgo::AS_SHA1WithRSA1024_PSS() { return 7060; }
int QXAlgo::AS_SHA1WithRSA2048_PSS() { return 7061; }
int QXAlgo::AS_SHA256WithRSA1024_PSS() { return 7062; }
int QXAlgo::AS_SHA256WithRSA2048_PSS() { return 7063; }
int QXAlgo::AS_SHA256WithRSA1024() { return 7070; }
int QXAlgo::AS_SHA256WithRSA2048() { return 7071; }
int QXAlgo::AS_SHA512WithRSA2048() { return 7078; }
int QXAlgo::AS_SHA512WithRSA4096() { return 7079; }
int QXAlgo::AS_SHA256WithKCDSA2048() { return 7081; }
