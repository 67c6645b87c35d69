/*
 * Builds RFC 3161 time-stamp requests, exchanges them with a time-stamp server over HTTP, and
 * checks or takes apart the answers and tokens. The exported functions at the end check their
 * arguments, turn BINSTR values into ByteStrings and hand the work to the qxtk functions above
 * them. Building a request leaves its hash, nonce and policy in the context, and checking a
 * response compares the answer with them, so both steps have to run on the same context, in that
 * order. A response or token is accepted once its TSA certificate leads to one of the context's
 * trusted certificates. Reading a token's fields makes no such check.
 */
#include "QXToolkit_TSP.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CTCPComm.h"
#include "ObjectIdentifiers.h"
#include "PPlainText.h"
#include "PRFC3280_PathValidation.h"
#include "PSignedData.h"
#include "PTimeStampRequest.h"
#include "PTimeStampResponseProcess.h"
#include "QXHash.h"
#include "QXRandom.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PubKey.h"
#include "QXToolkit_QXAP.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "UDatePlus.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// The header sent before the request, and its length as the size check
// counts it.
const char kRequestHeader[] =
    "POST /%s HTTP/1.0\r\nContent-Type: application/timestamp-query\r\nUser-Agent: TSAClient/1.0\r\nHost: "
    "%s\r\nContent-Length: %d\r\nConnection: Close\r\nPragma: no-cache\r\n\r\n";
// Goes into the text of the size error; the check itself adds kHeaderReserve.
const int kTemplateLength = 158;
const int kHeaderReserve = 168;
// A flag beside the hash code in the low 16 bits: 0x00100004 means SHA256 (code 4) and that the
// data already is the hash value.
const int kHashAsIs = 1 << 20;

// One algorithm under its three identities: api is the number callers pass, oid is what requests
// and tokens carry, code is what QXHash takes. name is the text GetTokenInfo returns.
struct HashRow {
    int api;
    const char* oid;
    int code;
    const char* name;
};

// API hash codes 1..5: the OID text and the crypto layer's code.
const HashRow kHashes[] = {
    {1, qx::oid::kSha1, 1011, "SHA1"},     {2, qx::oid::kMd5, 1002, "MD5"},       {3, qx::oid::kHas160, 1020, "HAS160"},
    {4, qx::oid::kSha256, 1012, "SHA256"}, {5, qx::oid::kSha512, 1014, "SHA512"},
};

// The result points into the static table, so nobody frees it. A number outside 1 to 5 gives null,
// which makeTSPReqMsg reports as an unsupported hash.
const HashRow* hashByApi(int api) {
    for (const HashRow& r : kHashes)
        if (r.api == api) return &r;
    return nullptr;
}

// The way back from a token to the table. An OID outside it gives null: VerifyToken then fails,
// while readToken goes on with an empty name.
const HashRow* hashByOid(const ByteString& oid) {
    for (const HashRow& r : kHashes)
        if (oid == r.oid) return &r;
    return nullptr;
}

// Replaces (or creates) one of the context's request fields.
bool keep(ByteString*& field, const ByteString& value) {
    // The object is created at the first request and reused by later ones; the context holds it
    // until timeStampData deletes it. The nothrow form turns a lack of memory into false, which
    // the caller reports as a code.
    if (!field) field = new (std::nothrow) ByteString();
    if (!field) return false;
    *field = value;  // the old value is wiped by the assignment
    return true;
}

