/*
 * Supplies a verification with CA certificates, decides whether a root is named by a certificate
 * trust list, and holds the exports that set up a verification. readCaPubs tries the caller's own
 * set, the memory cache, the file cache and then the network, while keepCertPath and dropCertPath
 * update the caches after a path has been judged. searchCTL goes through the trusted certificates,
 * fetching lists with readCTL and checking each with verifyCTL. Settings, trusted certificates and
 * the memory cache live in the context, so the settings exports must run before the verification
 * they are meant for.
 */
#include "QXToolkit_CertVerify.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "CaPubsFolder.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PCertificateTrustListsProcess.h"
#include "PPlainText.h"
#include "QXHash.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CMS.h"
#include "QXToolkit_IVS.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_QXAP.h"
#include "ObjectIdentifiers.h"

using B514Q::ByteString;


namespace qxtk {

namespace {

// Attribute asked for when a trust list is fetched by LDAP; an http location is fetched without
// it.
const char kCtlAttribute[] = "certificatetrustlist";
// Digest used to compare a list's signer with the trusted certificate, whatever algorithm the list
// itself uses for its entries.
const int kSha1 = 1011;

// Links an algorithm OID, as a trust list states it, to the code QXHash::DigestData takes. A list
// whose OID has no row in the table below is refused by verifyCTL.
struct CtlHash {
    const char* oid;
    int code;
};

// Subject hash algorithms a trust list may use, with the digest codes.
const CtlHash kCtlHashes[] = {
    {qx::oid::kSha1, 1011},    // SHA-1
    {qx::oid::kMd5, 1002},     // MD5
    {qx::oid::kHas160, 1020},  // HAS-160
    {qx::oid::kSha256, 1012},  // SHA-256
    {qx::oid::kSha512, 1014},  // SHA-512
};

// The context's stored text, copied before a new failure replaces it.
std::string storedText(const QXTOOLKIT_CTX* ctx) { return ctx->pszErrMsg ? ctx->pszErrMsg : ""; }

// Writes local time into the caller's buffer, or an empty string if the conversion fails. size
// must be at least 1; the full text needs 20 bytes.
void localText(time_t t, char* out, size_t size) {
    struct tm tmv;
    if (!localtime_r(&t, &tmv) || std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &tmv) == 0) out[0] = 0;
}

// The cache file's name, for the trace.
std::string cacheFileName(const QXTOOLKIT_CTX* ctx, const ByteString& key) {
    // Built with the explicit length, since the key is a byte string and is not relied on to end
    // in a zero.
    return std::string(ctx->szWorkDir) + "/cache/CaPubs/" +
           std::string(reinterpret_cast<const char*>(key.getBuffer()), static_cast<size_t>(key.getLength())) + ".cpb";
}

// Makes room for one more entry in both cache arrays. No capacity is stored: the arrays grow in
// steps of ten, so they are full only when the count is a multiple of ten.
bool ensureCapacity(QXTOOLKIT_CTX* ctx) {
    // With 0 entries this makes room for 10 and with 10 entries for 20; with 11 to 19 there is
    // still space. After a removal a count of 10 may cause a needless new allocation, which is
    // harmless.
    if (ctx->nPathCount % 10 != 0) return true;
    const int capacity = ctx->nPathCount + 10;
    // Both new arrays are obtained before the old ones are touched, so running out of memory
    // leaves the cache as it was.
    ByteString* keys = new (std::nothrow) ByteString[capacity];
    ByteString* paths = new (std::nothrow) ByteString[capacity];
    if (!keys || !paths) {
        // One of the two may have been allocated; delete[] on a null pointer does nothing.
        delete[] keys;
        delete[] paths;
        return false;
    }
    for (int i = 0; i < ctx->nPathCount; ++i) {
        keys[i] = ctx->pPathCacheKey[i];
        paths[i] = ctx->pPathCache[i];
    }
    // Freed only after all entries have been copied over. The two arrays must be swapped together,
    // since an index is valid for both.
    delete[] ctx->pPathCacheKey;
    delete[] ctx->pPathCache;
    ctx->pPathCacheKey = keys;
    ctx->pPathCache = paths;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CA path cache

int getCertPathIndex(QXTOOLKIT_CTX* ctx, const char* key) {
    // -1 stands for a null argument as well as for a key that is not cached.
    if (!ctx || !key) return -1;
    const size_t n = std::strlen(key);
    for (int i = 0; i < ctx->nPathCount; ++i) {
        const ByteString& k = ctx->pPathCacheKey[i];
        // Comparing lengths first keeps a key from matching a longer one that starts with it. The
        // n == 0 test spares memcmp a buffer that an empty key may not have.
        if (static_cast<size_t>(k.getLength()) == n && (n == 0 || std::memcmp(k.getBuffer(), key, n) == 0)) return i;
    }
    return -1;
}

// Adds a path or replaces the one stored under the same key. Keys stay unique this way, which
// dropCertPath counts on when it stops at the first match.
unsigned int setCertPath(QXTOOLKIT_CTX* ctx, ByteString& key, ByteString& path) {
    int at = -1;
    for (int i = 0; i < ctx->nPathCount; ++i)
        if (ctx->pPathCacheKey[i] == key) {
            at = i;
            break;
        }
    if (at >= 0) {
        // A replaced path keeps its place, and so its age: entries are ordered by when their key
        // was first added, not by last use.
        ctx->pPathCache[at] = path;
        return QXTK_OK;
    }
    if (ctx->nPathCount >= kMaxCachedPaths) {
        // Full: the oldest entry goes, the others move up one place.
        for (int i = 1; i < ctx->nPathCount; ++i) {
            // Keys and paths move in step; entry 1 goes to 0, entry 2 to 1 and so on, which leaves
            // the last place free for the new pair.
            ctx->pPathCacheKey[i - 1] = ctx->pPathCacheKey[i];
            ctx->pPathCache[i - 1] = ctx->pPathCache[i];
        }
        ctx->pPathCacheKey[ctx->nPathCount - 1] = key;
        ctx->pPathCache[ctx->nPathCount - 1] = path;
        return QXTK_OK;
    }
    // Has to come before the two writes below, as the slot at nPathCount may not exist yet.
    if (!ensureCapacity(ctx)) return QXTK_ERR_NO_MEMORY;
    ctx->pPathCacheKey[ctx->nPathCount] = key;
    ctx->pPathCache[ctx->nPathCount] = path;
    // Raised last, once both halves of the entry are in place.
    ++ctx->nPathCount;
    return QXTK_OK;
}

// Finds the CA certificates for a certificate, cheapest source first. *source tells where they
// came from and *key the name they are cached under, for a later keepCertPath or dropCertPath. A
// null source skips both caches and goes straight to the network.
unsigned int readCaPubs(QXTOOLKIT_CTX* ctx, const char* funcName, int certType, ByteString& cert, ByteString* caPubs,
                        int* source, ByteString* key) {
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCaPubs);
    // The caller's own set wins over caches and network. *source and *key are left untouched here,
    // so callers have to initialise them.
    if (ctx->pCaPubs) {
        *caPubs = *ctx->pCaPubs;
        return QXTK_OK;
    }
    ByteString k;
    // For type 255 the cert argument already holds the CRL issuer's name, so it serves as the key
    // directly.
    if (certType == 255) {
        k = cert;
    } else {
        PCertUtil2 util;
        // The issuer's name is the key, so certificates of the same issuer share one cached path.
        k = util.getIssuerDN(cert);
        if (util.getErrorCode() != 0 || k.getLength() == 0) {
            // Within these two exports the message says which certificate was bad, with type 3
            // meaning the OCSP one. Other callers get the general text.
            const bool verifying = funcName && (std::strcmp(funcName, "QXTK_CERT_Verify") == 0 ||
                                                std::strcmp(funcName, "QXTK_CERT_Verify2") == 0);
            const char* message =
                verifying ? (certType == 3 ? kMsgCvBadOcspCert : kMsgCvBadVerifyCert) : kMsgBadCertificate;
            return fail(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, message, static_cast<char*>(util.getErrorInfo()));
        }
    }
    if (key) *key = k;

    if (source) {
        std::string keyText(reinterpret_cast<const char*>(k.getBuffer()), static_cast<size_t>(k.getLength()));
        // getCertPathIndex takes a zero-terminated string. A name with a zero byte inside would be
        // cut there and could match another issuer's entry, so the memory cache is not asked for
        // it.
        int index = keyText.size() == std::strlen(keyText.c_str()) ? getCertPathIndex(ctx, keyText.c_str()) : -1;
        if (index >= 0) {
            *caPubs = ctx->pPathCache[index];
            *source = kCaPubsFromMemory;
            return QXTK_OK;
        }
        // The key becomes part of a file name, so a name that CaPubsFolder does not accept skips
        // the file cache.
        if (CaPubsFolder::usableName(k)) {
            const std::string file = cacheFileName(ctx, k);
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvCacheFile, file.c_str());
            ByteString loaded;
            if (CaPubsFolder(ctx->szWorkDir, false).load(k, &loaded)) {
                Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvSuccess2);
                *caPubs = loaded;
                *source = kCaPubsFromFile;
                return QXTK_OK;
            }
            // A file that cannot be loaded is no error; the network is tried next.
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvFailure2);
        }
    }

    // What is fetched is kept only once a verification has validated it to a
    // trusted root (keepCertPath).
    ByteString fetched;
    unsigned int rc = constructCertPath(ctx, funcName, certType, cert, &fetched);
    if (rc != QXTK_OK) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvFailure2);
        // Copied before failf below stores its own message, which quotes this one.
        const std::string inner = storedText(ctx);
        // The code of the inner failure is kept and only the text is wrapped, according to the
        // kind of certificate whose path was wanted.
        const char* format = certType == 3 ? kMsgCvOcspPath : certType == 255 ? kMsgCvCrlIssuerPath : kMsgCvCertPath;
        return failf(ctx, funcName, __LINE__, rc, format, inner.c_str());
    }
    *caPubs = fetched;
    if (source) *source = kCaPubsFromNetwork;
    return QXTK_OK;
}

