/*
 * Asks an IVS server for a verdict on a certificate and turns its signed answer into a toolkit
 * error code. getIVSInfo supplies the server's address, MakeIVSReqMsg builds the request,
 * SendAndRecv exchanges it over one TCP connection, and ProcessIVSResMsg checks the answer. The
 * nonce from MakeIVSReqMsg has to reach ProcessIVSResMsg unchanged, and both need the same func,
 * because that name selects message type A1 or B1. ReadIVSCert serves both ends: the server's
 * encryption certificate for B1 requests and its signing certificate for answers, each taken from
 * a disk cache or from LDAP.
 */
#include "QXToolkit_IVS.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "CTCPComm.h"
#include "PCertUtil2.h"
#include "PPlainText.h"
#include "PPublicKey.h"
#include "PRFC3280_PathValidation.h"
#include "QXHash.h"
#include "QXRandom.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "QXToolkit_PubKey.h"
#include "QXToolkit_QXAP.h"
#include "QXToolkit_VID.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "UBase.h"
#include "UFilePlus.h"
#include "UProfile.h"

using B514Q::ByteString;

namespace qxtk {

// The test servers of the installation; a configuration file names the real ones.
const char kDefaultIvsHost[] = "127.0.0.1";
const int kDefaultIvsPort = 8080;
const char kDefaultIvsCertUrl[] = "ldap://127.0.0.1:389/cn=IVS,o=QX Test,c=KR";

namespace {

const int kDefaultIvsTimeout = 10;
// Also the bound getIVSInfo uses when it writes host and certUrl, so callers must pass buffers of
// at least 512 bytes for both.
const int kTextSize = 512;
const int kNonceSize = 20;
const int kRandomSHA1 = 2020;
const int kSHA1 = 1011;

// Compared with func by content, so func is more than a label for error records here: this exact
// name selects the B1 exchange, and any other name, or null, selects A1.
const char kVidExport[] = "QXTK_VID_VerifyByIVS";

// Opens the <IVS> element that the A1 and B1 texts close, so a request is this head followed by
// exactly one of them. The placeholders take the local time, the base64 nonce and the requester's
// base64 certificate, in that order.
const char kTemplateHead[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE IVS SYSTEM \"./config/ivs.dtd\">\n"
    "<IVS>\n"
    "<MessageHeader Header=\"Request\">\n"
    "<HeaderInfo>\n"
    "<GenerateDate>%s</GenerateDate>\n"
    "<Nonce>%s</Nonce>\n"
    "<RequestCert>%s</RequestCert>\n"
    "</HeaderInfo>\n"
    "</MessageHeader>\n";
const char kTemplateA1[] =
    "<MessageType Type=\"A1\">\n"
    "<RequestInfo>\n"
    "<Destination>%s</Destination>\n"
    "</RequestInfo>\n"
    "</MessageType>\n"
    "</IVS>";
// The server expects these lines exactly as they stand, the unclosed Type
// attribute and the doubled '#' included.
const char kTemplateB1[] =
    "<MessageType Type=\"B1\">\n"
    "<RequestInfo>\n"
    "<Destination>%s</Destination>\n"
    "<PersonInfo>\n"
    "<EncryptedData Type = \"http://www.w3.org/2001/04/xmlenc#Element xmlns=\"http://www.w3.org/2001/04/xmlenc#\">\n"
    "<EncryptedMethod Algorithm = \"http://www.w3.org/2001/04/xmlenc##rsa-1_5\"/>\n"
    "<CipherData>\n"
    "<CipherValue>%s</CipherValue>\n"
    "</CipherData>\n"
    "</EncryptedData>\n"
    "</EncryptedMethod Algorithm>\n"
    "</PersonInfo>\n"
    "</RequestInfo>\n"
    "</MessageType>\n"
    "</IVS>";

// Content-Length must be the byte count of the request text sent after the blank line. The lines
// end in a bare "\n", the same line end SendAndRecv passes to getContentLength for the answer.
const char kHttpHeader[] =
    "POST /IVSReq HTTP/1.0\nContent-Type: application/IVS-query\nUser-Agent: IVSClient/1.0\nHost: %s\nPort: "
    "%d\nContent-Length: %d\nConnection: Close\nPragma: no-cache\n\n";

// Gives every malformed or mismatching answer the same error code; only the reason text tells the
// cases apart. The line is passed in so that the record points at the failed check and not at this
// helper.
unsigned int badAnswer(QXTOOLKIT_CTX* ctx, const char* func, int line, const char* reason) {
    return failf(ctx, func, line, QXTK_ERR_IVS_RESPONSE, kOwnCheck, kMsgIvsBadResponse, reason);
}

// The certificate must validate now to a trusted certificate of the context.
bool trusted(QXTOOLKIT_CTX* ctx, ByteString& cert, int certType) {
    // Without trusted certificates in the context nothing can validate, so even a certificate
    // already in the cache is refused.
    if (!ctx->pTrustedCerts || ctx->pTrustedCerts->getLength() == 0) return false;
    PPlainText anchors;
    if (anchors.fromASN1Object(*ctx->pTrustedCerts) != 0 || anchors.count() == 0) return false;
    PRFC3280_PathValidation validation;
    RPCaPubs candidates;
    for (int i = 0; i < anchors.count(); ++i) {
        // Each trusted certificate is registered twice, as a candidate for building the path and
        // as an anchor to end it. One that cannot be parsed or added fails the whole check instead
        // of being skipped. composeCertPath is handed no other CA certificates than these.
        ByteString der = anchors.get(i);
        RCertificate one;
        if (one.fromASN1Object(der) != 0 || candidates.add(&one) != 0 || validation.addTrustAnchor(der) != 0)
            return false;
    }
    ByteString caPubs = candidates.toASN1Object();
    if (candidates.getErrorCode() != 0) return false;
    validation.setValidationTime(0);
    validation.setCertType(certType);
    if (validation.composeCertPath(cert, caPubs) != 0) return false;
    // The call's result and the flag are tested separately: a path that was composed, but whose
    // root is not one of the anchors, is refused before verifyCert runs.
    bool anchored = false;
    if (validation.trustRootCert(&anchored) != 0 || !anchored) return false;
    return validation.verifyCert(0) == 0;
}

// Occurrences of a literal text.
int countOf(const ByteString& text, const char* needle) {
    // An empty needle counts as 0 occurrences. The scan moves on by one byte after a match, so
    // overlapping matches would count too; the tags searched for here cannot overlap themselves.
    const size_t n = std::strlen(needle);
    const char* p = reinterpret_cast<const char*>(text.getBuffer());
    const long len = text.getLength();
    int count = 0;
    for (long i = 0; n > 0 && i + static_cast<long>(n) <= len; ++i) {
        if (std::memcmp(p + i, needle, n) == 0) ++count;
    }
    return count;
}

struct AnswerCode {
    long respCode;
    unsigned int code;
    const char* message;
};

// Response codes are unique, so the order of rows is free. Several codes may share one result, as
// 50003 and 50011 do; the server's own number is still put into the message. 0 has no row because
// ProcessIVSResMsg returns success before the lookup.
const AnswerCode kAnswerCodes[] = {
    {10001, QXTK_ERR_CV_REVOKED, kMsgIvsRevoked},        {20001, QXTK_ERR_CV_REVOKED, kMsgIvsRevoked},
    {10002, QXTK_ERR_CV_UNKNOWN, kMsgIvsNoOcspService},  {10003, QXTK_ERR_CV_EXPIRED, kMsgIvsExpired},
    {10004, QXTK_ERR_CV_PATH, kMsgIvsPathFailed},     {10006, QXTK_ERR_CV_PATH, kMsgIvsPathFailed},
    {20002, QXTK_ERR_CV_PATH, kMsgIvsPathFailed},     {10005, QXTK_ERR_CV_POLICIES, kMsgIvsPolicyFailed},
    {10007, QXTK_ERR_CV_PATH_FAILED, kMsgPathFailed},        {20006, QXTK_ERR_CV_PATH_FAILED, kMsgPathFailed},
    {10008, QXTK_ERR_CV_CRL_CHECK, kMsgIvsCrlFailed},      {20003, QXTK_ERR_IVS_NO_VID_SERVICE, kMsgIvsNoVidService},
    {20004, QXTK_ERR_VID_NOT_OWNER, kMsgNotIdnOwner},       {20005, QXTK_ERR_IVS_INTERNAL, kMsgIvsInternal},
    {20007, QXTK_ERR_DECRYPT, kMsgDecryptFailed},     {50001, QXTK_ERR_BAD_CERT, kMsgIvsBadTargetCert},
    {50002, QXTK_ERR_IVS_REQUESTER_REVOKED, kMsgIvsRequesterRevoked}, {50003, QXTK_ERR_IVS_REQUESTER_UNTRUSTED, kMsgIvsRequesterUntrusted},
    {50011, QXTK_ERR_IVS_REQUESTER_UNTRUSTED, kMsgIvsRequesterUntrusted}, {50004, QXTK_ERR_IVS_NO_PERMISSION, kMsgIvsNoPermission},
    {50005, QXTK_ERR_IVS_BAD_REQUEST, kMsgIvsBadRequest},     {50007, QXTK_ERR_IVS_BAD_REQUEST, kMsgIvsBadRequest},
    {50008, QXTK_ERR_IVS_BAD_REQUEST, kMsgIvsBadRequest},     {50009, QXTK_ERR_IVS_BAD_REQUEST, kMsgIvsBadRequest},
    {50010, QXTK_ERR_IVS_BAD_REQUEST, kMsgIvsBadRequest},     {50006, QXTK_ERR_BAD_CERT, kMsgIvsBadRequesterCert},
};

}  // namespace

// Writes the defaults first and then overwrites them one by one, so a null, empty or unreadable
// confPath, or a missing entry, leaves usable values behind. The time-out comes from the
// QXTK_OPTION section, the other values from IVS. ctx may be null, which only skips the logging.
void getIVSInfo(QXTOOLKIT_CTX* ctx, const char* confPath, char* host, int* port, char* certUrl, int* timeout) {
    qx_strcpy(host, kTextSize, kDefaultIvsHost);
    *port = kDefaultIvsPort;
    qx_strcpy(certUrl, kTextSize, kDefaultIvsCertUrl);
    *timeout = kDefaultIvsTimeout;
    struct stat st;
    if (confPath && confPath[0] && ::stat(confPath, &st) == 0 && S_ISREG(st.st_mode)) {
        UProfile profile;
        if (profile.setProfilePath(confPath) == 0) {
            char text[kTextSize];
            // A length of 0 means the entry is absent or empty; the default host written above
            // then stays.
            if (profile.getProfileStringEx("IVS", "IP", text, sizeof text, "") > 0)
                qx_strcpy(host, kTextSize, text);
            // 0 doubles as the mark for a missing entry, so PORT=0 in the file also keeps 8080.
            const int p = profile.getProfileIntEx("IVS", "PORT", 0);
            if (p != 0) *port = p;
            if (profile.getProfileStringEx("IVS", "SVR_KM_CERT_URL", text, sizeof text, "") > 0)
                qx_strcpy(certUrl, kTextSize, text);
            *timeout = profile.getProfileIntEx("QXTK_OPTION", "TIME_OUT", kDefaultIvsTimeout);
        }
    }
    // A time-out of 0 or below would end every receive at once.
    if (*timeout <= 0) *timeout = kDefaultIvsTimeout;
    if (ctx) {
        Log(ctx, "INFO", __FILE__, __LINE__, "getIVSInfo", "IVS IP = %s, Port = %d", host, *port);
        Log(ctx, "INFO", __FILE__, __LINE__, "getIVSInfo", "IVS Cert URL = %s", certUrl);
        Log(ctx, "INFO", __FILE__, __LINE__, "getIVSInfo", "IVS Timeout = %d", *timeout);
    }
}

// Tries the cache file first unless bypassCache is set, then takes the first suitable certificate
// from the LDAP entry and writes it to the cache. The selector decides the attribute, the
// validation type, the error code and the file name together, so a new kind of certificate needs
// all four. ctx must not be null.
unsigned int ReadIVSCert(QXTOOLKIT_CTX* ctx, const char* func, const char* certUrl, int selector, bool bypassCache,
                         ByteString* cert) {
    const bool sign = selector == IVS_SIGN_CERT;
    const char* attribute = sign ? "signcertificate" : "usercertificate";
    const unsigned int notFound = sign ? QXTK_ERR_IVS_SIGN_CERT : QXTK_ERR_IVS_KM_CERT;
    const int certType = sign ? PRFC3280_PathValidation::TYPE_SIGN : PRFC3280_PathValidation::TYPE_KM;
    char path[512];
    // The file name depends on the selector alone, not on certUrl: a cached certificate that still
    // passes the checks below is used whatever URL is configured.
    const int pathLength = qx_sprintf(path, sizeof path, "%s/cache/IVS/%s", ctx->szWorkDir,
                                      sign ? "IVS_SignCert.der" : "IVS_KmCert.der");
    if (pathLength < 0 || pathLength >= static_cast<int>(sizeof path))
        return fail(ctx, func, __LINE__, QXTK_ERR_PATH_TOO_LONG, kMsgPathTooLong);

    if (!bypassCache) {
        ByteString cached;
        long notAfter = 0;
        PCertUtil2 certUtil;
        // The conditions run in this order because each needs the one before: the file must load
        // before its end date can be read. A missing, expired or no longer trusted copy is no
        // error; control falls through to the download.
        if (UFilePlus::load(path, cached) == 0 && certUtil.getValidityNotAfter_value(cached, &notAfter) == 0 &&
            notAfter > static_cast<long>(std::time(nullptr)) && trusted(ctx, cached, certType)) {
            *cert = cached;
            return QXTK_OK;
        }
    }

    const char* url = certUrl ? certUrl : "";
    int scheme = 0, port = 0;
    ByteString host, dn, urlAttribute;
    unsigned int rc = parseURL(ctx, func, url, &scheme, &host, &port, &dn, &urlAttribute);
    if (rc == QXTK_OK) {
        PPlainText values;
        rc = downloadDataByLDAP(ctx, func, static_cast<char*>(host), port, static_cast<char*>(dn), attribute, &values);
        if (rc == QXTK_OK) {
            // The attribute may hold several certificates. One with the wrong key usage or without
            // a trusted path is passed over, and only when none is left does the function report
            // that nothing suitable was found.
            for (int i = 0; i < values.count(); ++i) {
                ByteString candidate = values.get(i);
                if (checkCertKeyUsage(ctx, func, sign ? 1 : 2, candidate) != QXTK_OK) continue;
                if (!trusted(ctx, candidate, certType)) continue;
                // Removes what checks on rejected candidates may have stored in the context, so
                // that a success does not leave an old error behind.
                clearErrorInfo(ctx);
                *cert = candidate;
                // *cert is already set at this point, so a failed cache write returns an error
                // with the certificate filled in. Callers go by the return code.
                if (UFilePlus::save(path, candidate) != 0)
                    return fail(ctx, func, __LINE__, QXTK_ERR_IVS_CACHE, kMsgIvsCacheWrite);
                return QXTK_OK;
            }
            return failf(ctx, func, __LINE__, notFound, kOwnCheck, sign ? kMsgIvsSignCertNone : kMsgIvsKmCertNone, url,
                         attribute);
        }
    }
    // Reached when the URL could not be parsed or the download failed. The message stored by that
    // step is worked into the new one, which keeps the cause visible under the IVS error code.
    return failf(ctx, func, __LINE__, notFound, kOwnCheck, sign ? kMsgIvsSignCertFetch : kMsgIvsKmCertFetch, url,
                 attribute, ctx->pszErrMsg ? ctx->pszErrMsg : "");
}

// Builds head and type part in separate buffers and joins them once both are known to fit.
// *request is written only on success, but *nonce may already be set when a later step fails. A
// null idn is encrypted as an empty text.
unsigned int MakeIVSReqMsg(QXTOOLKIT_CTX* ctx, const char* func, const char* idn, const char* certUrl,
                           ByteString& cert, ByteString& myCert, ByteString* nonce, ByteString* request) {
    const bool b1 = func && std::strcmp(func, kVidExport) == 0;
    char date[32];
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &local);

