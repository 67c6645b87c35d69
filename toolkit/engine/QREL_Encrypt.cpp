// Engine API: symmetric and RSA encryption and decryption, staged and one-shot,
// with the padding of the symmetric Final calls.
#include <string.h>

#include "QREL_API.h"
#include "RAND.h"

namespace {

inline int fail(QREL_CTX* ctx, int code) { return SetError(&ctx->errorCode, code); }

// Installs the caller's key for a step: a copy of the symmetric key object,
// or the decoded DER key (private key for mode 7, public key otherwise).
int installKey(QREL_CTX* ctx, const unsigned char* key, int32_t mode) {
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (ctx->algClass == 0) {
        if (!ctx->GetKey || ctx->GetKey(ctx, ctx->keyArea.bytes, key)) return fail(ctx, QREL_INVALID_KEY);
        return 0;
    }
    if (ctx->algClass == 1) {
        const bool priv = mode == QREL_MODE_PRIVATE || mode == QREL_MODE_PRIVATE_IMPLICIT;
        QREL_GETASYMKEY_FN get = priv ? ctx->GetPrivateKey : ctx->GetPublicKey;
        if (!get || get(ctx, ctx->keyArea.bytes, key)) return fail(ctx, QREL_INVALID_KEY);
        return 0;
    }
    return fail(ctx, QREL_INVALID_CLASS);
}

// Hands an advanced key object (RC4's state) back to the caller.
inline void returnKeyObject(QREL_CTX* ctx, unsigned char* key) {
    if (ctx->algClass == 0 && key && ctx->keyObjectLen > 0 && key != ctx->keyArea.bytes)
        memcpy(key, ctx->keyArea.bytes, (size_t)ctx->keyObjectLen);
}

// Init after the set-up: the key's checks and the IV.
int initKeyAndIv(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t mode, const unsigned char* iv,
                 int32_t ivLen) {
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (ctx->algClass == 1) {
        if (mode != QREL_MODE_PUBLIC && mode != QREL_MODE_PRIVATE && mode != QREL_MODE_PRIVATE_IMPLICIT)
            return fail(ctx, QREL_INVALID_MODE);
        const int32_t least = mode == QREL_MODE_PUBLIC ? ctx->publicKeyLen : ctx->privateKeyLen;
        if (keyLen < least) return fail(ctx, QREL_INVALID_KEY);
        // The decoders read the key's own DER length, which must lie within keyLen.
        const int32_t der = QREL_DerElementLength(key, keyLen);
        if (der < 0) return fail(ctx, QREL_INVALID_KEY);
        ctx->privateKeyLen = der;
        ctx->publicKeyLen = der;
    } else {
        if (keyLen < ctx->keyObjectLen) return fail(ctx, QREL_INVALID_KEY);
        if (ctx->ivLen > 0) {
            if (!iv || ivLen < ctx->ivLen) return fail(ctx, QREL_INVALID_INIT_VECTOR);
            memcpy(ctx->iv, iv, (size_t)ctx->ivLen);
        }
    }
    ctx->bufferedLen = 0;
    return 0;
}

int cryptInit(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode, unsigned char* iv,
              int32_t ivLen) {
    if (!ctx) return 1;
    QREL_CTX_Reset(ctx);
    if (GetEncContext(ctx, algId, mode)) return 1;
    return initKeyAndIv(ctx, key, keyLen, mode, iv, ivLen);
}

int appendAsymmetric(QREL_CTX* ctx, const unsigned char* in, int32_t inLen) {
    if ((int64_t)ctx->bufferedLen + inLen > QREL_CTX_BUFFER_SIZE) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    memcpy(ctx->buffer + ctx->bufferedLen, in, (size_t)inLen);
    ctx->bufferedLen += inLen;
    return 0;
}

int encryptUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                  const unsigned char* in, int32_t inLen) {
    if (!ctx) return 1;
    if (!out || !outLen || !in) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*outLen < inLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (installKey(ctx, key, mode)) return 1;
    if (inLen < 1) {
        *outLen = 0;
        return 0;
    }
    if (ctx->algClass == 1) return appendAsymmetric(ctx, in, inLen);

    const int32_t b = ctx->blockLen;
    if (b < 1 || b > QREL_CTX_BUFFER_SIZE / 2 || !ctx->EncryptStep) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    const int64_t total = (int64_t)ctx->bufferedLen + inLen;
    const int64_t produce = total < b ? 0 : total - total % b;
    // The output is checked against what is really written, which exceeds
    // inLen when held-back bytes complete a block.
    if (produce > *outLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    int32_t n = 0;
    if (total < b) {
        memcpy(ctx->buffer + ctx->bufferedLen, in, (size_t)inLen);
        ctx->bufferedLen += inLen;
    } else {
        int32_t step = 0;
        if (ctx->bufferedLen > 0) {
            const int32_t fill = b - ctx->bufferedLen;
            memcpy(ctx->buffer + ctx->bufferedLen, in, (size_t)fill);
            if (ctx->EncryptStep(ctx, ctx->keyArea.bytes, mode, out, &step, ctx->buffer, b))
                return fail(ctx, QREL_STAGED_OPERATION_FAILED);
            n += step;
            in += fill;
            inLen -= fill;
            ctx->bufferedLen = 0;
        }
        const int32_t whole = inLen - inLen % b;
        if (whole > 0) {
            if (ctx->EncryptStep(ctx, ctx->keyArea.bytes, mode, out + n, &step, in, whole))
                return fail(ctx, QREL_STAGED_OPERATION_FAILED);
            n += step;
        }
        memcpy(ctx->buffer, in + whole, (size_t)(inLen - whole));
        ctx->bufferedLen = inLen - whole;
    }
    *outLen = n;
    returnKeyObject(ctx, key);
    return 0;
}

int decryptUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                  const unsigned char* in, int32_t inLen) {
    if (!ctx) return 1;
    if (!out || !outLen || !in) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (ctx->outputLen > 0 && ctx->bufferedLen % ctx->outputLen != 0) return fail(ctx, QREL_INVALID_ENCRYPTED_DATA);
    if (*outLen < inLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (installKey(ctx, key, mode)) return 1;
    if (inLen < 1) {
        *outLen = 0;
        return 0;
    }
    if (ctx->algClass == 1) return appendAsymmetric(ctx, in, inLen);

    const int32_t b = ctx->blockLen;
    if (b < 1 || b > QREL_CTX_BUFFER_SIZE / 2 || !ctx->DecryptStep) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    // The last whole block and a partial one stay behind for Final.
    int32_t dec = inLen - inLen % b - b;
    if (dec < 0) dec = 0;
    if ((int64_t)ctx->bufferedLen + dec > *outLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    int32_t n = 0, step = 0;
    if (ctx->bufferedLen > 0) {
        if (ctx->DecryptStep(ctx, ctx->keyArea.bytes, mode, out, &step, ctx->buffer, ctx->bufferedLen))
            return fail(ctx, QREL_STAGED_OPERATION_FAILED);
        n += step;
        ctx->bufferedLen = 0;
    }
    if (dec > 0) {
        if (ctx->DecryptStep(ctx, ctx->keyArea.bytes, mode, out + n, &step, in, dec))
            return fail(ctx, QREL_STAGED_OPERATION_FAILED);
        n += step;
    }
    memcpy(ctx->buffer, in + dec, (size_t)(inLen - dec));
    ctx->bufferedLen = inLen - dec;
    *outLen = n;
    returnKeyObject(ctx, key);
    return 0;
}

// staged: the caller's own Final, which installs the key itself (an Update
// need not have run) and wipes the key material when done.
int encryptFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                 int32_t padding, bool staged) {
    if (!ctx) return 1;
    if (!out || !outLen) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*outLen < ctx->outputLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (staged && installKey(ctx, key, mode)) return 1;
    int32_t n = *outLen;  // the step sees the capacity and returns the produced length
    if (ctx->algClass == 0) {
        if (SetPad(ctx, padding)) return fail(ctx, QREL_INVALID_DATA);
        if (ctx->bufferedLen > *outLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    }
    if (ctx->algClass != 0 || ctx->bufferedLen > 0) {
        ctx->errorCode = 0;
        if (!ctx->EncryptStep ||
            ctx->EncryptStep(ctx, ctx->keyArea.bytes, mode, out, &n, ctx->buffer, ctx->bufferedLen)) {
            if (ctx->errorCode == 0 || ctx->algClass == 0) fail(ctx, QREL_STAGED_OPERATION_FAILED);
            return 1;
        }
    } else {
        n = 0;
    }
    ctx->bufferedLen = 0;
    *outLen = n;
    returnKeyObject(ctx, key);
    if (staged) QREL_CTX_Cleanse(ctx);
    return 0;
}

int decryptFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                 int32_t padding, bool staged) {
    if (!ctx) return 1;
    if (!out || !outLen) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*outLen < ctx->outputLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    // Nothing to decrypt is an empty plaintext only for a symmetric cipher
    // without padding. A padded ciphertext holds at least the padding block,
    // and an RSA ciphertext is as long as the modulus: the RSA step refuses
    // the empty input below like any other decryption fault.
    if (ctx->bufferedLen <= 0 && ctx->algClass == 0 && padding != QREL_PAD_NONE)
        return fail(ctx, QREL_INVALID_ENCRYPTED_DATA);
    if (ctx->bufferedLen <= 0 && ctx->algClass == 0) {
        *outLen = 0;
        if (staged) QREL_CTX_Cleanse(ctx);
        return 0;
    }
    if (ctx->algClass == 0) {
        // ECB and CBC take whole blocks only: anything else is a truncated
        // or misaligned ciphertext.
        if (ctx->feedbackBits == 0 && ctx->blockLen > 0 && ctx->bufferedLen % ctx->blockLen != 0)
            return fail(ctx, QREL_INVALID_ENCRYPTED_DATA);
        if (ctx->bufferedLen > *outLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    }
    if (staged && installKey(ctx, key, mode)) return 1;
    int32_t n = *outLen;  // the step sees the capacity and returns the produced length
    ctx->errorCode = 0;
    if (!ctx->DecryptStep || ctx->DecryptStep(ctx, ctx->keyArea.bytes, mode, out, &n, ctx->buffer, ctx->bufferedLen)) {
        if (ctx->errorCode == 0 || ctx->algClass == 0) fail(ctx, QREL_STAGED_OPERATION_FAILED);
        return 1;
    }
    ctx->bufferedLen = 0;
    if (UnsetPad(out, &n, ctx->blockLen, padding) < 0) return fail(ctx, QREL_INVALID_ENCRYPTED_DATA);
    *outLen = n;
    returnKeyObject(ctx, key);
    if (staged) QREL_CTX_Cleanse(ctx);
    return 0;
}

typedef int (*UpdateFn)(QREL_CTX*, unsigned char*, int32_t, unsigned char*, int32_t*, const unsigned char*, int32_t);
typedef int (*FinalFn)(QREL_CTX*, unsigned char*, int32_t, unsigned char*, int32_t*, int32_t, bool);

// The one-shot calls' context: one kept per thread and used again, since a
// short message costs less than allocating and freeing the 16 KiB of a
// context. It is cleansed after every call, as a freed one is, and freed
// when the thread ends; a call made while it is in use (none today) gets a
// context of its own.
class OneShotContext {
public:
    OneShotContext() = default;
    OneShotContext(const OneShotContext&) = delete;
    OneShotContext& operator=(const OneShotContext&) = delete;
    ~OneShotContext() { QREL_CTX_Free(kept_); }

    QREL_CTX* take() {
        if (busy_) return QREL_CTX_New();
        if (!kept_) kept_ = QREL_CTX_New();
        if (kept_) busy_ = true;
        return kept_;
    }
    void give(QREL_CTX* ctx) {
        if (ctx != kept_) {
            QREL_CTX_Free(ctx);
            return;
        }
        QREL_CTX_Cleanse(ctx);
        busy_ = false;
    }

private:
    QREL_CTX* kept_ = nullptr;
    bool busy_ = false;
};

OneShotContext& oneShotContext() {
    static thread_local OneShotContext kept;
    return kept;
}

// The arguments of a one-shot call; ivBack: where the chaining value goes
// back to (null: nowhere).
struct OneShotArgs {
    unsigned char* key;
    int32_t keyLen;
    int32_t algId;
    int32_t mode;
    unsigned char* out;
    int32_t* outLen;
    const unsigned char* in;
    int32_t inLen;
    const unsigned char* iv;
    int32_t ivLen;
    int32_t padding;
    unsigned char* ivBack;
};

// The one-shot call on a context: Init, Update and Final, the stage's code
// added to a failure's. setUp: false when the context is already set up for
// the algorithm and mode (and reset before that).
int oneShotOn(QREL_CTX* ctx, UpdateFn update, FinalFn final, const OneShotArgs& a, bool setUp) {
    if (setUp) {
        QREL_CTX_Reset(ctx);
        if (GetEncContext(ctx, a.algId, a.mode)) return QREL_STAGE_INIT + (int)ctx->errorCode;
    }
    if (initKeyAndIv(ctx, a.key, a.keyLen, a.mode, a.iv, a.ivLen)) return QREL_STAGE_INIT + (int)ctx->errorCode;
    const int32_t capacity = a.outLen ? *a.outLen : 0;
    int32_t n1 = capacity;
    if (update(ctx, a.key, a.mode, a.out, a.outLen ? &n1 : nullptr, a.in, a.inLen))
        return QREL_STAGE_UPDATE + (int)ctx->errorCode;
    if (ctx->algClass == 0) {
        int32_t n2 = capacity - n1;
        if (final(ctx, a.key, a.mode, a.out + n1, &n2, a.padding, false)) return QREL_STAGE_FINAL + (int)ctx->errorCode;
        *a.outLen = n1 + n2;
        // The chaining value carries over to the caller's next call.
        if (ctx->ivLen > 0 && a.ivBack) memcpy(a.ivBack, ctx->iv, (size_t)ctx->ivLen);
        return 0;
    }
    int32_t n2 = capacity;
    if (final(ctx, a.key, a.mode, a.out, &n2, a.padding, false)) return QREL_STAGE_FINAL + (int)ctx->errorCode;
    *a.outLen = n2;
    return 0;
}

int oneShot(UpdateFn update, FinalFn final, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode,
            unsigned char* out, int32_t* outLen, const unsigned char* in, int32_t inLen, unsigned char* iv,
            int32_t ivLen, int32_t padding) {
    QREL_CTX* ctx = oneShotContext().take();
    if (!ctx) return QREL_MEMORY_ERROR;
    const OneShotArgs a = {key, keyLen, algId, mode, out, outLen, in, inLen, iv, ivLen, padding, iv};
    const int rc = oneShotOn(ctx, update, final, a, true);
    oneShotContext().give(ctx);
    return rc;
}

}  // namespace

int SetPad(QREL_CTX* ctx, int32_t padding) {
    const int32_t b = ctx->blockLen;
    if (padding == QREL_PAD_NONE) return 0;
    if (b < 1 || ctx->bufferedLen < 0) return 1;
    const int32_t p = b - ctx->bufferedLen % b;
    if ((int64_t)ctx->bufferedLen + p > QREL_CTX_BUFFER_SIZE) return 1;
    unsigned char* d = ctx->buffer + ctx->bufferedLen;
    switch (padding) {
    case QREL_PAD_RANDOM:
        if (E_GetRandBytes(d, p) != 0) return 1;
        break;
    case QREL_PAD_ZERO: memset(d, 0x00, (size_t)p); break;
    case QREL_PAD_ONE_AND_ZEROS:
        d[0] = 0x80;
        memset(d + 1, 0x00, (size_t)(p - 1));
        break;
    case QREL_PAD_55: memset(d, 0x55, (size_t)p); break;
    case QREL_PAD_FF: memset(d, 0xff, (size_t)p); break;
    case QREL_PAD_PKCS5:
    case QREL_PAD_PKCS7: memset(d, p & 0xff, (size_t)p); break;
    case QREL_PAD_LENGTH_MINUS_ONE:
    case QREL_PAD_LENGTH_MINUS_ONE_2: memset(d, (p - 1) & 0xff, (size_t)p); break;
    default: return 1;  // not an encryption padding
    }
    ctx->bufferedLen += p;
    return 0;
}

namespace {
// All ones when a < b, else 0 (both below 2^31).
inline uint32_t maskLess(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }

// Checks the last lim bytes against a padding of `count` bytes each holding
// `value`, in time that depends on lim only (the block length, or less for a
// shorter text), so that the check tells nothing but its outcome.
bool padValid(const unsigned char* out, int32_t n, int32_t lim, uint32_t count, uint32_t value) {
    // Non-zero for a count of 0 or past lim, and for any padding byte that
    // differs from value (the bytes and value are below 256).
    uint32_t bad = maskLess(count, 1) | maskLess(static_cast<uint32_t>(lim), count);
    const unsigned char* last = out + n - lim;
    for (int32_t i = 0; i < lim; ++i)
        bad |= maskLess(static_cast<uint32_t>(lim - 1 - i), count) & (last[i] ^ value);
    return bad == 0;
}
}  // namespace

int UnsetPad(unsigned char* out, int32_t* outLen, int32_t blockLen, int32_t padding) {
    if (padding == QREL_PAD_NONE) return 0;
    const int32_t n = *outLen;
    if (n < 1 || blockLen < 1) return -1;
    const int32_t v = out[n - 1];
    const int32_t lim = n < blockLen ? n : blockLen;
    switch (padding) {
    case QREL_PAD_PKCS5:
    case QREL_PAD_PKCS7: {
        if (!padValid(out, n, lim, static_cast<uint32_t>(v), static_cast<uint32_t>(v))) return -1;
        memset(out + n - v, 0, (size_t)v);
        *outLen = n - v;
        return v;
    }
    case QREL_PAD_LENGTH_MINUS_ONE:
    case QREL_PAD_LENGTH_MINUS_ONE_2: {
        // v + 1 bytes each holding v, within one block.
        if (!padValid(out, n, lim, static_cast<uint32_t>(v + 1), static_cast<uint32_t>(v))) return -1;
        memset(out + n - v - 1, 0, (size_t)(v + 1));
        *outLen = n - v - 1;
        return v + 1;
    }
    case QREL_PAD_ONE_AND_ZEROS: {
        int32_t i = n - 1;
        while (i > 0 && out[i] == 0x00) --i;
        if (out[i] != 0x80) return -1;
        memset(out + i, 0, (size_t)(n - i));
        *outLen = i;
        return n - i;
    }
    default:
        return v;  // random, zero, 0x55 and 0xFF bytes stay in place
    }
}

extern "C" {

int QREL_EncryptDataInit(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode,
                         unsigned char* iv, int32_t ivLen) {
    return cryptInit(ctx, key, keyLen, algId, mode, iv, ivLen);
}

int QREL_DecryptDataInit(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode,
                         unsigned char* iv, int32_t ivLen) {
    return cryptInit(ctx, key, keyLen, algId, mode, iv, ivLen);
}

int QREL_EncryptDataUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                           const unsigned char* in, int32_t inLen) {
    return encryptUpdate(ctx, key, mode, out, outLen, in, inLen);
}

int QREL_DecryptDataUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                           const unsigned char* in, int32_t inLen) {
    return decryptUpdate(ctx, key, mode, out, outLen, in, inLen);
}

