// The XML Signature exports of C linkage over QXXML_XMLSecurity. A null
// handle answers 10100 before anything else.
#pragma once

extern "C" {
// For signing; a document to be verified goes to QXTK_XMLDSIG_SetSignXMLDocument instead.
int QXTK_XMLDSIG_SetXMLDocument(void* h, char* xml, int len);
int QXTK_XMLDSIG_SetPrefix(void* h, char* prefix);
int QXTK_XMLDSIG_SignatureMethod(void* h, int sigAlg, int c14n);
int QXTK_XMLDSIG_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath);
int QXTK_XMLDSIG_appendObject(void* h, char* id, char* xml, int len);
int QXTK_XMLDSIG_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen);
// The token values travel on to the key object; with all four null this equals
// QXTK_XMLDSIG_SetSigner.
int QXTK_XMLDSIG_SetTokenSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                char* tokenInfo1, char* tokenInfo2, void* tokenContext1, void* tokenContext2);
// len is unsigned, unlike the other lengths here: a -1 passed by a C caller arrives as 4294967295,
// so test the length before the call.
int QXTK_XMLDSIG_SetHMACKey(void* h, unsigned char* key, unsigned int len);
int QXTK_XMLDSIG_SetKeyName(void* h, char* name);
int QXTK_XMLDSIG_sign(void* h);
int QXTK_XMLDSIG_SetSignXMLDocument(void* h, char* xml, int len);
int QXTK_XMLDSIG_Verify(void* h);
// This and the getters below lend pointers into the handle; copy what must outlive it.
int QXTK_XMLDSIG_GetSubjectName(void* h, char** subject);
int QXTK_XMLDSIG_GetIssuerSerialNum(void* h, char** issuer, char** serial);
int QXTK_XMLDSIG_GetSignCert(void* h, unsigned char** cert, int* certLen);
int QXTK_XMLDSIG_GetKeyName(void* h, char** name);
}
