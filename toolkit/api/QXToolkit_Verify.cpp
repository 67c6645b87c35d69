// Certificate verification: the driver that takes the CA path, composes and
// anchors it, validates it and checks the revocation of every certificate on
// it, and the export around it, which also verifies the OCSP responder that
// answered for the end certificate.
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PCertUtil.h"
#include "PPCaPubs.h"
#include "PPublicKey.h"
#include "PPlainText.h"
#include "PRFC3280_PathValidation.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

const char kLine51[] = "===================================================";
const char kLine52[] = "----------------------------------------------------";
const char kLine60[] = "------------------------------------------------------------";
// id-pkix-ocsp-nocheck: a responder certificate whose revocation is not checked.

std::string storedText(const QXTOOLKIT_CTX* ctx) { return ctx->pszErrMsg ? ctx->pszErrMsg : ""; }

// The validator's detail for the user, or its error chain.
std::string validatorDetail(PRFC3280_PathValidation& v) {
    ByteString& user = v.getErrForUser();
    if (user.getLength() > 0) return std::string(reinterpret_cast<const char*>(user.getBuffer()), user.getLength());
    ByteString& chain = v.getErrorInfo();
    return std::string(reinterpret_cast<const char*>(chain.getBuffer()), chain.getLength());
}

void trace(QXTOOLKIT_CTX* ctx, const char* func, int line, const char* text) {
    Log(ctx, "EXAM", __FILE__, line, func, "%s", text);
}

void staleBlock(QXTOOLKIT_CTX* ctx, const char* func, int line, const char* first, const char* second) {
    trace(ctx, func, line, kLine60);
    trace(ctx, func, line, first);
    trace(ctx, func, line, second);
    trace(ctx, func, line, kLine60);
}

bool hasOcspNoCheck(ByteString& cert) {
    PCertUtil util;
    if (util.parseCertificate(cert) != 0) return false;
    for (int i = 0; i < 256; ++i) {
        ByteString id = util.getExtensionID(i);
        if (util.getErrorCode() != 0) return false;
        if (id == qx::oid::kOcspNoCheck) return true;
    }
    return false;
}

struct Row {
    int result;
    unsigned int code;
    const char* text;
};

const Row kValidationTable[] = {
    {PRFC3280_PathValidation::ERR_CA_VALIDITY, QXTK_ERR_CV_VALIDITY, kMsgVfValidity},
    {PRFC3280_PathValidation::ERR_EE_VALIDITY, QXTK_ERR_CV_VALIDITY, kMsgVfValidity},
    {PRFC3280_PathValidation::ERR_KEY_USAGE, QXTK_ERR_CV_KEY_USAGE, kMsgVfKeyUsage},
    {PRFC3280_PathValidation::ERR_BASIC_CONSTRAINTS, QXTK_ERR_CV_BASIC_CONSTRAINTS, kMsgVfBasicConstraints},
    {PRFC3280_PathValidation::ERR_NAME_CONSTRAINTS, QXTK_ERR_CV_NAME_CONSTRAINTS, kMsgVfNameConstraints},
    {PRFC3280_PathValidation::ERR_CERT_POLICIES, QXTK_ERR_CV_POLICIES, kMsgVfPolicies},
};

// The driver's state for one call.
struct Run {
    QXTOOLKIT_CTX* ctx;
    const char* func;
    int certType;
    int source;
    int mode;
    bool sign;
    ByteString* myCert;
    ByteString* myKey;
    ByteString* out;
    PRFC3280_PathValidation* v;
    ByteString key;          // the path cache's key of the certificate
    bool pathValid = false;  // the path validated to a pinned root
    bool stale = false;      // the kept path itself is at fault
    bool composed = false;   // a path was fetched (or taken) and composed
    bool ownDates = false;   // the end certificate's own dates failed it, whatever its path
    bool ocsp() const { return certType == 3; }
};

// Whether a kept CA set is one for cert at all: one of its certificates,
// the last (the direct issuer of a composed path) looked at first, has the
// key that signed cert. A set for another key is passed over, never dropped.
bool keptSetSigned(ByteString& caPubs, ByteString& cert) {
    PPCaPubs set;
    if (set.parseCaPubs(caPubs) != 0) return true;  // undecodable: the check drops it
    for (int i = set.getCertCount() - 1; i >= 0; --i) {
        ByteString ca = set.getCert(i);
        PPublicKey key;
        if (key.isIssuerCert(ca, cert, false) == 0) return true;
    }
    return false;
}

