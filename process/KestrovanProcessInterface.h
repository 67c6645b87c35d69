// CKestrovanProcessInterface: the process library's context behind the KVP_
// handle. It keeps the dialog options set as properties, the web server's
// certificate, the session identifiers and record, the request scope, the
// crypto facade, the toolkit binding and the frame object, and one return
// buffer that every operation wipes when it starts and fills with its
// result or the text of its failure.
//
// Its methods are defined in one file a concern:
//   KestrovanProcessInterface.cpp    life (construction, Initalize, Clear),
//                                    status and messages, settings
//   KestrovanProcessProperties.cpp   the dialog options set as properties
//   KestrovanProcessScope.cpp        request scope, lifetimes, what ends
//   KestrovanProcessSession.cpp      server certificate, session id and keys,
//                                    session encryption
//   KestrovanProcessNS.cpp           NS crypto
//   KestrovanProcessKeyExchange.cpp  session key exchange and its URL helpers
//   KestrovanProcessProtect.cpp      protected texts and the cached pair
//   KestrovanProcessSelection.cpp    certificate selection, memory pair, VID
//   KestrovanProcessSigning.cpp      signing commands
//   KestrovanProcessLogin.cpp        login
// A failure records its code in the status and returns it: SetMessage with
// the code's message in the return buffer, Fail without. The codes are
// named in ProcessCodes.h.
#pragma once
#include <string>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Binary.h"
#include "PageState.h"
#include "SelCertDetail.h"
#include "ServerCertVerdict.h"
#include "SessionInfo.h"

class CGenKey;
class CGenContent;
namespace kvp {
class FrameBlock;
struct SignInputs;
}  // namespace kvp

class CKestrovanProcessInterface {
public:
    CKestrovanProcessInterface(int bindingType, int symAlg, int hashAlg, const char* path);
    ~CKestrovanProcessInterface();
    CKestrovanProcessInterface(const CKestrovanProcessInterface&) = delete;
    CKestrovanProcessInterface& operator=(const CKestrovanProcessInterface&) = delete;

    // Runs the certificate manager's GUI loop (ShowUserCertInit, looked up
    // in the process by name); 1003 when the entry point is absent.
    int InitQT();
    int Initalize(const char* path);
    void UnInitalize();
    // Wipes everything the context holds (called before it is freed).
    void Clear();

    // 0 when the context is ready for a data operation, else 1008.
    int CheckInitState();
    // Starts an operation: status 0 and the return buffer wiped.
    void BeginOperation();
    // Records code as the status, puts its message into the return buffer
    // and returns code (the failure the caller reads as text).
    int SetMessage(int code);
    // The same, keeping why for the caller's log (m_strReason, as UTF-8);
    // the return buffer holds the message alone.
    int SetMessage(int code, const std::string& reason);
    // The UTF-8 message of code, or null when the table has none.
    static const char* MessageText(int code);

    // Properties (KestrovanProcessProperties.cpp): 0 whatever the name;
    // unknown names change nothing; a text over its bound (RoomFor) is
    // refused with 1001 and changes nothing.
    int SetPropertyN(const char* name, int value);
    int SetPropertyS(const char* name, const char* value);
    int SetProperty2(const char* name, const char* value1, const char* value2);

    // Server certificate and session id (KestrovanProcessSession.cpp).
    int SetServerCert(bool isBase64, CBinary& cert);
    int SetSessionID(CBinary& sid);
    int CheckCreateSession();

    // Request scope (KestrovanProcessScope.cpp): the origin and session the
    // next command runs for.
    int SetRequestScope(const char* origin, const char* sessionID);
    // Ends the state bound to origin (and session, when given); both null
    // drops what has outlived the key cache's lifetime.
    int EndScope(const char* origin, const char* sessionID);
    // Whether the key cached in the session record may serve the current
    // scope: same origin and session, and within the cache's lifetime.
    bool CachedKeyUsable(time_t now) const;
    // Marks the key just cached as belonging to the current scope.
    void NoteCachedKey(time_t now);
    // Wipes the certificate and key cached in the session record.
    void DropCachedKey();

    // Settings of section "Process" in the agent's settings file.
    void ReadSettings(const char* installPath);

