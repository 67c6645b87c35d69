// The symmetric session cipher of the toolkit context: one key and IV in CBC
// mode, every call from the session IV, or (change-IV mode) one chain that
// successive calls continue.
#include "QXToolkit_Crypt.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXMac.h"
#include "QXRandom.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// The mode stored in nSymMode whenever this file sets a key. Being nonzero, it lets
// sessionComplete read 0 as no session.
const int kModeCBC = 4;
// Generator code handed to GenerateRandom, both for session keys with their IVs and for the plain
// random export.
const int kRandomSHA1 = 2020;
// The crypto layer's number for the one stream cipher in the table. Decrypt compares nSymAlg with
// it, since the context holds layer numbers and not the API's 128.
const int kRC4 = 3060;

// One supported cipher, joining the number callers use (api) with the crypto layer's (layer).
// Lengths are in bytes. keyText and ivText are the messages getSymAlg stores when a caller's key
// or IV has another length; a null ivText also switches the IV check off.
struct SymAlg {
    int api;
    int layer;
    int keyLen;
    int ivLen;  // also the block length; 0 for RC4
    const char* keyText;
    const char* ivText;
};
// The single source of lengths and code mapping: a new cipher needs a row here to be accepted by
// getSymAlg and reported by apiSymCode. For example API code 82 maps to layer code 3122 with a
// 32-byte key and a 16-byte IV. ARIA and AES rows differ in key length but share one IV message
// per family.
const SymAlg kSymAlgs[] = {
    {16, 3000, 8, 8, kMsgDesKey, kMsgDesIv},          {32, 3011, 24, 8, kMsg3DesKey, kMsg3DesIv},
    {48, 3020, 16, 16, kMsgSeedKey, kMsgSeedIv},      {64, 3090, 16, 16, kMsgAriaKey, kMsgAriaIv},
    {65, 3092, 24, 16, kMsgAria192Key, kMsgAriaIv},   {66, 3093, 32, 16, kMsgAria256Key, kMsgAriaIv},
    {80, 3110, 16, 16, kMsgAesKey, kMsgAesIv},        {81, 3121, 24, 16, kMsgAes192Key, kMsgAesIv},
    {82, 3122, 32, 16, kMsgAes256Key, kMsgAesIv},     {128, kRC4, 16, 0, kMsgRc4Key, nullptr},
    {224, 3130, 16, 16, kMsgNeatKey, kMsgNeatIv},
};

// Linear search by the caller's code; null means the code is not supported, which getSymAlg turns
// into the stored error.
const SymAlg* byApi(int api) {
    for (const SymAlg& a : kSymAlgs)
        if (a.api == api) return &a;
    return nullptr;
}
// The reverse search, from the number kept in the context back to its row.
const SymAlg* byLayer(int layer) {
    // 3091 has no row of its own and is treated as 3090, so both come back as API code 64. Without
    // this a context holding 3091 would be reported as unsupported.
    if (layer == 3091) layer = 3090;
    for (const SymAlg& a : kSymAlgs)
        if (a.layer == layer) return &a;
    return nullptr;
}

// A byte string field of the context, made when absent.
bool ensure(ByteString*& field) {
    // The nothrow form turns a failed allocation into a null field, so callers can store a
    // no-memory error instead of letting an exception cross the C exports.
    if (!field) field = new (std::nothrow) ByteString();
    return field != nullptr;
}

// Takes the pointer by reference so that the context field itself becomes null. The tests for a
// held key or state rely on that, and a second drop of the same field does nothing.
void drop(ByteString*& field) {
    delete field;  // the byte string wipes its bytes
    field = nullptr;
}


// 2 PKCS#7 for type 1, 3 for type 2, 0 for type 3.
int paddingSelector(const QXTOOLKIT_CTX* ctx) {
    // The padding bits are tested in this order, so type 2 would win if both were set;
    // SetPaddingType keeps that from happening. With neither bit set the result is PKCS#7, which
    // makes it the default.
    if (ctx->ucOption & QXTK_OPT_PADDING2) return 3;
    if (ctx->ucOption & QXTK_OPT_PADDING3) return 0;
    return 2;
}

// A session counts as complete by its codes and by the presence of both byte strings, not by their
// lengths. RC4 passes too, because setSessionKeyAndIV creates pSessionIv even when no IV is given.
bool sessionComplete(const QXTOOLKIT_CTX* ctx) {
    return ctx->nSymAlg != 0 && ctx->nSymMode != 0 && ctx->pSessionKey && ctx->pSessionIv;
}

// The chain's key state, built from the session key when none is held.
unsigned int ensureKeyState(ApiCall& call, QXEncrypt& enc) {
    QXTOOLKIT_CTX* ctx = call.ctx();
    // A state already held is used as it stands, whether an earlier call advanced it or
    // SetChangedKeyAndIV installed it. Rebuilding it here would break the chain off and start it
    // anew.
    if (ctx->pChangedKey) return QXTK_OK;
    if (!ensure(ctx->pChangedKey)) {
        ByteString text;
        text.format2K(kMsgNoMemory, "pApiCtx->pChangedKey");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    // Key material goes to the log by its size alone, here and for the derived state and IV below.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(ctx->pSessionKey->getLength()),
            "GenerateKey");
    if (enc.GenerateKey(static_cast<int>(ctx->nSymAlg), *ctx->pSessionKey, ctx->pChangedKey) != 0) {
        // The field was just created, so it has to go again on failure; otherwise the next call
        // would find it non-null and run the cipher on a state that was not made.
        drop(ctx->pChangedKey);
        return call.failWith(__LINE__, QXTK_ERR_KEY_GEN, kMsgKeyGenFailed, static_cast<char*>(enc.getErrorInfo()));
    }
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(ctx->pChangedKey->getLength()),
            "GeneratedKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(ctx->pChangedIv->getLength()),
            "ChangedIV");
    return QXTK_OK;
}