// The validated path's first count certificates, root first, as a DER
// SEQUENCE OF Certificate; empty when it cannot be encoded.
ByteString pathPrefix(PRFC3280_PathValidation& v, int count) {
    ASN1Sequence seq;
    for (int i = 0; i < count; ++i)
        if (seq.addComponent(v.getCert(i), -1) != 0) return ByteString();
    ByteString der = seq.toASN1Object();
    return seq.getErrorCode() == 0 ? der : ByteString();
}

// Keeps the path that validated to a pinned root: fetched ones in the file
// and in memory, one read from the file in memory. A CRL issuer's path keeps
// the issuer too, on disk only: the memory cache holds paths without their
// last certificate.
unsigned int keepValidated(Run& r) {
    if (r.source == kCaPubsFromMemory || r.key.getLength() == 0) return QXTK_OK;
    const bool issuerPath = r.certType == 255;
    const int count = r.v->getCertCnt() - (issuerPath ? 0 : 1);
    if (count < 1) return QXTK_OK;  // a trusted root alone: no CA above it to keep
    ByteString path = pathPrefix(*r.v, count);
    if (path.getLength() == 0) return QXTK_OK;
    if (r.source == kCaPubsFromNetwork) return keepCertPath(r.ctx, r.key, path, !issuerPath);
    return setCertPath(r.ctx, r.key, path);
}

// The revocation of the end certificate (index i): 0, or the code that ends
// the verification.
unsigned int checkEndCert(Run& r, int i) {
    QXTOOLKIT_CTX* ctx = r.ctx;
    const char* func = r.func;
    trace(ctx, func, __LINE__, kTrVfEeRevocation);
    ByteString cert = r.v->getCert(i);
    ByteString issuer = r.v->getCert(i > 0 ? i - 1 : 0);
    const bool byCrl = (ctx->nCheckFlag & 2) != 0;
    const bool byOcsp = !r.ocsp() && (ctx->nCheckFlag & 4) != 0;
    if (!byCrl && !byOcsp) return QXTK_OK;
    // A responder certificate marked "no check" is trusted for its lifetime.
    if (r.ocsp() && hasOcspNoCheck(cert)) return QXTK_OK;
    if (byOcsp) {
        trace(ctx, func, __LINE__, kTrVfByOcsp);
        ByteString url = r.v->getOCSPURL(i);
        if (r.v->getErrorCode() != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgCvBadVerifyCert,
                        static_cast<char*>(r.v->getErrorInfo()));
        if (url.getLength() == 0) {
            if (!byCrl) return fail(ctx, func, __LINE__, QXTK_ERR_CV_NO_OCSP_URL, kMsgVfNoOcspUrl);
        } else {
            ByteString none;
            unsigned int rc = checkCertStatByOCSP(ctx, func, url, issuer, cert, r.sign, r.myCert ? *r.myCert : none,
                                                  r.myKey ? *r.myKey : none, r.out);
            if (rc == QXTK_OK) {
                trace(ctx, func, __LINE__, kTrCvSuccess3);
                return QXTK_OK;
            }
            const unsigned int code = ctx->nErrCode ? ctx->nErrCode : rc;
            if (code == QXTK_ERR_CV_HOLD || code == QXTK_ERR_CV_REVOKED) return code;
            const std::string cause = storedText(ctx);
            Log(ctx, "EXAM", __FILE__, __LINE__, func, kTrVfOcspFailed, cause.c_str());
            if (!byCrl) return fail(ctx, func, __LINE__, code, cause.c_str());
            // The CRL decides; a responder that did not answer is not verified.
            if (r.out) r.out->empty();
        }
    }
    trace(ctx, func, __LINE__, kTrVfByCrl);
    ByteString crlDp = r.v->getCRLDPs(i);
    if (r.v->getErrorCode() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate,
                    static_cast<char*>(r.v->getErrorInfo()));
    if (crlDp.getLength() == 0) {
        trace(ctx, func, __LINE__, kTrVfNoCrlDp);
        // Asked for and not answered: the status is unknown, not good.
        return failf(ctx, func, __LINE__, QXTK_ERR_CV_UNKNOWN, r.ocsp() ? kMsgVfOcspRevocation : kMsgVfRevocation,
                     kMsgVfStatusUnknown);
    }
    unsigned int rc = checkCertStatByCRL(ctx, func, false, crlDp, issuer, cert, nullptr, nullptr);
    if (rc == QXTK_OK) {
        trace(ctx, func, __LINE__, kTrCvSuccess3);
        return QXTK_OK;
    }
    trace(ctx, func, __LINE__, kTrCvFailure3);
    const unsigned int code = ctx->nErrCode ? ctx->nErrCode : rc;
    return failf(ctx, func, __LINE__, code, r.ocsp() ? kMsgVfOcspRevocation : kMsgVfRevocation,
                 storedText(ctx).c_str());
}

