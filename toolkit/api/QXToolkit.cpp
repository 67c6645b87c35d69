// Context and lifecycle, error reporting, byte strings and the PEM and Base64
// exports of the toolkit API, with the helpers the API layer shares.
#include "QXToolkit.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QXAlgo.h"
#include "QXCallDeadline.h"
#include "QXCryptoBase.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Cert.h"
#include "QXToolkit_CMS.h"
#include "QXToolkit_Log.h"
#include "UBase.h"
#include "UPEM.h"
#include "UProfile.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// The "no position" answer of findSemicolon and indexOf. QXTK_API_Init compares with the same
// value written out, so the two must change together.
const unsigned int kNotFound = 0xFFFFFFFFu;
// Seconds; used when there is no configuration file, no entry in it, or an entry of 0 or below.
const int kDefaultTimeout = 10;

// Nulls the caller's pointer as well, so a second call on the same field deletes nothing.
void deleteString(ByteString*& p) {
    delete p;
    p = nullptr;
}

// "[func] " or nothing, then the kind's text.
int formatKind(ByteString& out, int kind, const char* func, const char* message, const char* libFunc, int errNo,
               const char* further) {
    const char* m = message;
    // further and libFunc may be null, and a null must not reach a %s.
    const char* f = further ? further : "";
    const char* lf = libFunc ? libFunc : "";
    switch (kind) {
        case kOwnCheck:
            return func ? out.format2K("[%s] %s", func, m) : out.format2K("%s", m);
        case kLowerLayer:
            return func ? out.format2K("[%s] %s <vultlib> %s", func, m, f) : out.format2K("%s <vultlib> %s", m, f);
        case kLdap:
            return func ? out.format2K("[%s] %s <ldaplib> errcode=0x%x,msg=%s", func, m, errNo, f)
                        : out.format2K("%s <ldaplib> errcode=0x%x,msg=%s", m, errNo, f);
        case kDynamicLib:
            return func ? out.format2K("[%s] %s <dynamiclib> fnc=%s,errcode=0x%x,msg=%s", func, m, lf, errNo, f)
                        : out.format2K("%s <dynamiclib> fnc=%s,errcode=0x%x,msg=%s", m, lf, errNo, f);
        case kIvs:
            return func ? out.format2K("[%s] %s <ivs> respcode=%d,respdesc=%s", func, m, errNo, f)
                        : out.format2K("%s <ivs> respcode=%d,respdesc=%s", m, errNo, f);
        default:
            // An unknown kind counts as a failed format; setErrorInfo then stores the code without
            // a text.
            return 1;
    }
}

// Copies bytes into a record; the record's old content is released first.
unsigned int fillRecord(const unsigned char* data, int length, BINSTR* rec) {
    // The old buffer goes before the new bytes are copied, so data must not point into rec. The
    // record must also have been initialised (QXTK_BINSTR_Create), because any non-null pointer in
    // it is freed.
    QXTK_BINSTR_Delete(rec);
    if (!data || length == 0) return QXTK_OK;
    // One zero byte more than the content, not counted in length, lets the data be read as a C
    // string: 3 bytes take 4, and length says 3.
    unsigned char* p = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (!p) return QXTK_ERR_NO_MEMORY;
    std::memcpy(p, data, static_cast<size_t>(length));
    rec->data = p;
    rec->length = length;
    return QXTK_OK;
}

bool hasInput(const BINSTR* in) { return in && in->data && in->length > 0; }

}  // namespace

// Stores code and text in the context. A null message changes the code alone and leaves the
// earlier text in place; a text that cannot be formatted or allocated leaves none, though the code
// is set.
void setErrorInfo(QXTOOLKIT_CTX* ctx, unsigned int code, int kind, const char* func, const char* message,
                  const char* libFunc, int errNo, const char* further) {
    if (!ctx) return;
    ctx->nErrCode = code;
    if (!message) return;
    ByteString text;
    if (formatKind(text, kind, func, message, libFunc, errNo, further) != 0) text.empty();
    // The old text is freed only after the new one is built, so message or further may point into
    // it.
    std::free(ctx->pszErrMsg);
    ctx->pszErrMsg = nullptr;
    long n = text.getLength();
    if (n <= 0) return;
    char* p = static_cast<char*>(std::calloc(static_cast<size_t>(n) + 1, 1));
    if (!p) return;
    std::memcpy(p, text.getBuffer(), static_cast<size_t>(n));
    ctx->pszErrMsg = p;
}

