/*
 * Makes key pairs and shared secrets with the QREL engine. Both methods translate the id, let the
 * engine write into local 4096-byte buffers, trim these to the returned lengths and swap them into
 * the caller's objects as the last step. A failure therefore leaves the caller's outputs as they
 * were.
 */
#include "QXKey.h"

#include "QREL_API.h"

using B514Q::ByteString;

namespace {
const int kKeySize = 4096;
}  // namespace

QXKey::QXKey() { m_pszClassName = "QXKey"; }

QXKey::~QXKey() {}

int QXKey::GenerateKeyPair(int algId, ByteString* privateKey, ByteString* publicKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateKeyPair", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    // Fresh buffers: what the outputs held before plays no part.
    ByteString pub, priv;
    if (pub.setBuffSize(kKeySize) != 0 || priv.setBuffSize(kKeySize) != 0) {
        return fail("QREL_GenerateKeyPair", 2, QREL_GetError(QREL_MEMORY_ERROR));
    }
    int32_t pubLen = kKeySize, privLen = kKeySize;
    // The engine takes the public buffer first, the reverse of this method's own parameter order.
    const int rc = QREL_GenerateKeyPair(pub.getBuffer(), &pubLen, priv.getBuffer(), &privLen, ea, nullptr, 0);
    // The lengths are applied only once the engine has succeeded and both outputs are known to be
    // non-null. If rc is 0 but a later test fails, the error reported is QREL_INVALID_KEY_POINTER.
    if (rc != 0 || !privateKey || !publicKey || pub.setLength(pubLen) != 0 || priv.setLength(privLen) != 0) {
        return fail("QREL_GenerateKeyPair", 2, QREL_GetError(rc != 0 ? rc : QREL_INVALID_KEY_POINTER));
    }
    privateKey->swap(priv);
    publicKey->swap(pub);
    return 0;
}

int QXKey::GenerateSharedKey(int algId, ByteString& privateKey, ByteString& peerPublicKey, ByteString* secret) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateSharedKey", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    if (ea < 0) return fail("getQREL_AlgID", 1, m_bsErrorInfo);
    ByteString out;
    if (out.setBuffSize(kKeySize) != 0) return fail("QREL_GenerateSharedKey", 2, QREL_GetError(QREL_MEMORY_ERROR));
    int32_t n = kKeySize;
    const int rc = QREL_GenerateSharedKey(privateKey.getBuffer(), (int32_t)privateKey.getLength(), ea, out.getBuffer(),
                                          &n, peerPublicKey.getBuffer(), (int32_t)peerPublicKey.getLength());
    if (rc != 0 || !secret || out.setLength(n) != 0) {
        return fail("QREL_GenerateSharedKey", 2, QREL_GetError(rc != 0 ? rc : QREL_INVALID_KEY_POINTER));
    }
    secret->swap(out);
    return 0;
}