// The TSA certificate of a parsed token must validate, the token's other
// certificates as intermediates, to a trusted certificate of the context,
// at the token's generation time. 0, or `code` stored with the reason.
unsigned int checkTsaTrust(QXTOOLKIT_CTX* ctx, const char* func, PTimeStampResponseProcess& tsp, unsigned int code) {
    // Each refusal shares one code and message and differs in its reason. The line is a parameter
    // because __LINE__ written inside the lambda would give the lambda's own line for all of them.
    auto untrusted = [&](int line, const char* why) { return failf(ctx, func, line, code, kMsgTspUntrustedTsa, why); };
    ByteString tsaCert = tsp.getTSACert();
    if (tsaCert.getLength() == 0) return untrusted(__LINE__, "no TSA certificate in the token");
    // Having nothing to compare with is a refusal, not a reason to skip the check, so a context
    // must be given its trusted certificates before a response or token can pass.
    if (!ctx->pTrustedCerts || ctx->pTrustedCerts->getLength() == 0)
        return untrusted(__LINE__, "no trusted certificate is set");
    PPlainText anchors;
    // A list that decodes but holds no certificate is refused like one that does not decode.
    if (anchors.fromASN1Object(*ctx->pTrustedCerts) != 0 || anchors.count() == 0)
        return untrusted(__LINE__, "the trusted certificate list does not decode");

    // The token's certificates and the anchors are the candidates of the path.
    RPCaPubs candidates;
    ByteString tokenCerts;
    // A failure here is not an error: the path is then sought with the anchors alone. Once
    // certificates are delivered, though, each one must decode.
    if (tsp.getCaPubs(&tokenCerts) == 0) {
        RPCaPubs fromToken;
        if (fromToken.fromASN1Object(tokenCerts) != 0) return untrusted(__LINE__, "the token's certificates do not decode");
        for (int i = 0; i < fromToken.count(); ++i) {
            RCertificate cert;
            if (fromToken.getRecord(i, &cert) != 0 || candidates.add(&cert) != 0)
                return untrusted(__LINE__, "the token's certificates do not decode");
        }
    }
    PRFC3280_PathValidation validation;
    // Each anchor is entered twice: as a candidate, so that the path can be built up to it, and as
    // a trust anchor, so that the path may end there. Certificates from the token get the first
    // role only, so bringing its own root does not make a token acceptable.
    for (int i = 0; i < anchors.count(); ++i) {
        ByteString der = anchors.get(i);
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0 || candidates.add(&cert) != 0 || validation.addTrustAnchor(der) != 0)
            return untrusted(__LINE__, "a trusted certificate does not decode");
    }
    ByteString caPubs = candidates.toASN1Object();
    // toASN1Object returns the encoding itself, so its failure has to be read from the error code
    // afterwards.
    if (candidates.getErrorCode() != 0) return untrusted(__LINE__, "the candidate certificates do not encode");
    long genTime = 0, micro = 0;
    tsp.getGenTime(&genTime, &micro);
    // The path is judged at the moment of stamping, not at the moment of checking, so that a token
    // can still pass after the TSA certificate has expired.
    if (validation.setValidationTime(static_cast<time_t>(genTime)) != 0) validation.setValidationTime(0);
    validation.setCertType(PRFC3280_PathValidation::TYPE_TSA);
    // The anchors, the time and the certificate type are all set before the path is composed; the
    // root test and the verification below work on the composed path.
    if (validation.composeCertPath(tsaCert, caPubs) != 0) return untrusted(__LINE__, "no path to a trusted certificate");
    bool trusted = false;
    // Two separate results: the call may succeed and still report through the flag that the root
    // is not an anchor.
    if (validation.trustRootCert(&trusted) != 0 || !trusted)
        return untrusted(__LINE__, "the path does not end at a trusted certificate");
    // Reaching an anchor is not enough; the composed path must also verify. The validator's own
    // explanation goes into the error text if it has one, otherwise the fixed text does.
    if (validation.verifyCert(0) != 0) {
        ByteString why = validation.getErrForUser();
        return failf(ctx, func, __LINE__, code, kMsgTspUntrustedTsa,
                     why.getLength() ? static_cast<char*>(why) : "the path does not validate");
    }
    return QXTK_OK;
}

// Lower-case hex of the bytes.
ByteString hexText(const ByteString& bytes) {
    // Two digits are written for each byte, the high half first, and leading zeros stay: the bytes
    // 0A FF give "0aff". No bytes give an empty text.
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const unsigned char* p = bytes.getBuffer();
    for (long i = 0; i < bytes.getLength(); ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return ByteString(s.c_str());
}


}  // namespace

