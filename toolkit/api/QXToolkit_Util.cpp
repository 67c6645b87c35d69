// Certificate utilities of the API: trust through a trust list, the root and
// the CA path of a certificate, DN comparison, and object sets (several
// certificates or keys carried as one DER SEQUENCE OF OCTET STRING). Object
// sets may carry private keys: only their sizes are logged.
#include <cstring>
#include <string>

#include "PCertUtil2.h"
#include "PPCaPubs.h"
#include "PPlainText.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_QXAP.h"
#include "UDNSettings.h"

using B514Q::ByteString;
using namespace qxtk;

extern "C" {

// Decides trust by looking pTrustCert up in trust lists found under its own subject DN, with
// pRootCert handed to verifyCTL for the check. Two results must be read together: the return code
// tells whether the question could be answered, *pIsTrust gives the answer.
unsigned int QXTK_UTIL_IsTrustCert(void* hCtx, BINSTR* pTrustCert, BINSTR* pRootCert, bool* pIsTrust) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Returned directly because ApiCall, which records failures for the other exits, needs a
    // context to exist.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_IsTrustCert", __FILE__, __LINE__);
    if (!hasData(pTrustCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvTrustedMissing);
    if (!hasData(pRootCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilRootMissing);
    // Must come before the next line, which writes through the pointer. From then on every failure
    // leaves the caller with false.
    if (!pIsTrust) return call.nullOutput(__LINE__, "pIsTrust");
    *pIsTrust = false;
    ByteString trusted = bytesOf(pTrustCert), root = bytesOf(pRootCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &trusted, "(IN) TrustCert");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &root, "(IN) RootCert");
    PCertUtil2 util;
    ByteString dn = util.getSubjectDN(trusted);
    // Both tests are needed: a certificate that parses but yields an empty DN gives readCTL
    // nothing to search by.
    if (util.getErrorCode() != 0 || dn.getLength() == 0)
        return call.failWith(__LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    // Points into dn, so dn has to stay alive and unchanged until the last readCTL in the loop
    // below.
    const char* dnText = static_cast<char*>(dn);
    // Goes in as -1 and is read after the call as the number of lists available for this DN.
    int lists = -1;
    ByteString ctl;
    unsigned int rc = readCTL(ctx, call.func(), dnText, &ctl, nullptr, &lists);
    if (rc != QXTK_OK) return rc;
    rc = verifyCTL(ctx, call.func(), ctl, root, trusted);
    if (rc == QXTK_OK) {
        *pIsTrust = true;
        return call.finish(__LINE__);
    }
    // One list (or an http location, which counts as one): its answer is final.
    if (lists <= 1) {
        // Not being listed is an answer, not an error: the call finishes normally and *pIsTrust
        // stays false.
        if (rc == QXTK_ERR_CTL_NOT_LISTED) return call.finish(__LINE__);
        return rc;
    }
    // With several lists, a failed check of the first one is not final. With lists = 3, k takes 1
    // and 2: if list 1 fails verification for a reason other than not listed, list 2 is still
    // tried and can set *pIsTrust to true.
    for (int k = 1; k < lists; ++k) {
        // A copy, because readCTL receives a pointer and wrote through it in the first call;
        // passing &k would put the loop counter at risk.
        int at = k;
        rc = readCTL(ctx, call.func(), dnText, &ctl, nullptr, &at);
        // A list that can't be read ends the search, unlike one that is read but fails
        // verification.
        if (rc != QXTK_OK) return rc;
        rc = verifyCTL(ctx, call.func(), ctl, root, trusted);
        if (rc == QXTK_ERR_CTL_NOT_LISTED) return call.finish(__LINE__);
        if (rc == QXTK_OK) {
            *pIsTrust = true;
            return call.finish(__LINE__);
        }
    }
    // Reached when the last list also failed verification with something other than not listed;
    // that last code is returned and *pIsTrust is still false.
    return rc;
}

// Two sources for the root: with pCert, the path is built and its first certificate taken; with
// pCert null or empty, the context's own root certificate is returned.
unsigned int QXTK_UTIL_GetRootCert(void* hCtx, BINSTR* pCert, BINSTR* pRootCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_GetRootCert", __FILE__, __LINE__);
    ByteString root;
    if (hasData(pCert)) {
        ByteString cert = bytesOf(pCert);
        Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
        ByteString path;
        unsigned int rc = constructCertPath(ctx, call.func(), 0, cert, &path);
        if (rc != QXTK_OK) return rc;
        // The path comes as one encoded CA set. An empty set is refused here, so getCert(0) below
        // always has an entry to fetch.
        PPCaPubs pubs;
        if (pubs.parseCaPubs(path) != 0 || pubs.getCertCount() <= 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CAPUBS, kMsgUtilBadCaPubs,
                                 static_cast<char*>(pubs.getErrorInfo()));
        root = pubs.getCert(0);
        // getCert returns the certificate itself, so its failure shows only in the error code.
        if (pubs.getErrorCode() != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CAPUBS, kMsgUtilBadCaPubs,
                                 static_cast<char*>(pubs.getErrorInfo()));
    } else {
        if (!ctx->pRootCert || ctx->pRootCert->getLength() == 0)
            return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCertMissing);
        root = *ctx->pRootCert;
    }
    // Checked only after the root is found, so a bad certificate or a failed path is reported
    // ahead of a null output.
    if (!pRootCert) return call.nullOutput(__LINE__, "pRootCert");
    unsigned int rc = call.setOutput(__LINE__, root, pRootCert, "pRootCert");
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &root, "(OUT) RootCert");
    return call.finish(__LINE__);
}