unsigned int revocationLoop(Run& r) {
    QXTOOLKIT_CTX* ctx = r.ctx;
    const char* func = r.func;
    trace(ctx, func, __LINE__, kTrVfRevocation);
    const int n = r.v->getCertCnt();
    for (int i = 0; i < n; ++i) {
        ByteString cert = r.v->getCert(i);
        if (i == 0) {
            if (!ctx->pRootCert) {
                ctx->pRootCert = new (std::nothrow) ByteString();
                if (!ctx->pRootCert) {
                    char text[512];
                    qx_sprintf(text, sizeof text, kMsgNoMemory, "pApiCtx->pRootCert");
                    return fail(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, text);
                }
            }
            *ctx->pRootCert = cert;
        }
        const bool isCa = i < n - 1 || r.mode == 1;
        if (!isCa) {
            unsigned int rc = checkEndCert(r, i);
            if (rc != QXTK_OK) return rc;
            continue;
        }
        if (!(ctx->nCheckFlag & 1)) continue;
        trace(ctx, func, __LINE__, i == 0 ? kTrVfRootRevocation : kTrVfCaRevocation);
        ByteString crlDp = r.v->getCRLDPs(i);
        if (r.v->getErrorCode() != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_CV_BAD_CERT, r.ocsp() ? kMsgVfOcspBadCaCert : kMsgVfBadCaCert,
                        static_cast<char*>(r.v->getErrorInfo()));
        if (i == 0 || crlDp.getLength() == 0) {
            trace(ctx, func, __LINE__, kTrVfNoArlDp);
            continue;
        }
        ByteString issuer = r.v->getCert(i - 1);
        unsigned int rc = checkCertStatByCRL(ctx, func, true, crlDp, issuer, cert, nullptr, nullptr);
        if (rc == QXTK_OK) continue;
        const unsigned int code = ctx->nErrCode ? ctx->nErrCode : rc;
        if (i < n - 1 && r.source != kCaPubsFromNetwork && (code == QXTK_ERR_CV_HOLD || code == QXTK_ERR_CV_REVOKED)) {
            r.stale = true;
            staleBlock(ctx, func, __LINE__, kTrVfCaRevoked, kTrVfRefetchVerify);
            return QXTK_ERR_CV_RETRY;
        }
        return failf(ctx, func, __LINE__, code, r.ocsp() ? kMsgVfOcspCaRevocation : kMsgVfCaRevocation,
                     storedText(ctx).c_str());
    }
    trace(ctx, func, __LINE__, kTrVfSuccess);
    return QXTK_OK;
}

