// The toolkit context behind the API's handle, and the helpers every export
// of the API layer shares: the error pair, the entry pattern, small text and
// file helpers. Internal to the library.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "ByteString.h"
#include "QXToolkit.h"

// Result codes shared by the whole API.
enum : unsigned int {
    QXTK_OK = 0,
    QXTK_ERR_HANDLE_IN_USE = 1000,
    QXTK_ERR_NULL_CONTEXT = 1001,
    QXTK_ERR_NO_MEMORY = 1002,
    QXTK_ERR_NO_WORK_DIR = 1003,
    QXTK_ERR_ARGUMENT = 1004,
    QXTK_ERR_BUFFER_TOO_SMALL = 1005,
    QXTK_ERR_NO_ERROR_TEXT = 1006,
    QXTK_ERR_NOT_SUPPORTED = 1013,
    QXTK_ERR_TIME_OUT = 1017,
    QXTK_ERR_PATH_TOO_LONG = 1025,
    QXTK_ERR_BAD_CERT = 1500,
    QXTK_ERR_CERT_NOT_LOADED = 1501,
    QXTK_ERR_CERT_NO_EXTENSION = 1502,
    QXTK_ERR_NO_CRL_DP = 1503,
    QXTK_ERR_CV_BAD_CRLDP = 1504,
    QXTK_ERR_CV_VALIDITY = 1518,
    QXTK_ERR_CV_PATH_FAILED = 1538,
    QXTK_ERR_CV_EXPIRED = 1540,
    QXTK_ERR_BAD_PRIKEY = 2000,
    QXTK_ERR_UNSUPPORTED_SYM_ALG = 5000,
    QXTK_ERR_RANDOM = 5001,
    QXTK_ERR_KEY_LENGTH = 5002,
    QXTK_ERR_IV_LENGTH = 5003,
    QXTK_ERR_KEY_IV_NOT_SET = 5004,
    QXTK_ERR_ENCRYPT = 5005,
    QXTK_ERR_DECRYPT = 5006,
    QXTK_ERR_UNSUPPORTED_HASH = 5007,
    QXTK_ERR_SIGN = 5008,
    QXTK_ERR_VERIFY = 5009,
    QXTK_ERR_DIGEST = 5010,
    QXTK_ERR_UNSUPPORTED_MAC = 5011,
    QXTK_ERR_MAC = 5012,
    QXTK_ERR_MAC_VERIFY = 5013,
    QXTK_ERR_UNSUPPORTED_KEY_KIND = 5014,
    QXTK_ERR_KEY_GEN = 5015,
    QXTK_ERR_UNSUPPORTED_ASYM_ALG = 5016,
    QXTK_ERR_KEY_PAIR_CHECK = 5017,
    QXTK_ERR_KEY_PAIR_GEN = 5018,
    QXTK_ERR_NOT_RSA_KEY = 5021,
    QXTK_ERR_BASE64_ENCODE = 5500,
    QXTK_ERR_BASE64_DECODE = 5501,
    QXTK_ERR_PEM_ENCODE = 5502,
    QXTK_ERR_PEM_DECODE = 5503,
    QXTK_ERR_DATA_KIND = 6009,
};

// Codes of files and of the storage-medium library (disk or card).
enum : unsigned int {
    QXTK_ERR_FILE_READ = 2500,
    QXTK_ERR_FILE_WRITE = 2501,
    QXTK_ERR_MEDIA_EMPTY = 2502,
    QXTK_ERR_MEDIA_CERT_WRITE = 2503,
    QXTK_ERR_MEDIA_CERT_READ = 2504,
    QXTK_ERR_MEDIA_CERT_DELETE = 2505,
    QXTK_ERR_MEDIA_KEY_WRITE = 2506,
    QXTK_ERR_MEDIA_KEY_READ = 2507,
    QXTK_ERR_MEDIA_KEY_DELETE = 2508,
    QXTK_ERR_MEDIA_ALREADY_LOADED = 2509,
    QXTK_ERR_MEDIA_LOAD = 2510,
    QXTK_ERR_MEDIA_UNLOAD = 2511,
    QXTK_ERR_MEDIA_NO_SYMBOL = 2512,
    QXTK_ERR_MEDIA_NOT_LOADED = 2513,
    QXTK_ERR_MEDIA_NO_CARD = 2514,
    QXTK_ERR_MEDIA_WRONG_PIN = 2515,
    QXTK_ERR_MEDIA_RANDOM_WRITE = 2518,
    QXTK_ERR_MEDIA_RANDOM_READ = 2519,
    QXTK_ERR_MEDIA_RANDOM_DELETE = 2520,
    QXTK_ERR_FILE_NO_END = 2521,
    QXTK_ERR_FILE_NO_START = 2522,
    QXTK_ERR_FILE_SHORT_READ = 2523,
};