// Call this only for a path that has been validated to a trusted root. With inMemory the entry is
// later taken as a path already in order, see QXTK_CERT_CheckStatByCRL, so an unordered set of
// certificates must not be stored that way. Only the memory cache can make the call fail.
unsigned int keepCertPath(QXTOOLKIT_CTX* ctx, ByteString& key, ByteString& path, bool inMemory) {
    CaPubsFolder(ctx->szWorkDir, true).save(key, path);  // a cache that cannot be written is no failure
    return inMemory ? setCertPath(ctx, key, path) : QXTK_OK;
}

// Forgets a path in both caches, so that the next readCaPubs with this key has to fetch it anew
// unless the caller has set CA certificates.
void dropCertPath(QXTOOLKIT_CTX* ctx, ByteString& key) {
    for (int i = 0; i < ctx->nPathCount; ++i) {
        if (!(ctx->pPathCacheKey[i] == key)) continue;
        // Closes the gap by moving later entries down, which keeps them in order of age for the
        // eviction in setCertPath.
        for (int j = i + 1; j < ctx->nPathCount; ++j) {
            ctx->pPathCacheKey[j - 1] = ctx->pPathCacheKey[j];
            ctx->pPathCache[j - 1] = ctx->pPathCache[j];
        }
        // Lowered first, so that nPathCount now is the index of the slot left over at the end,
        // whose stale copy is emptied. Dropping entry 1 of 4 moves 2 and 3 down and empties slot
        // 3.
        --ctx->nPathCount;
        ctx->pPathCacheKey[ctx->nPathCount].empty();
        ctx->pPathCache[ctx->nPathCount].empty();
        break;
    }
    // Done even when the memory cache had no such key, since the file may stem from an earlier run
    // or from a path kept on disk only.
    CaPubsFolder(ctx->szWorkDir, false).drop(key);
}

