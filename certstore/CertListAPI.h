// The certificate list's C interface of libCertolan. Each function takes the
// handle that CLP_Initalize made (1008 when it is null) and answers 1001 for
// a refused argument; buffers handed out are released with CLP_MemFree.
#pragma once
#include "CertListRecords.h"

// Records of the functions that answer 1003; no field of them is read.
struct tagSMCERTOPT;
struct tagROOTCERTINFO;
struct tagPKCS11DEVICELIST;

extern "C" {
// Set *handle to null before the first call; a non-null value is taken for an existing object.
int CLP_Initalize(void** handle, void* reserved, int backend, int language, char* directory);
void CLP_UnInitalize(void* handle);
int CLP_SetType(void* handle, tagLOADCERTOPT* options);
int CLP_SetMediaType(void* handle, int medium, char* path, int reserved);
// Gives the number of records to allocate for CLP_GetRemDrive.
int CLP_GetRemDriveCount(void* handle, int* count);
// Writes no more records than the last successful CLP_GetRemDriveCount reported, and none when
// there was no such call.
int CLP_GetRemDrive(void* handle, tagDRIVEINFO* drives);
// Needs a medium from CLP_SetMediaType. For the disk media it rebuilds the list, so indexes
// obtained earlier no longer count.
int CLP_LoadCertList(void* handle);
int CLP_GetCertCount(void* handle);
// Fields without a value in the source are left untouched, so pass a zeroed record.
int CLP_GetCertInfo(void* handle, int index, tagCERTINFO* info);
int CLP_LoadMemoryCert(void* handle, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                       int kmCertLen, char* kmKey, int kmKeyLen);
// Up to four buffers are handed out, each to be released on its own with CLP_MemFree.
int CLP_ImportPFX(void* handle, char* file, char* password, char** signCert, int* signCertLen, char** signKey,
                  int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen);
int CLP_ExportPFX(void* handle, int index, char* password, char* file);
// messageSize includes the terminator; a longer message is cut to fit.
int CLP_VerifyCert(void* handle, char* cert, int length, int messageSize, char* message);
// The sign key buffer is also made when the operation fails, so release it whatever code comes
// back.
int CLP_DecryptPriKey(void* handle, int index, char* password, char** signKey, int* signKeyLen, char** kmKey,
                      int* kmKeyLen);
int CLP_GetPriKeyRandom(void* handle, int index, char* password, char** random, int* length);
int CLP_DeleteCert(void* handle, int index, char* reserved, char* password);
int CLP_CopySelCertToDISK(void* handle, int sourceMedium, int index, int targetMedium, char* targetPath,
                          char* password);
// Keeps the material in the list object for a following CLP_CopyCertToDISK.
int CLP_CopyforSetData(void* handle, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                       int kmCertLen, char* kmKey, int kmKeyLen);
int CLP_CopyCertToDISK(void* handle, int targetMedium, char* targetPath, char* password);
int CLP_VerifyVID(void* handle, int index, char* idn, char* reserved, char* password);
// Needs a live handle: with a null one the buffer is not released.
void CLP_MemFree(void* handle, void** buffer);

// This and the next three answer 1008 for a null handle; the declarations after them answer 1003
// without looking at it.
int CLP_USIMType(void* handle, tagSMCERTOPT* options);
int CLP_CopyCertToPKCS11(void* handle, char* a, char* b, char* c);
int CLP_CopyCertToSMCARD(void* handle, int a, char* b, char* c, char* d);
int CLP_ChangePassword(void* handle, int index, char* oldPassword, char* newPassword);
int CLP_MediaConnect(void* handle, char* a, char* b);
int CLP_MediaDisConnect(void* handle);
int CLP_PKCS11SetArgs(void* handle, void* args);
int CLP_SetCardPINumber(void* handle, char* a, char* b);
int CLP_Phone_UbiKey(void* handle, char* a, void* b, char* c, char* d, char** e, int* f, char** g, int* h);
int CLP_SetNCheckRootCert(void* handle, tagROOTCERTINFO* info, bool* result);
int CLP_GetRootCertInfo(void* handle, char** a, int* b, char** c, int* d, int e, char* f, int g, char* h, int i,
                        char* j, int k, char* l);
int CLP_InstallRootCert(void* handle, char* a, int b, char* c, int d);
int CLP_PKCS11Login(void* handle, char* pin);
int CLP_GetPKCS11DeviceInfo(void* handle, bool a, bool b, bool c, int* d);
int CLP_GetPKCS11DeviceList(void* handle, tagPKCS11DEVICELIST* list);
int CLP_VerifyPKCS11Signature(void* handle, char* a, char* b, char* c);
int CLP_PKCS11TokenInfo(void* handle, char* a, int b, char* c, int d, char* e, int f, char* g);
}
