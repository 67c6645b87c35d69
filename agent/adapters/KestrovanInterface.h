// CKestrovanInterface: the agent's one bridge to the web crypto process
// library. Every session shares the one instance; the dispatcher runs one
// call at a time on it (the command lock) and names, before each command,
// the page (origin and SessionID) it runs for. The bridge hands that scope
// to the library before every library command, and keeps the library's
// return data of the last command in m_binyReturnData.
#pragma once
#include <string>

#include "Binary.h"
#include "LoggedOutPages.h"
#include "SelectCertRecords.h"

// The bridge calls of one shape: a KVP_ operation with each text as pointer
// and length and each number or flag as it is; afterwards the result buffer
// holds the library's return data (also on failure, its error text) and the
// method answers the library's code.
// X(method, library function, parameters, library arguments after the handle)
#define QX_BRIDGE_CALLS(X)                                                                                   \
    X(Login, KVP_Login, (CBinary & data, CBinary & data2, const char*), (QX_PL(data), QX_PL(data2)))     \
    X(SignedData, KVP_SignData, (CBinary & data, int option, CBinary& data2),                                \
      (QX_PL(data), option, QX_PL(data2)))                                                                   \
    X(EnvelopedSignData, KVP_EnvelopedSignData, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2))) \
    X(EnvelopData, KVP_EnvelopData, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))          \
    X(EncryptedSignData, KVP_EncryptedSignData, (CBinary & data, int option, CBinary& data2),                 \
      (QX_PL(data), option, QX_PL(data2)))                                                                   \
    X(Encrypt, KVP_EncryptData, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))              \
    X(Decrypt, KVP_DecryptData, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))              \
    X(Encrypt2, KVP_EncryptData2, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))            \
    X(Decrypt2, KVP_DecryptData2, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))            \
    X(SetSessionKeyExchange, KVP_SetSessionKeyExchange, (CBinary & data, CBinary & data2, CBinary & data3),   \
      (QX_PL(data), QX_PL(data2), QX_PL(data3)))                                                             \
    X(SignedData_CertAndKeyOption, KVP_SignedData_CertAndKeyOption, (CBinary & data, int option, CBinary& data2), \
      (QX_PL(data), option, QX_PL(data2)))                                                                   \
    X(SignedData_PKCS7, KVP_SignedData_PKCS7, (bool memoryCert, bool flag2, CBinary& data),                   \
      (memoryCert, flag2, QX_PL(data)))                                                                      \
    X(NS_SignedData, KVP_NS_SignedData, (CBinary & data, CBinary & data2, bool flag),                         \
      (QX_PL(data), QX_PL(data2), flag))                                                                     \
    X(NS_EnvelopData, KVP_NS_EnvelopData, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))    \
    X(NS_Encrypt, KVP_NS_Encrypt, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))            \
    X(NS_Decrypt, KVP_NS_Decrypt, (CBinary & data, CBinary & data2), (QX_PL(data), QX_PL(data2)))

// The operations that answer 0 at once and do nothing.
#define QX_BRIDGE_NOOPS(X)                                                                                  \
    X(SetVerifyRootCert) X(Login_FindCert) X(SetSessionKeyExchangeVRB) X(SignedDataWithVIDCheck)            \
    X(NS_SignedDataWithVIDCheck) X(SignedData2) X(LoginMG) X(SymmEncrypt) X(ShowCertManage) X(CMS_EncryptData) \
    X(CRYPT_Encrypt) X(CRYPT_Decrypt) X(LoginWithEncCert) X(EnvelopDatabyEncCert) X(DevelopDatabyEncCert)  \
    X(EnvelopDataFilebyEncCert) X(DevelopDataFilebyEncCert) X(GetActiveXVersion)

class CKestrovanInterface {
public:
    // A test seam, off by default: answers ShowCert in place of the library.
    typedef int (*ShowCertStandIn)(void* user, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                                   void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* out);

    static const int kSymAlgSeed = 48;
    // The toolkit's hash code 2, MD5: the hash the library derives the
    // session keys with, as the web servers' security modules do.
    static const int kHashMd5 = 2;
    static const size_t kMaxCertCN = 258;  // the longest "SubjectDN" SetCertCN makes
    static constexpr int kRefused = 1001;  // the library's code of an argument it refuses

    CKestrovanInterface();
    virtual ~CKestrovanInterface();
    CKestrovanInterface(const CKestrovanInterface&) = delete;
    CKestrovanInterface& operator=(const CKestrovanInterface&) = delete;

    // Creates the library's context and runs the dialogs' GUI loop on the
    // calling (main) thread until it ends; 0.
    int InitQT();
    // The selection dialog. A null reserved block is replaced by the origin
    // record of the page the bridge runs for. 0 chosen, -1 cancelled, else
    // the library's code.
    int ShowCert(bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                 tagEXTRAOPTION* extra, tagSELCERTINFO* out);
    // Both initialise the library on the install folder: the folder a page
    // names (InitAdd's first argument) is not used, so nothing a page sends
    // chooses where the library loads code, settings or configuration from.
    int Init(CBinary& ignored, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType, int keyStroke,
             CBinary& logo);
    int InitAdd(CBinary& ignored, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType, int keyStroke,
                int phoneType);

#define QX_BRIDGE_DECLARE(method, fn, params, args) int method params;
    QX_BRIDGE_CALLS(QX_BRIDGE_DECLARE)
#undef QX_BRIDGE_DECLARE