// A copy of the key state of the session key: made once for each algorithm
// and key (the schedule costs more than a short message), then copied, since
// the engine advances the state it is given. 0, or -1 when the crypto layer
// refused the key.
int plainKeyState(QXTOOLKIT_CTX* ctx, QXEncrypt& enc, ByteString* out) {
    // The cached state is valid for one pair of algorithm and key, and both are compared on each
    // call. That is why setSessionKeyAndIV need not drop it: a new key simply fails this
    // comparison and the state is rebuilt.
    if (ctx->pPlainKeyState && ctx->pPlainKeyOf && ctx->nPlainKeyAlg == ctx->nSymAlg &&
        *ctx->pPlainKeyOf == *ctx->pSessionKey) {
        *out = *ctx->pPlainKeyState;
        // The copy is checked by its length, so a copy that came out short is reported as a
        // failure and does not reach the cipher.
        return out->getLength() == ctx->pPlainKeyState->getLength() ? 0 : -1;
    }
    // Both halves go before the rebuild, so a refused key leaves no state behind that could be
    // matched later.
    drop(ctx->pPlainKeyState);
    drop(ctx->pPlainKeyOf);
    if (enc.GenerateKey(static_cast<int>(ctx->nSymAlg), *ctx->pSessionKey, out) != 0) return -1;
    // Caching is optional. If either field can't be allocated, out still holds a good state and
    // the call succeeds; the next call just makes the schedule again, because a hit needs both
    // fields.
    if (ensure(ctx->pPlainKeyState) && ensure(ctx->pPlainKeyOf)) {
        *ctx->pPlainKeyState = *out;
        *ctx->pPlainKeyOf = *ctx->pSessionKey;
        // Recorded last, once the state and the key it belongs to are both in place.
        ctx->nPlainKeyAlg = ctx->nSymAlg;
    }
    return 0;
}

// Plain mode: one CBC run from the session IV under a key state made for
// this call, written straight into a buffer that becomes the caller's
// record (no copy of the result; a failed decryption's bytes are wiped).
// 0, or -1 when the crypto layer refused (its text in enc's error info).
int plainCrypt(QXTOOLKIT_CTX* ctx, QXEncrypt& enc, bool encrypt, const unsigned char* in, int inLen, int padding,
               BINSTR* out) {
    // changeCode translates the context's algorithm, mode and padding selector into the three
    // codes that the _EncNoGenKey and _DecNoGenKey calls expect.
    int ea = 0, em = 0, ep = 0;
    if (enc.changeCode(static_cast<int>(ctx->nSymAlg), static_cast<int>(ctx->nSymMode), padding, &ea, &em, &ep) != 0)
        return -1;
    ByteString keyState;
    if (plainKeyState(ctx, enc, &keyState) != 0) return -1;
    // The run works on a copy of the IV, so pSessionIv stays as it was set and the next plain call
    // starts from the same value.
    ByteString iv(*ctx->pSessionIv);
    // Bounds the length before it is added to: with at most 0x7fffffff - 64 bytes of input,
    // neither inLen + 32 nor the extra byte below can overflow an int.
    if (inLen < 0 || inLen > 0x7fffffff - 64) return -1;
    // Room for the input plus 32 bytes, which covers a full padding block of either 8 or 16 bytes.
    // Sixteen input bytes under a 16-byte block cipher with PKCS#7 give 32 bytes of output in a
    // buffer of 48.
    const int capacity = inLen + 32;
    // The buffer comes from malloc because it is handed over to the caller's record. The one byte
    // beyond capacity is for the terminating zero written after the run.
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity) + 1));
    if (!buf) return -1;
    // Goes in as the room available and comes back as the number of bytes written.
    int n = capacity;
    static unsigned char none = 0;
    // Empty input may arrive as a null pointer; the engine then gets a valid address with length
    // 0. Encrypting an empty text is allowed and, with PKCS#7, yields one block of padding.
    unsigned char* src = in ? const_cast<unsigned char*>(in) : &none;
    const int rc = encrypt ? enc._EncNoGenKey(ea, em, &keyState, &iv, src, inLen, buf, &n, ep)
                           : enc._DecNoGenKey(ea, em, &keyState, &iv, src, inLen, buf, &n, ep);
    // The returned length is checked as well as the code, since it is used as an index below. The
    // whole capacity is wiped because a failed decryption may have written part of the plain text.
    if (rc != 0 || n < 0 || n > capacity) {
        B514Q::secureZero(buf, static_cast<unsigned long>(capacity));
        std::free(buf);
        return -1;
    }
    // A zero after the data lets a caller read a decrypted text as a C string; it is not counted
    // in length.
    buf[n] = 0;
    // The caller's record is emptied only now, after the run succeeded. A failure therefore leaves
    // it untouched, and input taken from the same record has already been read.
    QXTK_BINSTR_Delete(out);
    // An empty result is stored as an emptied record and not as a zero-length buffer, so the
    // buffer is released here.
    if (n == 0) {
        std::free(buf);
        return 0;
    }
    out->data = buf;
    out->length = n;
    return 0;
}

}  // namespace

