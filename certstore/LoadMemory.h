// CLoadMemory: the memory medium of the certificate list. A certificate and
// its decrypted private key (with an optional key-management pair) handed in
// by the selection dialog become the single record of the medium, parsed and
// filtered like a listed certificate but filtered by the subject's PKI
// domain. The record holds a decrypted key and is wiped before release.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

class CLoadMemory {
public:
    // Name-list and language file paths in dir: language 2 the English
    // ones, any other the Korean ones.
    CLoadMemory(int language, char* dir);
    ~CLoadMemory();
    CLoadMemory(const CLoadMemory&) = delete;
    CLoadMemory& operator=(const CLoadMemory&) = delete;

    int SetInitalize();
    int SetPolicyIDNameList();
    void PolicyParingData(CBinary content);
    int SetIssuerNameList();
    int SetPolicyIDS();
    int ParsingPolicyIDS(char* text, bool store);

    // Parses the pair into m_pCertInfo: 0 (m_nCertCount 1 when it passed,
    // 0 when parsing or a filter rejected it), 1000, 1001 (sign certificate
    // or key missing, or an input longer than its 4096-byte field) or 1117
    // (load type 2 without a key-management pair).
    int LoadCertList(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert, int kmCertLen,
                     char* kmKey, int kmKeyLen);
    int ParsingCert(tagCERTINFO* rec);
    void CopyCertInfo(tagCERTINFO* rec);
    void ClearCertInfo(tagCERTINFO* rec);
    // The virtual-ID random value of the record's sign key into byRandom:
    // 0, 1118 (the key holds none) or 1119 (any other failure, also without
    // a record).
    int GetPrikeyRandom();
    void GetErrInfo(CBinary* out);
    int MemFree(void** buffer);

    CUtil m_util;
    int m_nBackendType;
    int m_nMediaType;
    void* m_hBinding;  // the list object's binding handle, not owned
    char m_szPolicyFile[260];
    char m_szIssuerFile[260];
    char m_szLanguageFile[260];
    char m_szLogPath[260];
    CBinary m_binErrInfo;
    int m_nPolicyIDCount;
    int m_nIssuerCount;
    int m_nPolicyNameCount;
    int m_nCertCount;
    tagLOADCERTOPT m_LoadOpt;
    tagSETOID* m_pPolicyIDs;
    char (*m_pIssuerNames)[2][1024];  // CN and display name
    tagPOLICYID* m_pPolicyNames;
    tagCERTINFO* m_pCertInfo;

private:
    void ReleaseCertInfo();
};