// Hashes the data (or takes it as the hash), adds policy, nonce and certificate request, and signs
// the result if asked. The context's fields and reqMsg are written at the very end, so a failure
// while building or signing leaves the values of the previous request in place.
unsigned int makeTSPReqMsg(QXTOOLKIT_CTX* ctx, const char* func, int hashAlg, const char* policy, ByteString& data,
                           bool sign, ByteString& cert, ByteString& priKey, ByteString* reqMsg) {
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) HashAlg = 0x%08X", static_cast<unsigned int>(hashAlg));
    // A null and an empty policy mean the same: the request names none.
    const bool withPolicy = policy && policy[0];
    ByteString policyText;
    if (withPolicy) {
        policyText = policy;
        Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) Policy = %s", policy);
    }
    // The mask removes kHashAsIs and the other high bits, so 0x00100004 looks up code 4.
    const HashRow* hash = hashByApi(hashAlg & 0xFFFF);
    if (!hash) return fail(ctx, func, __LINE__, QXTK_ERR_UNSUPPORTED_HASH, kMsgUnsupportedHash);

    // The data to be stamped is logged by its length only.
    LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(data.getLength()), "(IN) Data");
    ByteString hashValue;
    // Even when no hashing is done the algorithm must be known, because its OID goes into the
    // request beside the value.
    if (hashAlg & kHashAsIs) {
        hashValue = data;
    } else {
        QXHash digest;
        if (digest.DigestData(hash->code, data, &hashValue, 1) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_DIGEST, kMsgDigestFailed, digest.getErrorInfo());
    }

    PTimeStampRequest builder;
    char* oid = const_cast<char*>(hash->oid);
    if (builder.setMessageImprint_ByHash(hashValue, oid) != 0 ||
        (withPolicy && builder.setReqPolicy(policyText) != 0))
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_BUILD, kMsgTspBuildFailed, builder.getErrorInfo());

    // 16 random bytes whose first is neither 00 nor FF, so the INTEGER
    // reads back as the same bytes.
    ByteString nonce;
    QXRandom random;
    // DER shortens an INTEGER by a leading 00 before a byte below 80, and by a leading FF before a
    // byte of 80 or more. A nonce 00 12 ... would come back with 15 bytes and verifyTSPResMsg
    // would take the answer for another request's. About 2 draws in 256 are repeated.
    do {
        if (random.GenerateRandom(2020, 16, &nonce) != 0 || nonce.getLength() != 16)
            return fail(ctx, func, __LINE__, QXTK_ERR_RANDOM, kMsgRandomFailed, random.getErrorInfo());
    } while (nonce.getBuffer()[0] == 0x00 || nonce.getBuffer()[0] == 0xFF);

    ByteString request;
    // The certificate request makes the TSA put its certificate into the token; checkTsaTrust and
    // readToken both refuse a token without one.
    if (builder.setNonce(nonce) != 0 || builder.setCertReq(true) != 0 || builder.makeTimeStampReq(&request) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_BUILD, kMsgTspBuildFailed, builder.getErrorInfo());

    // Certificate and key are looked at in this branch only, so callers that do not sign may leave
    // them empty.
    if (sign) {
        if (cert.getLength() == 0) return fail(ctx, func, __LINE__, QXTK_ERR_ARGUMENT, kMsgTspCertMissing);
        if (priKey.getLength() == 0) return fail(ctx, func, __LINE__, QXTK_ERR_ARGUMENT, kMsgTspKeyMissing);
        Logh(ctx, "INFO", __FILE__, __LINE__, func, &cert, "(IN) MyCert");
        LogSize(ctx, "INFO", __FILE__, __LINE__, func, static_cast<int>(priKey.getLength()), "(IN) MyPriKey");
        // The certificate's key usage is checked before the key is used; the code of a refusal is
        // passed on unchanged.
        unsigned int rc = checkCertKeyUsage(ctx, func, 1, cert);
        if (rc != QXTK_OK) return rc;
        PSignedData signedData;
        if (signedData.setTobeSignedData(request, qx::oid::kData) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_TSP_BUILD, kMsgTspBuildFailed, signedData.getErrorInfo());
        signedData.addOption(0x04);
        signedData.setSignedTime(nullptr);
        signedData.setSigningCertificate();
        int signHash = 0;
        // The digest for the signature follows the signer certificate's signature algorithm and is
        // independent of hashAlg, which concerns the stamped data.
        rc = getHashAlgFromSignAlgo(ctx, func, cert, &signHash);
        if (rc != QXTK_OK) return rc;
        const int added = signedData.addSignerCert(cert, priKey, signHash);
        // This one result is reported as a bad private key; other failures of the call are put
        // down to the certificate.
        if (added == 4108) return fail(ctx, func, __LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey, signedData.getErrorInfo());
        if (added != 0) return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, signedData.getErrorInfo());
        ByteString wrapped;
        if (signedData.makeSignedData(&wrapped) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_TSP_BUILD, kMsgTspBuildFailed, signedData.getErrorInfo());
        // From here on request holds the signed message with the plain request inside it.
        request.swap(wrapped);
    }

    // Kept for verifyTSPResMsg, which compares the token with these values. One context remembers
    // one request: building a second before the first is answered replaces them.
    if (!keep(ctx->pMsgImprint, hashValue))
        return failf(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, kMsgNoMemory, "pApiCtx->pMsgImprint");
    if (!keep(ctx->pNonce, nonce)) return failf(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, kMsgNoMemory, "pApiCtx->pNonce");
    // An empty text is stored when no policy was asked for; otherwise the policy of an earlier
    // request would be demanded from this answer.
    if (!keep(ctx->pPolicy, withPolicy ? policyText : ByteString()))
        return failf(ctx, func, __LINE__, QXTK_ERR_NO_MEMORY, kMsgNoMemory, "pApiCtx->pPolicy");
    reqMsg->swap(request);
    return QXTK_OK;
}

