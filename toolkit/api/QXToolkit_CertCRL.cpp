// Revocation of one certificate by the CRL (or, for a CA certificate, the
// ARL) its distribution points name, and the export that reports the
// revocation date and reason of one certificate.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "PCRLDistPointsUtil.h"
#include "PCertListProcess.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PRFC3280_PathValidation.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_QXAP.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// checkCertStatByCRL passes one of these two names to getCRLByCRLDP, the first when arl is set.
const char kArlAttribute[] = "authorityrevocationlist";
const char kCrlAttribute[] = "certificaterevocationlist";
// Nineteen characters of "%Y-%m-%d %H:%M:%S" text plus the terminating zero. A caller's date
// buffer must have at least this many bytes.
const int kTimeTextSize = 20;

// How many verifications of indirect CRL issuers the calling thread is in.
thread_local int tCrlIssuerDepth = 0;

// These routines fail Bare (failBare, failfBare): the verification wraps
// their texts in its own.
std::string localText(time_t t) {
    // The text is in the machine's local time zone. It takes 19 characters, so 32 bytes leave
    // room.
    char out[32];
    struct tm tmv;
    // After a failed conversion or a strftime result of 0 the buffer's content is not defined, so
    // it is made an empty string before it is returned.
    if (!localtime_r(&t, &tmv) || std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tmv) == 0) out[0] = 0;
    return out;
}

// Gives two digits per octet without separators and keeps leading zeros: the octets 0A 1F become
// "0a1f". An empty value gives an empty text.
std::string lowerHex(const ByteString& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    const unsigned char* p = bytes.getBuffer();
    for (long i = 0; i < bytes.getLength(); ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// The reason code callers see for a CRLReason code.
int callerReason(int crlReason) {
    // The numbers are shifted, not passed through: unspecified (0) becomes 1, keyCompromise (1)
    // becomes 2 and privilegeWithdrawn (9) becomes 7. Codes without a case, such as 2, 8 and 10,
    // come out as 99, so 99 does not mean unspecified.
    switch (crlReason) {
    case 0: return 1;
    case 1: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 9: return 7;
    default: return 99;
    }
}

// Counts the nesting by scope, so that every way out of the block, an early return included, takes
// the count down again. A missed decrement would use up the thread's allowance for good.
struct DepthScope {
    DepthScope() { ++tCrlIssuerDepth; }
    ~DepthScope() { --tCrlIssuerDepth; }
};

}  // namespace

// Returns true when the text does not fit and false when it was copied, so callers test for false.
// buf is cleared in both cases and must hold kTimeTextSize bytes.
bool changeTimeFormat(ByteString& text, char* buf) {
    std::memset(buf, 0, kTimeTextSize);
    // A text of 20 characters would leave no room for the terminating zero. One of 19 fits, and
    // the memset above has already put the zero behind it.
    if (text.getLength() >= kTimeTextSize) return true;
    if (text.getLength() > 0) std::memcpy(buf, text.getBuffer(), static_cast<size_t>(text.getLength()));
    return false;
}

// Parses the list against the given issuer, checks its validity period and then looks the
// certificate's serial number up. *revoked is set once the lookup succeeds; *reason and *revTime
// are written only for a revoked certificate, and *reason is the raw CRLReason code, not the
// caller's numbering.
unsigned int processCRL(QXTOOLKIT_CTX* ctx, const char* funcName, bool /*unused*/, ByteString& crl, ByteString& cert,
                        ByteString& issuer, bool* revoked, int* reason, long* revTime) {
    PCertListProcess list;
    if (ctx->nVerifyRange & 0x20) list.checkMandatory(true);
    if (list.parseCertList(crl, &issuer, &cert) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_BAD, kMsgCrlBad, list.getErrorInfo());
    long thisUpdate = 0, nextUpdate = 0;
    list.getThisUpdate(&thisUpdate);
    list.getNextUpdate(&nextUpdate);
    // A verification time set in the context replaces the clock; 0 stands for the current time.
    const time_t now = ctx->tVerifyTime != 0 ? ctx->tVerifyTime : std::time(nullptr);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlValidity);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlTimes, localText(thisUpdate).c_str(), localText(now).c_str(),
        nextUpdate ? localText(nextUpdate).c_str() : "");
    // Both ends of the period are inclusive: a time equal to thisUpdate or to nextUpdate passes.
    if (now < thisUpdate) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlFailure);
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_NOT_YET_VALID, kMsgCrlNotYetValid,
                         localText(thisUpdate).c_str(), localText(now).c_str());
    }
    // A nextUpdate of 0 is taken as a list without an end date, so the expiry test is skipped for
    // it.
    if (nextUpdate != 0 && now > nextUpdate) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlFailure);
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_EXPIRED, kMsgCrlExpired, localText(now).c_str(),
                         localText(nextUpdate).c_str());
    }
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlOk);
    PCertUtil2 util;
    ByteString serial = util.getSerialNo(cert, true);
    // An empty serial number is refused along with a read error, because a lookup with it could
    // not tell anything about this certificate.
    if (util.getErrorCode() != 0 || serial.getLength() == 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, util.getErrorInfo());
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlLookup);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlSerial, lowerHex(serial).c_str());
    bool found = false;
    int index = -1;
    // The result of the lookup is the position in the list; the entry's date and reason are read
    // by that index below.
    if (list.isRevoked(serial, &found, &index) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_BAD, kMsgCrlBad, list.getErrorInfo());
    *revoked = found;
    if (!found) return QXTK_OK;
    long when = 0;
    CRLReason why = CRLREASON_UNSPECIFIED;
    if (list.getRevokedCertificate(index, nullptr, &when, &why, nullptr, nullptr, nullptr) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_BAD, kMsgCrlBad, list.getErrorInfo());
    *reason = static_cast<int>(why);
    *revTime = when;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlRevoked, localText(when).c_str(), static_cast<int>(why),
        reasonName(static_cast<int>(why)));
    return QXTK_OK;
}