// Translates a layer code into the API's, or -1 for a code without a row. For example 3110 gives
// 80 and 0, the value of a cleared context, gives -1.
int apiSymCode(int symAlg) {
    const SymAlg* a = byLayer(symAlg);
    return a ? a->api : -1;
}

// Works in two ways. With check false it reports the cipher's key and IV lengths through the
// pointers, and with check true it compares the lengths found there with the table and stores an
// error when they differ. With code 65 and a 16-byte key the checked form fails with
// QXTK_ERR_KEY_LENGTH, as that row wants 24.
unsigned int getSymAlg(QXTOOLKIT_CTX* ctx, const char* func, int apiCode, int* symAlg, int* keyLen, int* ivLen,
                       bool check) {
    const SymAlg* a = byApi(apiCode);
    if (!a) return fail(ctx, func, __LINE__, QXTK_ERR_UNSUPPORTED_SYM_ALG, kMsgUnsupportedSymAlg);
    // Set before the lengths are compared, so a caller must go by the return code and not by
    // whether symAlg was filled.
    if (symAlg) *symAlg = a->layer;
    if (!check) {
        if (keyLen) *keyLen = a->keyLen;
        if (ivLen) *ivLen = a->ivLen;
        return QXTK_OK;
    }
    // In checking mode a missing length counts as a wrong one.
    if (!keyLen || *keyLen != a->keyLen) return fail(ctx, func, __LINE__, QXTK_ERR_KEY_LENGTH, a->keyText);
    // RC4 has no IV message and so skips this test whatever ivLen holds.
    if (a->ivText && (!ivLen || *ivLen != a->ivLen)) return fail(ctx, func, __LINE__, QXTK_ERR_IV_LENGTH, a->ivText);
    return QXTK_OK;
}

// Installs a new session and restarts the chain with it: the session IV is also copied to
// pChangedIv, from which the first change-IV call runs. symAlg is the layer's code here, and
// lengths are expected to have been settled through getSymAlg before.
unsigned int setSessionKeyAndIV(QXTOOLKIT_CTX* ctx, const char* func, int symAlg, int mode, const unsigned char* key,
                                int keyLen, const unsigned char* iv, int ivLen) {
    // The rows hold references to the context's pointers, so ensure fills the context itself. The
    // name is used just for the no-memory message.
    struct {
        ByteString*& field;
        const char* name;
    } fields[] = {{ctx->pSessionKey, "pApiCtx->pSessionKey"},
                  {ctx->pSessionIv, "pApiCtx->pSessionIv"},
                  {ctx->pChangedIv, "pApiCtx->pChangedIv"}};
    // All three fields are secured before any value is written; when memory runs out, the
    // algorithm, mode and key of the previous session are still as they were.
    for (auto& f : fields) {
        if (!ensure(f.field)) {
            ByteString text;
            text.format2K(kMsgNoMemory, f.name);
            return fail(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
        }
    }
    ctx->nSymAlg = static_cast<uint32_t>(symAlg);
    ctx->nSymMode = static_cast<uint32_t>(mode);
    ctx->pSessionKey->setBuffer(key, keyLen);
    // RC4 arrives with a null iv and length 0 and writes neither IV field.
    if (iv && ivLen > 0) {
        ctx->pSessionIv->setBuffer(iv, ivLen);
        ctx->pChangedIv->setBuffer(iv, ivLen);
    }
    // The key state of the old key must not run on with the new IV.
    drop(ctx->pChangedKey);
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(VadoVur CODE)SymAlg = %d, Mode = %d", symAlg, mode);
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, keyLen, "Key");
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, iv ? ivLen : 0, "IV");
    return QXTK_OK;
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;
using qxtk::LogSize;