// One HTTP/1.0 POST on a connection of its own. The body comes back as received: whether it is a
// time-stamp response, and whose, is left to verifyTSPResMsg.
unsigned int sendAndTSPRecv(QXTOOLKIT_CTX* ctx, const char* func, const char* address, int port, ByteString& reqMsg,
                            ByteString* resMsg) {
    Log(ctx, "INFO", __FILE__, __LINE__, func, "(IN) IP = %s, Port = %d", address, port);
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &reqMsg, "TimeStampReq Message");
    const int addressLength = static_cast<int>(std::strlen(address));
    // A first estimate, before any text is built: an address of 20 characters and a request of 100
    // bytes count as 20 + 100 + 168 = 288. The finished header is measured again below, since
    // percent-encoding can lengthen the path.
    const long total = static_cast<long>(addressLength) + reqMsg.getLength() + kHeaderReserve;
    if (total >= kTspBufferSize)
        return failf(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgTspReqTooBig, static_cast<int>(total),
                     kTemplateLength, addressLength, static_cast<int>(reqMsg.getLength()));

    ByteString host, path;
    // The caller's port stands for a plain host name. With a full URL, parseURL is given this
    // variable to fill.
    int connectPort = port;
    if (std::strstr(address, "://")) {
        int scheme = 0;
        ByteString attribute;
        unsigned int rc = parseURL(ctx, func, address, &scheme, &host, &connectPort, &path, &attribute);
        if (rc != QXTK_OK) return rc;
    } else {
        host = address;
    }
    // The target is written behind the template's "/".
    const char* target = static_cast<char*>(path);
    // The template already writes a slash, so "/tsa/req" is shortened to "tsa/req" and sent as
    // "POST /tsa/req". A plain host name leaves the path empty and asks for "/".
    if (path.getLength() > 0 && target[0] == '/') ++target;
    char encoded[kTspBufferSize];
    if (ChangeHttpSpecialChar(encoded, sizeof encoded, target, static_cast<int>(std::strlen(target))) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
    char header[kTspBufferSize + 1];
    const int n = std::snprintf(header, sizeof header, kRequestHeader, encoded, static_cast<char*>(host),
                                static_cast<int>(reqMsg.getLength()));
    // snprintf returns the length the whole text would need, so a header that was cut is
    // recognised here and is not sent.
    if (n < 0 || n >= kTspBufferSize) return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);

    CTCPComm tcp;
    tcp.SetQXTKCtx(ctx);
    const int timeout = getTimeout(ctx);
    tcp.SetTimeOut(timeout);
    // Time-out and deadline must both be set before Connect, so that they cover connecting as well
    // as sending and receiving.
    tcp.SetDeadline(exchangeDeadline(ctx, timeout));
    if (tcp.Connect(static_cast<char*>(host), static_cast<unsigned short>(connectPort & 0xFFFF)) != 0)
        return failf(ctx, func, __LINE__, QXTK_ERR_TSP_CONNECT, kMsgTspConnect, address, port,
                     static_cast<char*>(tcp.getErrorInfo()));
    // The header promises exactly the length of reqMsg, which follows as a second send. An empty
    // request sends the header alone, with Content-Length 0.
    if (tcp.Send(header, n) != 0 ||
        (reqMsg.getLength() > 0 && tcp.Send(reinterpret_cast<const char*>(reqMsg.getBuffer()),
                                            static_cast<int>(reqMsg.getLength())) != 0))
        return failf(ctx, func, __LINE__, QXTK_ERR_TSP_SEND, kMsgTspSend, static_cast<char*>(tcp.getErrorInfo()));
    int length = 0;
    int rc = tcp.getContentLength(&length, "\r\n");
    // A time-out has its own code here and at the body below, so that callers can tell a slow
    // server from a broken answer.
    if (rc == CTCPComm::kTimeOut) return failf(ctx, func, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "TSA Server");
    if (rc != 0) return failf(ctx, func, __LINE__, QXTK_ERR_TSP_RECV, kMsgTspRecv, static_cast<char*>(tcp.getErrorInfo()));
    // Tested before the body is read, so the length a server announces cannot make the process
    // take in kTspBufferSize bytes or more.
    if (length >= kTspBufferSize) return failf(ctx, func, __LINE__, QXTK_ERR_TSP_RECV, kMsgTspRecvTooBig, length);
    ByteString body;
    rc = tcp.Recv(length, &body);
    if (rc == CTCPComm::kTimeOut) return failf(ctx, func, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "TSA Server");
    if (rc != 0) return failf(ctx, func, __LINE__, QXTK_ERR_TSP_RECV, kMsgTspRecv, static_cast<char*>(tcp.getErrorInfo()));
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &body, "TimeStampRes Message");
    tcp.Close();
    // The caller's output changes only after a complete exchange.
    resMsg->swap(body);
    return QXTK_OK;
}