void clearErrorInfo(QXTOOLKIT_CTX* ctx) {
    if (!ctx) return;
    ctx->nErrCode = 0;
    std::free(ctx->pszErrMsg);
    ctx->pszErrMsg = nullptr;
}

// Gives the offset of the first semicolon: 3 for "a.b;c".
unsigned int findSemicolon(const char* text) {
    if (!text) return kNotFound;
    const char* p = std::strchr(text, ';');
    return p ? static_cast<unsigned int>(p - text) : kNotFound;
}

// Reads the configuration file anew on each call, so a changed entry takes effect with the next
// call and nothing is cached in the context. ctx must not be null.
int getTimeout(QXTOOLKIT_CTX* ctx) {
    int timeout = kDefaultTimeout;
    struct stat st;
    if (ctx->szConfFile[0] && ::stat(ctx->szConfFile, &st) == 0) {
        UProfile profile;
        if (profile.setProfilePath(ctx->szConfFile) == 0)
            timeout = profile.getProfileIntEx("QXTK_OPTION", "TIME_OUT", kDefaultTimeout);
    }
    // A time-out of 0 or below would end every receive at once.
    if (timeout <= 0) timeout = kDefaultTimeout;
    Log(ctx, "INFO", __FILE__, __LINE__, "getTimeout", "TimeOut = %d", timeout);
    return timeout;
}

// Leaves *fp null on failure, also when path or mode is null, so the caller may test either the
// result or the pointer.
int qx_fopen(FILE** fp, const char* path, const char* mode) {
    if (!fp) return 1;
    *fp = (path && mode) ? std::fopen(path, mode) : nullptr;
    return *fp ? 0 : 1;
}

// Copies the whole string with its terminator or nothing: a size of 32 takes at most 31
// characters, and a longer src leaves dst as it was.
int qx_strcpy(char* dst, size_t size, const char* src) {
    if (!dst || !src) return 1;
    size_t n = std::strlen(src);
    if (n >= size) return 1;
    std::memcpy(dst, src, n + 1);
    return 0;
}

// Passes size - 1 on, so a buffer of 10 gets at most 8 characters and the terminator. The result
// is the length the full text would have had, also when it was cut.
int qx_sprintf(char* buf, size_t size, const char* format, ...) {
    if (!buf || !format || size == 0) return -1;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, size - 1, format, ap);
    va_end(ap);
    return n;
}

// Only the haystack is lowered, so needle must be given in lower case: "length" is found in
// "Content-Length: 5" at 8, while "Length" would not be found. An empty needle is never found.
unsigned int indexOf(const char* haystack, const char* needle) {
    if (!haystack || !needle) return kNotFound;
    size_t h = std::strlen(haystack);
    size_t n = std::strlen(needle);
    if (n == 0 || n > h) return kNotFound;
    // Compared in place, so a haystack of any length is searched whole.
    for (size_t i = 0; i + n <= h; ++i) {
        size_t k = 0;
        while (k < n &&
               static_cast<char>(std::tolower(static_cast<unsigned char>(haystack[i + k]))) == needle[k])
            ++k;
        if (k == n) return static_cast<unsigned int>(i);
    }
    return kNotFound;
}

// Opens one API call on a context that the caller has already checked for null. An export may run
// inside another on the same context; the depth tells them apart, so that only the outermost one
// resets the network limit and the inner ones share it. An inner call does clear the error
// information.
ApiCall::ApiCall(QXTOOLKIT_CTX* ctx, const char* func, const char* file, int line)
    : m_ctx(ctx), m_func(func), m_file(file) {
    // The old depth is compared: 0 marks the outermost call, which sets it to 1, while an inner
    // call finds 1 and leaves 2. A negative count is brought back to 1 here.
    if (ctx->nCallDepth++ <= 0) {
        ctx->nCallDepth = 1;
        ctx->llCallNetworkEnd = 0;
    }
    clearErrorInfo(ctx);
    Log(ctx, "DEBUG", file, line, func, "<< START...");
}

