// Dispatchers of the engine API: an engine algorithm id (and a cipher mode)
// selects the per-algorithm set-up that fills a context.
#include "QREL_Lib.h"

namespace {

bool isRSAEncryptionV15(int32_t id) { return id == 12000 || id == 12001 || id == 12002; }
bool isRSAOAEP(int32_t id) { return id == 13101 || id == 13102 || id == 13202; }
bool isRSASignatureV15(int32_t id) {
    switch (id) {
    case 121201: case 121202:
    case 121400: case 121401: case 121402:
    case 121501: case 121502:
    case 121701: case 121702: return true;
    default: return false;
    }
}
bool isRSAPSS(int32_t id) { return id == 131401 || id == 131402 || id == 131501 || id == 131502; }
bool isRSAKeyPairV2(int32_t id) { return id == 120201 || id == 120202; }
bool isRSASignature(int32_t id) { return isRSASignatureV15(id) || isRSAPSS(id); }
bool isRSA(int32_t id) {
    return isRSAEncryptionV15(id) || isRSAOAEP(id) || isRSASignature(id) || isRSAKeyPairV2(id);
}
bool isKCDSASignature(int32_t id) {
    switch (id) {
    case 141401: case 141402: case 141403:
    case 141501: case 141502:
    case 141702:
    case 141801: case 141802: return true;
    default: return false;
    }
}
bool isECDSA(int32_t id) {
    switch (id) {
    case 171401: case 171402: case 171404:
    case 171410: case 171411: case 171412: return true;
    default: return false;
    }
}
bool isECDH(int32_t id) { return id == 42001 || id == 42002 || id == 42004; }

}  // namespace

int GetEncContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    ctx->algClass = 0;
    switch (algId) {
    case 11001: return GetDESContext(ctx, mode);
    case 11003: return GetDES3Context(ctx, mode);
    case 11110: return GetSEEDContext(ctx, mode);
    case 11228: case 11240: case 11256: case 11264: case 11292: return GetRC2Context(ctx, algId, mode);
    case 11400: return GetRC4Context(ctx);
    case 11728: case 11792: case 11756: return GetAESContext(ctx, algId, mode);
    case 11828: case 11892: case 11856: return GetARIAContext(ctx, algId, mode);
    default: break;
    }
    if (isRSAEncryptionV15(algId)) {
        ctx->algClass = 1;
        return GetRSAContext(ctx, algId);
    }
    if (isRSAOAEP(algId)) {
        if (GetHashContext(ctx, algId)) return 1;
        ctx->algClass = 1;
        return GetRSAContext(ctx, algId);
    }
    return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
}

int GetHashContext(QREL_CTX* ctx, int32_t algId) {
    switch (algId) {
    case 1200: case 121201: case 121202:
        return GetMD5Context(ctx);
    case 1400: case 13101: case 13102:
    case 121400: case 121401: case 121402:
    case 131401: case 131402:
    case 141401: case 141402: case 141403:
    case 171401: case 171402: case 171404:
        return GetSHA1Context(ctx);
    case 1500: case 13202:
    case 121501: case 121502:
    case 131501: case 131502:
    case 141501: case 141502:
    case 171410: case 171411: case 171412:
        return GetSHA256Context(ctx);
    case 1700: case 121701: case 121702: case 141702:
        return GetSHA512Context(ctx);
    case 1800: case 141801: case 141802:
        return GetHAS160Context(ctx);
    default:
        return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
}

int GetSignContext(QREL_CTX* ctx, int32_t algId) {
    if (GetHashContext(ctx, algId)) return 1;
    ctx->algClass = 1;
    if (isRSASignature(algId)) return GetRSAContext(ctx, algId);
    if (isKCDSASignature(algId)) return GetKCDSAContext(ctx, algId);
    if (isECDSA(algId)) return GetECDSAContext(ctx, algId);
    return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
}

int GetAsymmetricContext(QREL_CTX* ctx, int32_t algId) {
    if (isRSA(algId)) return GetRSAContext(ctx, algId);
    if (isECDH(algId)) return GetECDHContext(ctx, algId);
    if (algId == 140000 || isKCDSASignature(algId)) return GetKCDSAContext(ctx, algId);
    if (isECDSA(algId)) return GetECDSAContext(ctx, algId);
    return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
}

int GetMacContext(QREL_CTX* ctx, int32_t algId) {
    switch (algId) {
    case 31001: return GetDESCBCMAC1WithPaddingZeroContext(ctx);
    case 31200: return GetHMACContext(ctx, 1200);
    case 31400: return GetHMACContext(ctx, 1400);
    case 31500: return GetHMACContext(ctx, 1500);
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
}

int GetRandomContext(QREL_CTX* ctx, int32_t algId) {
    switch (algId) {
    case 3400: return GetDESRandomContext(ctx);
    case 3420: return GetSHA1RandomContext(ctx);
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
}
