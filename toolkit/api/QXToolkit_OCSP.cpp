// The toolkit's OCSP client: one request for one certificate with a fresh
// nonce, posted over HTTP/1.0, and the answer checked before its status is
// believed (nonce, the single response for the certificate asked about, an
// authorised signer and current times). The four OCSP exports are not
// offered in this build.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "CTCPComm.h"
#include "PAlgorithmUtil.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PExtKeyUsageUtil.h"
#include "POCSPReq.h"
#include "POCSPResProcess.h"
#include "PAuthorityInfoAccess.h"
#include "PPCaPubs.h"
#include "QXHash.h"
#include "QXRandom.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PubKey.h"
#include "QXToolkit_QXAP.h"
#include "ObjectIdentifiers.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// Both the request size and the length test after generation use this value, so the two cannot
// drift apart.
const int kNonceSize = 8;
const int kRandomGenerator = 2020;
// Clock difference allowed between the responder and us.
const long kOcspSkew = 5 * 60;

// These routines fail Bare (failBare, failfBare): the verification wraps
// their texts in its own.
const char* revocationReasonText(int reason) {
    // The numbers are the CRLReason codes of RFC 5280. Reason 6, a hold, is handled by
    // checkCertStatByOCSP before it gets here, and 7 is not used by the standard. Each text ends
    // in ")" because it is appended to kMsgOcspRevoked.
    switch (reason) {
    case 0: return "unspecified)";
    case 1: return "keyCompromise)";
    case 2: return "cACompromise)";
    case 3: return "affiliationChanged)";
    case 4: return "superseded)";
    case 5: return "cessationOfOperation)";
    case 8: return "removeFromCRL)";
    case 9: return "privilegeWithdrawn)";
    case 10: return "aACompromise)";
    default: return "";
    }
}

const char* refusalText(long long status) {
    // The values are the OCSPResponseStatus codes. 0 means success and does not reach this
    // function; 4 is not used by the standard and ends in the default.
    switch (status) {
    case 1: return kTxtOcspMalformed;
    case 2: return kTxtOcspInternal;
    case 3: return kTxtOcspTryLater;
    case 5: return kTxtOcspSigRequired;
    case 6: return kTxtOcspUnauthorized;
    default: return kTxtOcspUnknownStatus;
    }
}

// The issuer name hash, issuer key hash and serial number of the CertID
// our request carried.
bool expectedCertId(ByteString& issuer, ByteString& cert, int hashAlg, ByteString* nameHash, ByteString* keyHash,
                    ByteString* serial) {
    // hashAlg must be the one makeOCSPReqMsg reported for the request. With another hash the
    // values would be computed without error but match no single response.
    PCertUtil issuerUtil;
    if (issuerUtil.parseCertificate(issuer) != 0) return false;
    ByteString subject = issuerUtil.getSubject();
    // The getters return their value and report failure through the error code, so it is tested
    // after each one, before the next call on the object can change it.
    if (issuerUtil.getErrorCode() != 0) return false;
    // A CertID hashes the key bits alone, without the algorithm around them, hence a different
    // getter from the one authorisedSigner uses for checking a signature.
    ByteString key = issuerUtil.getSubjectPublicKey();
    if (issuerUtil.getErrorCode() != 0) return false;
    QXHash hash;
    if (hash.DigestData(hashAlg, subject, nameHash, 1) != 0) return false;
    if (hash.DigestData(hashAlg, key, keyHash, 1) != 0) return false;
    PCertUtil certUtil;
    if (certUtil.parseCertificate(cert) != 0) return false;
    *serial = certUtil.getSerialNumber(false);
    return certUtil.getErrorCode() == 0;
}

// RFC 6960 4.2.2.2: the CA itself, or a certificate it issued that names
// id-kp-OCSPSigning.
bool authorisedSigner(ByteString& issuer, ByteString& signer) {
    // Without a signer certificate there is nothing to judge, so the answer is no.
    if (signer.getLength() == 0) return false;
    // The CA signing for itself is recognised by comparing the whole certificate, not just the
    // name; no extended key usage is needed in that case.
    if (signer == issuer) return true;
    PCertUtil2 names;
    ByteString issuerSubject = names.getSubject(issuer);
    if (names.getErrorCode() != 0) return false;
    ByteString signerIssuer = names.getIssuer(signer);
    // The names must match, but a name can be written into a certificate by anyone, so this only
    // precedes the signature check below and does not replace it.
    if (names.getErrorCode() != 0 || !(signerIssuer == issuerSubject)) return false;
    PCertUtil issuerUtil;
    if (issuerUtil.parseCertificate(issuer) != 0) return false;
    ByteString issuerKey = issuerUtil.getSubjectPublicKeyInfo();
    if (issuerUtil.getErrorCode() != 0) return false;
    PPCaPubs signatures;
    if (!signatures.isValidSignature(signer, issuerKey)) return false;
    PCertUtil util;
    if (util.parseCertificate(signer) != 0) return false;
    ByteString eku = util.getExtendedKeyUsage();
    // A missing extended key usage is a refusal, not a general permission: being issued by the CA
    // does not by itself entitle a certificate to sign OCSP answers.
    if (util.getErrorCode() != 0 || eku.getLength() == 0) return false;
    PExtKeyUsageUtil ekuUtil;
    int listed = 0;
    // Both parts are needed: the return value says that the extension could be examined, and
    // listed says that the purpose was found in it.
    return ekuUtil.checkExtKeyUsage(eku, qx::oid::kKpOcspSigning, &listed) == 0 && listed == 1;
}