// Picks the signer of the list, fetches the list, has processCRL judge it and turns a hit into an
// error. QXTK_OK means not revoked; a hold and a revocation have codes of their own, and with
// these *revTime and *reason are filled if the caller passed them. The reason goes through
// callerReason here.
unsigned int checkCertStatByCRL(QXTOOLKIT_CTX* ctx, const char* funcName, bool arl, ByteString& crlDp,
                                ByteString& issuer, ByteString& cert, ByteString* revTime, int* reason) {
    // Unless the distribution point names a CRL issuer of its own, the certificate's issuer must
    // have signed the list.
    ByteString signer = issuer;
    PCRLDistPointsUtil dps;
    ByteString text;
    if (dps.parseCRLDistributionPoint(crlDp, &text) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CRLDP, kMsgBadCrlDp, dps.getErrorInfo());
    ByteString crlIssuer = dps.getCRLIssuer(true);
    if (dps.getErrorCode() == 0 && crlIssuer.getLength() > 0) {
        const char line[] = "------------------------------------------------------------";
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", line);
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlIndirect);
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", line);
        // An issuer's list may itself be indirect: the nesting stays shallow.
        if (tCrlIssuerDepth >= kMaxCrlIssuerDepth)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_CRL_BAD, kMsgCrlTooDeep);
        // Must be in place before the verification below, since that may come back to this
        // function for the CRL issuer's own certificate. The scope ends with this block, so
        // fetching the list is not counted.
        DepthScope depth;
        ByteString found;
        // Type 255 tells the verification that crlIssuer is the name of a CRL issuer and not a
        // certificate. The certificate it finds comes back in found and becomes the signer.
        unsigned int rc = verifyCertWithRetry(ctx, funcName, crlIssuer, 255, nullptr, false, nullptr, nullptr, &found);
        // The code stored in the context is preferred over rc, as it belongs to the text the
        // caller will read there.
        if (rc != QXTK_OK) return ctx->nErrCode ? ctx->nErrCode : rc;
        signer = found;
    }
    const char* p = arl ? "" : " ";
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", arl ? kTrCrlFetchArl : kTrCrlFetchCrl);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlFromDir, p);
    ByteString crl;
    unsigned int rc = getCRLByCRLDP(ctx, funcName, arl ? kArlAttribute : kCrlAttribute, crlDp, &crl, nullptr);
    if (rc != QXTK_OK) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlFetchFailed, p);
        return ctx->nErrCode ? ctx->nErrCode : rc;
    }
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlCheck, p);
    bool revoked = false;
    int crlReason = 0;
    long when = 0;
    rc = processCRL(ctx, funcName, false, crl, cert, signer, &revoked, &crlReason, &when);
    if (rc != QXTK_OK) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlFailed, p);
        return rc;
    }
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlSuccess, p);
    if (!revoked) {
        // A good result must not leave an error from an earlier step in the context.
        clearErrorInfo(ctx);
        return QXTK_OK;
    }
    PCertUtil2 util;
    ByteString serial = util.getSerialNo(cert, false);
    if (util.getErrorCode() != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, util.getErrorInfo());
    const std::string timeText = localText(when);
    // The outputs are set before the failure below is reported, because the export reads them
    // together with the hold or revoked code.
    if (revTime) *revTime = timeText.c_str();
    if (reason) *reason = callerReason(crlReason);
    const std::string serialText = lowerHex(serial);
    // A hold can be lifted again, so it gets its own code and its message carries no reason name.
    if (crlReason == CRLREASON_CERTIFICATEHOLD)
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_CV_HOLD, arl ? kMsgArlHold : kMsgCrlHold,
                         serialText.c_str(), timeText.c_str());
    return failfBare(ctx, funcName, __LINE__, QXTK_ERR_CV_REVOKED, arl ? kMsgArlRevoked : kMsgCrlRevoked,
                     serialText.c_str(), timeText.c_str(), reasonName(crlReason));
}

}  // namespace qxtk