// ---------------------------------------------------------------------------
// Certificate trust lists

unsigned int readCTL(QXTOOLKIT_CTX* ctx, const char* funcName, const char* dn, ByteString* ctl, bool* fromCache,
                     int* index) {
    // Fetches one trust list for the given name. index works both ways for LDAP: -1 asks for the
    // first value and is replaced by the number of values, while any other number picks that
    // value. An http location has a single list and leaves *index as it was.
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCtlFetch);
    if (fromCache) *fromCache = false;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCtlByConf);
    ByteString none, address;
    int dpIndex = -1;
    bool fromConf = false;
    unsigned int rc = getLdapUrl(ctx, funcName, 1, dn, none, &dpIndex, &fromConf, &address);
    // From here on failures are returned without a new message, as the helper called has stored
    // its own.
    if (rc != QXTK_OK) return ctx->nErrCode ? ctx->nErrCode : rc;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvCtlLocation, static_cast<char*>(address), kCtlAttribute);
    int scheme = 0, port = 0;
    ByteString host, path, attribute;
    rc = parseURL(ctx, funcName, static_cast<char*>(address), &scheme, &host, &port, &path, &attribute);
    if (rc != QXTK_OK) return rc;
    const std::clock_t started = std::clock();
    // By http the body is the list itself; by LDAP the attribute may have several values, of which
    // one is chosen.
    if (scheme == kSchemeHttp) {
        rc = downloadDataByHTTP(ctx, funcName, static_cast<char*>(host), port, static_cast<char*>(path), ctl);
        if (rc != QXTK_OK) return rc;
    } else {
        PPlainText values;
        rc = downloadDataByLDAP(ctx, funcName, static_cast<char*>(host), port, static_cast<char*>(path), kCtlAttribute,
                                &values);
        if (rc != QXTK_OK) return rc;
        const int count = values.count();
        int at = 0;
        // With three values and *index at -1 the caller gets value 0 and reads 3 back, and can
        // then ask for 1 and 2.
        if (*index == -1) {
            *index = count;
        } else {
            at = *index;
        }
        // Catches an answer without values too: the count is then 0 and even the first position is
        // out of range.
        if (at < 0 || at >= count)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_LDAP_NO_DATA, kMsgCvBadCtl);
        *ctl = values.get(at);
    }
    const double seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvCtlFetched, seconds);
    return QXTK_OK;
}

