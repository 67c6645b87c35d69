/*
 * Answers whether a certificate's virtual ID matches an identity number, and supplies the values
 * that such a check takes. Each export resolves the context, opens an ApiCall, refuses missing
 * arguments, runs the library step, erases its working copies of secrets and only then maps the
 * result to an error code. The random value read from a private key can serve the verifying and
 * hashing exports, and the hash made from it can later be verified without the identity number.
 * Verification through the IVS server first tries the certificate locally when a random value is
 * given.
 */
#include "QXToolkit_VID.h"

#include <cstring>

#include "PIdentifyDataUtil.h"
#include "PPrivateKey.h"
#include "QXHash.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_IVS.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// PIdentifyDataUtil's answers for a certificate without identifyData and
// for a VID that differs.
const int kNoIdentifyData = 0x1000;
const int kVidDiffers = 0x1009;
// getVIDFromCert's check for a certificate that carries no identifyData.
const int kNoVidInCert = 10;

}  // namespace

// Extracts the VID in one step and decodes it in a second, into the hash algorithm and the octets
// to compare. Failures are stored here under the caller's func, so callers return the code as it
// is and don't report it again.
unsigned int getVirtualID(QXTOOLKIT_CTX* ctx, const char* func, ByteString& cert, int* hashAlg,
                          ByteString* virtualID) {
    PIdentifyDataUtil idUtil;
    ByteString realName, vid;
    const int rc = idUtil.getVIDFromCert(cert, &realName, &vid);
    // A successful read with an empty VID counts as no VID, so both cases give 3501 and parseVID
    // never sees empty input.
    if (rc == kNoVidInCert || (rc == 0 && vid.getLength() == 0))
        return fail(ctx, func, __LINE__, QXTK_ERR_VID_NO_IDENTIFY_DATA, kMsgNoIdentifyData);
    if (rc != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(idUtil));
    if (idUtil.parseVID(vid, hashAlg, virtualID) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(idUtil));
    Log(ctx, "INFO", __FILE__, __LINE__, func, "getVirtualID HashAlg = %d", *hashAlg);
    return QXTK_OK;
}

}  // namespace qxtk

using namespace qxtk;

extern "C" {

// Works in two modes chosen by pszIDN: with an IDN the library compares IDN and R to the
// certificate, without one pRandom must hold the once hashed value.
unsigned int QXTK_VID_Verify(void* hCtx, BINSTR* pCert, BINSTR* pRandom, char* pszIDN) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_VID_Verify", __FILE__, __LINE__);
    if (lengthOf(pCert) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCertMissing);
    if (lengthOf(pRandom) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgRandomMissing);
    ByteString cert = bytesOf(pCert), random = bytesOf(pRandom);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "Certificate");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), random.getLength(), "Random");
    // NULL and "" both select the mode without an IDN, so a caller passing an empty IDN together
    // with a plain R has that R hashed as if it were the once hashed value.
    const bool withIdn = pszIDN && pszIDN[0];
    if (withIdn) {
        ByteString idn(pszIDN);
        LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), idn.getLength(), "IDN");
        PIdentifyDataUtil idUtil;
        const int rc = idUtil.verifyVIDWithCert(idn, random, cert);
        // Both secrets are erased before rc is looked at, so none of the returns below can skip
        // it.
        idn.erase();
        random.erase();
        if (rc == kNoIdentifyData) return call.fail(__LINE__, QXTK_ERR_VID_NO_IDENTIFY_DATA, kMsgNoIdentifyData);
        if (rc == kVidDiffers) return call.fail(__LINE__, QXTK_ERR_VID_NOT_OWNER, kMsgNotIdnOwner);
        if (rc != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate,
                                 static_cast<char*>(idUtil.getErrorInfo()));
        return call.finish(__LINE__);
    }
    // No IDN: the random argument is the once hashed value.
    int hashAlg = 0;
    ByteString virtualID;
    unsigned int rc = getVirtualID(ctx, call.func(), cert, &hashAlg, &virtualID);
    if (rc != QXTK_OK) {
        // This early return needs its own erase, because the one after the digest is not reached.
        random.erase();
        return rc;
    }
    QXHash hash;
    ByteString digest;
    // The VID is the hash applied twice, so hashing the once hashed input again, with the
    // certificate's own algorithm, must reproduce it.
    const int hrc = hash.DigestData(hashAlg, random, &digest, 1);
    random.erase();
    if (hrc != 0)
        return call.failWith(__LINE__, QXTK_ERR_DIGEST, kMsgDigestFailed, static_cast<char*>(hash.getErrorInfo()));
    if (digest != virtualID) return call.fail(__LINE__, QXTK_ERR_VID_NOT_OWNER, kMsgNotIdnOwner);
    return call.finish(__LINE__);
}

