// CertListCalls: the certificate-list operations the selection window calls,
// as one table of functions with the list API's signatures. The window
// reaches the list only through the table in force, so the list behind it
// can be swapped in one place; SetCurrent is a test seam (null restores the
// default).
#pragma once
#include "CertListRecords.h"

struct CertListCalls {
    int (*Initalize)(void** list, void* reserved, int backend, int language, char* directory);
    void (*UnInitalize)(void* list);
    int (*SetType)(void* list, tagLOADCERTOPT* options);
    int (*SetMediaType)(void* list, int medium, char* path, int unused);
    int (*GetRemDriveCount)(void* list, int* count);
    int (*GetRemDrive)(void* list, tagDRIVEINFO* drives);
    int (*LoadCertList)(void* list);
    int (*GetCertCount)(void* list);
    int (*GetCertInfo)(void* list, int index, tagCERTINFO* info);
    int (*LoadMemoryCert)(void* list, char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                          int kmCertLen, char* kmKey, int kmKeyLen);
    int (*ImportPFX)(void* list, char* file, char* password, char** signCert, int* signCertLen, char** signKey,
                     int* signKeyLen, char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen);
    void (*MemFree)(void* list, void** buffer);
    int (*VerifyCert)(void* list, char* cert, int length, int messageSize, char* message);

    // The table in force: the list's exported functions unless a test set
    // another.
    static const CertListCalls& Current();
    static void SetCurrent(const CertListCalls* calls);
};