// Checks that the list is meant for trust list signing, is in its validity period and was signed
// by the given trusted certificate, then looks for the root's hash in it. QXTK_ERR_CTL_NOT_LISTED
// means a good list that lacks the root, and is the one failure that stores no message.
unsigned int verifyCTL(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& ctl, ByteString& root,
                       ByteString& trusted) {
    PCertificateTrustListsProcess reader;
    if (reader.addSignerCert(trusted) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_NO_MEMORY, kMsgCvAllocFailed,
                    static_cast<char*>(reader.getErrorInfo()));
    if (reader.parseCTL(ctl) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CTL, kMsgCvBadCtl, static_cast<char*>(reader.getErrorInfo()));

    bool usage = false;
    const int usages = reader.getPolicyOIDCnt();
    // One matching usage is enough; the loop stops as soon as it is found.
    for (int i = 0; i < usages && !usage; ++i) usage = reader.getPolicyOID(i) == qx::oid::kTrustListSigning;
    if (!usage) return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CTL, kMsgCvCtlUsage);

    // The same rule as for CRLs: a time set by QXTK_CERT_SetVerifyEnv2 replaces the clock.
    const time_t now = ctx->tVerifyTime ? ctx->tVerifyTime : std::time(nullptr);
    char nowText[64], other[64];
    localText(now, nowText, sizeof nowText);
    // The period includes both its ends, so a time equal to either limit is accepted.
    if (now < reader.getThisUpdate()) {
        localText(reader.getThisUpdate(), other, sizeof other);
        return failf(ctx, funcName, __LINE__, QXTK_ERR_CTL_NOT_YET_VALID, kMsgCvCtlNotYetValid, other, nowText);
    }
    if (now > reader.getNextUpdate()) {
        localText(reader.getNextUpdate(), other, sizeof other);
        return failf(ctx, funcName, __LINE__, QXTK_ERR_CTL_EXPIRED, kMsgCvCtlExpired, nowText, other);
    }

    ByteString signer = reader.getSignerCert();
    if (signer.getLength() == 0) return fail(ctx, funcName, __LINE__, QXTK_ERR_CTL_NO_SIGNER, kMsgCvCtlNoSigner);
    ByteString signerHash, trustedHash;
    QXHash digest;
    // Comparing digests of the two whole certificates demands the very same certificate as signer;
    // another one with the same name does not pass.
    if (digest.DigestData(kSha1, signer, &signerHash, 1) != 0 || digest.DigestData(kSha1, trusted, &trustedHash, 1) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_CV_DIGEST, kMsgDigestFailed,
                    static_cast<char*>(digest.getErrorInfo()));
    if (!(signerHash == trustedHash))
        return fail(ctx, funcName, __LINE__, QXTK_ERR_CTL_OTHER_SIGNER, kMsgCvCtlOtherSigner);

    // Stays null when no row matches, which is how an unsupported algorithm is noticed below.
    const CtlHash* hash = nullptr;
    for (const CtlHash& h : kCtlHashes)
        if (reader.getHashAlgorithm() == h.oid) hash = &h;
    if (!hash) return fail(ctx, funcName, __LINE__, QXTK_ERR_UNSUPPORTED_HASH, kMsgUnsupportedHash);
    ByteString rootHash;
    // The root has to be hashed with the list's own algorithm, as the entries can only match a
    // digest of the same kind.
    if (digest.DigestData(hash->code, root, &rootHash, 1) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_CV_DIGEST, kMsgDigestFailed,
                    static_cast<char*>(digest.getErrorInfo()));
    const int listed = reader.getTrustedCertHashCnt();
    for (int i = 0; i < listed; ++i)
        if (reader.getTrustedCertHash(i) == rootHash) return QXTK_OK;
    // Returned without fail, so the context's text is not about this list. Callers must tell this
    // code apart before they use the stored text.
    return QXTK_ERR_CTL_NOT_LISTED;
}

