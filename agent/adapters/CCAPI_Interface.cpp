/*
 * Runs the CAPI commands on one toolkit context shared by the pages. Init opens the context; the
 * other commands answer kNotInitialised without it. Around a command, LoadSession puts the page's
 * content key into the context and StoreSession moves it back into the record, so the key an
 * operation leaves behind serves that page's next EncryptForE2E. A command empties
 * m_binyCAPIResult first and fills it on success.
 */
#include "CCAPI_Interface.h"

#include "AgentLog.h"
#include "KV4NPSession.h"
#include "QXToolkit.h"
#include "SecureWipe.h"
#include "ToolkitBin.h"

namespace {

// A key that cannot be set in full is cleared like a missing one, so the command does not run with
// a key left from before.
void loadKey(void* ctx, int alg, const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen) {
    if (!ctx) return;
    if (alg == 0) {
        QXTK_CRYPT_ClearKeyAndIV(ctx);
        return;
    }
    ToolkitBin k, i;
    if (k.set(key, keyLen) != 0 || i.set(iv, ivLen) != 0 || QXTK_CRYPT_SetKeyAndIV(ctx, alg, &k.b, &i.b) != 0)
        QXTK_CRYPT_ClearKeyAndIV(ctx);
}

// The context's key into the fields (alg 0 when it holds none), then the
// context forgets it.
void storeKey(void* ctx, int* alg, unsigned char* key, int* keyLen, unsigned char* iv, int* ivLen, size_t cap) {
    // The fields are wiped before the context is asked, so if the key cannot be read or does not
    // fit, the record ends with alg 0 and no key.
    secureWipe(key, cap);
    secureWipe(iv, cap);
    *alg = *keyLen = *ivLen = 0;
    if (!ctx) return;
    ToolkitBin k, i;
    int a = 0;
    // One cap bounds both key and IV, so the IV array has to be at least as large as the key array
    // whose size StoreSession passes.
    if (QXTK_CRYPT_GetKeyAndIV(ctx, &a, &k.b, &i.b) == 0 && k.b.length > 0 && static_cast<size_t>(k.b.length) <= cap &&
        i.b.length >= 0 && static_cast<size_t>(i.b.length) <= cap) {
        memcpy(key, k.b.data, k.b.length);
        if (i.b.length > 0) memcpy(iv, i.b.data, i.b.length);
        *alg = a;
        *keyLen = k.b.length;
        *ivLen = i.b.length;
    }
    QXTK_CRYPT_ClearKeyAndIV(ctx);
}

}  // namespace

CCAPI_Interface::CCAPI_Interface() : m_pContext(nullptr) {}

CCAPI_Interface::~CCAPI_Interface() {
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    m_binyCAPIResult.zeroEmpty();
}

int CCAPI_Interface::Init(CBinary&, CBinary&, CBinary&, int) {
    m_binyCAPIResult.zeroEmpty();
    // An open context is finished first; overwriting the pointer would leak it.
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    int rc = static_cast<int>(QXTK_API_Init(&m_pContext, CDebugViewWin32::Instance()->GetCurrentPath()));
    if (rc != 0) KV_LOG("ERROR", "m_pContext QXTK_API_Init > %d", rc);
    return rc;
}

int CCAPI_Interface::GetGUID(CBinary&) {
    m_binyCAPIResult.zeroEmpty();
    if (!m_pContext) return kNotInitialised;
    ToolkitBin r;
    // 16 random bytes, given out as 32 hexadecimal digits.
    int rc = static_cast<int>(QXTK_CRYPT_GenRandom(m_pContext, 16, &r.b));
    if (rc != 0) return rc;
    CBinary bytes;
    bytes = r.b;
    m_binyCAPIResult = bytes.toHexString();
    return 0;
}

int CCAPI_Interface::SealForE2E(CBinary& certPem, CBinary& data, CBinary&) {
    m_binyCAPIResult.zeroEmpty();
    if (!m_pContext) return kNotInitialised;
    ToolkitBin pem, der, in, env, b64;
    // From here a step runs only if the one before it gave 0, so the single test at the end
    // reports the first failure.
    int rc = pem.set(certPem);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &pem.b, &der.b));
    if (rc == 0) rc = in.set(data);
    if (rc == 0)
        rc = static_cast<int>(QXTK_CMS_MakeEnvelopedData(m_pContext, kEnvelopeMask, &der.b, &in.b, kCipherSeed, &env.b));
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &env.b, &b64.b));
    if (rc != 0) {
        KV_LOG("ERROR", "SealForE2E > %d", rc);
        return rc;
    }
    m_binyCAPIResult = b64.b;
    return 0;
}

int CCAPI_Interface::EncryptForE2E(CBinary& data) {
    m_binyCAPIResult.zeroEmpty();
    if (!m_pContext) return kNotInitialised;
    ToolkitBin key, iv, in, out, b64;
    int alg = 0;
    // The key and IV read here are not used further; the call ends the command before encrypting
    // when the context cannot give them.
    int rc = static_cast<int>(QXTK_CRYPT_GetKeyAndIV(m_pContext, &alg, &key.b, &iv.b));
    if (rc == 0) rc = in.set(data);
    if (rc == 0) rc = static_cast<int>(QXTK_CRYPT_Encrypt(m_pContext, &in.b, &out.b));
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &out.b, &b64.b));
    if (rc != 0) {
        KV_LOG("ERROR", "EncryptForE2E > %d", rc);
        return rc;
    }
    m_binyCAPIResult = b64.b;
    return 0;
}

void CCAPI_Interface::LoadSession(const _tKV4NPSESSION& s) {
    loadKey(m_pContext, s.nCapiSymAlg, s.byCapiKey, s.nCapiKeyLen, s.byCapiIv, s.nCapiIvLen);
}

void CCAPI_Interface::StoreSession(_tKV4NPSESSION* s) {
    storeKey(m_pContext, &s->nCapiSymAlg, s->byCapiKey, &s->nCapiKeyLen, s->byCapiIv, &s->nCapiIvLen,
             sizeof s->byCapiKey);
}