// Runs on every way out of an export, so early returns keep the depth right. The outermost call
// drops the network limit, so the next call starts with a fresh one.
ApiCall::~ApiCall() {
    if (--m_ctx->nCallDepth <= 0) {
        m_ctx->nCallDepth = 0;
        m_ctx->llCallNetworkEnd = 0;
    }
}

// Answers the earliest of three times: now plus the time-out, the thread's own deadline
// (QXCallDeadline) and the limit shared by all exchanges of the current API call. If that shared
// limit were second 130, an exchange starting at 125 with a time-out of 10 would get 130, not 135.
std::chrono::steady_clock::time_point exchangeDeadline(QXTOOLKIT_CTX* ctx, int timeout) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const steady_clock::time_point now = steady_clock::now();
    // The calling thread's caller may have less time left than the call.
    const steady_clock::time_point own = std::min(now + std::chrono::seconds(timeout), QXCallDeadline::Current());
    // Outside an ApiCall there is no call to share a limit with, and a value stored here would not
    // be reset.
    if (ctx->nCallDepth <= 0) return own;
    // 0 means no limit yet. It is fixed by the first exchange of the call rather than at its
    // start, so local work done before does not use it up; later exchanges do not move it.
    if (ctx->llCallNetworkEnd == 0) {
        const steady_clock::time_point end = now + std::chrono::seconds(timeout) * kCallNetworkTimeOuts;
        // Kept as whole milliseconds since the epoch of steady_clock, so it can only be compared
        // with times of that clock.
        ctx->llCallNetworkEnd = std::chrono::duration_cast<milliseconds>(end.time_since_epoch()).count();
    }
    const steady_clock::time_point call{milliseconds(ctx->llCallNetworkEnd)};
    return call < own ? call : own;
}

// Stores the error, logs the text as stored and hands the code back, so that a caller can return
// it in one statement. ctx must not be null here, although setErrorInfo accepts that. With a null
// message the log shows whatever text the context still holds, which is none right after an
// ApiCall began.
unsigned int storeError(QXTOOLKIT_CTX* ctx, const char* func, const char* file, int line, unsigned int code, int kind,
                        const char* message, const char* further) {
    setErrorInfo(ctx, code, kind, func, message, nullptr, 0, further);
    Log(ctx, "ERROR", file, line, func, "%s", ctx->pszErrMsg ? ctx->pszErrMsg : "");
    return code;
}

// The presence of lower picks the kind: with it the text gets the "<vultlib>" part, without it
// only the message.
unsigned int fail(QXTOOLKIT_CTX* ctx, const char* func, int line, unsigned int code, const char* message,
                  const char* lower, const char* file) {
    return storeError(ctx, func, file, line, code, lower ? kLowerLayer : kOwnCheck, message, lower);
}

// As fail, but the stored text lacks the "[func] " prefix; the log record is still given func.
unsigned int failBare(QXTOOLKIT_CTX* ctx, const char* func, int line, unsigned int code, const char* message,
                      const char* lower, const char* file) {
    setErrorInfo(ctx, code, lower ? kLowerLayer : kOwnCheck, nullptr, message, nullptr, 0, lower);
    Log(ctx, "ERROR", file, line, func, "%s", ctx->pszErrMsg ? ctx->pszErrMsg : "");
    return code;
}