unsigned int drive(Run& r, bool retry, ByteString& cert, const char* policies) {
    QXTOOLKIT_CTX* ctx = r.ctx;
    const char* func = r.func;
    ByteString caPubs;
    r.source = kCaPubsFromNetwork;
    // A CRL issuer's path is always looked up afresh: the memory cache keeps
    // paths without their last certificate, which is the one wanted here.
    const bool useCaches = !retry && r.certType != 255;
    unsigned int rc = readCaPubs(ctx, func, r.certType, cert, &caPubs, useCaches ? &r.source : nullptr, &r.key);
    if (rc != QXTK_OK) return rc;
    if (r.source != kCaPubsFromNetwork && !keptSetSigned(caPubs, cert)) {
        // Kept for a CA of the same name and another key: not this one's.
        r.source = kCaPubsFromNetwork;
        rc = readCaPubs(ctx, func, r.certType, cert, &caPubs, nullptr, &r.key);
        if (rc != QXTK_OK) return rc;
    }
    if (ForExam(ctx)) r.v->verifyStrictly();
    ByteString target;
    r.mode = 0;
    if (r.certType == 255) {
        PPCaPubs set;
        if (set.parseCaPubs(caPubs) != 0 || set.getCertCount() < 1)
            return fail(ctx, func, __LINE__, QXTK_ERR_CV_NO_PATH, kMsgVfComposeFailed,
                        static_cast<char*>(set.getErrorInfo()));
        target = set.getCert(set.getCertCount() - 1);
        if (r.out) *r.out = target;
        r.mode = 1;
    } else {
        target = cert;
    }
    switch (r.certType) {
    case 1: r.v->setCertType(PRFC3280_PathValidation::TYPE_SIGN); break;
    case 2: r.v->setCertType(PRFC3280_PathValidation::TYPE_KM); break;
    case 3: r.v->setCertType(PRFC3280_PathValidation::TYPE_OCSP); break;
    case 4: r.v->setCertType(PRFC3280_PathValidation::TYPE_TSA); break;
    case 255: r.v->setCertType(PRFC3280_PathValidation::TYPE_CRL_ISSUER); break;
    default: break;
    }
    if (ctx->nVerifyRange & 0x20) r.v->verifyStrictly();

    trace(ctx, func, __LINE__, kTrVfCompose);
    int composed = r.source == kCaPubsFromMemory ? r.v->setComposedCertPath(target, caPubs)
                                                 : r.v->composeCertPath(target, caPubs);
    if (composed != 0) {
        if (r.source != kCaPubsFromNetwork) {
            r.stale = true;
            staleBlock(ctx, func, __LINE__, kTrVfComposeFailed, kTrVfRefetchPath);
            return QXTK_ERR_CV_RETRY;
        }
        trace(ctx, func, __LINE__, kTrVfFailure1);
        return fail(ctx, func, __LINE__, QXTK_ERR_CV_NO_PATH, r.ocsp() ? kMsgVfOcspComposeFailed : kMsgVfComposeFailed,
                    static_cast<char*>(r.v->getErrorInfo()));
    }
    trace(ctx, func, __LINE__, kTrVfSuccess1);
    r.composed = true;

    trace(ctx, func, __LINE__, kTrVfRootTrust);
    trace(ctx, func, __LINE__, kTrVfInTrustedList);
    PPlainText trustedList;
    if (trustedList.fromASN1Object(*ctx->pTrustedCerts) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BAD_TRUSTED_LIST, kMsgCvBadTrustedList);
    for (int i = 0; i < trustedList.count(); ++i) {
        ByteString anchor = trustedList.get(i);
        if (r.v->addTrustAnchor(anchor) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, kMsgCvAllocFailed,
                        static_cast<char*>(r.v->getErrorInfo()));
    }
    bool trusted = false;
    if (r.v->trustRootCert(&trusted) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_CV_DIGEST, kMsgDigestFailed, static_cast<char*>(r.v->getErrorInfo()));
    trace(ctx, func, __LINE__, trusted ? kTrCvSuccess2 : kTrCvFailure2);
    // Only a path to one of the pinned roots themselves is kept.
    const bool pinnedRoot = trusted;
    if (!trusted) {
        ByteString root = r.v->getCert(0);
        rc = searchCTL(ctx, func, root, *ctx->pTrustedCerts, &trusted);
        if (rc != QXTK_OK) return rc;
        if (!trusted)
            return fail(ctx, func, __LINE__, QXTK_ERR_CTL_NOT_LISTED,
                        r.ocsp() ? kMsgVfOcspRootUntrusted : kMsgVfRootUntrusted);
    }

    trace(ctx, func, __LINE__, kTrVfValidate);
    if (r.certType != 3 && r.certType != 4 && r.certType != 255 && policies && policies[0]) {
        const char sep = std::strchr(policies, ';') ? ';' : '|';
        std::string rest = policies;
        size_t at = 0;
        while (at <= rest.size()) {
            size_t end = rest.find(sep, at);
            if (end == std::string::npos) end = rest.size();
            const std::string piece = rest.substr(at, end - at);
            if (!piece.empty() && r.v->addUser_initial_policy(piece.c_str(), '.') != 0)
                return fail(ctx, func, __LINE__, QXTK_ERR_CV_POLICIES, kMsgVfPolicies,
                            static_cast<char*>(r.v->getErrorInfo()));
            at = end + 1;
        }
    }
    if (ctx->tVerifyTime != 0) r.v->setValidationTime(ctx->tVerifyTime);
    if (!(ctx->nVerifyRange & 0x10) && r.certType != 3 && r.certType != 4) r.v->setInitial_explicit_policy(0);
    const int result = r.v->verifyCert(r.mode);
    if (result != 0) {
        // A CA of a kept path outside its dates, or a certificate that
        // outlives its issuer there: the check is made again on a path
        // fetched afresh (a renewed CA may validate it), and that check
        // answers. Only a CA certificate of the kept path makes it stale:
        // the end certificate outliving its issuer leaves the path in place.
        if (result == PRFC3280_PathValidation::ERR_CA_VALIDITY && r.source != kCaPubsFromNetwork) {
            r.stale = r.v->getIndex() < r.v->getCertCnt() - 1 || r.mode == 1;
            staleBlock(ctx, func, __LINE__, kTrVfCaExpired, kTrVfRefetchVerify);
            return QXTK_ERR_CV_RETRY;
        }
        r.ownDates = result == PRFC3280_PathValidation::ERR_EE_VALIDITY;
        trace(ctx, func, __LINE__, kTrVfFailure1);
        unsigned int code = QXTK_ERR_CV_PATH;
        const char* text = kMsgVfPathFailed;
        for (const Row& row : kValidationTable)
            if (row.result == result) {
                code = row.code;
                text = row.text;
            }
        std::string message = r.ocsp() ? std::string("OCSP") + text : std::string(text);
        const std::string detail = validatorDetail(*r.v);
        return fail(ctx, func, __LINE__, code, message.c_str(), detail.c_str());
    }
    trace(ctx, func, __LINE__, kTrVfSuccess1);
    r.pathValid = true;
    if (pinnedRoot && keepValidated(r) != QXTK_OK)
        return fail(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, kMsgCvAllocFailed);
    if (ctx->nCheckFlag == 0) return QXTK_OK;
    return revocationLoop(r);
}

}  // namespace