// Returns the whole encoded CA set for the certificate, where QXTK_UTIL_GetRootCert picks out a
// single entry.
unsigned int QXTK_UTIL_GetCertPath(void* hCtx, BINSTR* pCert, BINSTR* pPath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_GetCertPath", __FILE__, __LINE__);
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCertMissing);
    if (!pPath) return call.nullOutput(__LINE__, "pPath");
    ByteString cert = bytesOf(pCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
    // readCaPubs takes path, source and key; this export passes on only path.
    ByteString path, key;
    int source = 0;
    unsigned int rc = readCaPubs(ctx, call.func(), 0, cert, &path, &source, &key);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, path, pPath, "pPath");
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &path, "(OUT) Path");
    return call.finish(__LINE__);
}

// Equality is reported by the return code alone: success means the names match, QXTK_ERR_DN_DIFFER
// that they don't. Callers must tell that code apart from real failures. An empty name counts as
// missing, so two empty names never compare as equal.
unsigned int QXTK_UTIL_CompareDN(void* hCtx, char* pszDN1, char* pszDN2) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_CompareDN", __FILE__, __LINE__);
    if (!pszDN1 || !pszDN1[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilDn1Missing);
    if (!pszDN2 || !pszDN2[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilDn2Missing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) DN1 = %s", pszDN1);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) DN2 = %s", pszDN2);
    ByteString first(pszDN1), second(pszDN2);
    if (UDNSettings::CompareByName(first, second) != 0)
        return call.fail(__LINE__, QXTK_ERR_DN_DIFFER, kMsgUtilDnDiffer);
    return call.finish(__LINE__);
}

// Decodes the whole set to count it, so a malformed set gives an error and *pCnt is left
// untouched.
unsigned int QXTK_UTIL_GetObjectCount(void* hCtx, BINSTR* pObjs, int* pCnt) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_GetObjectCount", __FILE__, __LINE__);
    if (!hasData(pObjs)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilObjectsMissing);
    if (!pCnt) return call.nullOutput(__LINE__, "pCnt");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pObjs->length, "(IN) Objects");
    ByteString der = bytesOf(pObjs);
    PPlainText list;
    if (list.fromASN1Object(der) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_OBJECTS, kMsgUtilBadObjects);
    *pCnt = list.count();
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) Count = %d", *pCnt);
    return call.finish(__LINE__);
}

// Indexes start at 0, matching the count from QXTK_UTIL_GetObjectCount.
unsigned int QXTK_UTIL_GetObject(void* hCtx, BINSTR* pObjs, int nIndex, BINSTR* pObj) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_GetObject", __FILE__, __LINE__);
    if (!hasData(pObjs)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilObjectsMissing);
    if (!pObj) return call.nullOutput(__LINE__, "pObj");
    if (nIndex < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilIndexNegative);
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pObjs->length, "(IN) Objects");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Index = %d", nIndex);
    ByteString der = bytesOf(pObjs);
    PPlainText list;
    if (list.fromASN1Object(der) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_OBJECTS, kMsgUtilBadObjects);
    const int count = list.count();
    // With count = 3, index 2 is the last one accepted and 3 is refused; the message built here
    // names both the count and the index.
    if (nIndex >= count) {
        char text[1024];
        qx_sprintf(text, sizeof text, kMsgUtilIndexBeyond, kTxtUtilObjectSet, count, kTxtUtilObject, nIndex,
                   kTxtUtilObject);
        return call.fail(__LINE__, QXTK_ERR_OBJECT_INDEX, text);
    }
    ByteString item = list.get(nIndex);
    if (list.getErrorCode() != 0) return call.fail(__LINE__, QXTK_ERR_BAD_OBJECTS, kMsgUtilBadObjects);
    unsigned int rc = call.setOutput(__LINE__, item, pObj, "pObj");
    // Emptied before rc is tested, so the local object, possibly a private key, is dropped on
    // failure as well as on success.
    item.empty();
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pObj->length, "(OUT) Object");
    return call.finish(__LINE__);
}

// pObjs is both input and output: the set is decoded, extended and encoded again into the same
// BINSTR. Failures before setOutput leave the caller's set as it was.
unsigned int QXTK_UTIL_AddObject(void* hCtx, BINSTR* pObj, BINSTR* pObjs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_UTIL_AddObject", __FILE__, __LINE__);
    if (!hasData(pObj)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgUtilObjectMissing);
    if (!pObjs) return call.nullOutput(__LINE__, "pObjs");
    PPlainText list;
    // A null or empty set starts a new one, so the first object can be added without preparing a
    // set. The caller must still initialise the BINSTR, since its fields are read here.
    if (hasData(pObjs)) {
        ByteString der = bytesOf(pObjs);
        if (list.fromASN1Object(der) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_OBJECTS, kMsgUtilBadObjects);
    }
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pObj->length, "(IN) Object");
    if (list.add(pObj->data, static_cast<long>(pObj->length)) != 0)
        return call.failWith(__LINE__, QXTK_ERR_OBJECTS_ENCODE, kMsgUtilObjectsEncode,
                             static_cast<char*>(list.getErrorInfo()));
    ByteString out = list.toASN1Object();
    // At least one object was just added, so an empty encoding can only mean failure, even with no
    // error code set.
    if (list.getErrorCode() != 0 || out.getLength() == 0)
        return call.failWith(__LINE__, QXTK_ERR_OBJECTS_ENCODE, kMsgUtilObjectsEncode,
                             static_cast<char*>(list.getErrorInfo()));
    unsigned int rc = call.setOutput(__LINE__, out, pObjs, "pObjs");
    // Same order as in QXTK_UTIL_GetObject: the encoded set holds every object, so it is cleared
    // before either return.
    out.empty();
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pObjs->length, "(OUT) Objects");
    return call.finish(__LINE__);
}

}  // extern "C"
