// The SOAP signing exports of C linkage over QXXML_XMLSecurity. A null
// handle answers 10100 before anything else.
#pragma once

extern "C" {
int QXTK_SOAPSEC_SignatureMethod(void* h, int sigAlg, int c14n);
int QXTK_SOAPSEC_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath);
int QXTK_SOAPSEC_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen);
int QXTK_SOAPSEC_SetHMACKey(void* h, unsigned char* key, unsigned int len);
int QXTK_SOAPSEC_SetSignKeyName(void* h, char* name);
int QXTK_SOAPSEC_Sign(void* h);
int QXTK_SOAPSEC_GetSignKeyInfo(void* h, int* isSigned);
}