extern "C" {

// Takes a key and IV from the caller. A failed check of the arguments or lengths returns before
// setSessionKeyAndIV, so the session in force stays unchanged.
unsigned int QXTK_CRYPT_SetKeyAndIV(void* hCtx, int nSymAlg, BINSTR* pKey, BINSTR* pIV) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SetKeyAndIV", __FILE__, __LINE__);
    const bool rc4 = nSymAlg == 128;
    if (!qxtk::hasData(pKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymKeyMissing);
    // pIV is not looked at for RC4 and may be null there, which is why the later uses of it are
    // guarded by rc4 as well.
    if (!rc4 && !qxtk::hasData(pIV)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymIvMissing);
    int alg = 0;
    int keyLen = pKey->length;
    int ivLen = rc4 ? 0 : pIV->length;
    // Passing true makes the lengths inputs: they hold what the caller supplied and are compared
    // with the table.
    unsigned int rc = qxtk::getSymAlg(ctx, call.func(), nSymAlg, &alg, &keyLen, &ivLen, true);
    if (rc != QXTK_OK) return rc;
    rc = qxtk::setSessionKeyAndIV(ctx, call.func(), alg, qxtk::kModeCBC, pKey->data, pKey->length,
                                  rc4 ? nullptr : pIV->data, rc4 ? 0 : pIV->length);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Makes a random session. The lengths come from the table, so the algorithm code is the one thing
// a caller chooses; GetKeyAndIV hands the result out.
unsigned int QXTK_CRYPT_GenKeyAndIV(void* hCtx, int nSymAlg) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GenKeyAndIV", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SymAlg = 0x%02X", static_cast<unsigned int>(nSymAlg));
    int alg = 0, keyLen = 0, ivLen = 0;
    unsigned int rc = qxtk::getSymAlg(ctx, call.func(), nSymAlg, &alg, &keyLen, &ivLen, false);
    if (rc != QXTK_OK) return rc;
    QXRandom random;
    ByteString bytes;
    // One draw covers key and IV and is split below. For code 82 that is 48 bytes, the first 32
    // for the key and the last 16 for the IV; for RC4 it is 16 bytes and no IV. A draw of any
    // other length is refused, since the split would read past its end.
    if (random.GenerateRandom(qxtk::kRandomSHA1, keyLen + ivLen, &bytes) != 0 ||
        bytes.getLength() != keyLen + ivLen)
        return call.failWith(__LINE__, QXTK_ERR_RANDOM, qxtk::kMsgRandomFailed, static_cast<char*>(random.getErrorInfo()));
    rc = qxtk::setSessionKeyAndIV(ctx, call.func(), alg, qxtk::kModeCBC, bytes.getBuffer(), keyLen,
                                  ivLen > 0 ? bytes.getBuffer() + keyLen : nullptr, ivLen);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Hands out copies of the session key and IV with the API's algorithm code. In change-IV mode the
// IV returned is still the one the session began with; the advanced value comes from
// GetChangedKeyAndIV.
unsigned int QXTK_CRYPT_GetKeyAndIV(void* hCtx, int* pSymAlg, BINSTR* pKey, BINSTR* pIV) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GetKeyAndIV", __FILE__, __LINE__);
    if (!pSymAlg) return call.nullOutput(__LINE__, "pSymAlg");
    if (!pKey) return call.nullOutput(__LINE__, "pKey");
    if (!pIV) return call.nullOutput(__LINE__, "pIV");
    if (!qxtk::sessionComplete(ctx)) return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
    int api = qxtk::apiSymCode(static_cast<int>(ctx->nSymAlg));
    if (api < 0) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_SYM_ALG, qxtk::kMsgUnsupportedSymAlg);
    // The algorithm code is written after both outputs succeeded, so pSymAlg keeps its old value
    // on failure.
    unsigned int rc = call.setOutput(__LINE__, *ctx->pSessionKey, pKey, "key");
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, *ctx->pSessionIv, pIV, "iv");
    if (rc != QXTK_OK) return rc;
    *pSymAlg = api;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) SymAlg = 0x%02X", static_cast<unsigned int>(api));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pKey->length, "(OUT) Key");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pIV->length, "(OUT) IV");
    return call.finish(__LINE__);
}

// Ends the session: zero codes and null fields make sessionComplete false. Calling it without a
// session is harmless.
unsigned int QXTK_CRYPT_ClearKeyAndIV(void* hCtx) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_ClearKeyAndIV", __FILE__, __LINE__);
    ctx->nSymAlg = 0;
    ctx->nSymMode = 0;
    qxtk::drop(ctx->pSessionKey);
    qxtk::drop(ctx->pSessionIv);
    return call.finish(__LINE__);
}

// Switches Encrypt and Decrypt to the chained mode. It sets the option bit and does nothing to the
// chain, so the next call goes on from whatever pChangedKey and pChangedIv hold; setting a session
// key is what starts the chain afresh.
unsigned int QXTK_CRYPT_SetEnvChangeIV(void* hCtx) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SetEnvChangeIV", __FILE__, __LINE__);
    ctx->ucOption |= QXTK_OPT_CHANGE_IV;
    return call.finish(__LINE__);
}

// Chooses the padding for later Encrypt and Decrypt calls. Both sides of an exchange need the same
// type, as it is not recorded in the cipher text.
unsigned int QXTK_CRYPT_SetPaddingType(void* hCtx, int nType) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SetPaddingType", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) PaddingType = 0x%02X", static_cast<unsigned int>(nType));
    // Both bits are cleared first, so at most one is set afterwards; type 1 is expressed by having
    // neither. The change-IV bit is left alone.
    ctx->ucOption &= static_cast<unsigned char>(~(QXTK_OPT_PADDING2 | QXTK_OPT_PADDING3));
    if (nType == 2)
        ctx->ucOption |= QXTK_OPT_PADDING2;
    else if (nType == 3)
        ctx->ucOption |= QXTK_OPT_PADDING3;
    else if (nType != 1)
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    return call.finish(__LINE__);
}

// Installs a chain saved earlier with GetChangedKeyAndIV, so that it can go on in another context.
// pKey is the crypto layer's key state and not a raw key, so its length is not the keyLen of the
// table.
unsigned int QXTK_CRYPT_SetChangedKeyAndIV(void* hCtx, int nSymAlg, BINSTR* pKey, BINSTR* pIV) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SetChangedKeyAndIV", __FILE__, __LINE__);
    if (!qxtk::hasData(pKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymKeyMissing);
    if (!qxtk::hasData(pIV)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymIvMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SymAlg = 0x%02X", static_cast<unsigned int>(nSymAlg));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pKey->length, "(IN) ChangedKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pIV->length, "(IN) ChangedIv");
    int alg = 0, keyLen = 0, ivLen = 0;
    unsigned int rc = qxtk::getSymAlg(ctx, call.func(), nSymAlg, &alg, &keyLen, &ivLen, false);
    if (rc != QXTK_OK) return rc;
    // The state must be one the crypto layer made for this algorithm: a key
    // state of its length and a chaining value of one block.
    QXEncrypt enc;
    ByteString probeKey, probeState;
    // The length of a key state is known only to the crypto layer, so one is generated from a
    // stand-by key of the right size and measured. The content of that key plays no part in the
    // comparison.
    probeKey.setBuffSize(keyLen);
    probeKey.setLength(keyLen);
    // An IV length of 0 rules out RC4, which has no chaining value to install.
    if (ivLen == 0 || enc.GenerateKey(alg, probeKey, &probeState) != 0 || pKey->length != probeState.getLength() ||
        pIV->length != ivLen)
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSymKeyMissing);
    // Both copies are made before the context is touched, so running out of memory leaves the
    // current chain intact.
    ByteString* key = new (std::nothrow) ByteString(pKey->data, pKey->length);
    ByteString* iv = new (std::nothrow) ByteString(pIV->data, pIV->length);
    if (!key || !iv) {
        // Either pointer may be null here, which delete accepts.
        delete key;
        delete iv;
        ByteString text;
        text.format2K(qxtk::kMsgNoMemory, "pApiCtx->pChangedKey");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    ctx->nSymMode = qxtk::kModeCBC;
    ctx->nSymAlg = static_cast<uint32_t>(alg);
    qxtk::drop(ctx->pChangedKey);
    qxtk::drop(ctx->pChangedIv);
    // The context takes ownership of both objects; the old ones were dropped just before.
    ctx->pChangedKey = key;
    ctx->pChangedIv = iv;
    return call.finish(__LINE__);
}