    ByteString random, nonceText, certText, myCertText;
    QXRandom generator;
    // The length is checked as well as the result, so a generator that delivers fewer than 20
    // bytes cannot shorten the nonce.
    if (generator.GenerateRandom(kRandomSHA1, kNonceSize, &random) != 0 || random.getLength() != kNonceSize)
        return fail(ctx, func, __LINE__, QXTK_ERR_RANDOM, kMsgRandomFailed, static_cast<char*>(generator.getErrorInfo()));
    // The nonce is handed back as base64 text, not as raw bytes, because ProcessIVSResMsg compares
    // it directly with the text between the answer's <Nonce> tags.
    if (UBase::base64Encode(random, &nonceText) != 0 || UBase::base64Encode(cert, &certText) != 0 ||
        UBase::base64Encode(myCert, &myCertText) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BASE64_ENCODE, kMsgBase64EncodeFailed);
    *nonce = nonceText;

    char buffer[kIvsBufferSize];
    char head[kIvsBufferSize];
    const int n = std::snprintf(head, sizeof head, kTemplateHead, date, static_cast<char*>(nonceText),
                                static_cast<char*>(myCertText));
    if (n < 0 || n >= kIvsBufferSize - 1) return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
    int m = 0;
    if (!b1) {
        m = std::snprintf(buffer, sizeof buffer, kTemplateA1, static_cast<char*>(certText));
    } else {
        ByteString kmCert;
        unsigned int rc = ReadIVSCert(ctx, func, certUrl, IVS_KM_CERT, false, &kmCert);
        if (rc != QXTK_OK) return rc;
        ByteString plain(idn ? idn : ""), cipher, cipherText;
        PPublicKey publicKey;
        const int erc = publicKey.encryptWithCert(kmCert, plain, &cipher, 0, 0);
        // Erased before erc is looked at, so the error return below cannot leave the plain text
        // behind in this buffer.
        plain.erase();
        if (erc != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_ENCRYPT, kMsgEncryptFailed, static_cast<char*>(publicKey.getErrorInfo()));
        if (UBase::base64Encode(cipher, &cipherText) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_BASE64_ENCODE, kMsgBase64EncodeFailed);
        m = std::snprintf(buffer, sizeof buffer, kTemplateB1, static_cast<char*>(certText),
                          static_cast<char*>(cipherText));
    }
    // snprintf returns the length it wanted to write, so this one test catches both a type part
    // cut off in its own buffer and two parts that are too long together. The joined request may
    // have at most kIvsBufferSize - 2 characters.
    if (m < 0 || static_cast<long>(n) + m > kIvsBufferSize - 2)
        return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
    ByteString text(head);
    text += buffer;
    Log(ctx, "INFO", __FILE__, __LINE__, func, "IVS Request Message Length = %d", static_cast<int>(text.getLength()));
    request->swap(text);
    return QXTK_OK;
}

// Runs one exchange on a fresh connection. Time-out and deadline are set before Connect so that
// they can cover it too. A time-out while receiving has its own error code, apart from other
// receive errors, and *answer is changed only on success.
unsigned int SendAndRecv(QXTOOLKIT_CTX* ctx, const char* func, const char* host, int port, int timeout,
                         ByteString& request, ByteString* answer) {
    char header[kIvsBufferSize];
    const int n = std::snprintf(header, sizeof header, kHttpHeader, host, port, static_cast<int>(request.getLength()));
    if (n < 0 || n >= static_cast<int>(sizeof header))
        return fail(ctx, func, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
    CTCPComm tcp;
    tcp.SetQXTKCtx(ctx);
    tcp.SetTimeOut(timeout);
    tcp.SetDeadline(exchangeDeadline(ctx, timeout));
    if (tcp.Connect(const_cast<char*>(host), static_cast<unsigned short>(port & 0xFFFF)) != 0)
        return failf(ctx, func, __LINE__, QXTK_ERR_IVS_CONNECT, kOwnCheck, kMsgIvsConnect, host, port,
                     static_cast<char*>(tcp.getErrorInfo()));
    // The header goes first with its exact length n, without the terminating zero. An empty
    // request skips the second Send.
    if (tcp.Send(header, n) != 0 ||
        (request.getLength() > 0 &&
         tcp.Send(reinterpret_cast<const char*>(request.getBuffer()), static_cast<int>(request.getLength())) != 0))
        return failf(ctx, func, __LINE__, QXTK_ERR_IVS_SEND, kOwnCheck, kMsgIvsSend,
                     static_cast<char*>(tcp.getErrorInfo()));
    int length = 0;
    // The body is read by count, so its length has to be taken from the answer's header before
    // Recv can be called.
    int rc = tcp.getContentLength(&length, "\n");
    if (rc == CTCPComm::kTimeOut) return failf(ctx, func, __LINE__, QXTK_ERR_TIME_OUT, kOwnCheck, kMsgTimeOut, "IVS");
    if (rc != 0)
        return failf(ctx, func, __LINE__, QXTK_ERR_IVS_RECV, kOwnCheck, kMsgIvsRecv,
                     static_cast<char*>(tcp.getErrorInfo()));
    // Refuses an oversized answer by its announced length, before any of the body is received.
    if (length >= kIvsBufferSize - 1)
        return failf(ctx, func, __LINE__, QXTK_ERR_IVS_RECV, kOwnCheck, kMsgIvsRecvTooBig, length);
    ByteString body;
    rc = tcp.Recv(length, &body);
    if (rc == CTCPComm::kTimeOut) return failf(ctx, func, __LINE__, QXTK_ERR_TIME_OUT, kOwnCheck, kMsgTimeOut, "IVS");
    if (rc != 0)
        return failf(ctx, func, __LINE__, QXTK_ERR_IVS_RECV, kOwnCheck, kMsgIvsRecv,
                     static_cast<char*>(tcp.getErrorInfo()));
    tcp.Close();
    Logh(ctx, "INFO", __FILE__, __LINE__, func, &body, "IVS Response Message");
    answer->swap(body);
    return QXTK_OK;
}

// Takes the text between the quotes after Type=. The array size includes the terminating zero,
// hence the - 1: the opening text has 18 characters, so for MessageType Type="A1" the value starts
// 18 bytes after the match and ends at the next quote, giving A1. Returns 1 without the opening
// text and 2 without a closing quote.
int GetMessageType(const ByteString& text, ByteString* value) {
    static const char kOpen[] = "MessageType Type=\"";
    const long at = text.find(kOpen);
    if (at < 0) return 1;
    const long from = at + static_cast<long>(sizeof kOpen) - 1;
    const unsigned char* p = text.getBuffer();
    for (long i = from; i < text.getLength(); ++i) {
        if (p[i] == '"') {
            value->setBuffer(p + from, i - from);
            return 0;
        }
    }
    return 2;
}

// Cuts out the first element of that name by plain text search, without XML parsing, so a tag with
// attributes is not found. For <Nonce>ab</Nonce>, start is 0, a is 7 and end is 9: the value is
// the 2 bytes ab, or all 17 with withTags. Names may have up to 60 characters; results 1 to 4 tell
// which step failed.
int GetValue(const ByteString& text, const char* name, bool withTags, ByteString* value) {
    char open[64], close[64];
    const int a = std::snprintf(open, sizeof open, "<%s>", name ? name : "");
    if (!name || a < 0 || a >= static_cast<int>(sizeof open)) return 1;
    const int b = std::snprintf(close, sizeof close, "</%s>", name);
    if (b < 0 || b >= static_cast<int>(sizeof close)) return 2;
    const long start = text.find(open);
    if (start < 0) return 3;
    const long end = text.find(close);
    if (end < 0) return 4;
    const unsigned char* p = text.getBuffer();
    long from = withTags ? start : start + a;
    long to = withTags ? end + b : end;
    // Both searches begin at the start of the text, so the closing tag may be found ahead of the
    // opening one. The value is then empty and the result still 0; callers that need content must
    // check the length.
    if (to < from) to = from;
    value->setBuffer(p + from, to - from);
    return 0;
}

// The order carries the meaning: structure, type and nonce, then digest, signing certificate and
// signature, and only after these the response code. Moving the response code up would let an
// unverified answer decide the result.
unsigned int ProcessIVSResMsg(QXTOOLKIT_CTX* ctx, const char* func, ByteString& nonce, const char* certUrl,
                              ByteString& answer) {
    const bool b1 = func && std::strcmp(func, kVidExport) == 0;
    // The signed part first: every value the answer is judged by must stand
    // inside it, once.
    ByteString ivs;
    // ivs keeps its own tags because digest and signature are computed over the bytes from <IVS>
    // to </IVS> inclusive. Counting each tag once leaves no doubt which part is signed, and the
    // length test catches a closing tag that stands before the opening one.
    if (countOf(answer, "<IVS>") != 1 || countOf(answer, "</IVS>") != 1 || GetValue(answer, "IVS", true, &ivs) != 0 ||
        ivs.getLength() == 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoIvs);
    // Counts in the whole answer and in the signed part. A <Nonce> both before and inside <IVS>
    // gives 2 and 1, one standing only outside gives 1 and 0; both are refused, so the value read
    // later is the signed one.
    auto onceInside = [&](const char* tag) { return countOf(answer, tag) == 1 && countOf(ivs, tag) == 1; };

    ByteString type;
    if (!onceInside("MessageType Type=") || GetMessageType(ivs, &type) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoType);
    if (type != (b1 ? "B1" : "A1")) return badAnswer(ctx, func, __LINE__, b1 ? kMsgIvsNotB1 : kMsgIvsNotA1);
    ByteString answerNonce;
    if (!onceInside("<Nonce>") || GetValue(ivs, "Nonce", false, &answerNonce) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoNonce);
    // Ties the answer to this request: a correctly signed answer to another request carries a
    // different nonce.
    if (answerNonce != nonce) return badAnswer(ctx, func, __LINE__, kMsgIvsOtherNonce);

    QXHash hash;
    ByteString digest;
    if (hash.DigestData(kSHA1, ivs, &digest, 1) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_DIGEST, kMsgDigestFailed, static_cast<char*>(hash.getErrorInfo()));
    ByteString digestText, digestValue;
    // Digest, signature and certificate are read from the whole answer, not from ivs, since they
    // describe the signed part. The signature check further down runs over ivs itself and does not
    // rely on this digest.
    if (GetValue(answer, "DigestValue", false, &digestText) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoDigest);
    if (UBase::base64Decode(digestText, &digestValue) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BASE64_DECODE, kMsgBase64DecodeFailed);
    if (digestValue != digest) return badAnswer(ctx, func, __LINE__, kMsgIvsTampered);
    ByteString signatureText, signature, certText, answerCert;
    if (GetValue(answer, "SignatureValue", false, &signatureText) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoSignature);
    if (UBase::base64Decode(signatureText, &signature) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BASE64_DECODE, kMsgBase64DecodeFailed);
    if (GetValue(answer, "X509Certificate", false, &certText) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoCert);
    if (UBase::base64Decode(certText, &answerCert) != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BASE64_DECODE, kMsgBase64DecodeFailed);

    ByteString signCert;
    // The certificate sent with the answer is not accepted on its own word; it must equal the one
    // ReadIVSCert returns, byte for byte. A mismatch may only mean that the server has changed its
    // certificate while the cached one is still valid, so a second read bypasses the cache, and
    // also renews it, before the answer is refused.
    unsigned int rc = ReadIVSCert(ctx, func, certUrl, IVS_SIGN_CERT, false, &signCert);
    if (rc != QXTK_OK) return rc;
    if (signCert != answerCert) {
        rc = ReadIVSCert(ctx, func, certUrl, IVS_SIGN_CERT, true, &signCert);
        if (rc != QXTK_OK) return rc;
        if (signCert != answerCert) return fail(ctx, func, __LINE__, QXTK_ERR_IVS_UNTRUSTED, kMsgIvsUntrustedSignCert);
    }
    PPublicKey publicKey;
    if (publicKey.verifySignatureWithCert(answerCert, ivs, signature, kSHA1, 0) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsBadSignature);

    ByteString respCodeText;
    if (!onceInside("<RespCode>") || GetValue(ivs, "RespCode", false, &respCodeText) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoRespCode);
    // Decimal digits only: anything else is no answer code, never success.
    const long digits = respCodeText.getLength();
    // Nine digits at most keep the value within a 32-bit long: 999999999 still fits. An empty
    // text, a sign or a surrounding blank makes it non-numeric, while leading zeros are accepted.
    bool numeric = digits > 0 && digits <= 9;
    long respCode = 0;
    for (long i = 0; numeric && i < digits; ++i) {
        const unsigned char c = respCodeText.getBuffer()[i];
        if (c < '0' || c > '9') numeric = false;
        respCode = respCode * 10 + (c - '0');
    }
    if (!numeric) return badAnswer(ctx, func, __LINE__, kMsgIvsNoRespCode);
    if (respCode == 0) return QXTK_OK;
    ByteString respDesc;
    // Needed only for a code other than 0, because the description goes into the error message; a
    // successful answer may come without it.
    if (!onceInside("<RespDesc>") || GetValue(ivs, "RespDesc", false, &respDesc) != 0)
        return badAnswer(ctx, func, __LINE__, kMsgIvsNoRespDesc);
    // Stays in force when no row matches, so a code the table does not know is reported as an
    // error and not taken for success.
    unsigned int code = QXTK_ERR_IVS_UNKNOWN_CODE;
    const char* message = kMsgIvsUnknownCode;
    for (const AnswerCode& row : kAnswerCodes) {
        if (row.respCode == respCode) {
            code = row.code;
            message = row.message;
            break;
        }
    }
    return failf(ctx, func, __LINE__, code, kIvs, kMsgIvsRespFormat, func, message,
                 static_cast<int>(respCode), static_cast<char*>(respDesc));
}

}  // namespace qxtk