// A time set in the context replaces the clock, so an answer can be judged as of another moment; 0
// means that none is set.
time_t judgementTime(const QXTOOLKIT_CTX* ctx) { return ctx->tVerifyTime != 0 ? ctx->tVerifyTime : std::time(nullptr); }

}  // namespace

// Follows the certificate's authority information access extension to a URL. A certificate that
// names no such address is an error here, and url is written only on success.
unsigned int getOCSPUrl(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& cert, ByteString* url) {
    PCertUtil util;
    if (util.parseCertificate(cert) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, util.getErrorInfo());
    ByteString aia = util.getAuthorityInformationAccess();
    if (util.getErrorCode() != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, util.getErrorInfo());
    PAuthorityInfoAccess access;
    ByteString text;
    if (access.parseAuthorityInfoAccess(aia, &text) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, access.getErrorInfo());
    ByteString location = access.getURL(2);
    // An entry that is found but has no text is refused as well, so a caller that gets QXTK_OK has
    // a non-empty address.
    if (access.getErrorCode() != 0 || location.getLength() == 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, access.getErrorInfo());
    *url = location;
    return QXTK_OK;
}

// Besides the request itself, the nonce and the hash number have to reach processOCSPResMsg: the
// nonce ties the answer to this request, and the hash lets the same CertID be computed again.
unsigned int makeOCSPReqMsg(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& issuer, ByteString& cert,
                            bool /*list*/, bool sign, ByteString& myCert, ByteString& myKey, ByteString* nonce,
                            ByteString* request, int* hashAlg) {
    POCSPReq req;
    if (sign && req.setRequestorCert(myCert) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    int hash = 0;
    // The CertID hash follows the algorithm the certificate was signed with, when the issuer is
    // known.
    unsigned int rc = getHashAlgFromSignAlgo(ctx, funcName, cert, &hash);
    if (rc != QXTK_OK) return rc;
    if (issuer.getLength() > 0) {
        PAlgorithmUtil alg;
        ByteString oid;
        if (alg.code2oid(hash, &oid, 0) != 0)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, alg.getErrorInfo());
        if (req.addTargetCertByCert(cert, issuer, static_cast<char*>(oid)) != 0)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    } else {
        // This form of the call is not told a hash, so the number derived above is replaced by the
        // one reported to the caller, and also used for signing below.
        hash = 1011;
        if (req.addTargetCertByCert(cert) != 0)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    }
    QXRandom random;
    ByteString bytes;
    // A wrong length counts as a failure even if the generator reports success. An empty nonce in
    // particular would switch off the comparison in processOCSPResMsg.
    if (random.GenerateRandom(kRandomGenerator, kNonceSize, &bytes) != 0 || bytes.getLength() != kNonceSize)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_RANDOM, kMsgRandomFailed, random.getErrorInfo());
    if (req.setNonce(bytes) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    ByteString type(qx::oid::kOcspBasic);
    if (req.addAcceptableResponseType(type) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    ByteString out;
    if (!sign) {
        if (req.makeOcspReq(&out, false) != 0)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    } else {
        ByteString noCerts;
        if (req.makeSigOcspReq(myKey, myCert, noCerts, &out, hash) != 0)
            return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REQUEST, kMsgOcspReqFailed, req.getErrorInfo());
    }
    // Outputs are handed over only once everything has succeeded. hashAlg may be null; nonce and
    // request may not.
    nonce->swap(bytes);
    request->swap(out);
    if (hashAlg) *hashAlg = hash;
    return QXTK_OK;
}