// Makes the once hashed value that QXTK_VID_Verify accepts in pRandom when it gets no IDN.
unsigned int QXTK_VID_HashOfIDN_R(void* hCtx, BINSTR* pCert, BINSTR* pRandom, char* pszIDN, BINSTR* pHash) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_VID_HashOfIDN_R", __FILE__, __LINE__);
    if (lengthOf(pCert) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCertMissing);
    if (lengthOf(pRandom) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgRandomMissing);
    if (!pszIDN || !pszIDN[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgIdnMissing);
    if (!pHash) return call.nullOutput(__LINE__, "pHash");
    ByteString cert = bytesOf(pCert), random = bytesOf(pRandom), idn(pszIDN);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "Certificate");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), random.getLength(), "Random");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), idn.getLength(), "IDN");
    int hashAlg = 0;
    ByteString virtualID;
    // Only the algorithm is used from here on; the certificate's VID is not compared. A wrong IDN
    // or R therefore still yields a value and success, and the mismatch shows up as 3502 when that
    // value is verified.
    unsigned int rc = getVirtualID(ctx, call.func(), cert, &hashAlg, &virtualID);
    if (rc != QXTK_OK) {
        random.erase();
        idn.erase();
        return rc;
    }
    PIdentifyDataUtil idUtil;
    ByteString value;
    const int mrc = idUtil.makeVirtualID(random, idn, hashAlg, 1, &value);
    random.erase();
    idn.erase();
    if (mrc != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, static_cast<char*>(idUtil.getErrorInfo()));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), value.getLength(), "HashOfIDN_R");
    // The result is held in rc so that value is erased whether or not the output could be set.
    rc = call.setOutput(__LINE__, value, pHash, "pHash");
    value.erase();
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_VID_GetRandomFromPriKey(void* hCtx, BINSTR* pPriKey, BINSTR* pRandom) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_VID_GetRandomFromPriKey", __FILE__, __LINE__);
    if (lengthOf(pPriKey) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPriKeyMissing);
    if (!pRandom) return call.nullOutput(__LINE__, "pRandom");
    ByteString key = bytesOf(pPriKey), random;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), key.getLength(), "PrivateKey");
    PPrivateKey priKey;
    const int rc = priKey.getRandomNumber(&key, &random, true);
    key.erase();
    // A key that parses but yields an empty random value is reported like one without it, as 3500,
    // not as a bad key.
    if (rc == 0x1000 || (rc == 0 && random.getLength() == 0))
        return call.fail(__LINE__, QXTK_ERR_VID_NO_RANDOM, kMsgNoRandomInKey);
    if (rc != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey, static_cast<char*>(priKey.getErrorInfo()));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), random.getLength(), "Random");
    const unsigned int src = call.setOutput(__LINE__, random, pRandom, "priKey");
    random.erase();
    if (src != QXTK_OK) return src;
    return call.finish(__LINE__);
}

// Checks locally when R is given and asks the IVS server otherwise, or when the certificate has no
// identifyData. pMyCert is required even if the local check ends up answering.
unsigned int QXTK_VID_VerifyByIVS(void* hCtx, char* pszConfPath, BINSTR* pCert, BINSTR* pRandom, char* pszIDN,
                                  BINSTR* pMyCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_VID_VerifyByIVS", __FILE__, __LINE__);
    if (!pszIDN || !pszIDN[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgIdnMissing);
    if (lengthOf(pCert) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgIvsIdnCertMissing);
    if (lengthOf(pMyCert) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgIvsMyCertMissing);
    ByteString cert = bytesOf(pCert), myCert = bytesOf(pMyCert);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "Certificate");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(std::strlen(pszIDN)), "IDN");
    if (lengthOf(pRandom) > 0) {
        ByteString random = bytesOf(pRandom), idn(pszIDN);
        LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), random.getLength(), "Random");
        PIdentifyDataUtil idUtil;
        const int rc = idUtil.verifyVIDWithCert(idn, random, cert);
        random.erase();
        idn.erase();
        if (rc == 0) return call.finish(__LINE__);
        if (rc == kVidDiffers) return call.fail(__LINE__, QXTK_ERR_VID_NOT_OWNER, kMsgNotIdnOwner);
        // A match or a mismatch found locally is final. Of the other results only kNoIdentifyData
        // goes on to the server; for example 0x1009 returns 3502 without any request being sent.
        if (rc != kNoIdentifyData)
            return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, kMsgIvsBadTargetCertLocal,
                                 static_cast<char*>(idUtil.getErrorInfo()));
        clearErrorInfo(ctx);
    }
    char host[512], certUrl[512];
    int port = 0, timeout = 0;
    getIVSInfo(ctx, pszConfPath, host, &port, certUrl, &timeout);
    ByteString nonce, request, answer;
    unsigned int rc = MakeIVSReqMsg(ctx, call.func(), pszIDN, certUrl, cert, myCert, &nonce, &request);
    if (rc != QXTK_OK) return rc;
    rc = SendAndRecv(ctx, call.func(), host, port, timeout, request, &answer);
    if (rc != QXTK_OK) return rc;
    // The nonce and certUrl used for the request are passed in again with the answer, so both must
    // stay unchanged between the two calls.
    rc = ProcessIVSResMsg(ctx, call.func(), nonce, certUrl, answer);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

}  // extern "C"
