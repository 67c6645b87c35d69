// The storage exports: certificates, private keys and files on disk at the
// caller's path, and on a smart card through a card storage library that
// QXTK_MEDIA_Load brings into the context. Keys are stored protected when a
// password is given; passwords, PINs and keys are never logged, keys and
// file data only by length where they may be secret.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "PPrivateKey.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PriKey.h"
#include "UFilePlus.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// A null pointer and an empty string count alike as "not given". For passwords this decides
// whether a key is protected at all: a password of "" takes the same path as a null one.
bool hasText(const char* s) { return s && s[0]; }

// The export's text with "%s" filled by "location : <path>".
ByteString pathText(const char* format, const char* path) {
    // Two formatting steps, because the message has one "%s" for the whole location. For the path
    // /tmp/a.der the first step gives "location : /tmp/a.der", which then fills the message's
    // "%s".
    ByteString location, text;
    location.format2K("location : %s", path);
    text.format2K(format, static_cast<char*>(location));
    return text;
}

// Returns the result of call.fail, so an export can report and leave in one return statement. The
// line is passed in so that the record points at the export's line and not at this helper.
unsigned int failAt(ApiCall& call, int line, unsigned int code, const char* format, const char* path) {
    ByteString text = pathText(format, path);
    return call.fail(line, code, static_cast<char*>(text));
}

// ---------------------------------------------------------------------------
// The card storage library.

typedef unsigned int (*StorageRead)(unsigned int, const char*, unsigned char*, int*, char*);
// The three signatures must agree with the library's own, since dlsym gives back an untyped
// pointer and neither compiler nor loader checks the cast. In each the object code comes first,
// then the PIN, and last a text buffer the library may fill; a result of 0 means success. Read
// takes its length by pointer, Write by value.
typedef unsigned int (*StorageWrite)(unsigned int, const char*, const unsigned char*, int, char*);
typedef unsigned int (*StorageDelete)(unsigned int, const char*, char*);

// The names serve twice: lookup resolves them with dlsym, and libFail records them as the function
// that failed.
const char kRead[] = "PKI_STORAGE_Read";
const char kWrite[] = "PKI_STORAGE_Write";
const char kDelete[] = "PKI_STORAGE_Delete";

// These two library results get an error code of their own whichever step was running; libFail
// does the mapping.
const unsigned int kNoCard = 0x100;
const unsigned int kWrongPin = 0x101;
// The largest certificate or key a card read can bring back. The library is told this capacity,
// and readObject refuses a longer reported length.
const int kObjectBuffer = 2048;
const int kRandomBuffer = 128;
const int kLibTextBuffer = 512;
// Occupies the low byte only, so it can be joined with a slot by a plain OR, as the codes in
// objectCode are.
const unsigned int kRandomObject = 0x30;

// Picks the certificate or the private key code within one row of the objectCode table.
enum Kind { kCertObject, kKeyObject };

// The storage object code of a type code, or false for a kind part the
// table does not hold.
bool objectCode(int type, Kind kind, unsigned int* code) {
    // Refused before the cast: -255 has the low byte 1 and would otherwise match the first row of
    // the table.
    if (type < 0) return false;
    // The type splits into a slot (all bits above the low byte) and a kind (the low byte). Example
    // for a key: type 0x2001 gives slot 0x2000 and kind 1, so object 0x20 and the code 0x2020.
    unsigned int slot = static_cast<unsigned int>(type) & ~0xFFu;
    // Valid slots are the multiples of 0x1000 from 0 to 0xB000. Others are not refused but fall
    // back to slot 0: 0x1201 has slot 0x1200, which is no multiple of 0x1000, so as a certificate
    // it becomes plain 0x10.
    if (slot > 0xB000u || (slot & 0xFFFu) != 0) slot = 0;
    unsigned int object = 0;
    switch (type & 0xFF) {
        case 1: object = kind == kCertObject ? 0x10 : 0x20; break;
        case 2: object = kind == kCertObject ? 0x40 : 0x50; break;
        case 16: object = kind == kCertObject ? 0x01 : 0x02; break;
        case 32: object = kind == kCertObject ? 0x04 : 0x05; break;
        default: return false;
    }
    *code = slot | object;
    // The code is written only on success; after false the caller's variable keeps its old value.
    return true;
}

