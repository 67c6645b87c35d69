// The library's exports of C linkage (the handle functions and the
// certificate and key services).
#pragma once

extern "C" {
// Set the pointer to null before the call; a non-null one is refused as in use.
int QXTK_XMLAPI_init(void** phHandle);
int QXTK_XMLAPI_initSetlocale(void** phHandle, char* locale);
int QXTK_XMLAPI_Finish(void** phHandle);
int QXTK_XMLAPI_GetXMLDocument(void* h, char** out, int* len);
// Also sets the caller's pointer to null, so a second call does nothing.
void QXTK_XMLAPI_Free(void** p);
int QXTK_XMLAPI_GetVersion(void* h, int len, char* buf);
int QXTK_XMLAPI_GetErrInfo(void* h, int len, char* buf);
int QXTK_XMLAPI_VerifyCert(void* h, unsigned char* cert, int certLen);
// *out is lent by the handle: copy it before the next successful call, which wipes and frees it.
int QXTK_XMLAPI_DecryptPriKey(void* h, char* password, unsigned char* encKey, int encKeyLen, unsigned char** out,
                              int* outLen);
int QXTK_XMLAPI_GetRandomFromPriKey(void* h, char* password, unsigned char* encKey, int encKeyLen,
                                    unsigned char* cert, int certLen, char** out);
void QXXML_Sleep(int);
}