namespace {

// How the formatting forms store: named (storeError, of the kind given),
// Bare, or named with a message that is whole or empty.
enum class Form { kNamed, kBare, kWhole };

// The formatting forms' one body: the message formatted (cut to 4,095
// bytes, or for kWhole emptied when it does not fit), then stored.
unsigned int failFormatted(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, int kind,
                           Form form, const char* format, va_list ap) __attribute__((format(printf, 7, 0)));
// Does not call va_end; that stays with the variadic function that started the list.
unsigned int failFormatted(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, int kind,
                           Form form, const char* format, va_list ap) {
    char text[4096];
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    // vsnprintf answers the full length without the terminator, so 4095 still fits and 4096 is the
    // first that empties a kWhole message.
    if (form == Form::kWhole && (n < 0 || static_cast<size_t>(n) >= sizeof text)) text[0] = '\0';
    if (form == Form::kBare) return failBare(ctx, func, at.line, code, text, nullptr, at.file);
    // The finished text goes on as an argument of "%s", not as a format, so percent signs in it
    // are not read again.
    return storeError(ctx, func, at.file, at.line, code, kind, text);
}

}  // namespace

unsigned int failf(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The result is held in a variable so that va_end runs before the return.
    const unsigned int rc = failFormatted(ctx, func, at, code, kOwnCheck, Form::kNamed, format, ap);
    va_end(ap);
    return rc;
}

// The int before the format selects this overload. storeError supplies no library function and the
// number 0, so a kLdap text formed this way reads "errcode=0x0".
unsigned int failf(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, int kind,
                   const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const unsigned int rc = failFormatted(ctx, func, at, code, kind, Form::kNamed, format, ap);
    va_end(ap);
    return rc;
}

unsigned int failfBare(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format,
                       ...) {
    va_list ap;
    va_start(ap, format);
    const unsigned int rc = failFormatted(ctx, func, at, code, kOwnCheck, Form::kBare, format, ap);
    va_end(ap);
    return rc;
}

unsigned int failfWhole(QXTOOLKIT_CTX* ctx, const char* func, SourceLine at, unsigned int code, const char* format,
                        ...) {
    va_list ap;
    va_start(ap, format);
    const unsigned int rc = failFormatted(ctx, func, at, code, kOwnCheck, Form::kWhole, format, ap);
    va_end(ap);
    return rc;
}