// Recovers the slot from a finished object code, so that the random object can be addressed beside
// its key: 0x2020 gives 0x2000, and with kRandomObject 0x2030. Taking it from the code and not
// from the type keeps the fallback to slot 0 in step for both objects.
unsigned int slotOf(unsigned int code) { return code & ~0xFFu; }

// Turns a false from objectCode into the error for the kind that was asked for, so the caller
// learns whether the certificate or the key type was refused.
unsigned int badKind(ApiCall& call, int line, Kind kind) {
    return call.fail(line, QXTK_ERR_DATA_KIND, kind == kCertObject ? kMsgUnsupportedCertKind : kMsgUnsupportedPriKeyKind);
}

// The named entry point of the loaded library; null after storing 2512.
void* lookup(ApiCall& call, int line, const char* name) {
    // Clears any earlier loader error, so that the text fetched after a failure belongs to this
    // dlsym call.
    dlerror();
    void* fn = dlsym(call.ctx()->hCardLib, name);
    // A symbol whose address is null is treated as not found as well. In that case dlerror may
    // have nothing to say, hence the empty text as a fallback below.
    if (fn) return fn;
    const char* why = dlerror();
    ByteString text;
    text.format2K(kMsgSymbolFailed, name, why ? why : "");
    // The error code cannot be returned from here, as the result is a pointer. Callers that get
    // null return ctx->nErrCode, so the failure has to be stored before leaving.
    call.fail(line, QXTK_ERR_MEDIA_NO_SYMBOL, static_cast<char*>(text));
    return nullptr;
}

// A library result other than 0: 2514, 2515 or the step's code, stored with
// the entry point's name, the result and the library's text.
unsigned int libFail(ApiCall& call, int line, unsigned int result, unsigned int stepCode, const char* stepText,
                     const char* fn, char* libText) {
    // The library may have filled the buffer to its last byte, so the end is forced before the
    // text is used as a string. The caller's buffer must therefore be kLibTextBuffer bytes long.
    libText[kLibTextBuffer - 1] = 0;
    // The step's code is the default and the two known results override it. During a certificate
    // write, the result 0x101 gives QXTK_ERR_MEDIA_WRONG_PIN, while a result of 5 keeps
    // QXTK_ERR_MEDIA_CERT_WRITE.
    unsigned int code = stepCode;
    const char* text = stepText;
    if (result == kNoCard) {
        code = QXTK_ERR_MEDIA_NO_CARD;
        text = kMsgNoCard;
    } else if (result == kWrongPin) {
        code = QXTK_ERR_MEDIA_WRONG_PIN;
        text = kMsgCheckPin;
    }
    // Goes to setErrorInfo directly, because the record here also carries the entry point, the raw
    // result and the library's own text, for which call.fail has no parameters in the form used
    // here.
    setErrorInfo(call.ctx(), code, kDynamicLib, call.func(), text, fn, static_cast<int>(result), libText);
    // The message is read back from the context, so this has to follow setErrorInfo. The null test
    // matters because a null pointer for "%s" is undefined in the printf family.
    Log(call.ctx(), "ERROR", __FILE__, line, call.func(), "%s", call.ctx()->pszErrMsg ? call.ctx()->pszErrMsg : "");
    return code;
}