// Exports the chain as it stands after the last change-IV call. The key state exists only once
// such a call has built it or SetChangedKeyAndIV has set it; until then the answer is
// QXTK_ERR_KEY_IV_NOT_SET, even with a complete session.
unsigned int QXTK_CRYPT_GetChangedKeyAndIV(void* hCtx, BINSTR* pKey, BINSTR* pIV) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GetChangedKeyAndIV", __FILE__, __LINE__);
    if (!pKey) return call.nullOutput(__LINE__, "pKey");
    if (!pIV) return call.nullOutput(__LINE__, "pIV");
    if (!ctx->pChangedKey || !ctx->pChangedIv) return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
    unsigned int rc = call.setOutput(__LINE__, *ctx->pChangedKey, pKey, "ChangedKey");
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, *ctx->pChangedIv, pIV, "ChangedIv");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pKey->length, "(OUT) ChangedKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pIV->length, "(OUT) ChangedIv");
    return call.finish(__LINE__);
}

// Encrypts under the session. Plain mode goes through plainCrypt, which writes directly into
// pCipherText; change-IV mode encrypts into a local byte string that setOutput then hands to the
// caller.
unsigned int QXTK_CRYPT_Encrypt(void* hCtx, BINSTR* pPlainText, BINSTR* pCipherText) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_Encrypt", __FILE__, __LINE__);
    if (!pCipherText) return call.nullOutput(__LINE__, "pCipherText");
    // A missing or empty plain text is not an error: it is encrypted as zero bytes.
    int inLen = qxtk::hasData(pPlainText) ? pPlainText->length : 0;
    unsigned char* in = inLen > 0 ? pPlainText->data : nullptr;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), inLen, "(IN) PlainText");
    const bool changeIv = (ctx->ucOption & QXTK_OPT_CHANGE_IV) != 0;
    // In change-IV mode an installed chain is enough, so a context that received its state through
    // SetChangedKeyAndIV can encrypt without a session key.
    if (!qxtk::sessionComplete(ctx) && !(changeIv && ctx->pChangedKey && ctx->pChangedIv))
        return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
    const int padding = qxtk::paddingSelector(ctx);
    QXEncrypt enc;
    ByteString out;
    int rc;
    if (changeIv) {
        unsigned int krc = qxtk::ensureKeyState(call, enc);
        if (krc != QXTK_OK) return krc;
        // The context's own state and IV are passed by pointer, so the engine's changes to them
        // stay and the next call continues the chain. Order therefore matters: the receiver has to
        // decrypt the pieces in the order they were encrypted.
        rc = enc.EncryptData_NoGenKey(static_cast<int>(ctx->nSymAlg), static_cast<int>(ctx->nSymMode),
                                      ctx->pChangedKey, ctx->pChangedIv, in, inLen, &out, padding);
    } else {
        rc = qxtk::plainCrypt(ctx, enc, true, in, inLen, padding, pCipherText);
        if (rc != 0)
            return call.failWith(__LINE__, QXTK_ERR_ENCRYPT, qxtk::kMsgEncryptFailed, static_cast<char*>(enc.getErrorInfo()));
        qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCipherText->data, pCipherText->length,
                    "(OUT) CipherText");
        return call.finish(__LINE__);
    }
    if (rc != 0)
        return call.failWith(__LINE__, QXTK_ERR_ENCRYPT, qxtk::kMsgEncryptFailed, static_cast<char*>(enc.getErrorInfo()));
    qxtk::Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &out, "(OUT) CipherText");
    unsigned int orc = call.setOutput(__LINE__, out, pCipherText, "cipherText");
    if (orc != QXTK_OK) return orc;
    return call.finish(__LINE__);
}