// The whole body of an export that has no implementation. It still opens an ApiCall, so the old
// error is cleared and the new one can be read with QXTK_API_GetErrInfo.
unsigned int notSupported(QXTOOLKIT_CTX* ctx, const char* func, const char* file, int line) {
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, func, file, line);
    return call.fail(line, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

unsigned int ApiCall::fail(int line, unsigned int code, const char* message) {
    return storeError(m_ctx, m_func, m_file, line, code, kOwnCheck, message);
}

unsigned int ApiCall::failWith(int line, unsigned int code, const char* message, const char* lowerInfo) {
    return storeError(m_ctx, m_func, m_file, line, code, kLowerLayer, message, lowerInfo);
}

// text is local, which is enough: setErrorInfo copies the message into the context before this
// returns.
unsigned int ApiCall::nullOutput(int line, const char* name) {
    ByteString text;
    text.format2K(kMsgNullPointer, name);
    return fail(line, QXTK_ERR_ARGUMENT, static_cast<char*>(text));
}

// Copies bytes into the caller's record and, when that fails, stores an error that names the
// parameter. Empty bytes are no failure: the record is emptied and QXTK_OK returned.
unsigned int ApiCall::setOutput(int line, const ByteString& bytes, BINSTR* out, const char* name) {
    unsigned int rc = QXTK_BINSTR_SetData(bytes.getBuffer(), static_cast<int>(bytes.getLength()), out);
    if (rc == QXTK_OK) return rc;
    ByteString text;
    text.format2K("QXTK_BINSTR_SetData : %s", name);
    return fail(line, rc, static_cast<char*>(text));
}

// Ends a successful call. The error information is not reset here, so an error of an inner call
// that the outer one chose to ignore can still be read afterwards.
unsigned int ApiCall::finish(int line) {
    Log(m_ctx, "DEBUG", m_file, line, m_func, "FINISH... >>");
    return QXTK_OK;
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;

extern "C" {

// Creates the context. *phCtx must be null on entry, so a live handle is not overwritten, and it
// is left untouched by failures found before the allocation. Only the part of pszWorkDir before
// the first semicolon is used.
unsigned int QXTK_API_Init(void** phCtx, char* pszWorkDir) {
    static const char kFunc[] = "QXTK_API_Init";
    if (!phCtx) return QXTK_ERR_ARGUMENT;
    if (*phCtx) return QXTK_ERR_HANDLE_IN_USE;
    if (!pszWorkDir || !pszWorkDir[0]) return QXTK_ERR_NO_WORK_DIR;
    unsigned int semi = qxtk::findSemicolon(pszWorkDir);
    // "/opt/qx;extra" gives 7, the length of "/opt/qx".
    size_t len = semi == 0xFFFFFFFFu ? std::strlen(pszWorkDir) : semi;
    // A length equal to the array size is refused too, as the terminator needs a byte.
    if (len >= sizeof(QXTOOLKIT_CTX::szWorkDir)) return QXTK_ERR_PATH_TOO_LONG;

    // The zeroed memory matters: the call depth and network limit start at 0, and QXTK_API_Finish
    // can release each pointer whether or not it was ever set.
    QXTOOLKIT_CTX* ctx = static_cast<QXTOOLKIT_CTX*>(std::calloc(1, sizeof(QXTOOLKIT_CTX)));
    *phCtx = ctx;
    if (!ctx) return QXTK_ERR_NO_MEMORY;
    std::memcpy(ctx->szWorkDir, pszWorkDir, len);
    ctx->szWorkDir[len] = 0;
    // Removes one trailing separator: "/tmp/" becomes "/tmp", "/tmp//" becomes "/tmp/", and "/"
    // alone becomes empty.
    if (len > 0 && (ctx->szWorkDir[len - 1] == '/' || ctx->szWorkDir[len - 1] == '\\')) ctx->szWorkDir[len - 1] = 0;

    ctx->ucLogLevel = 0;
    qxtk::CheckLog(ctx);
    qxtk::Logv(ctx);
    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "<< START...");
    Log(ctx, "INFO", __FILE__, __LINE__, kFunc, "WorkDir = %s", ctx->szWorkDir);

    ctx->nErrCode = 0;
    ctx->nSymAlg = 0;
    ctx->nSymMode = 0;
    ctx->ucOption = QXTK_OPT_RFC3280;
    ctx->ucCMPOption = 1;
    ctx->ucCMSOption = 0;
    ctx->nVerifyRange = 1;
    ctx->nCheckFlag = 7;
    // -1 stands for no algorithm chosen, as after QXTK_API_SetHashAlgo(-1). It differs from 0, the
    // code stored for selector 0.
    ctx->nHashAlg = -1;
    ctx->nPathCount = 0;
    ctx->tVerifyTime = 0;

    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "FINISH... >>");
    return QXTK_OK;
}

// Releases all that the context owns, then the context. The caller's handle is nulled, so calling
// again with it does nothing; other copies of the handle must not be used any more.
unsigned int QXTK_API_Finish(void** phCtx) {
    static const char kFunc[] = "QXTK_API_Finish";
    if (!phCtx || !*phCtx) return QXTK_OK;
    QXTOOLKIT_CTX* ctx = context(*phCtx);
    ctx->nErrCode = 0;
    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "<< START...");

    std::free(ctx->pszErrMsg);
    ctx->pszErrMsg = nullptr;
    qxtk::deleteString(ctx->pTrustedCerts);
    qxtk::deleteString(ctx->pRootCert);
    qxtk::deleteString(ctx->pSignerInfos);
    qxtk::deleteString(ctx->pRecipInfos);
    qxtk::deleteString(ctx->pSessionKey);
    qxtk::deleteString(ctx->pSessionIv);
    qxtk::deleteString(ctx->pChangedKey);
    qxtk::deleteString(ctx->pChangedIv);
    qxtk::deleteString(ctx->pPlainKeyState);
    qxtk::deleteString(ctx->pPlainKeyOf);
    qxtk::deleteString(ctx->pMsgImprint);
    qxtk::deleteString(ctx->pPolicy);
    qxtk::deleteString(ctx->pNonce);
    // These two are arrays and need delete[], unlike the single objects above. The count is reset
    // with them so that it does not speak of entries that are gone.
    delete[] ctx->pPathCache;
    delete[] ctx->pPathCacheKey;
    ctx->pPathCache = ctx->pPathCacheKey = nullptr;
    ctx->nPathCount = 0;
    if (ctx->hCardLib) dlclose(ctx->hCardLib);
    ctx->hCardLib = nullptr;
    qxtk::deleteString(ctx->pCaPubs);
    qxtk::releaseLoadedCert(ctx);
    qxtk::releaseCmsState(ctx);

    // The last record needs the context, so the wiping and freeing come after it.
    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "FINISH... >>");
    B514Q::secureZero(ctx->szWorkDir, sizeof ctx->szWorkDir);
    B514Q::secureZero(ctx->szConfFile, sizeof ctx->szConfFile);
    std::free(ctx);
    *phCtx = nullptr;
    return QXTK_OK;
}