using namespace qxtk;

extern "C" {

// Verifies the certificate's path first, then finds its issuer in that path and checks the CRL.
// Hold and revocation count as answers, so the call returns QXTK_OK for them too: callers must
// look at *pRevReason, which stays -1 for a certificate that is not revoked. pszRevDate is not
// written in that case.
unsigned int QXTK_CERT_CheckStatByCRL(void* hCtx, BINSTR* pCert, char* pszRevDate, int* pRevReason) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_CheckStatByCRL", __FILE__, __LINE__);
    if (!hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCrlCertMissing);
    if (!pszRevDate) return call.nullOutput(__LINE__, "pszRevDate");
    if (!pRevReason) return call.nullOutput(__LINE__, "pRevReason");
    ByteString cert = bytesOf(pCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
    *pRevReason = -1;
    // The CRL is believed only under a path that is trusted and valid: the
    // verification proper, without its own revocation step.
    if (!ctx->pTrustedCerts) return call.fail(__LINE__, QXTK_ERR_CV_NO_TRUSTED, kMsgCvTrustedMissing);
    // A lone self-signed certificate has no issuer whose CRL could name it.
    bool selfIssued = false;
    if (isRootCert(cert, &selfIssued) || selfIssued) return call.fail(__LINE__, QXTK_ERR_CV_NO_PATH, kMsgVfComposeFailed);
    const uint32_t flags = ctx->nCheckFlag;
    ctx->nCheckFlag = 0;
    unsigned int rc = verifyCertWithRetry(ctx, call.func(), cert, 0, nullptr, false, nullptr, nullptr, nullptr);
    // Put back before rc is looked at, so that a failed verification also leaves the caller's
    // setting as it was.
    ctx->nCheckFlag = flags;
    if (rc != QXTK_OK) return ctx->nErrCode ? ctx->nErrCode : rc;
    ByteString caPubs, key;
    // This start value matters: readCaPubs does not touch source when the caller has set CA
    // certificates, and those still have to be composed into a path.
    int source = kCaPubsFromNetwork;
    rc = readCaPubs(ctx, call.func(), 1, cert, &caPubs, &source, &key);
    if (rc != QXTK_OK) return rc;
    PRFC3280_PathValidation path;
    // Only an entry from the memory cache is taken as a path already in order. Certificates from a
    // file, the network or the caller go through composeCertPath.
    int composed = source == kCaPubsFromMemory ? path.setComposedCertPath(cert, caPubs)
                                               : path.composeCertPath(cert, caPubs);
    if (composed != 0 || path.getCertCnt() < 2)
        return call.failWith(__LINE__, QXTK_ERR_CV_NO_PATH, kMsgVfComposeFailed,
                             static_cast<char*>(path.getErrorInfo()));
    // The certificate itself stands last in the path and its issuer just before it: with three
    // certificates this is index 1. The count check above keeps the index from going negative.
    ByteString issuer = path.getCert(path.getCertCnt() - 2);
    PCertUtil util;
    if (util.parseCertificate(cert) != 0)
        return call.failWith(__LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    ByteString crlDp = util.getCRLDistributionPoints();
    // A certificate without distribution points names no list to check, and is reported like an
    // unreadable one.
    if (util.getErrorCode() != 0 || crlDp.getLength() == 0)
        return call.failWith(__LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    ByteString revTime;
    rc = checkCertStatByCRL(ctx, call.func(), false, crlDp, issuer, cert, &revTime, pRevReason);
    if (rc == QXTK_OK) return call.finish(__LINE__);
    if (rc == QXTK_ERR_CV_HOLD || rc == QXTK_ERR_CV_REVOKED) {
        if (!changeTimeFormat(revTime, pszRevDate))
            Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) RevocationDate = %s, RevReason = %d", pszRevDate,
                *pRevReason);
        else
            Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) RevReason = %d", *pRevReason);
        // The context keeps the hold or revocation text as its last error.
        Log(ctx, "DEBUG", __FILE__, __LINE__, call.func(), "FINISH... >>");
        return QXTK_OK;
    }
    // Copied first, because call.fail stores a new message in the context while it would still be
    // reading the old one.
    const std::string text = ctx->pszErrMsg ? ctx->pszErrMsg : "";
    return call.fail(__LINE__, rc, text.c_str());
}

}  // extern "C"
