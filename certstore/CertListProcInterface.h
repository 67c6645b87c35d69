// CCertListProcInterface: the certificate list behind one CLP_ handle. It
// owns the disk, memory and root loaders and one binding handle, picks the
// loader by the current medium, checks arguments, turns the loaders' byte
// buffers into buffers for the caller and keeps the last result code.
//
// Records handed out for the disk media carry no decrypted key, random value
// or password: the caller takes those from DecryptPriKey and
// GetPriKeyRandom, which check the password on every call.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

class CLoadDISK;
class CLoadMemory;
class CLoadExtra;

class CCertListProcInterface {
public:
    CCertListProcInterface();
    virtual ~CCertListProcInterface();
    CCertListProcInterface(const CCertListProcInterface&) = delete;
    CCertListProcInterface& operator=(const CCertListProcInterface&) = delete;

    int Inialize(void* reserved, int backend);
    void UnInitalize();
    int SetLoadCertType(tagLOADCERTOPT* options);
    int SetMediaType(int medium, char* path, int reserved);
    int GetRemDriveCount(int* count);
    // Fills at most the count of the last GetRemDriveCount; nothing without
    // one.
    int GetRemDriveList(tagDRIVEINFO* drives);
    int LoadCertList();
    int GetCertCount();
    int GetCertInfo(int index, tagCERTINFO* info);
    int MemFree(void** buffer);
    int LoadMemoryCert(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert, int kmCertLen,
                       char* kmKey, int kmKeyLen);
    int ImportPFX(char* file, char* password, CBinary* signCert, CBinary* signKey, CBinary* kmCert, CBinary* kmKey);
    int ExportPFX(int index, char* password, char* file);
    int VerifyCert(char* cert, int length, CBinary* message);
    int DecryptPriKey(int index, char* password, CBinary* signKey, CBinary* kmKey);
    int GetPriKeyRandom(int index, char* password, char** random, int* length);
    int DeleteCert(int index, char* reserved, char* password);
    int CopySetSource(int medium, int index, char* password, CBinary* signCert, CBinary* signKey, CBinary* kmCert,
                      CBinary* kmKey);
    void CopyforSetData(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert, int kmCertLen,
                        char* kmKey, int kmKeyLen);
    int CopyCertToDISK(int fromKept, int sourceMedium, int index, char* password, int targetMedium,
                       char* targetPath);
    int ChangePassword(int index, char* oldPassword, char* newPassword);
    int VerifyVID(int index, char* idn, char* reserved, char* password);
    void GetErrInfo(CBinary* text);

    int m_nLastError;
    int m_bInitialized;
    int m_nMediaType;
    int m_nLanguage;
    CBinary m_binDir;
    CBinary m_binSignCert;
    CBinary m_binSignPriKey;
    CBinary m_binKmCert;
    CBinary m_binKmPriKey;
    int m_bDriveFlag;
    CLoadDISK* m_pLoadDISK;
    CLoadMemory* m_pLoadMemory;
    CLoadExtra* m_pLoadExtra;
    CUtil m_util;
    void* m_hBinding;
    char m_szLogPath[260];
    // Drives counted by the last GetRemDriveCount (-1: none asked yet).
    int m_nDriveRoom;

private:
    // Valid disk index for the current disk list.
    bool DiskIndex(int index) const;
};