// The counterpart of Encrypt with the same two paths. Unlike there, empty input is refused, and
// the plain text is logged by its length alone.
unsigned int QXTK_CRYPT_Decrypt(void* hCtx, BINSTR* pCipherText, BINSTR* pPlainText) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_Decrypt", __FILE__, __LINE__);
    if (!qxtk::hasData(pCipherText)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecryptInputMissing);
    // Eight is the smallest block length in the table, so for the block ciphers a length such as
    // 20 can't be a whole cipher text. RC4 keeps the length of its input and is exempt.
    if (pCipherText->length % 8 != 0 && ctx->nSymAlg != static_cast<uint32_t>(qxtk::kRC4))
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecryptLength);
    if (!pPlainText) return call.nullOutput(__LINE__, "pPlainText");
    if (!qxtk::sessionComplete(ctx)) return call.fail(__LINE__, QXTK_ERR_KEY_IV_NOT_SET, qxtk::kMsgKeyIvNotSet);
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCipherText->data, pCipherText->length,
                "(IN) CipherText");
    const int padding = qxtk::paddingSelector(ctx);
    QXEncrypt enc;
    ByteString out;
    int rc;
    if (ctx->ucOption & QXTK_OPT_CHANGE_IV) {
        unsigned int krc = qxtk::ensureKeyState(call, enc);
        if (krc != QXTK_OK) return krc;
        // Uses the same pChangedKey and pChangedIv as Encrypt, so both directions move one and the
        // same chain on a context.
        rc = enc.DecryptData_NoGenKey(static_cast<int>(ctx->nSymAlg), static_cast<int>(ctx->nSymMode),
                                      ctx->pChangedKey, ctx->pChangedIv, pCipherText->data, pCipherText->length,
                                      &out, padding);
    } else {
        // Every decryption failure answers alike: no detail of the padding
        // check is handed out.
        if (qxtk::plainCrypt(ctx, enc, false, pCipherText->data, pCipherText->length, padding, pPlainText) != 0)
            return call.fail(__LINE__, QXTK_ERR_DECRYPT, qxtk::kMsgDecryptFailed);
        LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPlainText->length, "(OUT) PlainText");
        return call.finish(__LINE__);
    }
    // Every decryption failure answers alike: no detail of the padding check
    // is handed out.
    if (rc != 0) return call.fail(__LINE__, QXTK_ERR_DECRYPT, qxtk::kMsgDecryptFailed);
    unsigned int orc = call.setOutput(__LINE__, out, pPlainText, "plainText");
    // The local plain text is emptied as soon as the caller has its copy, before the result of
    // setOutput is looked at, so that it goes on both outcomes.
    out.empty();
    if (orc != QXTK_OK) return orc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPlainText->length, "(OUT) PlainText");
    return call.finish(__LINE__);
}

}  // extern "C"

namespace qxtk {

namespace {

// Hash codes 1..5 and MAC codes 1..4 of the API in the crypto layer's numbering.
const int kHashCodes[] = {0, 1011, 1002, 1020, 1012, 1014};
// Indexed by the API's code; entry 0 fills the unused place and doubles as the mark for an
// unsupported code.
const int kMacCodes[] = {0, 5030, 5020, 5010, 5040};

// Checks the range before indexing and answers 0 outside it: 2 gives 5020, while 0, 5 and negative
// codes give 0.
int macCode(int api) { return api >= 1 && api <= 4 ? kMacCodes[api] : 0; }


}  // namespace

// The common body of the password and the key form of MAC generation. Both therefore log and store
// errors under the name QXTK_CRYPT_GenMAC, whichever export was called.
unsigned int GenMAC(QXTOOLKIT_CTX* ctx, int macAlg, const unsigned char* key, int keyLen, const unsigned char* data,
                    int dataLen, BINSTR* mac) {
    ApiCall call(ctx, "QXTK_CRYPT_GenMAC", __FILE__, __LINE__);
    // An empty password is refused like a missing one, since its length is 0.
    if (!key || keyLen <= 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPasswordMissing);
    if (!mac) return call.nullOutput(__LINE__, "pMAC");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) MacAlg = 0x%02X", static_cast<unsigned int>(macAlg));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), keyLen, "(IN) Passwd");
    int code = macCode(macAlg);
    if (code == 0) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_MAC, kMsgUnsupportedMac);
    // The data under the MAC is logged by its length only.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), data ? dataLen : 0, "(IN) TBMData");
    QXMac m;
    ByteString out;
    // Null data is passed with length 0, whatever dataLen says, so a stray length can't lead to a
    // read through a null pointer. The casts are there because the crypto layer takes non-const
    // pointers.
    if (m.GenerateMAC(code, const_cast<unsigned char*>(key), keyLen, const_cast<unsigned char*>(data),
                      data ? dataLen : 0, &out) != 0)
        return call.failWith(__LINE__, QXTK_ERR_MAC, kMsgMacFailed, static_cast<char*>(m.getErrorInfo()));
    unsigned int rc = call.setOutput(__LINE__, out, mac, "mac");
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) MacValue");
    return call.finish(__LINE__);
}

// The common body of both verifying exports. The comparison is left to the crypto layer, and a MAC
// that differs is answered with the same code as a computation that failed, QXTK_ERR_MAC_VERIFY.
unsigned int VerifyMAC(QXTOOLKIT_CTX* ctx, int macAlg, const unsigned char* key, int keyLen,
                       const unsigned char* data, int dataLen, const unsigned char* mac, int macLen) {
    ApiCall call(ctx, "QXTK_CRYPT_VerifyMAC", __FILE__, __LINE__);
    if (!key || keyLen <= 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPasswordMissing);
    if (!mac || macLen <= 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgMacMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) MacAlg = 0x%02X", static_cast<unsigned int>(macAlg));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), keyLen, "(IN) Passwd");
    int code = macCode(macAlg);
    if (code == 0) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_MAC, kMsgUnsupportedMac);
    // The data under the MAC is logged by its length only.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), data ? dataLen : 0, "(IN) TBMData");
    Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), mac, macLen, "(IN) MAC");
    QXMac m;
    if (m.VerifyMAC(code, const_cast<unsigned char*>(key), keyLen, const_cast<unsigned char*>(data),
                    data ? dataLen : 0, const_cast<unsigned char*>(mac), macLen) != 0)
        return call.failWith(__LINE__, QXTK_ERR_MAC_VERIFY, kMsgMacVerifyFailed, static_cast<char*>(m.getErrorInfo()));
    return call.finish(__LINE__);
}

}  // namespace qxtk