// Checks in a fixed order: form, status, TSA certificate, then the match with the context's
// request. token is filled only when all have passed.
unsigned int verifyTSPResMsg(QXTOOLKIT_CTX* ctx, const char* func, ByteString& resMsg, ByteString* token) {
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &resMsg, "TimeStampRes Message");
    PTimeStampResponseProcess tsp;
    ByteString tokenDer;
    if (tsp.parseTimeStampResponse(resMsg, &tokenDer) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_RESPONSE, kMsgTspBadResponse, tsp.getErrorInfo());
    // Status 0 alone passes; 1, which RFC 3161 uses for a grant with modifications, is refused
    // too. The server's own status text goes into the error.
    if (tsp.getStatus() != 0)
        return failf(ctx, func, __LINE__, QXTK_ERR_TSP_REJECTED, kMsgTspRejected, tsp.getStatus(),
                     static_cast<char*>(tsp.getStatusString()));
    unsigned int rc = checkTsaTrust(ctx, func, tsp, QXTK_ERR_TSP_RESPONSE);
    if (rc != QXTK_OK) return rc;
    // The comparison needs the values makeTSPReqMsg left in this context. The hash shows that the
    // token covers the same data, the nonce that it answers this very request and not an earlier
    // one for that data.
    if (ctx->pMsgImprint && ctx->pNonce) {
        if (tsp.getHashedMsg() != *ctx->pMsgImprint)
            return fail(ctx, func, __LINE__, QXTK_ERR_TSP_IMPRINT, kMsgTspOtherImprint);
        if (tsp.getNonce() != *ctx->pNonce)
            return fail(ctx, func, __LINE__, QXTK_ERR_OTHER_RESPONSE, kMsgOtherResponse);
    }
    // A request without a policy stored an empty text, and then whatever policy the TSA chose is
    // accepted.
    if (ctx->pPolicy && ctx->pPolicy->getLength() > 0 && tsp.getPolicy() != *ctx->pPolicy)
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_POLICY, kMsgTspOtherPolicy);
    token->swap(tokenDer);
    return QXTK_OK;
}

// Request, exchange and check in one call.
unsigned int timeStampData(QXTOOLKIT_CTX* ctx, const char* func, const char* address, int port, int hashAlg,
                           const char* policy, ByteString& data, bool sign, ByteString& cert, ByteString& priKey,
                           ByteString* token) {
    // The old request's values go first, so that none of them survive if building the new one
    // fails. The pointers must become null because keep allocates only for a null field.
    for (ByteString** field : {&ctx->pMsgImprint, &ctx->pNonce, &ctx->pPolicy}) {
        delete *field;  // wiped by its destructor
        *field = nullptr;
    }
    ByteString request, response;
    unsigned int rc = makeTSPReqMsg(ctx, func, hashAlg, policy, data, sign, cert, priKey, &request);
    // Each step runs only if the one before succeeded, so rc ends as the code of the first
    // failure.
    if (rc == QXTK_OK) rc = sendAndTSPRecv(ctx, func, address, port, request, &response);
    if (rc == QXTK_OK) rc = verifyTSPResMsg(ctx, func, response, token);
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, func, token, "(OUT) TST");
    return QXTK_OK;
}

// Checks a stored token against the original data and needs no earlier request: the context's
// hash, nonce and policy are not consulted, only its trusted certificates.
unsigned int VerifyToken(QXTOOLKIT_CTX* ctx, const char* func, ByteString& data, ByteString& token) {
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &token, "Token");
    PTimeStampResponseProcess tsp;
    if (tsp.parseTimeStampToken(token) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_TOKEN, kMsgTspBadToken, tsp.getErrorInfo());
    // The token names the algorithm. The caller must pass the data itself, since it is hashed here
    // in every case.
    const HashRow* hash = hashByOid(tsp.getHashAlg());
    if (!hash) return fail(ctx, func, __LINE__, QXTK_ERR_UNSUPPORTED_HASH, kMsgUnsupportedHash);
    QXHash digest;
    ByteString value;
    if (digest.DigestData(hash->code, data, &value, 1) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_DIGEST, kMsgDigestFailed, digest.getErrorInfo());
    // The hash ties the token to the data, the trust check below ties it to an accepted TSA.
    // Either one alone would prove little.
    if (value != tsp.getHashedMsg()) return fail(ctx, func, __LINE__, QXTK_ERR_TSP_IMPRINT, kMsgTspOtherImprint);
    return checkTsaTrust(ctx, func, tsp, QXTK_ERR_TSP_TOKEN);
}