int QREL_EncryptDataFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                          int32_t padding) {
    return encryptFinal(ctx, key, mode, out, outLen, padding, true);
}

int QREL_DecryptDataFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                          int32_t padding) {
    return decryptFinal(ctx, key, mode, out, outLen, padding, true);
}

int QREL_EncryptData(unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode, unsigned char* out,
                     int32_t* outLen, const unsigned char* in, int32_t inLen, unsigned char* iv, int32_t ivLen,
                     int32_t padding) {
    return oneShot(encryptUpdate, encryptFinal, key, keyLen, algId, mode, out, outLen, in, inLen, iv, ivLen, padding);
}

int QREL_DecryptData(unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode, unsigned char* out,
                     int32_t* outLen, const unsigned char* in, int32_t inLen, unsigned char* iv, int32_t ivLen,
                     int32_t padding) {
    return oneShot(decryptUpdate, decryptFinal, key, keyLen, algId, mode, out, outLen, in, inLen, iv, ivLen, padding);
}

}  // extern "C"

int qrel::cryptWithRawKey(bool encrypt, const unsigned char* rawKey, int32_t rawKeyLen, int32_t algId, int32_t mode,
                          unsigned char* out, int32_t* outLen, const unsigned char* in, int32_t inLen,
                          const unsigned char* iv, int32_t ivLen, int32_t padding, int* keyRc) {
    QREL_CTX* ctx = oneShotContext().take();
    if (!ctx) {
        *keyRc = QREL_MEMORY_ERROR;
        return 1;
    }
    QREL_CTX_Reset(ctx);
    unsigned char* key = ctx->keyArea.bytes;
    int32_t keyLen = QREL_CTX_KEYAREA_SIZE;
    int rc = 1;
    if (qrel::generateKey(ctx, key, &keyLen, algId, rawKey, rawKeyLen)) {
        *keyRc = (int)ctx->errorCode;
        keyLen = 0;  // a refused key's schedule is wiped where it was made
    } else {
        *keyRc = 0;
        const OneShotArgs a = {key, keyLen, algId, mode, out, outLen, in, inLen, iv, ivLen, padding, nullptr};
        // The key schedule set the context up for CBC; another mode sets it
        // up again (the key area stays).
        const bool setUp = mode != QREL_MODE_CBC;
        rc = encrypt ? oneShotOn(ctx, encryptUpdate, encryptFinal, a, setUp)
                     : oneShotOn(ctx, decryptUpdate, decryptFinal, a, setUp);
    }
    // The context's cleansing wipes the key object of its last set-up only.
    if (ctx->keyObjectLen < keyLen) QREL_Wipe(key, keyLen);
    oneShotContext().give(ctx);
    return rc;
}
