// CLoadDISK: the disk loader of the certificate list. It finds the user's
// certificates in the PKI store layouts under the home directory or the root
// of a removable drive, has each candidate parsed and filtered, and keeps the
// list as one zero-filled array of tagCERTINFO records with the count beside
// it; entries hold decrypted keys, the virtual-ID random and a password once
// the password operations have run, so every release overwrites them first.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

#include <string>
#include <vector>

class CLoadDISK {
public:
    // Empty name-list paths; the list interface uses the form below.
    CLoadDISK();
    // Name-list and language file paths in dir: language 2 the English
    // ones, any other the Korean ones.
    CLoadDISK(int language, char* dir);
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

    // The binding's last error text into out when the binding answers it.
    void GetErrInfo(CBinary* out);

    // Name lists and the policy filter list.
    int SetInitalize();
    int SetPolicyIDNameList();
    void PolicyParingData(CBinary content);
    int SetIssuerNameList();
    int SetPolicyIDS();
    int ParsingPolicyIDS(char* text, bool store);

    // Store scan: directory slots of a domain (1 GPKI, 2 NPKI, 4 MPKI,
    // 8 private store), their composers and the scans. A scan counts
    // (counting) or fills list entries from start; *out gets the count or
    // the index after the last entry filled.
    int GetDirectoryCount(int domain);
    int GetCertDirectory(int domain, int count);
    int GetGPKICertDirectory(char* home, int* written);
    int GetNPKICertDirectory(int domain, int count, char* home, char* removable, char* unused, int* written);
    int GetMPKICertDirectory(int domain, int count, char* home, char* removable, char* unused, int* written);
    int GetPPKICertDirectory(int domain, int count, char* home, char* removable, char* unused, int* written);
    int GetGPKICertList(bool counting, int start, int* out);
    int GetNPKICertList(bool counting, int start, int* out);
    int GetMPKICertList(bool counting, int start, int* out);
    int GetPPKICertList(bool counting, int start, int* out);
    // Builds the list for the current medium and options: 0, 1000, 1111 or
    // 1115 (nothing listed).
    int LoadCertList();
    // Reads, parses and filters one candidate: 0, 1122 or 1502.
    int ParsingCert(bool counting, tagCERTINFO* rec);

    // Password operations on entry i (0 to m_nCertCount - 1; any other
    // index gives 1001) and PKCS#12 files. Buffers handed out are length + 1
    // bytes, zero-filled, released (wiped first) with MemFree.
    int DecryptPriKey(int i, char* password, CBinary* signKey, CBinary* kmKey);
    // Decrypts the sign key with password on every call (an earlier
    // decryption is never reused) and takes its virtual-ID random.
    int GetPrikeyRandom(int i, char* password);
    int VerifyVID(int i, char* idn, char* password);
    int GetPKCS12(char* file, char* password, char** signCert, int* signCertLen, char** signKey, int* signKeyLen,
                  char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen);
    int MakePKCS12(int i, char* password, char** image, int* length);
    int WriteFile(char* data, int length, char* path);
    int ReadCertNKey(int encrypted, int i, char** signCert, int* signCertLen, char** signKey, int* signKeyLen,
                     char** kmCert, int* kmCertLen, char** kmKey, int* kmKeyLen);
    int MemFree(void** buffer);

    // Saving, deleting and re-encrypting pairs on disk.
    int WriteCertNKey(int certOnly, int keyReady, char* password, int algorithm, char* certPath, char* keyPath,
                      char* cert, int certLen, char* key, int keyLen);
    // Checks the password on every key of the entry before it deletes a file.
    int DeleteCertNKey(int i, char* password);
    // Re-encrypts both keys before writing either; the first file is put back
    // when the second cannot be written.
    int ChangePassword(int i, char* oldPassword, char* newPassword);
    int ReadCertNKeyFromPath(char* certPath, char* keyPath, char** cert, int* certLen, char** key, int* keyLen);
    // Paths of a pair under the medium's store root; texts of the subject
    // become single path components, and a path that would leave the root
    // gives 1122.
    int MakeCertPath(int medium, char* base, char* cert, int certLen, int signCertSize, char* signCertPath,
                     int signKeySize, char* signKeyPath, int kmCertSize, char* kmCertPath, int kmKeySize,
                     char* kmKeyPath);
    int GetPrikeyAlg(char* cert, int certLen, int* algorithm);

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

private:
    // CopyCertInfo into an entry that is already zero-filled.
    void CopyFields(tagCERTINFO& entry, const tagCERTINFO* info);
    // Writes the slots of a domain under the medium's root: 0, or 1001 when
    // the root of an NPKI, MPKI or private-store layout is empty.
    int FillSlots(int domain, char* home, int* written);
    // The root of the current medium (empty when there is none).
    void MediumRoot(char* home, char* out);
    // One domain's scan over its slots.
    int ScanDomain(int domain, bool counting, int start, int* out);
    // The four file paths of a candidate, as composed for its record.
    struct CandidatePaths {
        char sign[260];
        char signKey[260];
        char km[260];
        char kmKey[260];
    };
    // A candidate as listed: its slot, its directory entry and which of its
    // key-management files could be opened (NPKI and MPKI).
    struct Candidate {
        int slot;
        bool kmCert;
        bool kmKey;
        std::string name;
    };
    // The entry test of one directory entry; false when the entry is not a
    // candidate.
    bool IsCandidate(int domain, const char* dir, const char* name, Candidate* out);
    // The file paths of a candidate.
    void ComposeEntry(int domain, const char* dir, const Candidate& c, CandidatePaths* paths);
    // The candidates of a domain's slots in directory order (no file read).
    void CollectCandidates(int domain, std::vector<Candidate>* out);
    // Parses the candidates of a domain: counts them (counting) or fills
    // list entries from start, as ScanDomain.
    int ScanCandidates(int domain, const std::vector<Candidate>& candidates, bool counting, int start, int* out);
    // A cleared record made the candidate's: its domain and paths.
    static void StartRecord(int domain, const CandidatePaths& paths, tagCERTINFO* rec);
    // Decrypts one stored key with password into out (at most 4096 bytes);
    // the toolkit's code, or 0. *outLen is 0 on failure.
    int DecryptKey(char* password, const unsigned char* enc, int encLen, unsigned char* out, int* outLen);
    // The code of a failed decryption for the caller, with its log line.
    int DecryptFailure(const char* function, int rc);
    void Log(const char* function, const char* label, const char* call, int code);
    bool ValidIndex(int i) const { return m_pCertList && i >= 0 && i < m_nCertCount; }
    // The slot array and count of a domain.
    char (**DomainDirs(int domain))[260];
    int* DomainDirCount(int domain);
};