namespace {

// The parsed token's texts for GetTokenInfo (names and hex) and the
// numbers; 0, 8508, 8509 or 1005 stored under func.
struct TokenInfo {
    // hashValue, serial, nonce and cert are raw bytes; policy and hashName are texts. genTimeText
    // stays empty unless readToken is asked for it.
    ByteString policy, hashName, hashValue, serial, nonce, cert, genTimeText;
    long genTime = 0;
    // The part of the time below one second, in millionths.
    long micro = 0;
};

// Takes the fields out of a token without judging it: no trust check and no comparison with data.
// Callers who rely on the values need VerifyToken as well.
unsigned int readToken(QXTOOLKIT_CTX* ctx, const char* func, ByteString& token, bool withTimeText, TokenInfo* info) {
    PTimeStampResponseProcess tsp;
    if (tsp.parseTimeStampToken(token) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_TSP_TOKEN, kMsgTspBadToken, tsp.getErrorInfo());
    info->cert = tsp.getTSACert();
    if (info->cert.getLength() == 0) return fail(ctx, func, __LINE__, QXTK_ERR_TSP_NO_TSA_CERT, kMsgTspNoTsaCert);
    info->policy = tsp.getPolicy();
    char* p = static_cast<char*>(info->policy);
    for (long i = 0; i < info->policy.getLength(); ++i)
        if (p[i] == ' ') p[i] = '.';
    const HashRow* hash = hashByOid(tsp.getHashAlg());
    // An unknown algorithm is no error here; its name is empty and the hash value is still
    // returned.
    info->hashName = hash ? hash->name : "";
    info->hashValue = tsp.getHashedMsg();
    info->serial = tsp.getSerialNum();
    info->nonce = tsp.getNonce();
    tsp.getGenTime(&info->genTime, &info->micro);
    if (withTimeText) {
        UDatePlus date;
        date.setTime(info->genTime, true);
        info->genTimeText = date.getFormat("%Y-%m-%d %H:%M:%S");
        // A whole second gets no fraction at all, not even the point.
        if (info->micro > 0) {
            char fraction[16];
            // Six digits with leading zeros keep the place value: 500 millionths give ".000500",
            // where a plain number would read as half a second.
            const int n = std::snprintf(fraction, sizeof fraction, ".%06ld", info->micro);
            if (n < 0 || n >= static_cast<int>(sizeof fraction))
                return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
            // Trailing zeros are cut: ".120000" becomes ".12" and ".000500" becomes ".0005". As
            // micro is above 0 here, a digit other than zero stops the loop before the point.
            int end = n;
            while (end > 1 && fraction[end - 1] == '0') --end;
            fraction[end] = 0;
            info->genTimeText += fraction;
        }
    }
    return QXTK_OK;
}

// size must exceed the text's length, which both callers test first. Clearing the whole buffer
// supplies the closing NUL and removes what the caller had in it. size is the caller's word for
// the buffer's real length.
void putText(char* buffer, int size, const ByteString& text) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (text.getLength() > 0) std::memcpy(buffer, text.getBuffer(), static_cast<size_t>(text.getLength()));
}

}  // namespace

}  // namespace qxtk

using namespace qxtk;

extern "C" {

// For callers that carry the request to the server themselves or through QXTK_TSP_SendAndRecv; the
// answer then belongs to QXTK_TSP_VerifyResMsg on the same context.
unsigned int QXTK_TSP_MakeReqMsg(void* hCtx, BINSTR* pData, int nHashAlg, char* pszPolicy, bool bSign, BINSTR* pCert,
                                 BINSTR* pPriKey, BINSTR* pReqMsg) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Without a context there is nowhere to store an error text, so the bare code is returned; the
    // other exports do the same.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_MakeReqMsg", __FILE__, __LINE__);
    if (lengthOf(pData) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspDataMissing);
    ByteString data = bytesOf(pData), cert = bytesOf(pCert), key = bytesOf(pPriKey), request;
    unsigned int rc = makeTSPReqMsg(ctx, call.func(), nHashAlg, pszPolicy, data, bSign, cert, key, &request);
    // Emptied before rc is looked at, so the key's bytes do not stay in this object on the failure
    // path either.
    key.empty();
    if (rc != QXTK_OK) return rc;
    // Tested after the build, so by now the context already holds the new request's hash, nonce
    // and policy.
    if (!pReqMsg) return call.nullOutput(__LINE__, "QXTK_TSP_MakeReqMsg : pReqMsg");
    rc = call.setOutput(__LINE__, request, pReqMsg, "pReqMsg");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

unsigned int QXTK_TSP_SendAndRecv(void* hCtx, char* pszIP, int nPort, BINSTR* pReqMsg, BINSTR* pResMsg) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_SendAndRecv", __FILE__, __LINE__);
    if (!pszIP || !pszIP[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspIpMissing);
    // Required even when pszIP is a full URL with a port of its own.
    if (nPort == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspPortMissing);
    // A length of 0 passes and is sent as an empty body; only a null or negative one is refused.
    if (!pReqMsg || pReqMsg->length < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspDataMissing);
    if (!pResMsg) return call.nullOutput(__LINE__, "pResMsg");
    ByteString request = bytesOf(pReqMsg), response;
    unsigned int rc = sendAndTSPRecv(ctx, call.func(), pszIP, nPort, request, &response);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, response, pResMsg, "pResMsg");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// The second argument is ignored. With a context that has built no request, the response is judged
// by its form, status and TSA certificate alone.
unsigned int QXTK_TSP_VerifyResMsg(void* hCtx, BINSTR* pResMsg, void* /*pReserved*/, BINSTR* pToken) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_VerifyResMsg", __FILE__, __LINE__);
    if (!pResMsg || pResMsg->length < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspDataMissing);
    if (!pToken) return call.nullOutput(__LINE__, "pToken");
    ByteString response = bytesOf(pResMsg), token;
    unsigned int rc = verifyTSPResMsg(ctx, call.func(), response, &token);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, token, pToken, "pToken");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// The whole sequence in one call; the request and the raw response are not handed out.