// The body is read by the announced length and not until the connection closes, so the length has
// to be known and accepted first.
unsigned int readOCSPResponse(QXTOOLKIT_CTX* ctx, const char* funcName, CTCPComm& tcp, ByteString* response) {
    int length = 0;
    int rc = tcp.getContentLength(&length, "\r\n");
    // A timeout has a code of its own, here and for the body, so a caller can tell a slow
    // responder from a broken exchange.
    if (rc == CTCPComm::kTimeOut)
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "OCSP Server");
    if (rc != 0)
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RECV, kMsgOcspRecv,
                         static_cast<char*>(tcp.getErrorInfo()));
    // Tested before Recv, so the number sent by the other side cannot ask for more than
    // kMaxOcspResponse bytes. The text has room: with 32-bit numbers it is at most 39 characters
    // in a buffer of 64.
    if (length < 0 || length > kMaxOcspResponse) {
        char why[64];
        std::snprintf(why, sizeof why, "Content-Length %d > %d", length, kMaxOcspResponse);
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RECV, kMsgOcspRecv, why);
    }
    ByteString body;
    // A length of 0 skips the read and returns an empty response as success; judging it is left to
    // the parser in processOCSPResMsg.
    if (length > 0) {
        rc = tcp.Recv(length, &body);
        if (rc == CTCPComm::kTimeOut)
            return failfBare(ctx, funcName, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "OCSP Server");
        if (rc != 0)
            return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RECV, kMsgOcspRecv,
                             static_cast<char*>(tcp.getErrorInfo()));
    }
    response->swap(body);
    return QXTK_OK;
}

unsigned int sendAndRecvOCSP(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& url, ByteString& request,
                             ByteString* response) {
    int scheme = 0, port = 0;
    ByteString host, path, attribute;
    unsigned int rc = parseURL(ctx, funcName, static_cast<char*>(url), &scheme, &host, &port, &path, &attribute);
    if (rc != QXTK_OK) return rc;
    std::string head = "POST ";
    // The request line needs an absolute path. An empty path gives "POST / HTTP/1.0", and "ocsp"
    // gives "POST /ocsp HTTP/1.0".
    if (path.getLength() == 0 || path.getBuffer()[0] != '/') head += "/";
    head.append(reinterpret_cast<const char*>(path.getBuffer()), static_cast<size_t>(path.getLength()));
    // A server may not answer an HTTP/1.0 request with chunked encoding, which suits
    // readOCSPResponse, as it counts on a Content-Length.
    head += " HTTP/1.0\r\nContent-Type: application/ocsp-request\r\nContent-Length: ";
    head += std::to_string(request.getLength());
    head += "\r\n\r\n";
    CTCPComm tcp;
    tcp.SetQXTKCtx(ctx);
    // The limits are set before Connect, so that they are in place for connecting as well as for
    // sending and receiving.
    const int timeout = getTimeout(ctx);
    tcp.SetTimeOut(timeout);
    tcp.SetDeadline(exchangeDeadline(ctx, timeout));
    if (tcp.Connect(static_cast<char*>(host), static_cast<unsigned short>(port & 0xFFFF)) != 0)
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_CONNECT, kMsgOcspConnect, static_cast<char*>(host),
                         port, static_cast<char*>(tcp.getErrorInfo()));
    // Header and body go out as two sends. The first failure stops the test, so the body is not
    // sent after a broken header.
    if (tcp.Send(head.data(), static_cast<int>(head.size())) != 0 ||
        (request.getLength() > 0 && tcp.Send(request) != 0))
        return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_SEND, kMsgOcspSend,
                         static_cast<char*>(tcp.getErrorInfo()));
    rc = readOCSPResponse(ctx, funcName, tcp, response);
    if (rc != QXTK_OK) return rc;
    tcp.Close();
    return QXTK_OK;
}