unsigned int verifyCert(QXTOOLKIT_CTX* ctx, const char* funcName, bool retry, ByteString& cert, int certType,
                        const char* policies, bool sign, ByteString* myCert, ByteString* myKey, ByteString* out,
                        KeptPathFailure* kept) {
    PRFC3280_PathValidation* v = new (std::nothrow) PRFC3280_PathValidation();
    if (!v) return fail(ctx, funcName, __LINE__, QXTK_ERR_NO_MEMORY, kMsgCvAllocFailed);
    Run r{ctx, funcName, certType, kCaPubsFromNetwork, 0, sign, myCert, myKey, out, v, ByteString(),
          false, false, false, false};
    unsigned int rc = drive(r, retry, cert, policies);
    delete v;
    // A kept path decides nothing: a check that fails on it before the path
    // has validated is made again on a path fetched afresh. The kept path
    // goes only when it is itself stale; otherwise it stays until a fresh
    // path validates and replaces it, so that a certificate at fault (or one
    // a caller hands in to be refused) costs the genuine path nothing. When
    // no fresh path comes, the failure on the kept path answers, except for
    // a validity failure of the path (see drive), which a renewed CA could
    // mend: there the fresh attempt's answer stands. An end certificate
    // outside its own dates fails on any path: no fetch.
    if (rc != QXTK_OK && rc != QXTK_ERR_CV_RETRY && r.source != kCaPubsFromNetwork && !r.pathValid && !r.ownDates) {
        if (kept) {
            kept->code = ctx->nErrCode ? ctx->nErrCode : rc;
            kept->text = storedText(ctx);
        }
        trace(ctx, funcName, __LINE__, kTrVfRefetchVerify);
        rc = QXTK_ERR_CV_RETRY;
    } else if (retry && rc != QXTK_OK && !r.composed && kept && kept->code != QXTK_OK) {
        // No fresh path to check on (none could be fetched or composed): the
        // check made on the kept path answers, with its own code and text.
        Log(ctx, "INFO", __FILE__, __LINE__, funcName,
            "no fresh CA path (%u): the failure on the kept path (%u) stands", rc, kept->code);
        setErrorInfo(ctx, kept->code, kOwnCheck, nullptr, kept->text.c_str());
        rc = kept->code;
    }
    if (rc == QXTK_ERR_CV_RETRY && r.stale) dropCertPath(ctx, r.key);
    return rc;
}