// Option bits of ucOption.
enum : unsigned char {
    QXTK_OPT_RFC3280 = 0x01,
    QXTK_OPT_CHANGE_IV = 0x02,
    QXTK_OPT_PADDING2 = 0x04,
    QXTK_OPT_PADDING3 = 0x08,
    QXTK_OPT_RSA_OAEP = 0x10,
    QXTK_OPT_RSA_PSS = 0x40,
};

// Fields in declaration order. Objects of later export families are kept as
// opaque pointers: the family that fills one releases it in QXTK_API_Finish.
struct QXTOOLKIT_CTX {
    char szWorkDir[256];
    char szConfFile[256];
    char* pszErrMsg;
    unsigned char ucLogLevel;
    unsigned char ucOption;
    unsigned char ucCMPOption;
    unsigned char ucCMSOption;
    void* pLoadedCert;
    void* hCardLib;
    void* pSignedData;
    uint32_t nErrCode;
    uint32_t nSymAlg;
    uint32_t nSymMode;
    uint32_t nVerifyRange;
    uint32_t nCheckFlag;
    int32_t nHashAlg;
    int32_t nPathCount;
    time_t tVerifyTime;
    B514Q::ByteString* pTrustedCerts;
    B514Q::ByteString* pRootCert;
    B514Q::ByteString* pSignerInfos;
    B514Q::ByteString* pRecipInfos;
    B514Q::ByteString* pSessionKey;
    B514Q::ByteString* pSessionIv;
    B514Q::ByteString* pChangedKey;
    B514Q::ByteString* pChangedIv;
    // The plain mode's key state, kept with the algorithm and session key it
    // was made from; each call works on a copy (the engine advances it).
    B514Q::ByteString* pPlainKeyState;
    B514Q::ByteString* pPlainKeyOf;
    uint32_t nPlainKeyAlg;
    B514Q::ByteString* pMsgImprint;
    B514Q::ByteString* pPolicy;
    B514Q::ByteString* pNonce;
    void* pCRL;
    void* pARL;
    B514Q::ByteString* pCaPubs;
    B514Q::ByteString* pPathCache;     // new[] array of nPathCount entries
    B514Q::ByteString* pPathCacheKey;  // parallel to pPathCache
    // Export calls under way on the context (an export may call another),
    // and the time, in milliseconds of the steady clock, by which the
    // network exchanges of the outermost one end (0: none made yet).
    int32_t nCallDepth;
    int64_t llCallNetworkEnd;
};