unsigned int QXTK_API_Exit(void) {
    // The crypto engine keeps no process-wide state to release.
    return QXTK_OK;
}

// The buffer sizes are agreed, not passed: pszVersion must hold at least 32 bytes and pszInfo at
// least 512.
unsigned int QXTK_API_GetInfo(void* hCtx, char* pszVersion, char* pszInfo) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_API_GetInfo", __FILE__, __LINE__);
    if (!pszVersion) return call.nullOutput(__LINE__, "pszVersion");
    if (!pszInfo) return call.nullOutput(__LINE__, "pszInfo");
    if (qxtk::qx_strcpy(pszVersion, 32, qxtk::kToolkitVersion) != 0)
        return call.fail(__LINE__, QXTK_ERR_BUFFER_TOO_SMALL, nullptr);
    // pszInfo gets no text: all its 512 bytes are set to zero, which reads as an empty string.
    std::memset(pszInfo, 0, 512);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "%s | %s", pszVersion, pszInfo);
    return call.finish(__LINE__);
}

unsigned int QXTK_API_SetConfFile(void* hCtx, char* pszConfFile) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_API_SetConfFile", __FILE__, __LINE__);
    // The old path goes before the new one is checked, so after a failed call no configuration
    // file is set and getTimeout falls back to its default.
    std::memset(ctx->szConfFile, 0, sizeof ctx->szConfFile);
    if (!pszConfFile || !pszConfFile[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgConfFileMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) : %s", pszConfFile);
    if (qxtk::qx_strcpy(ctx->szConfFile, sizeof ctx->szConfFile, pszConfFile) != 0)
        return call.fail(__LINE__, QXTK_ERR_PATH_TOO_LONG, qxtk::kMsgPathTooLong);
    return call.finish(__LINE__);
}

unsigned int QXTK_API_SetAPIMode(void* hCtx, int nMode) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_API_SetAPIMode", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Mode = %d", nMode);
    if (nMode != 1 && nMode != 2) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    // The mode is handed to QXCryptoBase without the context, so it is not a setting of this
    // handle. Mode 2 passes 1, mode 1 passes 0.
    QXCryptoBase::setKCMVMode(nMode == 2 ? 1 : 0);
    return call.finish(__LINE__);
}

// The low 16 bits of nHashAlgo select the algorithm, bit 0x100000 is carried over to the stored
// code, and other bits are dropped. 0x100004 stores the SHA-256 code with that bit added. -1 is
// taken first, as its low bits would be refused as a selector.
unsigned int QXTK_API_SetHashAlgo(void* hCtx, int nHashAlgo) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_API_SetHashAlgo", __FILE__, __LINE__);
    if (nHashAlgo == -1) {
        ctx->nHashAlg = -1;
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "The hash algorithm initialized.");
        return call.finish(__LINE__);
    }
    unsigned int sel = static_cast<unsigned int>(nHashAlgo) & 0xFFFFu;
    if (sel > 5) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_HASH, qxtk::kMsgUnsupportedHash);
    QXAlgo algo;
    // Indexed by the selector, so the order is part of the API, and the check against 5 above must
    // follow the table's size.
    const int codes[] = {0, algo.HS_SHA1(), algo.HS_MD5(), algo.HS_HAS160(), algo.HS_SHA256(), algo.HS_SHA512()};
    int stored = codes[sel];
    if (static_cast<unsigned int>(nHashAlgo) & 0x100000u) stored |= 0x100000;
    ctx->nHashAlg = stored;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) QXTK HashAlgCode: 0x%08X, VULT HashAlgCode: 0x%08X",
        static_cast<unsigned int>(nHashAlgo), static_cast<unsigned int>(stored));
    return call.finish(__LINE__);
}

