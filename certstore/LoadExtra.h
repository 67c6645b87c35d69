// CLoadExtra: the root loader of the certificate list. It reads the root CAs
// named in the toolkit configuration file, fetches their certificates for a
// verification and has the toolkit verify a certificate against them, and
// checks that private keys belong to their certificates before a copy.
//
// A fetched root is trusted only through the shared root check (RootTrust.h):
// self-issued and with the SHA-256 fingerprint of the "CA_SHA256" value the
// installer wrote beside the CA's "CA_DN" and "DIR_URL"; a root refused for
// its pin or its certificate is skipped with a log line that says why.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "RootTrust.h"
#include "Util.h"

// One root CA of the configuration.
struct tagROOTCERTURLINFO {
    char szCADN[1024];
    char szDirURL[1024];
};

class CLoadExtra {
public:
    CLoadExtra(int language, char* dir);
    virtual ~CLoadExtra();
    CLoadExtra(const CLoadExtra&) = delete;
    CLoadExtra& operator=(const CLoadExtra&) = delete;

    int SetInitalize();
    int SetPolicyIDNameList();
    int SetIssuerNameList();
    // Root CAs of a configuration file: 0, 1001 or 1100.
    int GetRootCertCount(char* confFile, int* count);
    int GetRootCertURL(char* confFile, tagROOTCERTURLINFO* roots);
    // 0 verified, 1001, or 1120; message gets the toolkit's text when the
    // toolkit refused the certificate.
    int VerifyCert(char* cert, int length, CBinary* message);
    // Plain keys: 0, 1001 or 1130.
    int CheckKeyPair(CBinary signCert, CBinary signKey, CBinary kmCert, CBinary kmKey);
    void GetErrInfo(CBinary* out);
    int MemFree(void** buffer);

    int m_nBackendType;
    char m_szConfFile[260];
    char m_szPolicyFile[260];
    char m_szIssuerFile[260];
    char m_szLanguageFile[260];
    char m_szLogPath[260];
    CBinary m_binErrInfo;
    int m_nIssuerCount;
    int m_nPolicyNameCount;
    void* m_hBinding;  // the list object's binding handle, not owned
    char (*m_pIssuerNames)[2][1024];
    tagPOLICYID* m_pPolicyNames;
    CUtil m_util;

private:
    void Log(const char* function, const char* label, const char* call, int code);
    // Has the shared root check trust one root entry of the configuration,
    // logging why it did not; *result becomes 1120 when the toolkit refused
    // a root that passed.
    void TrustRoot(const CRootTrust::Entry& entry, int* result);
    // Walks the CA entries; with roots, fills them (and the entries as read).
    int WalkRoots(const char* function, char* confFile, int* count, tagROOTCERTURLINFO* roots,
                  CRootTrust::Entry* entries, bool logMissing);
};