// Reads one object into out (capacity bytes at most). A length the library
// reports outside 0 .. capacity is refused with the step's code.
unsigned int readObject(ApiCall& call, int line, StorageRead fn, unsigned int code, const char* pin, int capacity,
                        unsigned int stepCode, const char* stepText, ByteString* out) {
    ByteString buffer;
    // The length is raised to the full capacity first, so that the whole buffer belongs to the
    // string while the library writes into it; it is cut to the real size after the call.
    if (buffer.setBuffSize(capacity) != 0 || buffer.setLength(capacity) != 0) {
        ByteString text;
        text.format2K(kMsgNoMemory, "buffer");
        return call.fail(line, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    // Zeroing gives an untouched buffer a known look: if the library reports success but writes
    // nothing, emptyObject and anyNonZero recognise the zeros.
    std::memset(buffer.getBuffer(), 0, static_cast<size_t>(capacity));
    char libText[kLibTextBuffer] = {0};
    // Goes in as the space available and comes back as the number of bytes read.
    int length = capacity;
    unsigned int result = fn(code, pin, buffer.getBuffer(), &length, libText);
    if (result != 0) return libFail(call, line, result, stepCode, stepText, kRead, libText);
    // The length comes from outside and is about to become the string's length, so it must lie
    // within the buffer. With a capacity of 2048, a report of 3000 is refused and one of 0 passes;
    // the callers judge emptiness themselves.
    if (length < 0 || length > capacity) {
        ByteString why;
        why.format2K("the library reported %d bytes for a buffer of %d", length, capacity);
        // The result is recorded as 0, since the library itself reported success; the text
        // explains what was wrong with the length.
        setErrorInfo(call.ctx(), stepCode, kDynamicLib, call.func(), stepText, kRead, 0, static_cast<char*>(why));
        Log(call.ctx(), "ERROR", __FILE__, line, call.func(), "%s", call.ctx()->pszErrMsg ? call.ctx()->pszErrMsg : "");
        return stepCode;
    }
    buffer.setLength(length);
    // The caller's string changes only here, so after a failure it still holds what it held
    // before.
    out->swap(buffer);
    return QXTK_OK;
}

// The data goes out with its byte count and is not treated as text, so zero bytes inside a
// certificate or key do no harm. The step's code and text are used unless libFail recognises a
// missing card or a wrong PIN.
unsigned int writeObject(ApiCall& call, int line, StorageWrite fn, unsigned int code, const char* pin,
                         const ByteString& data, unsigned int stepCode, const char* stepText) {
    char libText[kLibTextBuffer] = {0};
    unsigned int result = fn(code, pin, data.getBuffer(), static_cast<int>(data.getLength()), libText);
    if (result != 0) return libFail(call, line, result, stepCode, stepText, kWrite, libText);
    return QXTK_OK;
}

// Whatever result other than 0 comes back is an error; there is no exception for an object that
// was not on the card.
unsigned int deleteObject(ApiCall& call, int line, StorageDelete fn, unsigned int code, const char* pin,
                          unsigned int stepCode, const char* stepText) {
    char libText[kLibTextBuffer] = {0};
    unsigned int result = fn(code, pin, libText);
    if (result != 0) return libFail(call, line, result, stepCode, stepText, kDelete, libText);
    return QXTK_OK;
}

// A leading zero byte counts as empty because a DER certificate or key structure starts with the
// SEQUENCE tag 0x30. The length must be tested first, as an empty string has no first byte to look
// at.
bool emptyObject(const ByteString& b) { return b.getLength() == 0 || b.getBuffer()[0] == 0; }

// The random is plain bytes and may well begin with a zero, so the first-byte test of emptyObject
// would not do. An empty string gives false.
bool anyNonZero(const ByteString& b) {
    for (long i = 0; i < b.getLength(); ++i)
        if (b.getBuffer()[i] != 0) return true;
    return false;
}

// The checks every card export begins with.
unsigned int cardChecks(ApiCall& call, int type, const char* pin) {
    // The caller has already checked the context, since call cannot be built without one. The
    // library handle comes next because nothing on a card can be reached before QXTK_MEDIA_Load
    // has succeeded.
    if (!call.ctx()->hCardLib) return call.fail(__LINE__, QXTK_ERR_MEDIA_NOT_LOADED, kMsgLoadLibraryFirst);
    // Only the presence of the PIN is tested; whether it is right is for the library to say, and
    // kWrongPin brings that answer back through libFail.
    if (!hasText(pin)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPinMissing);
    Log(call.ctx(), "INFO", __FILE__, __LINE__, call.func(), "(IN) Type = %d", type);
    return QXTK_OK;
}

}  // namespace

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;
using qxtk::LogSize;

extern "C" {

// ---------------------------------------------------------------------------
// Disk

unsigned int QXTK_MEDIA_DISK_ReadFile(void* hCtx, char* pszPath, BINSTR* pData) {
    // All exports with a body of their own begin this way. A null context has no place to store an
    // error, so the code is returned bare, before an ApiCall is made.
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_ReadFile", __FILE__, __LINE__);
    // Tested before the log line below, which prints the path with "%s".
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) FilePath = %s", pszPath);
    ByteString data;
    if (UFilePlus::load(pszPath, data) != 0) return qxtk::failAt(call, __LINE__, QXTK_ERR_FILE_READ, qxtk::kMsgDiskReadFailed, pszPath);
    // pData is filled only by setOutput, so its length may be read for the log only after this has
    // succeeded.
    unsigned int rc = call.setOutput(__LINE__, data, pData, "pData");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(OUT) Data");
    return call.finish(__LINE__);
}

// Hands back the file's content without parsing it: a file that loads but is no certificate is not
// refused here. Unlike the key exports, it gives the log the content as well as the length, as a
// certificate is public.
unsigned int QXTK_MEDIA_DISK_ReadCert(void* hCtx, char* pszPath, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_ReadCert", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    if (!pCert) return call.nullOutput(__LINE__, "pCert");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertPath = %s", pszPath);
    ByteString cert;
    if (UFilePlus::load(pszPath, cert) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_CERT_READ, qxtk::kMsgCertReadFailedAt, pszPath);
    unsigned int rc = call.setOutput(__LINE__, cert, pCert, "pCert");
    if (rc != QXTK_OK) return rc;
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(OUT) Cert");
    return call.finish(__LINE__);
}