unsigned int QXTK_TSP_TimeStampData(void* hCtx, char* pszIP, int nPort, int nHashAlg, char* pszPolicy, BINSTR* pData,
                                    bool bSign, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pTimeStampToken) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_TimeStampData", __FILE__, __LINE__);
    if (!pszIP || !pszIP[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspIpMissing);
    if (nPort == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspPortMissing);
    if (lengthOf(pData) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspDataMissing);
    // Tested before the work starts, so that no stamp is fetched that could not be delivered.
    if (!pTimeStampToken) return call.nullOutput(__LINE__, "pTimeStampToken");
    ByteString data = bytesOf(pData), cert = bytesOf(pCert), key = bytesOf(pPriKey), token;
    unsigned int rc =
        timeStampData(ctx, call.func(), pszIP, nPort, nHashAlg, pszPolicy, data, bSign, cert, key, &token);
    key.empty();
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, token, pTimeStampToken, "TimeStampToken");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// There is no output: the return code is the whole answer.
unsigned int QXTK_TSP_VerifyToken(void* hCtx, BINSTR* pData, BINSTR* pToken) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_VerifyToken", __FILE__, __LINE__);
    if (lengthOf(pData) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspTokenDataMissing);
    if (lengthOf(pToken) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspTokenMissing);
    ByteString data = bytesOf(pData), token = bytesOf(pToken);
    unsigned int rc = VerifyToken(ctx, call.func(), data, token);
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Kept as a callable export that reports "not supported". The arguments after hCtx are not read,
// so any list of them is accepted.
unsigned int QXTK_TSP_VerifyToken2(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_VerifyToken2", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

// Answers in the same way as QXTK_TSP_VerifyToken2.
unsigned int QXTK_TSP_TimeStampFile(void* hCtx, ...) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_TimeStampFile", __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

// Gives the token's fields as texts, with hash value, serial number and nonce in hex. nAllocLen is
// one size for all six text buffers, so each must be at least that large.
unsigned int QXTK_TSP_GetTokenInfo(void* hCtx, BINSTR* pToken, int nAllocLen, char* pszPolicy, char* pszHashAlg,
                                   char* pszHashValue, char* pszSerialNum, char* pszGenTime, char* pszNonce,
                                   BINSTR* pTSACert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_GetTokenInfo", __FILE__, __LINE__);
    if (lengthOf(pToken) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspTokenMissing);
    if (!pTSACert) return call.nullOutput(__LINE__, "pTSACert");
    if (!pszPolicy) return call.nullOutput(__LINE__, "pszPolicy");
    if (!pszHashAlg) return call.nullOutput(__LINE__, "pszHashAlg");
    if (!pszHashValue) return call.nullOutput(__LINE__, "pszHashValue");
    if (!pszSerialNum) return call.nullOutput(__LINE__, "pszSerialNum");
    if (!pszGenTime) return call.nullOutput(__LINE__, "pszGenTime");
    if (!pszNonce) return call.nullOutput(__LINE__, "pszNonce");
    ByteString token = bytesOf(pToken);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &token, "(IN) Token");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) nAllocLen = %d", nAllocLen);
    TokenInfo info;
    unsigned int rc = readToken(ctx, call.func(), token, true, &info);
    if (rc != QXTK_OK) return rc;
    // Hex doubles the length: a SHA256 value of 32 bytes needs nAllocLen of at least 65, the NUL
    // included.
    const ByteString hashHex = hexText(info.hashValue), serialHex = hexText(info.serial),
                     nonceHex = hexText(info.nonce);
    const ByteString* texts[] = {&info.policy, &info.hashName, &hashHex, &serialHex, &info.genTimeText, &nonceHex};
    // All six are measured before the first is written, so a size that is too small leaves every
    // buffer as it was.
    for (const ByteString* t : texts)
        if (nAllocLen < t->getLength() + 1) return call.fail(__LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgAllocTooSmall);
    // Must keep the order of texts above, since the loop pairs them by index.
    char* buffers[] = {pszPolicy, pszHashAlg, pszHashValue, pszSerialNum, pszGenTime, pszNonce};
    for (int i = 0; i < 6; ++i) putText(buffers[i], nAllocLen, *texts[i]);
    // The texts are already written at this point and stay in the buffers if this output fails.
    rc = call.setOutput(__LINE__, info.cert, pTSACert, "TSACert");
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "Policy = %s, Nonce = %s", pszPolicy, pszNonce);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "Hash (%s) = %s", pszHashAlg, pszHashValue);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "SerailNum = %s, GenTime = %s, ", pszSerialNum, pszGenTime);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &info.cert, "TSA Certificate");
    return call.finish(__LINE__);
}