// Opens no ApiCall, because its constructor would clear the very error to be read. pszErrMsg must
// hold nLength bytes; all of them are set to zero first, so without a stored text the caller gets
// an empty string along with the error code.
unsigned int QXTK_API_GetErrInfo(void* hCtx, int nLength, char* pszErrMsg) {
    static const char kFunc[] = "QXTK_API_GetErrInfo";
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    if (!pszErrMsg || nLength < 1) return QXTK_ERR_ARGUMENT;
    // The stored error stays: it may be read any number of times.
    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "<< START...");
    std::memset(pszErrMsg, 0, static_cast<size_t>(nLength));
    if (!ctx->pszErrMsg) return QXTK_ERR_NO_ERROR_TEXT;
    Log(ctx, "INFO", __FILE__, __LINE__, kFunc, "%s", ctx->pszErrMsg);
    size_t n = std::strlen(ctx->pszErrMsg);
    // One byte stays for the terminator: with nLength 10, a text of 20 characters is cut to 9. The
    // result is QXTK_OK also when the text was cut.
    size_t room = static_cast<size_t>(nLength) - 1;
    std::memcpy(pszErrMsg, ctx->pszErrMsg, n < room ? n : room);
    Log(ctx, "DEBUG", __FILE__, __LINE__, kFunc, "FINISH... >>");
    return QXTK_OK;
}

// Only for a record that holds nothing yet: the fields are overwritten without freeing, so a
// buffer already there would be lost.
unsigned int QXTK_BINSTR_Create(BINSTR* pBinStr) {
    if (!pBinStr) return QXTK_ERR_ARGUMENT;
    pBinStr->data = nullptr;
    pBinStr->length = 0;
    return QXTK_OK;
}

// Replaces the content of the record with a copy of pData. A null pData empties it and succeeds,
// whatever nLength says, as long as that is not negative.
unsigned int QXTK_BINSTR_SetData(unsigned char* pData, int nLength, BINSTR* pBinStr) {
    if (!pBinStr || nLength < 0) return QXTK_ERR_ARGUMENT;
    return qxtk::fillRecord(pData, nLength, pBinStr);
}

// Wipes and frees the buffer, not the record, which belongs to the caller and can be filled again.
// The buffer must come from malloc or calloc, as it is released with free.
unsigned int QXTK_BINSTR_Delete(BINSTR* pBinStr) {
    if (!pBinStr) return QXTK_ERR_ARGUMENT;
    // A buffer is freed whatever the length says, so none leaks.
    if (pBinStr->data) {
        if (pBinStr->length > 0) B514Q::secureZero(pBinStr->data, static_cast<unsigned long>(pBinStr->length));
        std::free(pBinStr->data);
        pBinStr->data = nullptr;
        pBinStr->length = 0;
    }
    return QXTK_OK;
}

// The encoding exports log their input and output by label and length only:
// a PEM or Base64 text may hold a private key.

