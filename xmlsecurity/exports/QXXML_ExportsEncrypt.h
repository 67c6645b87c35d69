// The XML Encryption and Decryption exports of C linkage.
#pragma once

extern "C" {
int QXTK_XMLENC_SetXMLDocument(void* h, char* text, int length);
int QXTK_XMLENC_SetSymmKey(void* h, unsigned char* key, int length, int algorithm);
// Chooses the algorithm without supplying a key; use QXTK_XMLENC_SetSymmKey to give both.
int QXTK_XMLENC_SetSymmAlg(void* h, int algorithm);
int QXTK_XMLENC_SetPrefix(void* h, char* prefix);
int QXTK_XMLENC_SetKeyName(void* h, char* name);
// Marks the issuer and serial number for the KeyInfo; the mark must be set before the encryption
// that should carry it.
int QXTK_XMLENC_SetIssuerSerial(void* h);
int QXTK_XMLENC_SetSubjectName(void* h);
int QXTK_XMLENC_EncryptElement(void* h, char* name, int mode);
int QXTK_XMLENC_EncryptKeyWrapKey(void* h, unsigned char* cert, int certLen, int keyTransport);
int QXTK_XMLENC_Encrypt(void* h);
int QXTK_XMLENC_SetEncXMLDocument(void* h, char* text, int length);
// Call after QXTK_XMLENC_SetEncXMLDocument and before the four getters below, which report what it
// read.
int QXTK_XMLENC_GetEncKeyInfo(void* h);
// The certificate stays the handle's property: do not free it, and copy it if it must outlive the
// handle.
int QXTK_XMLENC_GetEncCert(void* h, unsigned char** cert, int* length);
int QXTK_XMLENC_GetSubjectName(void* h, char** name);
int QXTK_XMLENC_GetIssuerSerialNum(void* h, char** issuer, char** serial);
int QXTK_XMLENC_GetKeyName(void* h, char** name);
int QXTK_XMLENC_DecryptKeyWrapKey(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen);
int QXTK_XMLENC_Decrypt(void* h);
}