// The same fields with hash value, serial number and nonce as raw bytes and the time as numbers,
// so nAllocLen concerns just the policy and the hash name.
unsigned int QXTK_TSP_GetTokenInfo2(void* hCtx, BINSTR* pToken, int nAllocLen, char* pszPolicy, char* pszHashAlg,
                                    BINSTR* pHashValue, BINSTR* pSerialNum, time_t* pGenTime, long* pGenTimeMicro,
                                    BINSTR* pNonce, BINSTR* pTSACert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_TSP_GetTokenInfo2", __FILE__, __LINE__);
    if (lengthOf(pToken) == 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgTspTokenMissing);
    if (!pTSACert) return call.nullOutput(__LINE__, "pTSACert");
    if (!pszPolicy) return call.nullOutput(__LINE__, "pszPolicy");
    if (!pszHashAlg) return call.nullOutput(__LINE__, "pszHashAlg");
    if (!pHashValue) return call.nullOutput(__LINE__, "pHashValue");
    if (!pSerialNum) return call.nullOutput(__LINE__, "pSerialNum");
    if (!pGenTime) return call.nullOutput(__LINE__, "pGenTime");
    // Refused like every other output rather than written through null.
    if (!pGenTimeMicro) return call.nullOutput(__LINE__, "pGenTimeMicro");
    if (!pNonce) return call.nullOutput(__LINE__, "pNonce");
    ByteString token = bytesOf(pToken);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &token, "(IN) Token");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) nAllocLen = %d", nAllocLen);
    TokenInfo info;
    // false skips the formatted time, which this export does not return.
    unsigned int rc = readToken(ctx, call.func(), token, false, &info);
    if (rc != QXTK_OK) return rc;
    // Both texts are measured before either is written, as in QXTK_TSP_GetTokenInfo.
    if (nAllocLen < info.policy.getLength() + 1 || nAllocLen < info.hashName.getLength() + 1)
        return call.fail(__LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgAllocTooSmall);
    putText(pszPolicy, nAllocLen, info.policy);
    putText(pszHashAlg, nAllocLen, info.hashName);
    *pGenTime = static_cast<time_t>(info.genTime);
    *pGenTimeMicro = info.micro;
    // The four outputs are set one after another; a failure returns at once and leaves the earlier
    // ones, the texts and the times filled in.
    if ((rc = call.setOutput(__LINE__, info.hashValue, pHashValue, "HashValue")) != QXTK_OK) return rc;
    if ((rc = call.setOutput(__LINE__, info.serial, pSerialNum, "SerialNum")) != QXTK_OK) return rc;
    if ((rc = call.setOutput(__LINE__, info.nonce, pNonce, "Nonce")) != QXTK_OK) return rc;
    if ((rc = call.setOutput(__LINE__, info.cert, pTSACert, "TSACert")) != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "Policy = %s", pszPolicy);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "HashAlg = %s", pszHashAlg);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "GenTime = %ld, GenTime_Micro = %ld", info.genTime, info.micro);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &info.hashValue, "HashValue");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &info.serial, "SerialNum");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &info.nonce, "Nonce");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &info.cert, "TSA Certificate");
    return call.finish(__LINE__);
}

}  // extern "C"