    // Session key derivation from the facade's last envelope key and IV.
    int MakeKeyIV(CBinary& random, tagSESSIONINFO& session);

    // Session encryption (KestrovanProcessSession.cpp; the NS_ forms in
    // KestrovanProcessNS.cpp). The data operations also have forms over the
    // caller's bytes, which the exports use without another copy.
    int EnvelopData(CBinary& sid, CBinary& data);
    int EncryptData(CBinary& sid, CBinary& data);
    int DecryptData(CBinary& sid, CBinary& text);
    int EncryptData2(CBinary& sid, CBinary& data);
    int DecryptData2(CBinary& sid, CBinary& text);
    int EncryptBytes(bool second, const char* sid, int sidLen, const char* data, int dataLen);
    int DecryptBytes(const char* sid, int sidLen, const char* text, int textLen);
    int NS_EnvelopData(CBinary& sid, CBinary& data);
    int NS_Encrypt(CBinary& sid, CBinary& data);
    int NS_Decrypt(CBinary& sid, CBinary& text);
    int NS_GetSerialnum();
    // The field of the selected certificate named by key (empty when the
    // key is unknown or the field empty).
    void GetCertInfo(const char* key, CBinary& out);
    int SetVerifyRootCert();

    // Protected text (KestrovanProcessProtect.cpp): a secret held between calls, encrypted under a key and
    // IV derived from the guard random. 0 or 112.
    int EncryptSessionKey(CBinary& plain, CBinary* prot);
    int DecryptSessionKey(CBinary& prot, CBinary* plain);

    // Certificate selection through the certificate manager's dialog
    // (KestrovanProcessSelection.cpp).
    int SelectCert(bool memoryCert, CBinary* signCert, CBinary* signKey, CBinary* kmCert, CBinary* kmKey,
                   CBinary* vidRandom);
    int ShowCert(bool memoryCert, void* initOpt, void* loadOpt, void* reserved, void* extraOpt, void* selInfo);
    // Copies a dialog result into the selection record (bound to the
    // current scope); the status it leaves is 0 or 112.
    int CopySelectCertDetailInfo(void* selInfo);
    int GetSelectCertInfo();
    int SetCertAndPriekey(CBinary& certB64, CBinary& keyB64);
    int SetMemoryCert(CBinary& cert, CBinary& key);
    int isValidCertVID(const char* idn);
    int GetCertKeyRandomData(CBinary& pem, CBinary* out);

    // Signing commands (KestrovanProcessSigning.cpp).
    int SignedData(CBinary& sid, int mode, CBinary& data);
    int NS_SignedData(CBinary& sid, CBinary& data, bool isBase64);
    int NS_SignedDataWithVIDCheck(CBinary& sid, CBinary& data, CBinary& idn, bool isBase64);
    int SignedData_CertAndKeyOption(CBinary& sid, int option, CBinary& data);
    int SignedData_PKCS7(bool memoryCert, bool unused, CBinary& data);
    int SignedData2(CBinary& sid, CBinary& data, CBinary& extra);
    int EncryptedSignData(CBinary& sid, int mode, CBinary& data);
    int EnvelopedSignData(CBinary& sid, CBinary& data);

    // Login with the user's certificate (KestrovanProcessLogin.cpp): the signed login text and the VID
    // random enveloped for the server, starting a new session.
    int Login(CBinary& sid, CBinary& data);
    int LoginWithEncCert(CBinary& sid, CBinary& data);
    // The hardware address of the first non-loopback interface as text; 0,
    // or -1 when there is none or it does not fit.
    static int GetMACAddress(bool dashed, int size, char* out, int* outLen);

    // Lifetimes (KestrovanProcessScope.cpp). The clock of the key cache (the
    // seam, or the system's).
    time_t Now() const;
    // Wipes every secret that has outlived the key cache's lifetime.
    void DropExpired();
    // Whether the memory certificate and key, or the selection record, belong
    // to the current scope (and, for secrets, are within the lifetime).
    bool MemoryCertUsable() const;
    bool SelectionInScope() const;
    bool VIDRandomUsable() const;
    void DropMemoryCert();
    void DropSelection();