// Looks for a trusted certificate whose trust list names the root. The answer is in *trusted:
// QXTK_OK with false means the search ended without finding the root, so the return value alone
// must not be taken as trust.
unsigned int searchCTL(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& root, ByteString& trustedList,
                       bool* trusted) {
    *trusted = false;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCtlSearch);
    PPlainText list;
    if (trustedList.getLength() > 0 && list.fromASN1Object(trustedList) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_TRUSTED_LIST, kMsgCvBadTrustedList,
                    static_cast<char*>(list.getErrorInfo()));
    // An empty list of trusted certificates gives a count of 0, and the search ends at once with
    // nothing found.
    const int count = trustedList.getLength() > 0 ? list.count() : 0;
    for (int t = 0; t < count; ++t) {
        ByteString cert = list.get(t);
        PCertUtil2 util;
        ByteString dn = util.getSubjectDN(cert);
        // An unreadable trusted certificate ends the whole search, whereas a list that cannot be
        // fetched only moves it on to the next certificate.
        if (util.getErrorCode() != 0 || dn.getLength() == 0)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_TRUSTED_CERT, kMsgCvBadTrustedCert,
                        static_cast<char*>(util.getErrorInfo()));
        const char* dnText = static_cast<char*>(dn);
        // -1 makes readCTL deliver the first list and report through this variable how many there
        // are.
        int lists = -1;
        ByteString ctl;
        if (readCTL(ctx, funcName, dnText, &ctl, nullptr, &lists) != QXTK_OK) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvFetchFailed, storedText(ctx).c_str());
            continue;
        }
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCtlCheck);
        unsigned int rc = verifyCTL(ctx, funcName, ctl, root, cert);
        if (rc == QXTK_OK) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvSuccess3);
            *trusted = true;
            return QXTK_OK;
        }
        if (rc == QXTK_ERR_CTL_NOT_LISTED) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvNotListed);
            continue;
        }
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvCheckFailed, storedText(ctx).c_str());
        if (lists == 1) return rc;
        // An http location counts as one list: nothing further to fetch.
        for (int k = 1; k < lists; ++k) {
            // A copy is passed because readCTL takes the position through a pointer. The loop
            // starts at 1, as list 0 was checked above: with three lists it fetches 1 and 2.
            int at = k;
            if (readCTL(ctx, funcName, dnText, &ctl, nullptr, &at) != QXTK_OK) {
                Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCvFetchFailed, storedText(ctx).c_str());
                if (t == count - 1) return ctx->nErrCode;
                continue;
            }
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvCtlCheck);
            rc = verifyCTL(ctx, funcName, ctl, root, cert);
            if (rc == QXTK_OK) {
                Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvSuccess3);
                *trusted = true;
                return QXTK_OK;
            }
            if (rc == QXTK_ERR_CTL_NOT_LISTED) {
                Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvNotListed);
                continue;
            }
            // One directory entry can hold lists of several signers, so a list signed by someone
            // else is passed over. Other failures of verifyCTL end the search with their code.
            if (rc == QXTK_ERR_CTL_OTHER_SIGNER) {
                Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvOtherSigner);
                continue;
            }
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCvFailure3);
            return rc;
        }
    }
    return QXTK_OK;
}

}  // namespace qxtk