// The password decides what comes back. With one, the file must decrypt and the plain key is
// returned; without one, the stored bytes are returned as they are, so a protected key stays
// protected.
unsigned int QXTK_MEDIA_DISK_ReadPriKey(void* hCtx, char* pszPath, char* pszPasswd, BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_ReadPriKey", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    if (!pPriKey) return call.nullOutput(__LINE__, "pPriKey");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) PriKeyPath = %s", pszPath);
    ByteString stored;
    if (UFilePlus::load(pszPath, stored) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_KEY_READ, qxtk::kMsgKeyReadFailedAt, pszPath);
    ByteString key;
    if (qxtk::hasText(pszPasswd)) {
        // The code from decryptKey is returned unchanged, and pPriKey has not been touched at that
        // point.
        unsigned int rc = qxtk::decryptKey(call, pszPasswd, stored, &key);
        if (rc != QXTK_OK) return rc;
    } else {
        // Both branches leave their result in key, so one output path serves protected and plain
        // files.
        key.swap(stored);
    }
    unsigned int rc = call.setOutput(__LINE__, key, pPriKey, "pPriKey");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(OUT) PriKey");
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_DISK_WriteFile(void* hCtx, char* pszPath, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_WriteFile", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    // The data is checked before the log line reads pData->length and before the file is touched.
    if (!qxtk::hasData(pData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSaveDataMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) FilePath = %s", pszPath);
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(IN) Data");
    if (UFilePlus::save(pszPath, pData->data, pData->length) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_FILE_WRITE, qxtk::kMsgDiskWriteFailed, pszPath);
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_DISK_WriteCert(void* hCtx, char* pszPath, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_WriteCert", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSaveCertMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertPath = %s", pszPath);
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(IN) Cert");
    // The bytes are saved as given; their form as a certificate is not checked here.
    if (UFilePlus::save(pszPath, pCert->data, pCert->length) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_CERT_WRITE, qxtk::kMsgCertWriteFailedAt, pszPath);
    return call.finish(__LINE__);
}

// nSymAlg matters only together with a password. Without one it is neither checked nor logged, and
// the key goes to disk exactly as the caller gave it.
unsigned int QXTK_MEDIA_DISK_WritePriKey(void* hCtx, int nSymAlg, char* pszPath, char* pszPasswd, BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_WritePriKey", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSaveKeyMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) PriKeyPath = %s", pszPath);
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(IN) PriKey");
    ByteString key(pPriKey->data, pPriKey->length);
    ByteString stored;
    if (qxtk::hasText(pszPasswd)) {
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SymAlg = 0x%X", static_cast<unsigned int>(nSymAlg));
        PKCS8_ALGORITHM scheme = 0;
        // Translates the caller's cipher number into the PKCS #8 encryption scheme. An unsupported
        // number ends the call here, before the file is touched.
        unsigned int rc = qxtk::getPbeAlg(ctx, call.func(), nSymAlg, &scheme);
        if (rc != QXTK_OK) return rc;
        rc = qxtk::encryptKey(call, scheme, qxtk::kPrfHmacSha1, pszPasswd, key, &stored);
        if (rc != QXTK_OK) return rc;
    } else {
        stored.swap(key);
    }
    // Saving comes last, so a refused algorithm or a failed encryption leaves a file already at
    // this path as it was.
    if (UFilePlus::save(pszPath, stored) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_KEY_WRITE, qxtk::kMsgKeyWriteFailedAt, pszPath);
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_DISK_DeleteCert(void* hCtx, char* pszPath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_DeleteCert", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertPath = %s", pszPath);
    // The file is not opened or parsed first. A path that does not exist makes std::remove fail
    // and is reported as an error, not as already done.
    if (std::remove(pszPath) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_CERT_DELETE, qxtk::kMsgCertDeleteFailedAt, pszPath);
    return call.finish(__LINE__);
}