extern "C" {

// Digests data in one call; no session key is needed.
unsigned int QXTK_CRYPT_Hash(void* hCtx, int nHashAlg, BINSTR* pData, BINSTR* pDigest) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_Hash", __FILE__, __LINE__);
    if (!pDigest) return call.nullOutput(__LINE__, "pDigest");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) HashAlg = 0x%02X", static_cast<unsigned int>(nHashAlg));
    // This range check also guards the index into kHashCodes below, so it must move together with
    // the table. Code 3, for example, selects 1020.
    if (nHashAlg < 1 || nHashAlg > 5) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_HASH, qxtk::kMsgUnsupportedHash);
    // The data to hash is logged by its length only.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), qxtk::lengthOf(pData), "(IN) TBHData");
    QXHash hash;
    ByteString digest;
    if (hash.DigestData(qxtk::kHashCodes[nHashAlg], qxtk::dataOf(pData), qxtk::lengthOf(pData), &digest, 1) != 0)
        return call.failWith(__LINE__, QXTK_ERR_DIGEST, qxtk::kMsgDigestFailed, static_cast<char*>(hash.getErrorInfo()));
    unsigned int rc = call.setOutput(__LINE__, digest, pDigest, "digest");
    if (rc != QXTK_OK) return rc;
    qxtk::Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &digest, "(OUT) Hash");
    return call.finish(__LINE__);
}

// The password's characters, without the terminating zero, are the key. A null password becomes
// length 0 and is refused in GenMAC.
unsigned int QXTK_CRYPT_GenMAC(void* hCtx, int nMacAlg, char* pszPasswd, BINSTR* pData, BINSTR* pMAC) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    int keyLen = pszPasswd ? static_cast<int>(std::strlen(pszPasswd)) : 0;
    return qxtk::GenMAC(ctx, nMacAlg, reinterpret_cast<unsigned char*>(pszPasswd), keyLen, qxtk::dataOf(pData),
                        qxtk::lengthOf(pData), pMAC);
}

// The form for binary keys: the length comes from the record, so the key may contain zero bytes,
// which the password form would cut off at.
unsigned int QXTK_CRYPT_GenMAC2(void* hCtx, int nMacAlg, BINSTR* pKey, BINSTR* pData, BINSTR* pMAC) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    return qxtk::GenMAC(ctx, nMacAlg, qxtk::dataOf(pKey), qxtk::lengthOf(pKey), qxtk::dataOf(pData),
                        qxtk::lengthOf(pData), pMAC);
}

// Measures the password as GenMAC does, so a MAC made there from the same text and data verifies
// here.
unsigned int QXTK_CRYPT_VerifyMAC(void* hCtx, int nMacAlg, char* pszPasswd, BINSTR* pData, BINSTR* pMAC) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    int keyLen = pszPasswd ? static_cast<int>(std::strlen(pszPasswd)) : 0;
    return qxtk::VerifyMAC(ctx, nMacAlg, reinterpret_cast<unsigned char*>(pszPasswd), keyLen, qxtk::dataOf(pData),
                           qxtk::lengthOf(pData), qxtk::dataOf(pMAC), qxtk::lengthOf(pMAC));
}

// Accepts a MAC from either generating export, provided the key bytes are equal: a password's
// characters given as pKey lead to the same value.
unsigned int QXTK_CRYPT_VerifyMAC2(void* hCtx, int nMacAlg, BINSTR* pKey, BINSTR* pData, BINSTR* pMAC) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    return qxtk::VerifyMAC(ctx, nMacAlg, qxtk::dataOf(pKey), qxtk::lengthOf(pKey), qxtk::dataOf(pData),
                           qxtk::lengthOf(pData), qxtk::dataOf(pMAC), qxtk::lengthOf(pMAC));
}

// Returns random bytes independent of the session.
unsigned int QXTK_CRYPT_GenRandom(void* hCtx, int nLength, BINSTR* pRandom) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GenRandom", __FILE__, __LINE__);
    if (!pRandom) return call.nullOutput(__LINE__, "pRandom");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Length = %d", nLength);
    ByteString bytes;
    // A length of 0 or less is no error: no random is drawn and the still empty byte string goes
    // to setOutput. The log gets the length of the result and not its bytes.
    if (nLength > 0) {
        QXRandom random;
        if (random.GenerateRandom(qxtk::kRandomSHA1, nLength, &bytes) != 0 || bytes.getLength() != nLength)
            return call.failWith(__LINE__, QXTK_ERR_RANDOM, qxtk::kMsgRandomFailed, static_cast<char*>(random.getErrorInfo()));
    }
    unsigned int rc = call.setOutput(__LINE__, bytes, pRandom, "pRandom");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pRandom->length, "Random");
    return call.finish(__LINE__);
}

}  // extern "C"