// ---------------------------------------------------------------------------
// Verification settings

using namespace qxtk;

extern "C" {

// Decodes the stored list, appends the certificate and encodes the whole list again. The context
// is changed as the last step, so a failure on the way leaves the earlier trusted certificates in
// force.
unsigned int QXTK_CERT_AddTrustedCert(void* hCtx, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_AddTrustedCert", __FILE__, __LINE__);
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvTrustedMissing);
    Log(ctx, "EXAM", __FILE__, __LINE__, call.func(), "%s", kTrCvAddTrusted);
    PPlainText list;
    // With nothing stored yet, or an empty value, decoding is skipped and the new certificate
    // starts a fresh list.
    if (ctx->pTrustedCerts && ctx->pTrustedCerts->getLength() > 0 && list.fromASN1Object(*ctx->pTrustedCerts) != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_TRUSTED_LIST, kMsgCvBadTrustedList,
                             static_cast<char*>(list.getErrorInfo()));
    ByteString cert = bytesOf(pCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) TrustedCert");
    PCertUtil util;
    // Parsed before it is added, since searchCTL gives up altogether when it meets a trusted
    // certificate it cannot read.
    if (util.parseCertificate(cert) != 0)
        return call.failWith(__LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    ByteString dn = util.getSubjectDN();
    if (util.getErrorCode() != 0)
        return call.failWith(__LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    Log(ctx, "EXAM", __FILE__, __LINE__, call.func(), kTrCvDn, static_cast<char*>(dn));
    if (list.add(cert) != 0) {
        char text[512];
        qx_sprintf(text, sizeof text, kMsgNoMemory, "pApiCtx->pTrustedCerts");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, text);
    }
    ByteString der = list.toASN1Object();
    if (list.getErrorCode() != 0 || der.getLength() == 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_TRUSTED_LIST, kMsgCvBadTrustedList,
                             static_cast<char*>(list.getErrorInfo()));
    // Allocated with the first certificate. A null pointer means that none was ever added, and
    // QXTK_CERT_CheckStatByCRL refuses to work in that state.
    if (!ctx->pTrustedCerts) {
        ctx->pTrustedCerts = new (std::nothrow) ByteString();
        if (!ctx->pTrustedCerts) {
            char text[512];
            qx_sprintf(text, sizeof text, kMsgNoMemory, "pApiCtx->pTrustedCerts");
            return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, text);
        }
    }
    *ctx->pTrustedCerts = der;
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_SetVerifyEnv1(void* hCtx, int nRange, int nCheckFlag, bool bUseCache, char* pszOCSPUrl) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_SetVerifyEnv1", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertCheck = %d, Range = %d", nCheckFlag, nRange);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) UseCache = %s", bUseCache ? "true" : "false");
    // Takes effect even if the range or the address below is refused, so after a failure the
    // settings may be partly changed.
    ctx->nCheckFlag = static_cast<uint32_t>(nCheckFlag);
    // A range of 0 keeps the one set before.
    if (nRange != 0) {
        // Either of these two bits is enough for a refusal: 0x20 is stored, while 0x22 is turned
        // down because 0x22 & 0x06 is 2.
        if (nRange & 0x06) return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgCvServerRange);
        ctx->nVerifyRange = static_cast<uint32_t>(nRange);
    }
    if (pszOCSPUrl && pszOCSPUrl[0]) {
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) OCSPUrl = %s", pszOCSPUrl);
        return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgCvServerOcspUrl);
    }
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_SetVerifyEnv2(void* hCtx, char* pszTime, BINSTR* pARL, BINSTR* pCRL) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_SetVerifyEnv2", __FILE__, __LINE__);
    // A null or empty time leaves the earlier setting alone; it does not switch back to the clock.
    if (pszTime && pszTime[0]) {
        long t = 0;
        unsigned int rc = str2Time(ctx, call.func(), pszTime, &t);
        if (rc != QXTK_OK) return rc;
        // From now on processCRL and verifyCTL judge validity at this time. The value 0 would mean
        // the current time to them.
        ctx->tVerifyTime = static_cast<time_t>(t);
        Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Time = %s, Setted = %ld", pszTime, t);
    }
    // Tested after the time has been stored, so the new time stays in force even when the call
    // fails here.
    if (hasData(pARL) || hasData(pCRL)) return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgCvServerCrl);
    return call.finish(__LINE__);
}

