// The SOAP message encryption and processing exports of C linkage.
#pragma once

extern "C" {
int QXTK_SOAPSEC_SetSOAPDocument(void* h, char* xml, int len);
int QXTK_SOAPSEC_SetSOAPSecXMLDocument(void* h, char* xml, int len);
int QXTK_SOAPSEC_SetSymmKey(void* h, unsigned char* key, int len, int alg);
// Sets the algorithm alone; QXTK_SOAPSEC_SetSymmKey takes the key with it.
int QXTK_SOAPSEC_SetSymmAlg(void* h, int alg);
int QXTK_SOAPSEC_SetEncKeyName(void* h, char* name);
int QXTK_SOAPSEC_SetIssuerSerial(void* h);
int QXTK_SOAPSEC_EncryptElement(void* h, char* name, int mode);
int QXTK_SOAPSEC_EncryptKeyWrapKey(void* h, unsigned char* cert, int certLen, int alg);
int QXTK_SOAPSEC_Encrypt(void* h);
// The return value is an error code and does not say whether the message is encrypted; that answer
// is in *isEncrypted.
int QXTK_SOAPSEC_GetEncKeyInfo(void* h, int* isEncrypted);
int QXTK_SOAPSEC_DecryptKeyWrapKey(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen);
int QXTK_SOAPSEC_ProcessSOAP(void* h);
// The names, serial number and certificate from these getters are lent by the handle and end with
// it; never pass them to QXTK_XMLAPI_Free.
int QXTK_SOAPSEC_GetSubjectName(void* h, char** out);
int QXTK_SOAPSEC_GetIssuerSerialNum(void* h, char** issuer, char** serial);
int QXTK_SOAPSEC_GetSignCert(void* h, unsigned char** cert, int* len);
int QXTK_SOAPSEC_GetKeyName(void* h, char** out);
}
