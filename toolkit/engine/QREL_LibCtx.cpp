// Dispatchers of the engine API: an engine algorithm id (and a cipher mode)
// selects, through the algorithm table, the per-algorithm set-up that fills a
// context.
#include "QREL_Algorithms.h"
#include "QREL_Lib.h"

using qrel::AlgClass;

namespace {

// The entry of an id when its class passes the dispatcher's filter; else the
// dispatcher's refusal is recorded.
template <class Accept>
const qrel::Algorithm* accepted(QREL_CTX* ctx, int32_t algId, Accept accept) {
    const qrel::Algorithm* a = qrel::find(algId);
    if (a && accept(a->cls)) return a;
    SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    return nullptr;
}

}  // namespace

int qrel::setupHMAC(QREL_CTX* c, int32_t id, int32_t) {
    const Algorithm* a = find(id);
    return GetHMACContext(c, a ? a->hashId : 0);
}

int GetEncContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    ctx->algClass = 0;
    const qrel::Algorithm* a = accepted(ctx, algId, [](AlgClass c) {
        return c == AlgClass::Cipher || c == AlgClass::RsaEncryption || c == AlgClass::RsaOaep;
    });
    if (!a) return 1;
    if (a->cls == AlgClass::RsaOaep && GetHashContext(ctx, algId)) return 1;  // the OAEP hash
    if (a->cls != AlgClass::Cipher) ctx->algClass = 1;
    return a->setup(ctx, algId, mode);
}

int GetHashContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a =
        accepted(ctx, algId, [](AlgClass c) { return c == AlgClass::Digest || qrel::hashesData(c); });
    if (!a) return 1;
    if (a->cls != AlgClass::Digest) {
        a = qrel::find(a->hashId);
        if (!a || a->cls != AlgClass::Digest) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    return a->setup(ctx, a->id, 0);
}

int GetSignContext(QREL_CTX* ctx, int32_t algId) {
    if (GetHashContext(ctx, algId)) return 1;
    ctx->algClass = 1;
    const qrel::Algorithm* a = accepted(ctx, algId, qrel::isSignature);
    return a ? a->setup(ctx, algId, 0) : 1;
}

int GetAsymmetricContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = accepted(ctx, algId, qrel::isAsymmetric);
    return a ? a->setup(ctx, algId, 0) : 1;
}

int GetMacContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = accepted(ctx, algId, [](AlgClass c) { return c == AlgClass::Mac; });
    return a ? a->setup(ctx, algId, 0) : 1;
}

int GetRandomContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = accepted(ctx, algId, [](AlgClass c) { return c == AlgClass::Random; });
    return a ? a->setup(ctx, algId, 0) : 1;
}