// The checks build on one another: status, nonce, signer, matching entry, times, and only then the
// certificate's status. revoked and reason are written only when QXTK_OK is returned.
unsigned int processOCSPResMsg(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& response, ByteString& nonce,
                               ByteString& issuer, ByteString& cert, int hashAlg, bool* revoked, int* reason,
                               ByteString* responderCert) {
    POCSPResProcess res;
    if (res.parseOcspResponse(response) != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RESPONSE, kMsgOcspBadResponse, res.getErrorInfo());
    const long long status = static_cast<long long>(res.getResponseStatus());
    // A refusal carries no response content, so it has to be reported before the nonce or a single
    // response is looked for.
    if (status != 0) return failfBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_REJECTED, kMsgOcspRejected,
                                      refusalText(status));
    // An answer whose nonce is missing or different is taken as belonging to another request. An
    // empty expected nonce turns the comparison off.
    if (nonce.getLength() > 0 && !(res.getNonce() == nonce))
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_OTHER_RESPONSE, kMsgOtherResponse);
    ByteString signer = res.getResponderCert();
    // Filled before the signer has been judged, so a certificate found here after an error has not
    // passed that check.
    if (responderCert) *responderCert = signer;
    if (res.getSingleResCount() <= 0) return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RESPONSE,
                                                      kMsgOcspNoSingle);
    if (!authorisedSigner(issuer, signer))
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RESPONSE, kMsgOcspBadResponse,
                        "the responder is neither the issuer nor authorised by it for OCSP signing");
    ByteString nameHash, keyHash, serial;
    if (!expectedCertId(issuer, cert, hashAlg, &nameHash, &keyHash, &serial))
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate);
    OCSP_SINGLE_RES* single = nullptr;
    for (int i = 0; i < res.getSingleResCount(); ++i) {
        OCSP_SINGLE_RES* s = res.getSingleRes(i);
        // All three values must agree. A serial number is unique only within one issuer, so it
        // would not be enough, and a response may hold entries for other certificates.
        if (s && s->bsIssuerNameHash == nameHash && s->bsIssuerKeyHash == keyHash && s->bsSerialNumber == serial) {
            single = s;
            break;
        }
    }
    if (!single) return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RESPONSE, kMsgOcspNoSingle);
    const time_t now = judgementTime(ctx);
    // With now at 1000000 and a skew of 300, a thisUpdate up to 1000300 and a nextUpdate from
    // 999700 are accepted. A nextUpdate of 0 means that none was given, and then only thisUpdate
    // is tested.
    if (single->tThisUpdate > now + kOcspSkew || (single->tNextUpdate != 0 && single->tNextUpdate < now - kOcspSkew))
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_OCSP_RESPONSE, kMsgOcspBadResponse,
                        "the single response is not current at the time of judgement");
    const ByteString& st = single->bsStatus;
    // "0" is good and "X" is unknown. Whatever else appears is treated as revoked, so an
    // unexpected status does not pass as good.
    if (st == "0") {
        *revoked = false;
        *reason = -1;
        return QXTK_OK;
    }
    if (st == "X") return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_UNKNOWN, kMsgOcspUnknown);
    *revoked = true;
    *reason = single->nRevocationReason;
    return QXTK_OK;
}

unsigned int checkCertStatByOCSP(QXTOOLKIT_CTX* ctx, const char* funcName, ByteString& url, ByteString& issuer,
                                 ByteString& cert, bool sign, ByteString& myCert, ByteString& myKey,
                                 ByteString* responderCert) {
    int scheme = 0, port = 0;
    ByteString host, path, attribute;
    // The parts are not used here, as sendAndRecvOCSP parses the URL again. Parsing it first
    // refuses a bad address before a request is built.
    unsigned int rc = parseURL(ctx, funcName, static_cast<char*>(url), &scheme, &host, &port, &path, &attribute);
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, funcName, "(IN) OCSP Url = %s", static_cast<char*>(url));
    ByteString nonce, request, response;
    int hashAlg = 0;
    rc = makeOCSPReqMsg(ctx, funcName, issuer, cert, false, sign, myCert, myKey, &nonce, &request, &hashAlg);
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, funcName, &request, " OCSP Request");
    rc = sendAndRecvOCSP(ctx, funcName, url, request, &response);
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, funcName, &response, " OCSP Response");
    bool revoked = false;
    int reason = -1;
    // A failure here means that there is no believable answer and is returned as it is; revocation
    // is reported further down with codes of its own.
    rc = processOCSPResMsg(ctx, funcName, response, nonce, issuer, cert, hashAlg, &revoked, &reason, responderCert);
    if (rc != QXTK_OK) return rc;
    PCertUtil2 util;
    util.getSerialNo(cert, false);
    if (util.getErrorCode() != 0)
        return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CERT, kMsgBadCertificate, util.getErrorInfo());
    if (!revoked) return QXTK_OK;
    // Reason 6 is certificateHold, which can be lifted again, so it gets a separate code from a
    // final revocation.
    if (reason == 6) return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_HOLD, kMsgOcspHold);
    std::string text = kMsgOcspRevoked;
    // For reason 1 this appends "keyCompromise)"; a reason without a text adds nothing.
    text += revocationReasonText(reason);
    return failBare(ctx, funcName, __LINE__, QXTK_ERR_CV_REVOKED, text.c_str());
}

}  // namespace qxtk

using namespace qxtk;

extern "C" {

// Declared with "..." because the further arguments are not read; after the context check the
// answer is the same whatever is passed. The other three exports work the same way and differ only
// in the name they record.
unsigned int QXTK_OCSP_VerifyResMsg(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_OCSP_VerifyResMsg", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

unsigned int QXTK_OCSP_SendAndRecv(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_OCSP_SendAndRecv", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

unsigned int QXTK_OCSP_MakeOCSPReq(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_OCSP_MakeOCSPReq", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

unsigned int QXTK_OCSP_CheckCertStatus(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_OCSP_CheckCertStatus", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

}  // extern "C"