    // Session key exchange (KestrovanProcessKeyExchange.cpp).
    int SetSessionKeyExchange(CBinary& sid, CBinary& message, CBinary& extra);
    int GetParsingJSessionID(CBinary& message, CBinary& serverSid, CBinary& challenge);
    static int qURLencode(const char* text, int outSize, char* out);
    static int parsingURL(const char* url, CBinary& host, CBinary& port, CBinary& path);
    static int SendURLDownload(const char* text, const char* host, int port, const char* path, int size, char* out,
                               int* outLen);
    int GetChallengeSession(CBinary& url, CBinary& page);
    int GetJSessionIDURL(CBinary& url, CBinary& sid, CBinary& challenge);

    // Whether the session record, or the NS key and IV, belong to the
    // current request scope.
    bool SessionInScope() const;
    bool NSKeyInScope() const;
    // Zeroes the session record and binds it to the current scope.
    void ResetSession(const char* sid, int sidLen);
    // Wipes the session record and its scope.
    void DropSession();
    void DropNSKey();
    // The server certificate check before an envelope: 0, or 102 with its
    // message.
    int CheckServerCert();
    // The check of a server certificate, made ahead and apart from the
    // context (ServerCertVerdict.h): one for the current page and the
    // certificate given to Init (pem empty) or the PEM text given; 0, or the
    // code why there is nothing to check (the command then answers it).
    int BeginServerCertVerdict(CBinary& pem, ServerCertVerdict** out);
    // Holds the verdict for the commands that follow, taken over; null
    // drops the one held.
    void HoldServerCertVerdict(ServerCertVerdict* verdict);
    // The check of a certificate for the current page: with a verdict held,
    // its answer when it covers this certificate and page, else a failure
    // (the certificate changed after the check was made); without one, the
    // check itself. 0 or a code, with the reason.
    int VerifyServerCert(const CBinary& certDer, std::string* reason);

    int m_nArgc;
    char** m_ppArgv;
    int m_nStatus;
    char m_szInstallPath[260];
    int m_nLanguageType;
    int m_nBindingType;
    int m_nSymAlg;
    int m_nHashAlg;
    int m_nMediaType;
    CBinary m_binReturn;
    // Why the running operation failed, where the system knows more than
    // its message says (UTF-8; empty: nothing more): for the caller's log,
    // never for the return buffer. Emptied when an operation starts.
    std::string m_strReason;
    CBinary m_binSessionURL;

    // Property fields.
    int m_nCMSOption;
    int m_nLoadType;
    int m_nLoadCAType;
    int m_nExpiredHide;
    int m_nLogoType;
    int m_nKeyStroke;
    bool m_bToolTip;
    int m_nTokenType;
    int m_nPhoneType;
    bool m_bPhoneMenuImageView;
    int m_nEnableMediaType;
    bool m_bTokenUSIMEnable;
    int m_nUSIMServerPort;
    long long m_nUSIMRAONSiteCode;
    bool m_bFocus;
    int m_nPasswordLockCount;
    int m_nUbiKeyVersion;
    CBinary m_binLoadOType;
    CBinary m_binValidOID;
    CBinary m_binSubjectDN;
    CBinary m_binIssuerDN;
    CBinary m_binLogoURL;
    CBinary m_binLogoData;
    CBinary m_binTokenInstallURL;
    CBinary m_binVirtualKeyPadURL;
    CBinary m_binUSIMServerIP;
    CBinary m_binUSIMSiteDomainURL;
    CBinary m_binUSIMInstallURL;
    CBinary m_binPrivateCertO;
    CBinary m_binUbiKeyPopupURL;
    CBinary m_binUbiKeyChannelURL;
    CBinary m_binUbiKeyKeyboard;
    CBinary m_binMobileKeyURL;
    CBinary m_binPCROURL;
    CBinary m_binReplaceIssuerName;
    CBinary m_binExtraPrivatePath;
    CBinary m_binPCertOIDName;
    CBinary m_binPCertCNName;
    CBinary m_binPCertCNValue;