namespace qxtk {

namespace {

// The file steps shared by fileGenMac and fileVerifyMac: the file opened,
// its size found and the reader back at its start. 0 with *fp open, or the
// stored code with *fp closed.
unsigned int openForMac(QXTOOLKIT_CTX* ctx, const char* func, const char* path, FILE** fp, long* size) {
    *fp = nullptr;
    // A null path takes the same way as a file that can't be opened, with an empty name between
    // the quotes of the message.
    if (!path || qx_fopen(fp, path, "rb") != 0) {
        ByteString text("\"");
        text += path ? path : "";
        text += "\"";
        text += kMsgFileReadFailed;
        return fail(ctx, func, __LINE__, QXTK_ERR_FILE_READ, static_cast<char*>(text));
    }
    ByteString text;
    // Starts at -1 so that a failed seek and a failed ftell end in the same branch below.
    long n = -1;
    if (std::fseek(*fp, 0, SEEK_END) == 0) n = std::ftell(*fp);
    // An empty file is refused too, so a file MAC covers at least one byte.
    if (n <= 0) {
        std::fclose(*fp);
        *fp = nullptr;
        text.format2K(kMsgFileEndNotFound, path);
        return fail(ctx, func, __LINE__, QXTK_ERR_FILE_NO_END, static_cast<char*>(text));
    }
    // Without going back, the first read would begin at the end of the file and come up short.
    if (std::fseek(*fp, 0, SEEK_SET) != 0) {
        std::fclose(*fp);
        *fp = nullptr;
        text.format2K(kMsgFileStartNotFound, path);
        return fail(ctx, func, __LINE__, QXTK_ERR_FILE_NO_START, static_cast<char*>(text));
    }
    *size = n;
    return QXTK_OK;
}

// Bytes read per step, which keeps memory use constant whatever the size of the file.
const int kMacPiece = 8192;

// Feeds the file to the staged MAC: verify false generates into *mac,
// true compares with it.
unsigned int macFile(QXTOOLKIT_CTX* ctx, const char* func, const char* path, int macAlg, ByteString& key,
                     ByteString* mac, bool verify) {
    Log(ctx, "INFO", __FILE__, __LINE__, func, verify ? "fileVerifyMac = %s" : "fileGenMac = %s", path ? path : "");
    // Checked before the file is opened, so this return has nothing to close.
    if (!mac) {
        ByteString text;
        text.format2K(kMsgNullPointer, "pMAC");
        return fail(ctx, func, __LINE__, QXTK_ERR_ARGUMENT, static_cast<char*>(text));
    }
    FILE* fp = nullptr;
    long size = 0;
    unsigned int rc = openForMac(ctx, func, path, &fp, &size);
    if (rc != QXTK_OK) return rc;
    ByteString buffer;
    if (buffer.setBuffSize(kMacPiece + 1) != 0) {
        std::fclose(fp);
        ByteString text;
        text.format2K(kMsgNoMemory, "pBuffer");
        return fail(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(text));
    }
    // This local hides the function macCode. macAlg goes to the crypto layer as given, so callers
    // pass its numbers, such as 5030, and not the API's 1 to 4.
    const unsigned int macCode = verify ? QXTK_ERR_MAC_VERIFY : QXTK_ERR_MAC;
    const char* macText = verify ? kMsgMacVerifyFailed : kMsgMacFailed;
    QXMac m;
    const int total = static_cast<int>(size);
    // The staged MAC is told the total length at the start, which is why openForMac has to measure
    // the file first.
    int step = verify ? m.VerifyMAC_Init(macAlg, key, total) : m.GenerateMAC_Init(macAlg, key, total);
    // Ends when the measured size is used up or a step fails, including the Init above. A file of
    // 20000 bytes is fed as 8192, 8192 and 3616.
    for (long left = size; step == 0 && left > 0;) {
        const size_t want = static_cast<size_t>(left < kMacPiece ? left : kMacPiece);
        // The file must deliver the size it was measured with. If it shrank since, the call fails
        // here instead of giving a MAC over part of it; bytes appended meanwhile are not read.
        if (std::fread(buffer.getBuffer(), 1, want, fp) != want) {
            std::fclose(fp);
            return fail(ctx, func, __LINE__, QXTK_ERR_FILE_SHORT_READ, kMsgFileShortRead);
        }
        step = verify ? m.VerifyMAC_Update(buffer.getBuffer(), static_cast<int>(want))
                      : m.GenerateMAC_Update(buffer.getBuffer(), static_cast<int>(want));
        left -= static_cast<long>(want);
    }
    std::fclose(fp);
    // Final runs only when the earlier steps succeeded, so the error taken from m below belongs to
    // the step that failed. When verifying, this is where the MAC is compared.
    if (step == 0) step = verify ? m.VerifyMAC_Final(*mac) : m.GenerateMAC_Final(mac);
    if (step != 0)
        return fail(ctx, func, __LINE__, macCode, macText, chainOf(m));
    return QXTK_OK;
}

}  // namespace

// Writes the MAC of the whole file to mac, which must not be null; errors are stored under the
// func the caller names.
unsigned int fileGenMac(QXTOOLKIT_CTX* ctx, const char* func, const char* path, int macAlg, ByteString& key,
                        ByteString* mac) {
    return macFile(ctx, func, path, macAlg, key, mac, false);
}

// Reads mac as the expected value. 0 means it matched; a mismatch gives QXTK_ERR_MAC_VERIFY, while
// file trouble keeps its own codes, so the two can be told apart.
unsigned int fileVerifyMac(QXTOOLKIT_CTX* ctx, const char* func, const char* path, int macAlg, ByteString& key,
                           ByteString* mac) {
    return macFile(ctx, func, path, macAlg, key, mac, true);
}

}  // namespace qxtk