// The password comes before the path here, the reverse of the read and write exports. Both are
// char pointers, so the compiler does not notice when they are exchanged.
unsigned int QXTK_MEDIA_DISK_DeletePriKey(void* hCtx, char* pszPasswd, char* pszPath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_DISK_DeletePriKey", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPasswd)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPasswordMissing);
    if (!qxtk::hasText(pszPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPathMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) PriKeyPath = %s", pszPath);
    ByteString stored, key;
    if (UFilePlus::load(pszPath, stored) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_KEY_READ, qxtk::kMsgKeyReadFailedAt, pszPath);
    // Decryption is a test that the password fits the file: the plain key is not used afterwards,
    // and the file is removed only if this succeeds.
    unsigned int rc = qxtk::decryptKey(call, pszPasswd, stored, &key);
    if (rc != QXTK_OK) return rc;
    if (std::remove(pszPath) != 0)
        return qxtk::failAt(call, __LINE__, QXTK_ERR_MEDIA_KEY_DELETE, qxtk::kMsgKeyDeleteFailedAt, pszPath);
    return call.finish(__LINE__);
}

// ---------------------------------------------------------------------------
// Card storage library

unsigned int QXTK_MEDIA_Load(void* hCtx, char* pszLibPath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_Load", __FILE__, __LINE__);
    if (!qxtk::hasText(pszLibPath)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgLibPathMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) LibPath = %s", pszLibPath);
    // A context holds one library at a time. A second load, even of the same path, is refused
    // until QXTK_MEDIA_Unload has run; overwriting the handle would lose the only reference for
    // dlclose.
    if (ctx->hCardLib) return call.fail(__LINE__, QXTK_ERR_MEDIA_ALREADY_LOADED, qxtk::kMsgAlreadyLoaded);
    // Only the loading is tested here. A library lacking one of the storage entry points still
    // loads, and the gap shows in the first card export that looks the name up.
    void* handle = dlopen(pszLibPath, RTLD_LAZY);
    if (!handle) {
        const char* why = dlerror();
        ByteString text;
        text.format2K(qxtk::kMsgLoadFailed, pszLibPath, why ? why : "");
        return call.fail(__LINE__, QXTK_ERR_MEDIA_LOAD, static_cast<char*>(text));
    }
    // Set only after dlopen has succeeded, since a non-null handle is what tells the other exports
    // that the library is ready.
    ctx->hCardLib = handle;
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_Unload(void* hCtx) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_Unload", __FILE__, __LINE__);
    // With nothing loaded there is nothing to do and the call succeeds, so a caller may unload
    // twice or without having loaded.
    if (!ctx->hCardLib) return call.finish(__LINE__);
    // When dlclose fails the handle stays in the context, so a caller can try again.
    if (dlclose(ctx->hCardLib) != 0) {
        const char* why = dlerror();
        ByteString text;
        text.format2K(qxtk::kMsgUnloadFailed, why ? why : "");
        return call.fail(__LINE__, QXTK_ERR_MEDIA_UNLOAD, static_cast<char*>(text));
    }
    // Null is the mark for "not loaded": it lets QXTK_MEDIA_Load run again and makes cardChecks
    // refuse. A handle left standing would be passed to dlsym after it was closed.
    ctx->hCardLib = nullptr;
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_CARD_WriteCert(void* hCtx, int nType, char* pszPin, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_WriteCert", __FILE__, __LINE__);
    // The order fixes which error a caller sees when several things are wrong: library, PIN,
    // certificate, entry point, then type.
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(IN) Certificate");
    // dlsym returns a data pointer; POSIX provides for converting it to a function pointer, which
    // ISO C++ leaves to the platform.
    auto write = reinterpret_cast<qxtk::StorageWrite>(qxtk::lookup(call, __LINE__, qxtk::kWrite));
    // lookup has already stored the reason, so its code is fetched from the context.
    if (!write) return ctx->nErrCode;
    unsigned int code = 0;
    if (!qxtk::objectCode(nType, qxtk::kCertObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kCertObject);
    ByteString cert(pCert->data, pCert->length);
    rc = qxtk::writeObject(call, __LINE__, write, code, pszPin, cert, QXTK_ERR_MEDIA_CERT_WRITE, qxtk::kMsgCertWriteFailed);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_CARD_ReadCert(void* hCtx, int nType, char* pszPin, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_ReadCert", __FILE__, __LINE__);
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    if (!pCert) return call.nullOutput(__LINE__, "pCert");
    auto read = reinterpret_cast<qxtk::StorageRead>(qxtk::lookup(call, __LINE__, qxtk::kRead));
    if (!read) return ctx->nErrCode;
    unsigned int code = 0;
    if (!qxtk::objectCode(nType, qxtk::kCertObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kCertObject);
    ByteString cert;
    // Reads into a local string, so pCert stays untouched until the object has passed the empty
    // test below.
    rc = qxtk::readObject(call, __LINE__, read, code, pszPin, qxtk::kObjectBuffer, QXTK_ERR_MEDIA_CERT_READ, qxtk::kMsgCertReadFailed,
                          &cert);
    if (rc != QXTK_OK) return rc;
    // A read can succeed and still bring nothing, for example a zeroed buffer. That gets its own
    // code, so a caller can tell an empty place from a failed read.
    if (qxtk::emptyObject(cert)) return call.fail(__LINE__, QXTK_ERR_MEDIA_EMPTY, qxtk::kMsgCertEmpty);
    rc = call.setOutput(__LINE__, cert, pCert, "pCert");
    if (rc != QXTK_OK) return rc;
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(OUT) Certificate");
    return call.finish(__LINE__);
}

// Needs the PIN alone; the certificate is not read before it is deleted.
unsigned int QXTK_MEDIA_CARD_DeleteCert(void* hCtx, int nType, char* pszPin) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_DeleteCert", __FILE__, __LINE__);
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    auto del = reinterpret_cast<qxtk::StorageDelete>(qxtk::lookup(call, __LINE__, qxtk::kDelete));
    if (!del) return ctx->nErrCode;
    unsigned int code = 0;
    if (!qxtk::objectCode(nType, qxtk::kCertObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kCertObject);
    rc = qxtk::deleteObject(call, __LINE__, del, code, pszPin, QXTK_ERR_MEDIA_CERT_DELETE, qxtk::kMsgCertDeleteFailed);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// With a password, a kind-1 key is kept as two objects in the same slot: the encrypted key and, if
// it has one, its random. Without a password only the key object is written, as given.
// QXTK_MEDIA_CARD_ReadPriKey reverses these steps.
unsigned int QXTK_MEDIA_CARD_WritePriKey(void* hCtx, int nType, int nSymAlg, char* pszPin, char* pszPasswd,
                                         BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_WritePriKey", __FILE__, __LINE__);
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SymAlg = %d", nSymAlg);
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(IN) PriKey");
    const bool withPassword = qxtk::hasText(pszPasswd);
    // A negative type must not look like kind 1 through its low byte, as -255 would. objectCode
    // refuses it too, but only after the password steps below.
    const int kind = nType < 0 ? -1 : (nType & 0xFF);
    ByteString data(pPriKey->data, pPriKey->length);
    ByteString random;
    if (withPassword) {
        PKCS8_ALGORITHM scheme = 0;
        rc = qxtk::getPbeAlg(ctx, call.func(), nSymAlg, &scheme);
        if (rc != QXTK_OK) return rc;
        if (kind == 1 || kind == 2) {
            PPrivateKey keyOps;
            // Must run while data is still the plain key, since the random cannot be taken out
            // once the key is encrypted.
            int grc = keyOps.getRandomNumber(&data, &random, false);
            // A return of 4096 is let through as well as 0. Whether there is a random to store is
            // decided later by its length alone.
            if (grc != 0 && grc != 4096)
                return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyOps.getErrorInfo()));
        }
        ByteString encrypted;
        rc = qxtk::encryptKey(call, scheme, qxtk::kPrfHmacSha1, pszPasswd, data, &encrypted);
        if (rc != QXTK_OK) return rc;
        // From here on data is what goes to the card, protected or not, so the write below needs
        // no second case.
        data.swap(encrypted);
    }
    unsigned int code = 0;
    // Nothing has been written yet, so an unsupported type leaves the card as it was.
    if (!qxtk::objectCode(nType, qxtk::kKeyObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kKeyObject);
    auto write = reinterpret_cast<qxtk::StorageWrite>(qxtk::lookup(call, __LINE__, qxtk::kWrite));
    if (!write) return ctx->nErrCode;
    rc = qxtk::writeObject(call, __LINE__, write, code, pszPin, data, QXTK_ERR_MEDIA_KEY_WRITE, qxtk::kMsgKeyWriteFailed);
    if (rc != QXTK_OK) return rc;
    if (withPassword && kind == 1) {
        // The random shares the key's slot. For type 0x2001 the key is at 0x2020 and its random at
        // 0x2030.
        const unsigned int randomCode = qxtk::slotOf(code) | qxtk::kRandomObject;
        // The key is already on the card at this point, so an error from this block does not mean
        // that the key was not written.
        if (random.getLength() != 0) {
            rc = qxtk::writeObject(call, __LINE__, write, randomCode, pszPin, random, QXTK_ERR_MEDIA_RANDOM_WRITE,
                                   qxtk::kMsgRandomWriteFailed);
        } else {
            // This key has no random, so one left by an earlier key in the slot has to go.
            // Otherwise QXTK_MEDIA_CARD_ReadPriKey would find it and put it into the wrong key.
            auto del = reinterpret_cast<qxtk::StorageDelete>(qxtk::lookup(call, __LINE__, qxtk::kDelete));
            if (!del) return ctx->nErrCode;
            rc = qxtk::deleteObject(call, __LINE__, del, randomCode, pszPin, QXTK_ERR_MEDIA_RANDOM_DELETE, qxtk::kMsgRandomDeleteFailed);
        }
        if (rc != QXTK_OK) return rc;
    }
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_CARD_ReadPriKey(void* hCtx, int nType, char* pszPin, char* pszPasswd, BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_ReadPriKey", __FILE__, __LINE__);
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    if (!pPriKey) return call.nullOutput(__LINE__, "pPriKey");
    auto read = reinterpret_cast<qxtk::StorageRead>(qxtk::lookup(call, __LINE__, qxtk::kRead));
    if (!read) return ctx->nErrCode;
    unsigned int code = 0;
    if (!qxtk::objectCode(nType, qxtk::kKeyObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kKeyObject);
    const bool withPassword = qxtk::hasText(pszPasswd);
    ByteString stored;
    rc = qxtk::readObject(call, __LINE__, read, code, pszPin, qxtk::kObjectBuffer, QXTK_ERR_MEDIA_KEY_READ, qxtk::kMsgKeyReadFailed,
                          &stored);
    if (rc != QXTK_OK) return rc;
    // The random is written beside every kind-1 key, whatever the slot, and
    // comes back from there.
    ByteString random;
    // Read only with a password, as without one the stored bytes go back unopened. The plain mask
    // is enough here because objectCode has already refused negative types.
    if (withPassword && (nType & 0xFF) == 1) {
        rc = qxtk::readObject(call, __LINE__, read, qxtk::slotOf(code) | qxtk::kRandomObject, pszPin,
                              qxtk::kRandomBuffer, QXTK_ERR_MEDIA_RANDOM_READ, qxtk::kMsgRandomReadFailed, &random);
        if (rc != QXTK_OK) return rc;
        // A buffer of nothing but zeros means that no random is stored. Emptying it makes the
        // length test below skip setRandomNumber.
        if (!qxtk::anyNonZero(random)) random.empty();
    }
    // Comes after the random has been read, so if both are wrong a failed random read is the error
    // reported.
    if (qxtk::emptyObject(stored)) return call.fail(__LINE__, QXTK_ERR_MEDIA_EMPTY, qxtk::kMsgKeyEmpty);
    ByteString key;
    if (withPassword) {
        rc = qxtk::decryptKey(call, pszPasswd, stored, &key);
        if (rc != QXTK_OK) return rc;
        if (random.getLength() != 0) {
            PPrivateKey keyOps;
            // The counterpart of getRandomNumber in the write export. It works on the plain key,
            // so it has to follow decryptKey.
            if (keyOps.setRandomNumber(&key, random) != 0)
                return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyOps.getErrorInfo()));
        }
    } else {
        // Without a password, a protected key comes back still encrypted and without its random.
        key.swap(stored);
    }
    rc = call.setOutput(__LINE__, key, pPriKey, "pPriKey");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(OUT) PriKey");
    return call.finish(__LINE__);
}

unsigned int QXTK_MEDIA_CARD_DeletePriKey(void* hCtx, int nType, char* pszPin, char* pszPasswd) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_MEDIA_CARD_DeletePriKey", __FILE__, __LINE__);
    unsigned int rc = qxtk::cardChecks(call, nType, pszPin);
    if (rc != QXTK_OK) return rc;
    // Looked up even when no password is given, so the library must offer the read entry point in
    // both cases.
    auto read = reinterpret_cast<qxtk::StorageRead>(qxtk::lookup(call, __LINE__, qxtk::kRead));
    if (!read) return ctx->nErrCode;
    unsigned int code = 0;
    if (!qxtk::objectCode(nType, qxtk::kKeyObject, &code)) return qxtk::badKind(call, __LINE__, qxtk::kKeyObject);
    const bool withPassword = qxtk::hasText(pszPasswd);
    // With a password, the stored key must decrypt before it is deleted; the plain key itself is
    // not used. Without one, the PIN alone is enough.
    if (withPassword) {
        ByteString stored, key;
        rc = qxtk::readObject(call, __LINE__, read, code, pszPin, qxtk::kObjectBuffer, QXTK_ERR_MEDIA_KEY_READ, qxtk::kMsgKeyReadFailed,
                              &stored);
        if (rc != QXTK_OK) return rc;
        // An empty place counts as already deleted: the call succeeds without asking the library
        // to delete.
        if (qxtk::emptyObject(stored)) return call.finish(__LINE__);
        rc = qxtk::decryptKey(call, pszPasswd, stored, &key);
        if (rc != QXTK_OK) return rc;
    }
    auto del = reinterpret_cast<qxtk::StorageDelete>(qxtk::lookup(call, __LINE__, qxtk::kDelete));
    if (!del) return ctx->nErrCode;
    rc = qxtk::deleteObject(call, __LINE__, del, code, pszPin, QXTK_ERR_MEDIA_KEY_DELETE, qxtk::kMsgKeyDeleteFailed);
    if (rc != QXTK_OK) return rc;
    // Matches the write export, which keeps a random only for kind 1 with a password. The key goes
    // first, so if its deletion fails the random is still there for it.
    if (withPassword && (nType & 0xFF) == 1) {
        rc = qxtk::deleteObject(call, __LINE__, del, qxtk::slotOf(code) | qxtk::kRandomObject, pszPin, QXTK_ERR_MEDIA_RANDOM_DELETE,
                                qxtk::kMsgRandomDeleteFailed);
        if (rc != QXTK_OK) return rc;
    }
    return call.finish(__LINE__);
}

// ---------------------------------------------------------------------------
// Another medium's exports

unsigned int QXTK_MEDIA_WINS_WriteCertAndPriKey(void* hCtx, int, char*, BINSTR*) {
    // The parameters after hCtx have no names because they are not read, and output pointers in
    // these exports are left untouched. The null context is not tested here but passed on to
    // notSupported.
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_WriteCertAndPriKey");
}
unsigned int QXTK_MEDIA_WINS_WriteCert(void* hCtx, BINSTR*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_WriteCert");
}
unsigned int QXTK_MEDIA_WINS_GetCertCnt(void* hCtx, char*, int*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_GetCertCnt");
}
unsigned int QXTK_MEDIA_WINS_GetCertDN(void* hCtx, int, int, int*, char*, char*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_GetCertDN");
}
unsigned int QXTK_MEDIA_WINS_ReadCert(void* hCtx, int, BINSTR*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_ReadCert");
}
unsigned int QXTK_MEDIA_WINS_ReadPriKey(void* hCtx, int, BINSTR*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_ReadPriKey");
}
unsigned int QXTK_MEDIA_WINS_ReadCaPubs(void* hCtx, int, BINSTR*) {
    return qxtk::notSupported(context(hCtx), "QXTK_MEDIA_WINS_ReadCaPubs");
}

}  // extern "C"
