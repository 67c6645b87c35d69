// CLoadDISK: the disk loader of the certificate list. It keeps the list as
// one zero-filled array of tagCERTINFO records with the count beside it;
// entries hold decrypted keys, the virtual-ID random and a password once the
// password operations have run, so every release overwrites them first.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

class CLoadDISK {
public:
    CLoadDISK();
    ~CLoadDISK();
    CLoadDISK(const CLoadDISK&) = delete;
    CLoadDISK& operator=(const CLoadDISK&) = delete;

    // Fills the whole record with zero bytes (overwritten, never skipped).
    void ClearCertInfo(tagCERTINFO* info);
    // Copies info into entry index of the list; nothing happens for a null
    // record, without a list or for an index outside it. A length outside its
    // field leaves that field empty; texts are cut at their field.
    void CopyCertInfo(int index, tagCERTINFO* info);
    // Overwrites and releases the list; the count becomes 0.
    void ClearCertList();
    // Releases the previous list and allocates count zero-filled records;
    // false (no list, count 0) when count is below 1 or memory runs out.
    bool AllocCertList(int count);

    int m_nBackendType;
    int m_nMediaType;
    void* m_hBinding;  // binding handle of the list, not owned
    char m_szPolicyFile[260];
    char m_szIssuerFile[260];
    char m_szLanguageFile[260];
    char m_szLogPath[260];
    char m_szRemovablePath[260];
    CBinary m_binErrInfo;
    int m_nPolicyIDCount;
    int m_nIssuerCount;
    int m_nPolicyNameCount;
    int m_nGPKIDirCount;
    int m_nNPKIDirCount;
    int m_nMPKIDirCount;
    int m_nPrivateDirCount;
    int m_nCertCount;
    tagLOADCERTOPT m_LoadOpt;
    tagSETOID* m_pPolicyIDs;
    char (*m_pIssuerNames)[2][1024];  // CN and display name
    tagPOLICYID* m_pPolicyNames;
    char (*m_pGPKIDirs)[260];
    char (*m_pNPKIDirs)[260];
    char (*m_pMPKIDirs)[260];
    char (*m_pPrivateDirs)[260];
    tagCERTINFO* m_pCertList;
    CUtil m_util;
};