    // Direct calls: the library's code; the result buffer stays as it was.
    int SetSessionID(CBinary& sid);
    int CheckCreateSession(CBinary& sid);
    int isValidCertVID(CBinary& idn);
    int SetCertAndPriekey(CBinary& cert, CBinary& key);
    int GetSelectCertInfo();
    int GetCertRandom(CBinary& cert, CBinary& out);
    void GetCertInfo(CBinary& name, CBinary& out);
    int NS_GetCertSerialNum();

    // Property setters.
    void InitSessionURL(CBinary& url);
    void SetInitOption(int toolTip, int expiredHide);
    void SetPhoneCertOpt(int n);
    void SetMobileKeyURL(CBinary& url);
    void UbiKeyInit(CBinary& version, CBinary& popup, CBinary& channel, CBinary& keyboard);
    void SetLanguageOption(int n);
    void SetEnableMediaType(int n);
    void SetVirtualKeyPad(bool enable, CBinary& url);
    void SetTokenOption(int n);
    void SetGlobalSessionID(CBinary& sid);
    void SetProperty(CBinary& name, CBinary& value);
    void SetProperty2(CBinary& ignored, CBinary& a, CBinary& b);
    void SetCertCN(CBinary& cn);
    void SetCertManageOption(int a, int b);
    void SetCharset(int n);

    // Ends what the library holds for the calling page and empties the
    // result buffer; the library's context stays for the other pages. Until
    // the page calls Init or InitAdd again, every library call made for it
    // gets the library's answer for a missing context.
    void Logout(CBinary& ignored);

#define QX_BRIDGE_DECLARE_NOOP(method) int method();
    QX_BRIDGE_NOOPS(QX_BRIDGE_DECLARE_NOOP)
#undef QX_BRIDGE_DECLARE_NOOP

    // The library's check of a certificate, made ahead of the command that
    // checks it (the dispatcher: Begin and Hold under the command lock, Run
    // outside it). Begin: for the current page and the certificate given to
    // Init (empty pem) or the PEM text; null when there is nothing to check.
    // Hold takes the check over and has the library answer the next
    // command's check from it; null drops it.
    void* BeginServerCertCheck(CBinary& pem);
    static void RunServerCertCheck(void* check);
    void HoldServerCertCheck(void* check);
    static void DropServerCertCheck(void* check);

    // The page the following commands run for (the dispatcher sets it under
    // the command lock before each command).
    void SetRequestScope(const std::string& origin, const std::string& sessionID);
    // Ends a page's scope in the library (at the page session's end); both
    // empty: drops what has outlived the key cache's lifetime. The library's code.
    int EndScope(const std::string& origin, const std::string& sessionID);
    // The agent's teardown: releases the library's context.
    void UnInit();

    // "UbiKeyVersion" from its text: blanks, commas and full stops dropped,
    // the rest (at most 39 characters) read as a decimal number; 0 otherwise.
    static int VersionNumber(const char* text, int len);
    // The language type of the library for the page's language option.
    static int LanguageType(int n);
    // The calling page's language type (the dispatcher sets it with the scope
    // before each command): the library's "LanguageType" is set to it when it
    // holds another. The library's own windows come up in it; the PKI and XML
    // adapters' window (ShowCert) in the language they ask for, Korean.
    void SetPageLanguage(int type);
    // The language type of the current page, as set or as its
    // SetLanguageOption changed it.
    int PageLanguage() const { return m_nLanguageType; }

    // The refusal text of the last value the library would not keep for the
    // page (over its bound), taken and cleared; false when the last command
    // had none.
    bool TakeRefusal(std::string* text);

    void SetShowCertStandIn(ShowCertStandIn fn, void* user);
    // ShowCert on the bridge given as owner: how the PKI adapter reaches the dialog.
    static int ShowCertFor(void* owner, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                           void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* out);

    int m_nArgc;
    char** m_ppArgv;
    void* m_pProcessContext;
    CBinary m_binyInstallPath;
    CBinary m_binySessionID;
    CBinary m_binyReturnData;

private:
    // The library's context for the current page: none for a page that
    // logged out.
    void* context() const { return m_bPageLoggedOut ? nullptr : m_pProcessContext; }
    // Names the current page to the library; its code.
    int enterScope();
    // Replaces the result buffer with the library's return data of a call
    // that answered rc, and logs the reason the library gives for it.
    void fetchReturnData(int rc);
    void logReason(int rc);
    int setN(const char* name, int value);
    int setS(const char* name, const char* value);
    int initCommon(CBinary& serverCert, int a, int caType, CBinary& oid, int loadType, int keyStroke);
    // The library's code of a setter that keeps a value of n bytes: its
    // refusal (1001 for a value it was given) is noted for TakeRefusal.
    int noteKept(int rc, const char* what, size_t n, size_t bound);

    std::string m_strOrigin;
    std::string m_strSessionID;
    LoggedOutPages m_loggedOut;
    bool m_bPageLoggedOut;  // the current page is one of m_loggedOut
    ShowCertStandIn m_pfnShowCert;
    void* m_pShowCertUser;
    // The current page's language type, and the one the library holds (0,
    // its default, at the start; kLanguageUnknown after a failed setting).
    int m_nLanguageType;
    int m_nLibraryLanguage;
    static const int kLanguageUnknown = -1000;
    std::string m_strRefusal;
};