    CBinary m_binNSSerialNum;
    CGenKey* m_pGenKey;
    CGenContent* m_pGenContent;
    void* m_hCrypto;
    void* m_hToolkit;
    tagSESSIONINFO m_sessionInfo;
    tagSELCERTDETAIL m_selCertDetail;
    CBinary m_binGuardRandom;
    CBinary m_binSessionID;
    CBinary m_binServerCert;
    bool m_bEncCertLogin;
    CBinary m_binMemCert;
    CBinary m_binMemPriKey;
    CBinary m_binPKCS11Type;
    CBinary m_binNSKey;
    CBinary m_binNSIV;

    // Request scope and the key cache's lifetime.
    CBinary m_binScopeOrigin;
    CBinary m_binScopeSessionID;
    CBinary m_binCacheOrigin;
    CBinary m_binCacheSessionID;
    time_t m_tCacheTime;
    int m_nKeyCacheMinutes;
    // Key and IV of the session key exchange's challenge (16 bytes each).
    CBinary m_binChallengeKey;
    CBinary m_binChallengeIV;
    // The scope the session record and the NS key and IV were made for.
    CBinary m_binSessionOrigin;
    CBinary m_binSessionScopeID;
    CBinary m_binNSOrigin;
    CBinary m_binNSScopeID;
    // Setting "BindServerCertToOrigin": the server certificate must name the
    // host of the page's origin.
    bool m_bBindServerCertToOrigin;

    // Scope and confirmation time of the memory certificate and key, and of
    // the selection record with its protected VID random.
    CBinary m_binMemOrigin;
    CBinary m_binMemScopeID;
    time_t m_tMemTime;
    CBinary m_binSelOrigin;
    CBinary m_binSelScopeID;
    time_t m_tSelTime;
    // Key (0..15) and IV (16..31) of the protected texts, derived once.
    unsigned char m_protKeyIV[32];
    bool m_bProtKeyReady;

    // Each page's own state (PageState.h) while another page is in scope, by
    // origin and session; and the state of a page that has none yet (the
    // context's fields as made).
    std::map<std::pair<std::string, std::string>, PageState> m_pages;
    PageState m_pageDefaults;
    unsigned long long m_nPageMoves;  // pages stashed so far (their useOrder)
    // The server certificate verdict held for the command under way.
    std::unique_ptr<ServerCertVerdict> m_heldVerdict;

    // Room for texts of add bytes in place of held bytes of the page in
    // scope: what the scope's origin keeps (every page of it in m_pages and
    // the one in scope) stays within KVP_MAX_ORIGIN_KEPT, for which the
    // origin's least recently used kept pages end. The page in scope is
    // never refused for what other pages keep.
    void MakeOriginRoom(size_t held, size_t add);
    // Whether a text of n bytes may replace field: n within bound (0), or
    // 1001 recorded as the status; room is made for it. Stores nothing.
    int CheckRoom(const CBinary& field, size_t n, size_t bound);
    // Bytes the library keeps for the pages of origin (texts and secrets).
    size_t OriginKeptBytes(const std::string& origin) const;

    // Test seams, null by default: the clock of the key cache and the source
    // of the guard random.
    time_t (*m_pfnClock)();
    int (*m_pfnGuardRandom)(unsigned char* out, int length);

private:
    // Records code as the status and returns it (a failure without a
    // message; SetMessage is the one with its message).
    int Fail(int code);

    // Bytes of texts the context's fields hold for the page in scope.
    size_t ScopeTextBytes() const;

    // KestrovanProcessScope.cpp: the page state in the context's fields (and
    // in the facade and the frame object), taken out and put back.
    PageState CapturePage() const;
    void ApplyPage(const PageState& page);
    // Keeps the state of the page in scope (when one is) in m_pages.
    void StashPage();
    // Puts the state of the page in scope (or the defaults) in place.
    void LoadPage();
    // The secrets bound to the scope move into page (their fields and scope
    // wiped); the page's secrets move back and are bound to the scope.
    void StashSecrets(PageState& page);
    void LoadSecrets(PageState& page);
    // Wipes what in a kept page has outlived its lifetime.
    void ExpirePage(PageState& page) const;