namespace qxtk {

// Version texts of the toolkit and of its crypto engine.
inline constexpr char kToolkitVersion[] = "QXCToolkit V3.4.2.19";
inline constexpr char kEngineVersion[] = "VadoVur V3.2.0.17";

inline QXTOOLKIT_CTX* context(void* handle) { return static_cast<QXTOOLKIT_CTX*>(handle); }

// A caller's byte string: whether it holds bytes, how many (0 for a null,
// empty or negative one), where they are, and a copy of them.
inline bool hasData(const BINSTR* b) { return b && b->data && b->length > 0; }
inline int lengthOf(const BINSTR* b) { return hasData(b) ? b->length : 0; }
inline unsigned char* dataOf(const BINSTR* b) { return hasData(b) ? b->data : nullptr; }
inline B514Q::ByteString bytesOf(const BINSTR* b) {
    return hasData(b) ? B514Q::ByteString(b->data, b->length) : B514Q::ByteString();
}

// Kinds of error text (see setErrorInfo).
enum ErrorKind { kOwnCheck = 0, kLowerLayer = 1, kLdap = 2, kDynamicLib = 3, kIvs = 4 };

// Stores code and, when message is not null, the text of the given kind:
// 0 "[func] message", 1 "... <vultlib> further", 2 "... <ldaplib>
// errcode=0x%x,msg=further", 3 "... <dynamiclib> fnc=libFunc,errcode=0x%x,
// msg=further", 4 "... <ivs> respcode=%d,respdesc=further"; without func the
// leading "[func] " is left out. message and the other texts are inserted as
// data. A text over 4,095 bytes or an unknown kind leaves no text.
void setErrorInfo(QXTOOLKIT_CTX* ctx, unsigned int code, int kind, const char* func, const char* message,
                  const char* libFunc = nullptr, int errNo = 0, const char* further = nullptr);
void clearErrorInfo(QXTOOLKIT_CTX* ctx);
// setErrorInfo followed by the ERROR record carrying the stored text (as
// data); returns code. For helpers that report under their caller's name.
unsigned int storeError(QXTOOLKIT_CTX* ctx, const char* func, const char* file, int line, unsigned int code, int kind,
                        const char* message, const char* further = nullptr);

// The one way the export helpers fail, under the caller's function name and
// file: fail stores the message (kind 0), or with the lower layer's text
// appended (kind 1); failf formats the message first (at most 4,095 bytes),
// as kind 0 or the kind given. The Bare forms store the text without the
// function name in front, for routines whose caller wraps it in texts of its
// own; their ERROR record still names func. Each writes the ERROR record and
// returns code.
unsigned int fail(QXTOOLKIT_CTX* ctx, const char* func, int line, unsigned int code, const char* message,
                  const char* lower = nullptr, const char* file = __builtin_FILE());
unsigned int failBare(QXTOOLKIT_CTX* ctx, const char* func, int line, unsigned int code, const char* message,
                      const char* lower = nullptr, const char* file = __builtin_FILE());
// The caller's line, with its file taken where the call is written (the
// formatting forms cannot default a parameter after their arguments).
struct SourceLine {
    SourceLine(int l, const char* f = __builtin_FILE()) : line(l), file(f) {}
    int line;
    const char* file;
};
unsigned int failf(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
unsigned int failf(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, int kind,
                   const char* format, ...) __attribute__((format(printf, 6, 7)));
unsigned int failfBare(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format,
                       ...) __attribute__((format(printf, 5, 6)));
// failf with the message formatted whole or not at all: one that would pass
// 4,095 bytes is stored empty, leaving the text "[func] " (none without
// func). The directory client's form: it frames texts stored before, of any
// length, in its own.
unsigned int failfWhole(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format,
                        ...) __attribute__((format(printf, 5, 6)));

// A lower layer's error chain, as the lower text of fail.
template <class Lower>
inline char* chainOf(Lower& lower) {
    return static_cast<char*>(lower.getErrorInfo());
}

// Index of the first ';', or 0xFFFFFFFF.
unsigned int findSemicolon(const char* text);
// The network time-out in seconds: TIME_OUT of section QXTK_OPTION in the
// configuration file; 10 without one, and for a value of 0 or below.
int getTimeout(QXTOOLKIT_CTX* ctx);
// The exchanges of one export call together take at most this many
// network time-outs: a certificate whose chain leads from one slow server
// to the next still gets its answer in bounded time.
const int kCallNetworkTimeOuts = 3;
// The time by which one network exchange started now ends: the time-out
// from now, and no later than the network budget of the export call under
// way (kCallNetworkTimeOuts time-outs from its first exchange) nor than the
// calling thread's QXCallDeadline.
std::chrono::steady_clock::time_point exchangeDeadline(QXTOOLKIT_CTX* ctx, int timeout);
// 0 with *fp open, or 1 with *fp null.
int qx_fopen(FILE** fp, const char* path, const char* mode);
// Copies src with its zero when it is shorter than size: 0; else nothing, 1.
int qx_strcpy(char* dst, size_t size, const char* src);
// Formats into at most size - 1 bytes (zero included); the formatter's result.
int qx_sprintf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// First position of needle (lower case) in haystack compared without regard to
// case, or 0xFFFFFFFF (either null, needle empty or longer, or absent).
unsigned int indexOf(const char* haystack, const char* needle);

// An export that is not provided: QXTK_ERR_NOT_SUPPORTED with
// kMsgNotSupported under func, its records at the caller's file and line;
// QXTK_ERR_NULL_CONTEXT without a context.
unsigned int notSupported(QXTOOLKIT_CTX* ctx, const char* func, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE());

// Steps 2, 3 and 8 of every export's entry pattern, and the ways out of step
// 4 to 7: an export that has checked its context for null creates one, and
// returns what fail... or finish answer.
class ApiCall {
public:
    ApiCall(QXTOOLKIT_CTX* ctx, const char* func, const char* file, int line);
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;

    // Stores code and message (kind 0), writes the ERROR record; the code.
    unsigned int fail(int line, unsigned int code, const char* message);
    // The same with the lower layer's error information appended (kind 1).
    unsigned int failWith(int line, unsigned int code, const char* message, const char* lowerInfo);
    // 1004 with "<name>의 포인터가 NULL입니다.".
    unsigned int nullOutput(int line, const char* name);
    // Copies bytes into the caller's record; 0, or the stored failure
    // "QXTK_BINSTR_SetData : <name>".
    unsigned int setOutput(int line, const B514Q::ByteString& bytes, BINSTR* out, const char* name);
    // The DEBUG "FINISH... >>" record; 0.
    unsigned int finish(int line);

    QXTOOLKIT_CTX* ctx() const { return m_ctx; }
    const char* func() const { return m_func; }
    const char* file() const { return m_file; }
    ~ApiCall();

private:
    QXTOOLKIT_CTX* m_ctx;
    const char* m_func;
    const char* m_file;
};

}  // namespace qxtk