unsigned int verifyCertWithRetry(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& cert, int certType,
                                 const char* policies, bool sign, ByteString* myCert, ByteString* myKey,
                                 ByteString* out) {
    KeptPathFailure kept;
    unsigned int rc = verifyCert(ctx, funcName, false, cert, certType, policies, sign, myCert, myKey, out, &kept);
    if (rc != QXTK_ERR_CV_RETRY) return rc;
    if (out) out->empty();
    return verifyCert(ctx, funcName, true, cert, certType, policies, sign, myCert, myKey, out, &kept);
}

}  // namespace qxtk

using namespace qxtk;

extern "C" {

unsigned int QXTK_CERT_Verify(void* hCtx, BINSTR* pCert, int nCertType, char* pszCertPolicies, int nFlag,
                              BINSTR* pMyCert, BINSTR* pMyPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_Verify", __FILE__, __LINE__);
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCvIvsCertMissing);
    if (!ctx->pTrustedCerts) return call.fail(__LINE__, QXTK_ERR_CV_NO_TRUSTED, kMsgCvTrustedMissing);
    if (ctx->nVerifyRange & 0x40) return QXTK_CERT_SimpleVerify(hCtx, nCertType, pCert);
    ByteString cert = bytesOf(pCert);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertType = %d", nCertType);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) CertPolicies = %s",
        pszCertPolicies && pszCertPolicies[0] ? pszCertPolicies : "NULL");
    const bool sign = (nFlag & 0xFF) != 0;
    ByteString myCert, myKey;
    if (sign) {
        if (!hasData(pMyCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgVfOcspReqCertMissing);
        if (!hasData(pMyPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgVfOcspReqKeyMissing);
        myCert = bytesOf(pMyCert);
        myKey = bytesOf(pMyPriKey);
        Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &myCert, "(IN) MyCert");
    }
    const char* func = call.func();
    trace(ctx, func, __LINE__, kLine51);
    trace(ctx, func, __LINE__, kTrVfTitle);
    trace(ctx, func, __LINE__, kLine51);
    const std::clock_t started = std::clock();

    ByteString responder;
    unsigned int r =
        verifyCertWithRetry(ctx, func, cert, nCertType, pszCertPolicies, sign, &myCert, &myKey, &responder);
    // Secrets do not outlive the call.
    if (myKey.getLength() > 0) B514Q::secureZero(myKey.getBuffer(), static_cast<unsigned long>(myKey.getLength()));
    if (r == QXTK_ERR_CV_RETRY) r = QXTK_ERR_CV_PATH;  // never a third attempt
    std::string kept;
    if (r != QXTK_OK && r != QXTK_ERR_CV_HOLD && r != QXTK_ERR_CV_REVOKED && r != QXTK_ERR_CV_UNKNOWN) {
        Log(ctx, "EXAM", __FILE__, __LINE__, func, kTrVfFailCause, storedText(ctx).c_str());
        return ctx->nErrCode ? ctx->nErrCode : r;
    }
    if (r != QXTK_OK) {
        r = ctx->nErrCode ? ctx->nErrCode : r;
        kept = storedText(ctx);
    }
    if (responder.getLength() > 0) {
        trace(ctx, func, __LINE__, kLine52);
        trace(ctx, func, __LINE__, kTrVfOcspServerCert);
        trace(ctx, func, __LINE__, kLine52);
        clearErrorInfo(ctx);
        unsigned int rr = verifyCertWithRetry(ctx, func, responder, 3, nullptr, false, nullptr, nullptr, nullptr);
        if (rr != QXTK_OK) {
            Log(ctx, "EXAM", __FILE__, __LINE__, func, kTrVfFailCause, storedText(ctx).c_str());
            return ctx->nErrCode ? ctx->nErrCode : QXTK_ERR_CV_PATH;
        }
        trace(ctx, func, __LINE__, kTrVfOcspServerOk);
        trace(ctx, func, __LINE__, kLine52);
    }
    const double seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    Log(ctx, "EXAM", __FILE__, __LINE__, func, kTrVfDone, seconds);
    trace(ctx, func, __LINE__, kLine51);
    if (r == QXTK_OK) {
        clearErrorInfo(ctx);
        return call.finish(__LINE__);
    }
    setErrorInfo(ctx, r, kOwnCheck, nullptr, kept.c_str());
    Log(ctx, "ERROR", __FILE__, __LINE__, func, "%s", kept.c_str());
    return r;
}

}  // extern "C"