    // Binds the toolkit and the facade and makes the key and frame objects,
    // each unless there; 0 or the failing step's code.
    int BindObjects(const char* dir);
    // Draws the guard random (32 bytes, not starting with a zero byte);
    // false when the random source fails.
    bool DrawGuardRandom();

    // KestrovanProcessSession.cpp: the start of a command for the web
    // server, the status cleared: 0, or 100 (not initialised, with its message; no server
    // certificate, without) or 105 (empty sid, with its message).
    int BeginServerCommand(CBinary& sid);
    // The bytes followed by their SHA-256 into out; 0 or 115 (no message).
    int WithTrailer(const char* data, int length, CBinary& out);
    // The facade takes the server certificate and it passes the check for
    // the page's origin; 0 or 102 with its message.
    int ServerCertReady();
    // Envelopes content (wiped) for the server certificate (mode 0, or 64
    // under the facade's key and IV), frames the envelope (type 21) into
    // frame and restarts the session under sid with keys derived from it;
    // 0 or the failing step's code.
    int EnvelopForSession(CBinary& sid, int mode, CBinary& content, kvp::FrameBlock& frame);

    // KestrovanProcessKeyExchange.cpp: the content key and IV of the
    // exchange from the server's session id; 0 or 115 (no message).
    int ChallengeKeyIV(const CBinary& serverSid, CBinary& key, CBinary& iv);
    // The exchange's answer ("encryptedData=" and the URL-encoded frame in
    // its tags) into the return buffer; 0 or 151 with its message.
    int ReturnExchange(const char* frame, int length);

    // KestrovanProcessSelection.cpp: SelectCert into the command's inputs.
    int SelectInto(kvp::SignInputs& in, bool memoryCert);

    // KestrovanProcessSigning.cpp.
    // Signs the content through the facade (SetMediaType first); the
    // SignedData DER into out. 0, or 123 with its message.
    int SignContent(int option, CBinary& cert, CBinary& key, const char* data, int length, CBinary& out);
    // Base64 text of the bytes through the toolkit into the return buffer;
    // 0, or 124 with its message.
    int ReturnBase64(const CBinary& der);
    // Signs the content (SignContent) and hands the SignedData out as Base64
    // text (ReturnBase64); 0 or the failing step's code.
    int SignToBase64(int option, CBinary& cert, CBinary& key, const char* data, int length);
    // The start of every signing command: status cleared, expired secrets
    // dropped; 0, or 100 (not initialised) or 105 (empty sid) with the
    // message.
    int BeginSigning(CBinary& sid);
    // The page's data as the content to sign: Base64-decoded when isBase64
    // is set and the data is not empty, else as it is; 0 or 133 with its
    // message.
    int PageContent(CBinary& data, bool isBase64, CBinary& content);
    // The cached certificate and clear key, when the cache serves the
    // current scope; false otherwise (nothing set).
    bool CachedPair(CBinary& cert, CBinary& key);
    // Caches the certificate and the key (protected) for the current scope;
    // 0 or 112.
    int CachePair(CBinary& cert, CBinary& key);
    // Signs content with the chosen pair, envelopes the sign body (with the
    // VID random) for the server certificate, restarts the session under sid
    // from the envelope and caches the pair; the type-23 frame into the
    // return buffer. bodyMessage: whether a sign body failure carries its
    // message.
    int EnvelopSigned(CBinary& sid, const char* content, int length, CBinary& cert, CBinary& key, CBinary& vid,
                      bool bodyMessage);
    // Within the key cache's lifetime, counted from t.
    bool WithinLifetime(time_t t) const;
    // Derives the protection key and IV once; false when it cannot.
    bool ProtectionKey();
    // Runs the dialog entry point; 1003 when it is not in the process.
    int RunDialog(void* initOpt, void* loadOpt, void* reserved, void* extraOpt, void* selInfo);
    // Fills the memory-certificate fields of the load option record; 119
    // when the key cannot be unprotected.
    int PutMemoryCert(void* loadOpt);
    // The frame text of data into the return buffer; 0 or 107.
    int ReturnFrame(int type, const char* data, int length);
    // SHA-256 of the bytes through the toolkit (the empty input's digest
    // is constant); 0 or 115.
    int Sha256(const char* data, int length, unsigned char digest[32]);
};