// Once set, these certificates take the place of both caches and the network in readCaPubs, until
// QXTK_CERT_FreeCaPubs is called.
unsigned int QXTK_CERT_SetCaPubs(void* hCtx, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_SetCaPubs", __FILE__, __LINE__);
    if (!hasData(pCaPubs)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvCaPubsMissing);
    // The object is created once and reused: a second call replaces the earlier certificates and
    // does not add to them.
    if (!ctx->pCaPubs) {
        ctx->pCaPubs = new (std::nothrow) ByteString();
        if (!ctx->pCaPubs) {
            char text[512];
            qx_sprintf(text, sizeof text, kMsgNoMemory, "pApiCtx->pCaPubs");
            return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, text);
        }
    }
    if (ctx->pCaPubs->setBuffer(pCaPubs->data, pCaPubs->length) != 0) {
        char text[512];
        qx_sprintf(text, sizeof text, kMsgNoMemory, "pApiCtx->pCaPubs");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, text);
    }
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), ctx->pCaPubs, "(IN) CaPubs");
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_FreeCaPubs(void* hCtx) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_FreeCaPubs", __FILE__, __LINE__);
    // Deleting a null pointer does nothing, so the call also succeeds when no certificates were
    // set.
    delete ctx->pCaPubs;
    // Needed because readCaPubs decides by this pointer; with null it goes back to the caches and
    // the network, and a second call cannot free twice.
    ctx->pCaPubs = nullptr;
    return call.finish(__LINE__);
}

// Has a server judge the certificate: a request is made, sent, and its answer processed. Each step
// needs the output of the one before, and a failing step's code is returned as it is.
unsigned int QXTK_CERT_VerifyByIVS(void* hCtx, char* pszConfPath, BINSTR* pCert, BINSTR* pMyCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_VerifyByIVS", __FILE__, __LINE__);
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvIvsCertMissing);
    if (!hasData(pMyCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvIvsMyCertMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) ConfFilePath = %s", pszConfPath ? pszConfPath : "NULL");
    ByteString cert = bytesOf(pCert), myCert = bytesOf(pMyCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &myCert, "(IN) MyCert");
    char host[512], certUrl[512];
    int port = 0, timeout = 0;
    // Fills in the address, port, certificate location and timeout that the following steps use;
    // the two text buffers are 512 bytes each.
    getIVSInfo(ctx, pszConfPath, host, &port, certUrl, &timeout);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "IVS IP = %s, Port = %d", host, port);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "IVS Cert URL = %s", certUrl);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "IVS Timeout = %d", timeout);
    ByteString nonce, request, answer;
    unsigned int rc = MakeIVSReqMsg(ctx, call.func(), nullptr, nullptr, cert, myCert, &nonce, &request);
    if (rc != QXTK_OK) return rc;
    rc = SendAndRecv(ctx, call.func(), host, port, timeout, request, &answer);
    if (rc != QXTK_OK) return rc;
    // Gets the nonce that was made with the request, so that the answer can be matched to it.
    rc = ProcessIVSResMsg(ctx, call.func(), nonce, certUrl, answer);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Declared with open arguments and reads none of them, so any argument list is accepted. With a
// valid context the answer is always QXTK_ERR_NOT_SUPPORTED.
unsigned int QXTK_CERT_Verify2(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_Verify2", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

// Refuses like QXTK_CERT_Verify2 and does not look at the certificate, so its result says nothing
// about it.
unsigned int QXTK_CERT_SimpleVerify(void* hCtx, int /*nCertType*/, BINSTR* /*pCert*/) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_SimpleVerify", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

}  // extern "C"