unsigned int QXTK_PEM_Decode(void* hCtx, BINSTR* pPemData, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PEM_Decode", __FILE__, __LINE__);
    if (!qxtk::hasInput(pPemData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecodeInputMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPemData->length, "(IN) PemData");
    ByteString pem(pPemData->data, pPemData->length);
    ByteString der;
    if (UPEM::PemDecode(pem, &der) != 0) return call.fail(__LINE__, QXTK_ERR_PEM_DECODE, qxtk::kMsgPemDecodeFailed);
    unsigned int rc = call.setOutput(__LINE__, der, pData, "pData");
    // Emptied before the result is looked at, so that the failure path does not skip it.
    der.empty();
    if (rc != QXTK_OK) return rc;
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(OUT) Data");
    return call.finish(__LINE__);
}

unsigned int QXTK_PEM_Encode(void* hCtx, int nType, BINSTR* pData, BINSTR* pEncData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PEM_Encode", __FILE__, __LINE__);
    if (!qxtk::hasInput(pData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgEncodeInputMissing);
    if (!pEncData) return call.nullOutput(__LINE__, "pEncData");
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(IN) Data");
    // The export's types and the PEM writer's label numbers.
    static const int kWriterType[] = {0, 1, 2, 6, 7, 9};
    // Seen as unsigned, a negative type is huge (-1 becomes 4294967295), so one comparison keeps
    // both ends out of the table.
    if (static_cast<unsigned int>(nType) > 5u)
        return call.fail(__LINE__, QXTK_ERR_DATA_KIND, qxtk::kMsgUnsupportedDataKind);
    ByteString der(pData->data, pData->length);
    ByteString pem;
    // Type 3, for example, asks the writer for label number 6.
    if (UPEM::PemEncode(kWriterType[nType], der, &pem) != 0)
        return call.fail(__LINE__, QXTK_ERR_PEM_ENCODE, qxtk::kMsgPemEncodeFailed);
    unsigned int rc = call.setOutput(__LINE__, pem, pEncData, "pEncData");
    pem.empty();
    der.empty();
    if (rc != QXTK_OK) return rc;
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncData->length, "(OUT) PemData");
    return call.finish(__LINE__);
}

unsigned int QXTK_BASE64_Decode(void* hCtx, BINSTR* pB64Encoded, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_BASE64_Decode", __FILE__, __LINE__);
    if (!qxtk::hasInput(pB64Encoded)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecodeInputMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pB64Encoded->length, "(IN) B64Encoded");
    ByteString text(pB64Encoded->data, pB64Encoded->length);
    ByteString bytes;
    if (UBase::base64Decode(text, &bytes) != 0)
        return call.fail(__LINE__, QXTK_ERR_BASE64_DECODE, qxtk::kMsgBase64DecodeFailed);
    unsigned int rc = call.setOutput(__LINE__, bytes, pData, "pData");
    // Both strings are emptied before rc is tested, so this happens on failure too.
    bytes.empty();
    text.empty();
    if (rc != QXTK_OK) return rc;
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(OUT) Data");
    return call.finish(__LINE__);
}

unsigned int QXTK_BASE64_Encode(void* hCtx, BINSTR* pData, BINSTR* pEncData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_BASE64_Encode", __FILE__, __LINE__);
    if (!qxtk::hasInput(pData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgEncodeInputMissing);
    if (!pEncData) return call.nullOutput(__LINE__, "pEncData");
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(IN) Data");
    // Encoded straight into the caller's new buffer: no copies in between.
    size_t textLen = UBase::base64Length(static_cast<size_t>(pData->length));
    // The bound keeps textLen within the int that the record's length is, with the terminator's
    // byte still countable.
    unsigned char* text = textLen < 0x7FFFFFFFu ? static_cast<unsigned char*>(std::malloc(textLen + 1)) : nullptr;
    // Worded as setOutput words it, so a lack of memory reads the same in both.
    if (!text) return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, "QXTK_BINSTR_SetData : pEncData");
    if (UBase::base64EncodeTo(pData->data, static_cast<size_t>(pData->length), text) != 0) {
        std::free(text);
        return call.fail(__LINE__, QXTK_ERR_BASE64_ENCODE, qxtk::kMsgBase64EncodeFailed);
    }
    text[textLen] = 0;
    // The old output is released only after the encoding succeeded: a failure leaves pEncData as
    // it was, and pData may even be the same record, since its bytes have been read by now.
    QXTK_BINSTR_Delete(pEncData);
    // The record takes over the malloc buffer, which QXTK_BINSTR_Delete later frees.
    pEncData->data = text;
    pEncData->length = static_cast<int>(textLen);
    qxtk::LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncData->length, "(OUT) B64Encoded");
    return call.finish(__LINE__);
}

}  // extern "C"
