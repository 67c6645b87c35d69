// Directory access over HTTP and LDAP, the QXTK_QXAP_ exports, and the
// gathering of CA certificates and CRLs named by certificates.
#include "QXToolkit_QXAP.h"

#include <ldap.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CTCPComm.h"
#include "ObjectIdentifiers.h"
#include "PCertUtil.h"
#include "PGeneralNameUtil.h"
#include "PPlainText.h"
#include "PPublicKey.h"
#include "PRFC3280_PathValidation.h"
#include "QXHash.h"
#include "QXNameLookup.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RCRLDistPointsSyntax.h"
#include "RPCaPubs.h"
#include "UBase.h"
#include "UDNSettings.h"
#include "UPEM.h"
#include "UProfile.h"
#include "UUTF8String.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// constructCertPath compares the calling export's name with this text to choose the root mode, so
// it has to match the name that export passes, letter for letter.
const char kRootCertExport[] = "QXTK_UTIL_GetRootCert";
// Bounds constructCertPath. Each call of fetchIssuer counts, a failed fetch that moves on to
// another source included, so one lost fetch leaves five steps for reaching the root. It also ends
// a chain of CAs that name each other in a circle.
const int kMaxPathAttempts = 6;

// The steady clock is used because a change of the system time must not distort the durations
// written to the log.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned int failLdap(QXTOOLKIT_CTX* ctx, const char* func, int line, unsigned int code, const char* message,
                      int ldapCode) {
    // Stored without a function name: downloadDataByLDAP frames it.
    setErrorInfo(ctx, code, kLdap, nullptr, message, nullptr, ldapCode, ldap_err2string(ldapCode));
    // The message is read back from the context after setErrorInfo, so the log shows the text as
    // stored. The log line carries func although the stored record does not.
    Log(ctx, "ERROR", __FILE__, line, func, "%s", ctx->pszErrMsg ? ctx->pszErrMsg : "");
    return code;
}

// Lends the context's own text and turns a missing one into an empty string. A caller about to
// store another error copies it first, as downloadDataByLDAP does.
const char* storedText(QXTOOLKIT_CTX* ctx) { return ctx->pszErrMsg ? ctx->pszErrMsg : ""; }

// What an LDAP answer carries beside its values (the message and entry
// framing, the DN, the attribute names).
const ber_len_t kLdapEnvelope = 64 * 1024;

// The resolved addresses as the directory library's list of addresses to
// try in turn ("ldap://192.0.2.1:389 ldap://[2001:db8::1]:389"); 0, or 1
// when out of memory.
int ldapAddresses(const std::vector<std::string>& addresses, int port, ByteString* uri) {
    std::string text;
    // Growing the string can throw. The exception is turned into the return code here, so that
    // openLdap sees an ordinary failure.
    try {
        for (const std::string& a : addresses) {
            if (!text.empty()) text += ' ';
            // A numeric address holds a colon only when it is IPv6. The brackets then keep the
            // address apart from the port that follows it.
            const bool v6 = a.find(':') != std::string::npos;
            text += "ldap://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(port);
        }
    } catch (...) {
        return 1;
    }
    // The comparison folds every failure code of setBuffer into 1, as promised above.
    return uri->setBuffer(reinterpret_cast<const unsigned char*>(text.data()), static_cast<long>(text.size())) != 0;
}

// The time left until a deadline, at least one microsecond (zero would mean
// no limit to the LDAP library).
struct timeval timeLeft(std::chrono::steady_clock::time_point deadline) {
    // The difference is negative once the deadline has passed. The clamp below turns that, and
    // zero, into one microsecond, so a late call still gets a limit and soon times out.
    long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (us < 1) us = 1;
    struct timeval tv;
    // The two fields share the time out: 2,500,000 microseconds become tv_sec 2 and tv_usec
    // 500,000. The remainder keeps tv_usec below one million, as a timeval requires.
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// Refuses control characters and DEL, and blanks where the caller forbids them. Bytes from 0x80 up
// pass, so names in Korean or UTF-8 text are not rejected. An empty string passes.
bool printable(const ByteString& s, bool blankAllowed) {
    const unsigned char* p = s.getBuffer();
    for (long i = 0; i < s.getLength(); ++i) {
        if (p[i] < 0x20 || p[i] == 0x7F) return false;
        if (p[i] == ' ' && !blankAllowed) return false;
    }
    return true;
}

// Changes ASCII capitals only, byte by byte and without regard to the locale. parseURL relies on
// it for comparing schemes and for the spelling of attribute names.
void lowerInPlace(ByteString& s) {
    unsigned char* p = s.getBuffer();
    for (long i = 0; i < s.getLength(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<unsigned char>(p[i] - 'A' + 'a');
}

// The caIssuers address of an AuthorityInfoAccess value (a later one
// replaces an earlier one). 0, or 1 when the value does not decode.
int caIssuersAddress(ByteString& value, ByteString* address, ByteString* info) {
    // Cleared first, so a value without a caIssuers entry gives 0 with an empty address.
    // startFromAia and followOwnAia test the length for that reason.
    address->empty();
    RAuthorityInfoAccessSyntax aia;
    if (aia.fromASN1Object(value) != 0) {
        *info = aia.getErrorInfo();
        return 1;
    }
    for (int i = 0; i < aia.count(); ++i) {
        RAccessDescription ad;
        if (aia.getRecord(i, &ad) != 0) {
            *info = aia.getErrorInfo();
            return 1;
        }
        if (ad.getAccessMethod() != qx::oid::kAdCaIssuers) continue;
        PGeneralNameUtil gn;
        unsigned char choice = 0;
        ByteString label, text;
        ByteString der = ad.getAccessLocation()->toASN1Object();
        // A location that does not parse is passed over and leaves an address found earlier in
        // place. It does not make the whole extension fail.
        if (gn.parseGeneralName(der, &choice, &label, &text) == 0) *address = text;
    }
    return 0;
}

// At most three names of the full names of the distribution points, in
// order: URIs as text, directory names as DN text. 0, or 1 when the value
// does not decode.
int distributionPointNames(ByteString& value, std::vector<ByteString>* names, ByteString* info) {
    names->clear();
    RCRLDistPointsSyntax points;
    if (points.fromASN1Object(value) != 0) {
        *info = points.getErrorInfo();
        return 1;
    }
    for (int i = 0; i < points.count(); ++i) {
        RDistributionPoint dp;
        if (points.getRecord(i, &dp) != 0) {
            *info = points.getErrorInfo();
            return 1;
        }
        RGeneralNames* full = dp.getDistributionPoint()->getFullName();
        for (int j = 0; j < full->count(); ++j) {
            PGeneralNameUtil gn;
            unsigned char choice = 0;
            ByteString label, text;
            ByteString der = full->get(j);
            int rc = gn.parseGeneralName(der, &choice, &label, &text);
            // Only these two codes reject the extension. With any other code but 0 the single name
            // is left out and the walk goes on.
            if (rc == 1 || rc == 5) {
                *info = gn.getErrorInfo();
                return 1;
            }
            // The limit applies to storing, not to reading. A fourth name is still parsed, so one
            // that fails with code 1 or 5 makes the whole value fail even though it would not have
            // been kept.
            if (rc == 0 && names->size() < 3) names->push_back(text);
        }
    }
    return 0;
}

// The key-usage rule of the certificate API without storing anything: mode
// 1 signing (digitalSignature), 2 encryption (keyEncipherment or
// keyAgreement); a certificate without keyUsage passes.
bool keyUsagePermits(ByteString& cert, int mode) {
    PCertUtil util;
    if (util.parseCertificate(cert) != 0) return false;
    int unused = 0;
    ByteString bits = util.get_KeyUsage_value(&unused);
    // The code 0x1000 stands for an absent extension and has to be tested before the general error
    // check, which would otherwise refuse a certificate without keyUsage.
    if (util.getErrorCode() == 0x1000) return true;
    if (util.getErrorCode() != 0 || bits.getLength() < 1) return false;
    // Bit 0 of a BIT STRING is the highest bit of its first byte: digitalSignature is 0x80,
    // keyEncipherment 0x20 and keyAgreement 0x08, the last two making the mask 0x28. A first byte
    // of 0xC0 permits mode 1 but not mode 2; 0x30 permits mode 2 but not mode 1.
    unsigned char first = bits.getBuffer()[0];
    return mode == 1 ? (first & 0x80) != 0 : (first & 0x28) != 0;
}

// A setting of section VALIDATOIN_OPTION of the configuration file, or def.
void directorySetting(QXTOOLKIT_CTX* ctx, const char* key, const char* def, ByteString* out) {
    *out = def;
    // The default is already in place, so no configuration file, an unreadable one and an empty
    // setting all leave the caller with a usable value.
    if (!ctx->szConfFile[0]) return;
    UProfile profile;
    if (profile.setProfilePath(ctx->szConfFile) != 0) return;
    char value[512];
    if (profile.getProfileStringEx("VALIDATOIN_OPTION", key, value, sizeof value, def) > 0) *out = value;
}

}  // namespace

// The two directory defaults apply in getLdapUrl when the trust list's directory comes neither
// from the issuer's own section nor from the general settings of the configuration file.
const char kDefaultGovDirUrl[] = "ldap://ldap.gpki.go.kr:389";
const char kDefaultNationalDirUrl[] = "ldap://dir.rootca.or.kr:389";
// Entry of the trust list for issuers outside the government branch. For a government issuer
// getLdapUrl uses the issuer's own DN instead.
const char kNationalCtlDN[] = "cn=KISA-CTL,ou=ROOTCA,o=KISA,c=KR";

// ---------------------------------------------------------------------------
// Addresses

unsigned int parseURL(QXTOOLKIT_CTX* ctx, const char* funcName, const char* url, int* scheme, ByteString* host,
                      int* port, ByteString* path, ByteString* attribute) {
    // The outputs are cleared before the first check, so a caller that passes used strings finds
    // no parts of an earlier address after a failure.
    host->empty();
    path->empty();
    attribute->empty();
    *port = 0;
    *scheme = 0;
    const char* mark = url ? std::strstr(url, "://") : nullptr;
    if (!url || !url[0] || !mark) return fail(ctx, funcName, __LINE__, QXTK_ERR_URL_FORMAT, kMsgNoSchemeMark);

    // The scheme is compared in lower case, so capitals in an address do no harm. The comparison
    // covers the whole word, which means ldaps is refused as unsupported and not taken for ldap.
    ByteString schemeText(reinterpret_cast<const unsigned char*>(url), static_cast<long>(mark - url));
    lowerInPlace(schemeText);
    if (schemeText == "http") {
        *scheme = kSchemeHttp;
    } else if (schemeText == "ldap") {
        *scheme = kSchemeLdap;
    } else {
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_URL_SCHEME, kMsgUnsupportedScheme,
                          static_cast<char*>(schemeText));
    }

    const char* rest = mark + 3;
    const char* colon = std::strchr(rest, ':');
    const char* slash = std::strchr(colon ? colon : rest, '/');
    const char* hostEnd = colon ? colon : (slash ? slash : rest + std::strlen(rest));
    host->setBuffer(reinterpret_cast<const unsigned char*>(rest), static_cast<long>(hostEnd - rest));

    ByteString portText;
    if (colon) {
        const char* portEnd = slash ? slash : colon + std::strlen(colon);
        portText.setBuffer(reinterpret_cast<const unsigned char*>(colon + 1), static_cast<long>(portEnd - colon - 1));
    }
    if (slash) {
        const char* text = slash + 1;
        // An HTTP path keeps its leading slash because it goes into the request line. An LDAP path
        // is a DN and must not have one. Without any slash the path stays empty, and
        // downloadDataByHTTP then asks for the root.
        if (*scheme == kSchemeHttp) {
            *path = "/";
            *path += text;
        } else {
            const char* q = std::strchr(text, '?');
            if (!q) {
                *path = text;
            } else {
                // The DN ends at the first question mark and the attribute at the second. From
                // "cn=x,c=KR?cACertificate;binary?base" the path is "cn=x,c=KR" and the attribute
                // "cacertificate;binary"; the scope and whatever follows it are dropped.
                path->setBuffer(reinterpret_cast<const unsigned char*>(text), static_cast<long>(q - text));
                const char* q2 = std::strchr(q + 1, '?');
                long n = q2 ? static_cast<long>(q2 - q - 1) : static_cast<long>(std::strlen(q + 1));
                attribute->setBuffer(reinterpret_cast<const unsigned char*>(q + 1), n);
                // Lower case matters later: searchLdap recognises the revocation list attribute by
                // an exact comparison with a lower-case name.
                lowerInPlace(*attribute);
            }
        }
    }
    // The addresses come from certificates: nothing in them may end a
    // request line or a header.
    if (!printable(*host, false) || !printable(*path, true) || !printable(*attribute, true) ||
        !printable(portText, true)) {
        // The parts are already filled in at this point and are cleared again, so rejected text
        // cannot reach a request through a caller's variables.
        host->empty();
        path->empty();
        attribute->empty();
        return fail(ctx, funcName, __LINE__, QXTK_ERR_URL_FORMAT, kMsgBadUrlChar);
    }

    if (colon) {
        long value = 0;
        const unsigned char* p = portText.getBuffer();
        // Reading stops at the first character that is not a digit, and an empty port gives 0,
        // which openLdap refuses. The range is tested after each digit, so a long row of digits
        // cannot overflow: for 65536 the value passes 6553 and is refused at the last 6.
        for (long i = 0; i < portText.getLength() && p[i] >= '0' && p[i] <= '9'; ++i) {
            value = value * 10 + (p[i] - '0');
            if (value > 65535) {
                host->empty();
                path->empty();
                attribute->empty();
                return fail(ctx, funcName, __LINE__, QXTK_ERR_URL_FORMAT, kMsgBadUrlChar);
            }
        }
        *port = static_cast<int>(value);
    } else {
        *port = *scheme == kSchemeHttp ? 80 : 389;
    }
    return QXTK_OK;
}

// Percent-encodes a path for the request line and returns 0, or 1 when the result does not fit. On
// failure dest holds an empty string and not a cut path, which would name another resource. An
// empty source gives an empty result and counts as success.
int ChangeHttpSpecialChar(char* dest, int destSize, const char* src, int srcLength) {
    static const char kHex[] = "0123456789ABCDEF";
    // The reserved and unreserved marks of URI syntax stay as they are, so separators such as the
    // slash and the query's question mark keep their meaning.
    static const char kKeep[] = "-._~:/?#[]@!$&'()*+,;=";
    if (!dest || destSize < 1) return 1;
    dest[0] = 0;
    if (!src || srcLength < 1) return 0;
    auto isHex = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    int n = 0;
    for (int i = 0; i < srcLength; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        // A percent sign followed by two hex digits counts as already encoded and is kept;
        // encoding it again would turn %20 into %2520. A lone percent sign becomes %25. The test
        // for zero is needed because strchr also finds the terminator of kKeep, and the index test
        // keeps the look-ahead inside the source.
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    (c != 0 && std::strchr(kKeep, c) != nullptr) ||
                    (c == '%' && i + 2 < srcLength && isHex(static_cast<unsigned char>(src[i + 1])) &&
                     isHex(static_cast<unsigned char>(src[i + 2])));
        int need = keep ? 1 : 3;
        // Using >= reserves one byte for the terminator. A single blank needs three characters, so
        // a buffer of 4 takes it (0 + 3 < 4) and a buffer of 3 is refused.
        if (n + need >= destSize) {
            dest[0] = 0;
            return 1;
        }
        if (keep) {
            dest[n++] = static_cast<char>(c);
        } else {
            // The two halves of the byte index the digit table: a blank, 0x20, is written as %20.
            dest[n++] = '%';
            dest[n++] = kHex[c >> 4];
            dest[n++] = kHex[c & 0x0F];
        }
    }
    dest[n] = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// HTTP

unsigned int downloadDataByHTTP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port,
                                const char* path, ByteString* out, int maxBytes) {
    const char* h = host ? host : "";
    // An address without a path names the server's root (RFC 9112 3.2.1).
    const char* p = path && path[0] ? path : "/";
    // Encoding can make the path up to three times as long, so a path shorter than this buffer may
    // still fail to fit. That ends the call before a connection is opened.
    char encoded[kHttpPathBuffer];
    if (ChangeHttpSpecialChar(encoded, sizeof encoded, p, static_cast<int>(std::strlen(p))) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);

    CTCPComm tcp;
    tcp.SetQXTKCtx(ctx);
    const int timeout = getTimeout(ctx);
    // Time-out, deadline and size cap are handed over before Connect, so that they are in place
    // for the connection and for the answer alike.
    tcp.SetTimeOut(timeout);
    tcp.SetDeadline(exchangeDeadline(ctx, timeout));
    tcp.SetMaxContentLength(maxBytes);
    if (tcp.Connect(h, static_cast<unsigned short>(port)) != 0)
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_HTTP_CONNECT, kMsgHttpConnect, h, port,
                          static_cast<char*>(tcp.getErrorInfo()));

    // Wraps an inner message with host, port and path. The line is a parameter so that the log
    // points at the step that failed and not at this lambda.
    auto framed = [&](int line, unsigned int code, const char* inner) {
        return failfWhole(ctx, funcName, line, code, kMsgHttpFrame, h, port, p, inner);
    };
    ByteString request;
    // HTTP/1.0: the answer is never chunked, so Content-Length frames it.
    request.format2K("GET %s HTTP/1.0\r\nHost: %s\r\nConnection: close\r\n\r\n", encoded, h);
    if (tcp.Send(request) != 0) {
        ByteString inner;
        inner.format2K(kMsgHttpSend, static_cast<char*>(tcp.getErrorInfo()));
        return framed(__LINE__, QXTK_ERR_HTTP_SEND, static_cast<char*>(inner));
    }
    int length = 0;
    // The headers are read up to the length first, and the body only if that worked. Both steps
    // share rc, so the checks after Close serve either of them.
    int rc = tcp.getContentLength(&length, "\r\n");
    ByteString body;
    // The body is public (a certificate or CRL): read without zeroing or
    // wiping its buffer.
    if (rc == 0) rc = tcp.RecvPublic(length, &body);
    tcp.Close();
    // A time-out has a code of its own and is tested before the general receive error, which would
    // otherwise swallow it.
    if (rc == CTCPComm::kTimeOut)
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_TIME_OUT, kMsgTimeOut, "HTTP Server");
    if (rc != 0) {
        ByteString inner;
        inner.format2K(kMsgHttpRecv, static_cast<char*>(tcp.getErrorInfo()));
        return framed(__LINE__, QXTK_ERR_HTTP_RECV, static_cast<char*>(inner));
    }

    // The path decides whether the body is treated as PEM: "pem" in lower case anywhere in it is
    // enough. The unencoded path is searched.
    if (std::strstr(p, "pem")) {
        ByteString der;
        if (UPEM::PemDecode(body, &der) != 0) return framed(__LINE__, QXTK_ERR_HTTP_PEM, kMsgBadPem);
        body.swap(der);
    }
    // DER that starts with a SEQUENCE begins with 0x30, whose upper six bits are 12, the letter M
    // in base64. Raw DER itself cannot begin with M (0x4D), so the first byte tells the two forms
    // apart. This also runs on the result of the PEM step.
    if (body.getLength() > 0 && body.getBuffer()[0] == 'M') {
        ByteString der;
        if (UBase::base64Decode(body, &der) != 0)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_BASE64_DECODE, kMsgBase64DecodeFailed);
        body.swap(der);
    }
    // Certificates and CRLs are SEQUENCEs, so another first byte means something else was
    // delivered, such as an HTML page. Only the tag is looked at here; the structure is left to
    // whoever parses the data.
    if (body.getLength() < 1 || body.getBuffer()[0] != 0x30)
        return framed(__LINE__, QXTK_ERR_NOT_DER, kMsgNoDataAtLocation);
    Logh(ctx, "INFO", __FILE__, __LINE__, funcName, &body, "(OUT) Data");
    // The output is touched only at this point, so a failed download leaves the caller's buffer as
    // it was.
    out->swap(body);
    return QXTK_OK;
}

// ---------------------------------------------------------------------------
// LDAP

unsigned int openLdap(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port, ldap** ld,
                      int maxBytes) {
    *ld = nullptr;
    // The refused characters are those that would change the meaning of an LDAP address or of the
    // blank-separated list. A port of 0, which parseURL can deliver, ends here too.
    if (!host || !host[0] || port <= 0 || port > 65535 || std::strpbrk(host, " \t/?#[]@"))
        return fail(ctx, funcName, __LINE__, QXTK_ERR_LDAP_INIT, kMsgLdapInit);
    int timeout = getTimeout(ctx);
    // The directory library's own look-up knows no deadline: the host goes
    // to it already resolved, within the exchange's time. A look-up that
    // fails or ends unanswered fails as the search would have.
    std::vector<std::string> found;
    // AF_UNSPEC asks for IPv4 and IPv6 addresses alike. The addresses found go to the library
    // together, so it can try the next when one does not answer.
    const int looked = QXNameLookup::Resolve(host, AF_UNSPEC, exchangeDeadline(ctx, timeout), &found);
    if (looked != 0) {
        if (looked == QXNameLookup::kTimedOut)
            Log(ctx, "ERROR", __FILE__, __LINE__, funcName,
                "the look-up of %s did not end within the time-out or by the deadline", host);
        // A look-up has no LDAP code of its own, so one is chosen: LDAP_TIMEOUT when the time ran
        // out, LDAP_SERVER_DOWN for the rest. Callers see the same error code as for a failed
        // search.
        return failLdap(ctx, funcName, __LINE__, QXTK_ERR_LDAP_SEARCH, kMsgLdapSearch,
                        looked == QXNameLookup::kTimedOut ? LDAP_TIMEOUT : LDAP_SERVER_DOWN);
    }
    ByteString uri;
    // ldap_initialize only prepares the handle and opens no connection. A server that cannot be
    // reached therefore shows up in searchLdap and not here.
    if (ldapAddresses(found, port, &uri) != 0 || ldap_initialize(ld, static_cast<char*>(uri)) != LDAP_SUCCESS ||
        !*ld) {
        *ld = nullptr;
        return fail(ctx, funcName, __LINE__, QXTK_ERR_LDAP_INIT, kMsgLdapInit);
    }
    int version = LDAP_VERSION3;
    struct timeval connectLimit = timeLeft(exchangeDeadline(ctx, timeout));
    // The whole answer, one message of the directory, is refused over the cap.
    ber_len_t incoming = static_cast<ber_len_t>(maxBytes > 0 ? maxBytes : kMaxListFetch) + kLdapEnvelope;
    Sockbuf* sb = nullptr;
    // Names the first setting that failed. Each later step runs only while it is null, so rc still
    // belongs to the named option when the error is stored.
    const char* option = nullptr;
    int rc = ldap_set_option(*ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (rc != LDAP_OPT_SUCCESS) option = "LDAP_OPT_PROTOCOL_VERSION";
    if (!option && (rc = ldap_set_option(*ld, LDAP_OPT_TIMELIMIT, &timeout)) != LDAP_OPT_SUCCESS)
        option = "LDAP_OPT_TIMELIMIT";
    if (!option && (rc = ldap_set_option(*ld, LDAP_OPT_NETWORK_TIMEOUT, &connectLimit)) != LDAP_OPT_SUCCESS)
        option = "LDAP_OPT_NETWORK_TIMEOUT";
    // The cap is not an option of the handle but of the socket buffer beneath it, which is why
    // that buffer is fetched first.
    if (!option && ((rc = ldap_get_option(*ld, LDAP_OPT_SOCKBUF, &sb)) != LDAP_OPT_SUCCESS || !sb ||
                    ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &incoming) != 1)) {
        // ber_sockbuf_ctrl returns 1 for success and no LDAP code. After its failure rc still says
        // success from the step before, so LDAP_OTHER is put in its place to keep the error from
        // reading as one.
        if (rc == LDAP_OPT_SUCCESS) rc = LDAP_OTHER;
        option = "LBER_SB_OPT_SET_MAX_INCOMING";
    }
    if (option) {
        ByteString text;
        text.format2K(kMsgLdapOption, option);
        // The handle is released and cleared here. After any failure of openLdap the caller has
        // nothing to close.
        ldap_unbind_ext_s(*ld, nullptr, nullptr);
        *ld = nullptr;
        return failLdap(ctx, funcName, __LINE__, QXTK_ERR_LDAP_OPTION, static_cast<char*>(text), rc);
    }
    return QXTK_OK;
}

// Takes null for any part not yet obtained, so each stage of a search can use it. The value array
// is an allocation of its own and is freed apart from the message; the handle goes last.
void closeLdap(ldap* ld, ldapmsg* result, berval** values) {
    if (values) ldap_value_free_len(values);
    if (result) ldap_msgfree(result);
    if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
}

// Ownership depends on the result. On success the handle stays open and the caller passes handle,
// message and values to closeLdap. On failure the handle has already been closed here and must not
// be used again.
unsigned int searchLdap(QXTOOLKIT_CTX* ctx, const char* funcName, ldap* ld, const char* dn, const char* attribute,
                        berval*** values, ldapmsg** result) {
    *values = nullptr;
    *result = nullptr;
    // The list needs a closing null. Three slots hold the attribute asked for, a possible second
    // one and that null.
    char* attrs[3] = {const_cast<char*>(attribute ? attribute : ""), nullptr, nullptr};
    // A CA may publish its list under either name, so the query asks for both. Which one is used
    // depends on the order in the answer, since the first attribute returned is taken below.
    if (attribute && std::strcmp(attribute, "certificaterevocationlist") == 0)
        attrs[1] = const_cast<char*>("authorityrevocationlist");
    ByteString base(dn ? dn : "");
    ByteString utf8;
    // LDAP version 3 expects DNs in UTF-8. When the conversion fails, the name is sent as it came.
    if (UUTF8String::KSCToUTF8(base, &utf8) == 0) base = utf8;
    struct timeval limit = timeLeft(exchangeDeadline(ctx, getTimeout(ctx)));
    LDAPMessage* res = nullptr;
    // Base scope reads the one entry named by the DN, and the filter matches any entry. No bind
    // comes before it, so the directory is read anonymously.
    int rc = ldap_search_ext_s(ld, static_cast<char*>(base), LDAP_SCOPE_BASE, "(objectclass=*)", attrs, 0, nullptr,
                               nullptr, &limit, LDAP_NO_LIMIT, &res);
    if (rc != LDAP_SUCCESS) {
        // A search that fails can still deliver a message, so res is released along with the
        // handle.
        closeLdap(ld, res, nullptr);
        return failLdap(ctx, funcName, __LINE__, QXTK_ERR_LDAP_SEARCH, kMsgLdapSearch, rc);
    }
    // A successful search need not contain an entry, for example when the server sends only
    // references.
    LDAPMessage* entry = ldap_first_entry(ld, res);
    if (!entry) {
        closeLdap(ld, res, nullptr);
        // Stored without a function name, like the errors of failLdap, because downloadDataByLDAP
        // adds the frame.
        return fail(ctx, nullptr, __LINE__, QXTK_ERR_LDAP_NO_ENTRY, kMsgLdapNoEntry);
    }
    BerElement* ber = nullptr;
    // The name is taken from the answer and not from the request, because a server may return the
    // attribute with an option such as ";binary", and the values have to be fetched under that
    // spelling.
    char* name = ldap_first_attribute(ld, entry, &ber);
    // The position marker is freed with 0 because it refers to the buffer of the message, which is
    // still needed for the values.
    if (ber) ber_free(ber, 0);
    if (!name) {
        closeLdap(ld, res, nullptr);
        return fail(ctx, nullptr, __LINE__, QXTK_ERR_LDAP_NO_DATA, kMsgLdapNoAttribute);
    }
    berval** vals = ldap_get_values_len(ld, entry, name);
    ldap_memfree(name);
    if (!vals) {
        closeLdap(ld, res, nullptr);
        return fail(ctx, nullptr, __LINE__, QXTK_ERR_LDAP_NO_VALUES, kMsgLdapNoValues);
    }
    *values = vals;
    *result = res;
    return QXTK_OK;
}

// Copies one value out of the library's array and stores no error. The index may go as far as the
// closing null pointer, which counts as no data, but not beyond it.
unsigned int getIndexedAttribute(QXTOOLKIT_CTX*, berval** values, int index, ByteString* out) {
    out->empty();
    const berval* v = values[index];
    // Besides empty values, the four letters NULL are taken as a placeholder for a value that is
    // not there. The length is compared first because the bytes have no terminator.
    if (!v || v->bv_len == 0 || !v->bv_val || (v->bv_len == 4 && std::memcmp(v->bv_val, "NULL", 4) == 0))
        return QXTK_ERR_LDAP_NO_DATA;
    if (out->setBuffer(reinterpret_cast<const unsigned char*>(v->bv_val), static_cast<long>(v->bv_len)) != 0)
        return QXTK_ERR_NO_MEMORY;
    return QXTK_OK;
}

// Opens, searches, copies the usable values into the list and closes. Values are appended, so
// callers pass an empty list. Success means that at least one value was added, which lets callers
// read element 0 without a check.
unsigned int downloadDataByLDAP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port,
                                const char* dn, const char* attribute, PPlainText* values, int maxBytes) {
    const char* h = host ? host : "";
    const char* d = dn ? dn : "";
    const char* a = attribute ? attribute : "";
    ldap* ld = nullptr;
    berval** vals = nullptr;
    ldapmsg* res = nullptr;
    unsigned int rc = openLdap(ctx, funcName, h, port, &ld, maxBytes);
    if (rc == QXTK_OK) rc = searchLdap(ctx, funcName, ld, d, a, &vals, &res);
    // Both functions clean up after themselves when they fail, so nothing is closed on this path.
    if (rc != QXTK_OK) {
        // The earlier message goes into the new one as its last part. It is copied because the
        // context's text is about to be replaced.
        ByteString previous(storedText(ctx));
        return failfWhole(ctx, funcName, __LINE__, rc, kMsgLdapFrame, h, port, d, a, static_cast<char*>(previous));
    }
    int appended = 0;
    for (int i = 0; vals[i]; ++i) {
        ByteString value;
        if (getIndexedAttribute(ctx, vals, i, &value) != QXTK_OK) continue;
        // Text in PEM armour is passed over, since the callers expect binary values. The length
        // test keeps the comparison within short values.
        if (value.getLength() >= 5 && std::memcmp(value.getBuffer(), "-----", 5) == 0) continue;
        Logh(ctx, "INFO", __FILE__, __LINE__, funcName, &value, "[%d] %s", i, a);
        if (values->add(value) != 0) {
            closeLdap(ld, res, vals);
            return fail(ctx, funcName, __LINE__, QXTK_ERR_NO_MEMORY, "PPlainText::add");
        }
        ++appended;
    }
    closeLdap(ld, res, vals);
    // An entry whose values were all skipped is reported as an error and not as an empty success.
    if (appended == 0)
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_LDAP_NO_DATA, kMsgLdapNothingPublished, h, port, d, a);
    return QXTK_OK;
}

// ---------------------------------------------------------------------------
// Directory address of an issuer

unsigned int getLdapUrl(QXTOOLKIT_CTX* ctx, const char* funcName, int mode, const char* issuerDN,
                        ByteString& crlDpValue, int* dpIndex, bool* fromConf, ByteString* address) {
    *fromConf = false;
    const char* issuer = issuerDN ? issuerDN : "";
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrConfUse);
    char dirUrl[512] = "";
    char ctlDn[512] = "";
    bool haveDir = false;
    bool haveCtl = false;
    // An index other than -1 means that a distribution point has been chosen before for this
    // certificate. The configuration file is then left out, so that a retry goes on with the next
    // point.
    if (*dpIndex != -1 || !ctx->szConfFile[0]) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrConfNotSet);
    } else {
        UProfile profile;
        if (profile.setProfilePath(ctx->szConfFile) != 0) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrConfUnreadable);
        } else {
            int count = profile.getProfileIntEx("VALIDATOIN_OPTION", "CA_INFO_COUNT", 0);
            // The sections are numbered from 1: a count of 2 reads CA_INFO1 and CA_INFO2. A
            // section without CA_DN is passed over, and the default count of 0 skips the loop.
            for (int n = 1; n <= count; ++n) {
                char section[32];
                std::snprintf(section, sizeof section, "CA_INFO%d", n);
                char caDn[512];
                if (profile.getProfileStringEx(section, "CA_DN", caDn, sizeof caDn, "") == 0) continue;
                ByteString first(caDn), second(issuer);
                // Names are compared as DNs, with 0 for equal, and not as plain text.
                if (UDNSettings::CompareByName(first, second) != 0) continue;
                haveDir = profile.getProfileStringEx(section, "DIR_URL", dirUrl, sizeof dirUrl, "") > 0;
                haveCtl = profile.getProfileStringEx(section, "CTL_DN", ctlDn, sizeof ctlDn, "") > 0;
                if (mode == 0 && haveDir) {
                    *address = dirUrl;
                    *fromConf = true;
                    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCertLdapUrl, dirUrl);
                    return QXTK_OK;
                }
                // A trust list address needs both the directory and the entry's DN. If only one is
                // set, it is kept in dirUrl or ctlDn and the part below fills in the other.
                if (mode == 1 && haveDir && haveCtl) {
                    address->format2K("%s/%s", dirUrl, ctlDn);
                    *fromConf = true;
                    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCtlLdapUrl, dirUrl);
                    return QXTK_OK;
                }
                // The first section that matches the issuer ends the search, even when its
                // settings were not enough for an address. Later sections for the same issuer are
                // not read.
                break;
            }
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrConfNoEntry, issuer);
        }
    }

    if (mode == 1) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrBuiltIn);
        // indexOf reports 0xFFFFFFFF when the text is not found. The government branch in the
        // issuer's DN selects the setting, the default directory and the trust list's entry.
        bool gov = indexOf(issuer, "ou=gpki") != 0xFFFFFFFFu;
        ByteString dir;
        if (haveDir)
            dir = dirUrl;
        else
            directorySetting(ctx, gov ? "GPKI_DIR_URL" : "NPKI_DIR_URL", gov ? kDefaultGovDirUrl : kDefaultNationalDirUrl,
                             &dir);
        const char* ctl = haveCtl ? ctlDn : (gov ? issuer : kNationalCtlDN);
        // The length is limited to what ctlDn could hold, wherever the DN came from. It matters
        // for a government issuer, whose name comes from the caller.
        if (std::strlen(ctl) >= sizeof ctlDn)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_BUFFER_TOO_SMALL, kMsgBufferTooSmall);
        *address = dir;
        *address += "/";
        *address += ctl;
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCtlLdapUrl, static_cast<char*>(*address));
        return QXTK_OK;
    }

    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrCrlDpUse);
    // An issuer given by name has no distribution points, so the configuration file was its only
    // source and the search ends here.
    if (crlDpValue.getLength() == 0)
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_NO_DIR_ADDRESS, kMsgNoDirectoryAddress, issuer);
    std::vector<ByteString> names;
    ByteString info;
    if (distributionPointNames(crlDpValue, &names, &info) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, static_cast<char*>(info));
    // With a single name the index stays at -1, which tells fetchIssuer that there is no second
    // point to try. Without any name the address is empty, and parseURL refuses it in
    // locateIssuer.
    if (names.size() < 2) {
        *address = names.empty() ? ByteString() : names[0];
    } else {
        // With several names the index counts the attempts: three names are used at 0, 1 and 2,
        // and 3 returns QXTK_ERR_NO_MORE_DP. That code is returned without storing an error, so
        // the message of the last failed fetch stays in the context.
        if (*dpIndex == -1) *dpIndex = 0;
        if (*dpIndex < 0 || static_cast<size_t>(*dpIndex) >= names.size()) return QXTK_ERR_NO_MORE_DP;
        *address = names[static_cast<size_t>(*dpIndex)];
    }
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCrlDp, static_cast<char*>(*address));
    return QXTK_OK;
}

// ---------------------------------------------------------------------------
// Certificate paths

bool isRootCert(ByteString& cert, bool* selfIssued) {
    PCertUtil util;
    if (util.parseCertificate(cert) != 0) return false;
    ByteString subject = util.getSubjectDN();
    if (util.getErrorCode() != 0) return false;
    ByteString issuer = util.getIssuerDN();
    if (util.getErrorCode() != 0) return false;
    // Most CA certificates leave here: a subject that differs from the issuer cannot be a root,
    // and the signature need not be verified.
    if (UDNSettings::CompareByName(subject, issuer) != 0) return false;
    // Set before the signature is checked, so a caller can tell a self-issued certificate with a
    // bad signature from an ordinary CA. It is not set to false anywhere here; the caller has to
    // start it as false.
    if (selfIssued) *selfIssued = true;
    PPublicKey key;
    // A root carries its own signature, so the certificate is tested as its own issuer; 0 means
    // that it is.
    return key.isIssuerCert(cert, cert, false) == 0;
}

namespace {

// One path construction, carried from one issuer to the next.
struct PathSearch {
    QXTOOLKIT_CTX* ctx = nullptr;
    const char* funcName = nullptr;
    // The value 255 says that the input is the issuer's DN and not a certificate.
    int certType = 0;
    bool rootMode = false;  // a root export: only a candidate that issued the certificate counts
    ByteString current;     // the certificate whose issuer is sought
    // Kept in the order of fetching, the nearest issuer first. finishAtRoot turns the order round.
    std::vector<ByteString> fetched;
    ByteString aiaAddress;
    // Once false it stays false for the rest of the construction, and the directories are used
    // from then on.
    bool useAia = false;
    // -1 means that no distribution point has been chosen yet. fetchIssuer resets it for each new
    // CA.
    int dpIndex = -1;
    // Lets the construction end with the real reason when the distribution points run out.
    unsigned int lastFetchCode = QXTK_OK;
};

// Where one issuer is fetched from.
struct IssuerLocation {
    ByteString address;
    // Marks an address from the configuration file. locateIssuer accepts HTTP from there but not
    // from a distribution point.
    bool fromConf = false;
    int scheme = 0;
    int port = 0;
    ByteString host, path, attribute;
};

// With the RFC 3280 option the certificate's authority information access
// names where its issuer is; without one the directories are used.
unsigned int startFromAia(PathSearch& s, ByteString* caCerts) {
    QXTOOLKIT_CTX* ctx = s.ctx;
    const char* funcName = s.funcName;
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrAiaPath);
    PCertUtil util;
    if (util.parseCertificate(s.current) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    ByteString value = util.getAuthorityInformationAccess();
    // A certificate without the extension is no failure and simply leads to the directories. One
    // whose value is present but does not decode ends the construction.
    if (util.getErrorCode() == 0) {
        ByteString info;
        if (caIssuersAddress(value, &s.aiaAddress, &info) != 0)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, static_cast<char*>(info));
        s.useAia = s.aiaAddress.getLength() > 0;
    }
    if (!s.useAia) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrNoAia);
        caCerts->empty();
    }
    return QXTK_OK;
}

// The issuer's name and, unless the authority information access leads, the
// certificate's CRL distribution points (for the directory address).
unsigned int readIssuerName(PathSearch& s, bool byName, ByteString* issuerName, ByteString* crlDp) {
    if (byName) {
        // The input names the issuer: the configuration file gives its directory.
        *issuerName = s.current;
        return QXTK_OK;
    }
    QXTOOLKIT_CTX* ctx = s.ctx;
    const char* funcName = s.funcName;
    PCertUtil util;
    if (util.parseCertificate(s.current) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    *issuerName = util.getIssuerDN();
    if (util.getErrorCode() != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    // The points matter only to getLdapUrl, which is not called while the authority information
    // access leads. followOwnAia reads them later if that changes.
    if (!s.useAia) {
        *crlDp = util.getCRLDistributionPoints();
        if (util.getErrorCode() != 0)
            return fail(ctx, funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    }
    return QXTK_OK;
}

// An http address names one certificate, not a directory: each CA found
// leads on by its own address, or the directories take over.
unsigned int followOwnAia(PathSearch& s, ByteString* crlDp) {
    ByteString own;
    PCertUtil util;
    ByteString info;
    if (util.parseCertificate(s.current) == 0) {
        ByteString value = util.getAuthorityInformationAccess();
        // Unlike in startFromAia, a missing or undecodable value is not an error here. It only
        // clears the address, so that the directories take over.
        if (util.getErrorCode() != 0 || caIssuersAddress(value, &own, &info) != 0) own.empty();
    }
    if (own.getLength() > 0) {
        s.aiaAddress = own;
        return QXTK_OK;
    }
    Log(s.ctx, "EXAM", __FILE__, __LINE__, s.funcName, "%s", kTrNoAia);
    // readIssuerName skipped the distribution points while this flag was set, so they have to be
    // read now, before locateIssuer asks for them.
    s.useAia = false;
    *crlDp = util.getCRLDistributionPoints();
    if (util.getErrorCode() != 0)
        return fail(s.ctx, s.funcName, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    return QXTK_OK;
}

// The address the issuer named `n` is fetched from, parsed; when the
// distribution points are used up, the code of the last failed fetch.
unsigned int locateIssuer(PathSearch& s, const char* n, ByteString& crlDp, IssuerLocation* loc) {
    if (s.useAia) {
        loc->address = s.aiaAddress;
    } else {
        unsigned int rc = getLdapUrl(s.ctx, s.funcName, 0, n, crlDp, &s.dpIndex, &loc->fromConf, &loc->address);
        // Running out of points is only the consequence of earlier failures. The code of the last
        // fetch is returned in its place and agrees with the message still stored in the context.
        if (rc == QXTK_ERR_NO_MORE_DP) return s.lastFetchCode != QXTK_OK ? s.lastFetchCode : rc;
        if (rc != QXTK_OK) return rc;
    }
    unsigned int rc = parseURL(s.ctx, s.funcName, static_cast<char*>(loc->address), &loc->scheme, &loc->host,
                               &loc->port, &loc->path, &loc->attribute);
    if (rc != QXTK_OK) return rc;
    // A distribution point with an HTTP address delivers a CRL and not the issuer's certificate,
    // so it cannot serve as a directory. Addresses from the authority information access or the
    // configuration file are exempt.
    if (loc->scheme == kSchemeHttp && !loc->fromConf && !s.useAia)
        return failfWhole(s.ctx, s.funcName, __LINE__, QXTK_ERR_NO_DIR_ADDRESS, kMsgNoDirectoryAddress, n);
    return QXTK_OK;
}

// The candidates at the location: the one certificate of an http address,
// or the cACertificate values of the issuer's directory entry.
unsigned int fetchCandidates(PathSearch& s, IssuerLocation& loc, const char* n, std::vector<ByteString>* candidates) {
    QXTOOLKIT_CTX* ctx = s.ctx;
    const char* funcName = s.funcName;
    unsigned int rc = QXTK_OK;
    if (loc.scheme == kSchemeHttp) {
        const char* shown = static_cast<char*>(loc.path);
        // The leading slash is dropped for the log text only; the request below uses the whole
        // path.
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrHttpLocation, static_cast<char*>(loc.host), loc.port,
            shown[0] == '/' ? shown + 1 : shown);
        ByteString one;
        rc = downloadDataByHTTP(ctx, funcName, static_cast<char*>(loc.host), loc.port, static_cast<char*>(loc.path),
                                &one, kMaxCertificateFetch);
        if (rc == QXTK_OK) candidates->push_back(one);
    } else {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrLdapLocation, static_cast<char*>(loc.host), loc.port, n,
            "cacertificate");
        PPlainText list;
        // The entry read is the issuer's own name. The DN and the attribute in the address are not
        // used here; only its host and port count.
        rc = downloadDataByLDAP(ctx, funcName, static_cast<char*>(loc.host), loc.port, n, "cacertificate", &list,
                                kMaxCertificateEntryFetch);
        if (rc == QXTK_OK)
            for (int i = 0; i < list.count(); ++i) candidates->push_back(list.get(i));
    }
    return rc;
}

// The candidates joined to the path (on a root export only those that issued
// the current certificate): whether the last one taken is its issuer.
bool takeCandidates(PathSearch& s, std::vector<ByteString>& candidates) {
    bool found = false;
    for (ByteString& d : candidates) {
        if (s.rootMode) {
            PRFC3280_PathValidation validation;
            bool issued = false;
            // A candidate that cannot be checked is passed over, so one unreadable value does not
            // hide the others of the same entry.
            if (validation.isIssuerCert(d, s.current, &issued) != 0) continue;
            s.fetched.push_back(d);
            found = issued;
        } else {
            s.fetched.push_back(d);
            // Outside the root mode the candidates join the path as they were fetched, and the
            // last of them becomes the next current certificate.
            found = true;
        }
    }
    return found;
}

// The path ends at a root: the certificates fetched, root first, as one set.
unsigned int finishAtRoot(PathSearch& s, ByteString* caCerts) {
    RPCaPubs set;
    // Counts down without letting the unsigned index wrap: the test sees i before the decrement,
    // so three certificates are visited as 2, 1, 0. The last one fetched is the root and goes in
    // first.
    for (size_t i = s.fetched.size(); i-- > 0;) {
        RCertificate record;
        if (record.fromASN1Object(s.fetched[i]) != 0 || set.add(&record) != 0)
            return fail(s.ctx, s.funcName, __LINE__, QXTK_ERR_CA_SET, kMsgCaSetFailed,
                        record.getErrorCode() ? chainOf(record) : chainOf(set));
    }
    ByteString der = set.toASN1Object();
    if (set.getErrorCode() != 0)
        return fail(s.ctx, s.funcName, __LINE__, QXTK_ERR_CA_SET, kMsgCaSetFailed, chainOf(set));
    caCerts->swap(der);
    // Sources that failed on the way have left an error in the context. It is removed because the
    // construction has succeeded.
    clearErrorInfo(s.ctx);
    return QXTK_OK;
}

// One step up the path: the current certificate's issuer found and fetched.
// *pDone when the construction ends with the code returned; otherwise the
// next attempt follows (after a fetch that failed over to another source, or
// from the CA found).
unsigned int fetchIssuer(PathSearch& s, int attempt, ByteString* caCerts, bool* pDone) {
    QXTOOLKIT_CTX* ctx = s.ctx;
    const char* funcName = s.funcName;
    *pDone = true;
    ByteString issuerName;
    ByteString crlDp;
    // Only the very first step can start from a name; from the second on, current is a
    // certificate. A failed fetch by name is not retried, since neither fallback applies to it, so
    // a name does not reach a second attempt.
    unsigned int rc = readIssuerName(s, attempt == 0 && s.certType == 255, &issuerName, &crlDp);
    if (rc != QXTK_OK) return rc;
    // Points into issuerName, which has to stay unchanged and alive until this step ends.
    const char* n = static_cast<char*>(issuerName);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrIssuerFetch, n);
    // In the first step the address comes from the input certificate. From the second on, an HTTP
    // address has served its one certificate and the current CA's own is needed. An LDAP address
    // names a directory and is kept for the following issuers.
    if (s.useAia && attempt > 0 && indexOf(static_cast<char*>(s.aiaAddress), "http://") == 0) {
        rc = followOwnAia(s, &crlDp);
        if (rc != QXTK_OK) return rc;
    }
    IssuerLocation loc;
    rc = locateIssuer(s, n, crlDp, &loc);
    if (rc != QXTK_OK) return rc;

    const auto started = std::chrono::steady_clock::now();
    std::vector<ByteString> candidates;
    rc = fetchCandidates(s, loc, n, &candidates);
    if (rc != QXTK_OK) {
        s.lastFetchCode = rc;
        // The next attempt looks for the issuer of the same certificate again, this time through
        // the directories, because current has not changed.
        if (s.useAia) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, "%s", kTrAiaFallback);
            s.useAia = false;
            *pDone = false;
            return QXTK_OK;
        }
        // The index differs from -1 only when getLdapUrl had several names to choose from. Raising
        // it makes the next attempt take the following one: after a failure at 0, point 1 is tried
        // for the same certificate.
        if (loc.scheme == kSchemeLdap && s.dpIndex != -1) {
            Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrNextDp, s.dpIndex);
            ++s.dpIndex;
            *pDone = false;
            return QXTK_OK;
        }
        return rc;
    }
    if (!takeCandidates(s, candidates))
        return failfWhole(ctx, funcName, __LINE__, QXTK_ERR_NO_ISSUER, kMsgNoValidIssuer,
                          static_cast<char*>(loc.address), n);

    // The last certificate taken is the one whose issuer is sought next, or the root.
    s.current = s.fetched.back();
    bool selfIssued = false;
    if (isRootCert(s.current, &selfIssued)) {
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrRootFound, secondsSince(started));
        return finishAtRoot(s, caCerts);
    }
    // The issuer of a self-issued certificate has the same name, so going on would search for the
    // same entry again until the attempts run out.
    if (selfIssued) return fail(ctx, funcName, __LINE__, QXTK_ERR_NO_ISSUER, kMsgRootSignature);
    Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrCaFound, secondsSince(started));
    // The new CA has distribution points of its own. With -1 the configuration file is consulted
    // again as well.
    s.dpIndex = -1;
    *pDone = false;
    return QXTK_OK;
}

}  // namespace

// Climbs from a certificate, or from an issuer's name when certType is 255, to a root, one
// fetchIssuer call per step, and returns the CA certificates as one set. An input with its
// authority information access unreachable, one intermediate CA and a root takes three steps: the
// lost fetch, the intermediate CA, the root.
unsigned int constructCertPath(QXTOOLKIT_CTX* ctx, const char* funcName, int certType, ByteString& cert,
                               ByteString* caCerts) {
    PathSearch s;
    s.ctx = ctx;
    s.funcName = funcName;
    s.certType = certType;
    // The function name does more than label errors here: it also selects how strictly
    // takeCandidates picks.
    s.rootMode = funcName && std::strcmp(funcName, kRootCertExport) == 0;
    s.current = cert;
    // A bare name has no extensions to read, so 255 skips this start whatever the options say.
    if (certType != 255 && (ctx->ucOption & QXTK_OPT_RFC3280)) {
        const unsigned int rc = startFromAia(s, caCerts);
        if (rc != QXTK_OK) return rc;
    }
    for (int attempt = 0; attempt < kMaxPathAttempts; ++attempt) {
        bool done = false;
        const unsigned int rc = fetchIssuer(s, attempt, caCerts, &done);
        if (done) return rc;
    }
    // Reached when the attempts are used up without a root, even if the last fetch succeeded.
    return fail(ctx, funcName, __LINE__, QXTK_ERR_CV_PATH_FAILED, kMsgPathFailed);
}

// ---------------------------------------------------------------------------
// CRLs

unsigned int getCRLByCRLDP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* defaultAttribute,
                           ByteString& crlDpValue, ByteString* crl, ByteString* cacheKey) {
    // The points are tried in order and the first list obtained wins. Failures are collected in
    // errors and are reported only when no point delivers.
    std::vector<ByteString> names;
    ByteString info;
    if (distributionPointNames(crlDpValue, &names, &info) != 0)
        return fail(ctx, funcName, __LINE__, QXTK_ERR_CV_BAD_CRLDP, kMsgBadCrlDp, static_cast<char*>(info));
    ByteString errors;
    // Two message forms share this helper: with a, the format takes index, a and b; without it,
    // only index and b.
    auto note = [&](const char* format, int i, const char* a, const char* b) {
        ByteString line;
        if (a)
            line.format2K(format, i, a, b);
        else
            line.format2K(format, i, b);
        errors += line;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const int idx = static_cast<int>(i);
        const char* name = static_cast<char*>(names[i]);
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrDpLocation, name);
        int scheme = 0, port = 0;
        ByteString host, path, attribute, baseDn;
        if (std::strstr(name, "://")) {
            if (parseURL(ctx, funcName, name, &scheme, &host, &port, &path, &attribute) != QXTK_OK) {
                note(kMsgDpUrlFailed, idx, name, storedText(ctx));
                continue;
            }
            baseDn = path;
        } else {
            // A directory name says which entry to read but not on which server. The address that
            // follows it supplies host, port and attribute. If the pair fails, the loop comes to
            // that address on its own and then uses the DN inside it.
            baseDn = names[i];
            if (i + 1 < names.size()) {
                const char* next = static_cast<char*>(names[i + 1]);
                if (parseURL(ctx, funcName, next, &scheme, &host, &port, &path, &attribute) != QXTK_OK) {
                    note(kMsgDpUrlFailed, idx + 1, next, storedText(ctx));
                    continue;
                }
                if (scheme == kSchemeHttp) baseDn = path;
            } else {
                // With no address to follow, host and port stay empty. openLdap refuses them, so
                // this case is noted as a failed fetch like any other.
                scheme = kSchemeLdap;
                baseDn.empty();
            }
        }
        const auto started = std::chrono::steady_clock::now();
        unsigned int rc;
        ByteString got;
        if (scheme == kSchemeHttp) {
            rc = downloadDataByHTTP(ctx, funcName, static_cast<char*>(host), port, static_cast<char*>(path), &got);
        } else {
            PPlainText list;
            // An attribute in the address goes before the caller's default.
            const char* attr = attribute.getLength() > 0 ? static_cast<char*>(attribute) : defaultAttribute;
            rc = downloadDataByLDAP(ctx, funcName, static_cast<char*>(host), port, static_cast<char*>(baseDn), attr,
                                    &list);
            // Of several values the first is taken; a successful download has at least one.
            if (rc == QXTK_OK) got = list.get(0);
        }
        if (rc != QXTK_OK) {
            note(kMsgDpFetchFailed, idx, nullptr, storedText(ctx));
            continue;
        }
        Log(ctx, "EXAM", __FILE__, __LINE__, funcName, kTrDpSuccess, secondsSince(started));
        // The key is optional and follows the source: the hex digest of the path for HTTP, the DN
        // of the entry for LDAP.
        if (cacheKey) {
            if (scheme == kSchemeHttp) {
                QXHash hash;
                ByteString digest;
                if (hash.DigestData(1002, path, &digest, 1) != 0)
                    return fail(ctx, funcName, __LINE__, QXTK_ERR_DIGEST, kMsgDigestFailed, chainOf(hash));
                *cacheKey = digest.bin2str();
            } else {
                *cacheKey = baseDn;
            }
        }
        crl->swap(got);
        // The points that failed before do not make the call a failure.
        clearErrorInfo(ctx);
        return QXTK_OK;
    }
    // Also reached when the extension names no usable point; errors is then empty.
    return fail(ctx, funcName, __LINE__, QXTK_ERR_CRL_FETCH, static_cast<char*>(errors));
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;

extern "C" {

// Fetches one object from an HTTP or LDAP address. The data type selects the size cap and, for
// LDAP, the attribute to read and which of its values is returned.
unsigned int QXTK_QXAP_GetDataByURL(void* hCtx, int nDataType, char* pszURL, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Without a context there is nowhere to store an error, so only the code is returned.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_QXAP_GetDataByURL", __FILE__, __LINE__);
    if (!pszURL || !pszURL[0]) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgLocationMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) DataType = %d, URL = %s", nDataType, pszURL);
    int scheme = 0, port = 0;
    ByteString host, path, attribute;
    unsigned int rc = qxtk::parseURL(ctx, call.func(), pszURL, &scheme, &host, &port, &path, &attribute);
    if (rc != QXTK_OK) return rc;

    ByteString data;
    // Types 1 to 3 are certificates; the others lists (CRL, ARL, trust list).
    const bool certificate = nDataType >= 1 && nDataType <= 3;
    // For HTTP the type merely sets the cap, and a type unknown to the switch below is not
    // refused. The bytes are not compared with the type.
    if (scheme == qxtk::kSchemeHttp) {
        rc = qxtk::downloadDataByHTTP(ctx, call.func(), static_cast<char*>(host), port, static_cast<char*>(path), &data,
                                      certificate ? qxtk::kMaxCertificateFetch : qxtk::kMaxListFetch);
        if (rc != QXTK_OK) return rc;
    } else {
        // The type alone decides the attribute; one given in the address is not used.
        const char* attr = nullptr;
        switch (nDataType) {
            case 1: attr = "cacertificate"; break;
            case 2:
            case 3: attr = "usercertificate"; break;
            case 5: attr = "authorityrevocationlist"; break;
            case 6: attr = "certificaterevocationlist"; break;
            case 7: attr = "deltaRevocationList"; break;
            case 8: attr = "certificatetrustlist"; break;
            default: return call.fail(__LINE__, QXTK_ERR_DATA_KIND, qxtk::kMsgUnsupportedDataKind);
        }
        PPlainText list;
        rc = qxtk::downloadDataByLDAP(ctx, call.func(), static_cast<char*>(host), port, static_cast<char*>(path), attr,
                                      &list, certificate ? qxtk::kMaxCertificateEntryFetch : qxtk::kMaxListFetch);
        if (rc != QXTK_OK) return rc;
        int chosen = 0;
        if (nDataType == 2 || nDataType == 3) {
            // An entry may hold a signing and an encryption certificate. The first one fit for the
            // purpose is taken, and the last value if none is: with encryption at 0 and signing at
            // 1, type 2 returns value 1 and type 3 value 0.
            chosen = list.count() - 1;
            for (int i = 0; i < list.count(); ++i) {
                ByteString value = list.get(i);
                if (qxtk::keyUsagePermits(value, nDataType == 2 ? 1 : 2)) {
                    chosen = i;
                    break;
                }
            }
        }
        data = list.get(chosen);
    }
    rc = call.setOutput(__LINE__, data, pData, "data");
    if (rc != QXTK_OK) return rc;
    return call.finish(__LINE__);
}

// Reads the distribution points of a certificate and returns the first CRL that one of them
// delivers. The certificate itself only supplies the addresses and tells whether it belongs to a
// CA.
unsigned int QXTK_QXAP_GetCRLByCert(void* hCtx, BINSTR* pCert, BINSTR* pCRL) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_QXAP_GetCRLByCert", __FILE__, __LINE__);
    if (!pCert || !pCert->data || pCert->length <= 0)
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    if (!pCRL) return call.nullOutput(__LINE__, "pCRL");
    ByteString cert(pCert->data, pCert->length);
    qxtk::Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) Cert");
    PCertUtil util;
    if (util.parseCertificate(cert) != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    bool isCA = false;
    int rc = util.getBasicConstraints_cA(&isCA);
    // A certificate without basicConstraints counts as an end entity's. Other codes mean that the
    // extension could not be read.
    if (rc == 0x1000) {
        isCA = false;
    } else if (rc != 0) {
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    }
    ByteString crlDp = util.getCRLDistributionPoints();
    // An absent extension has its own code, so that a caller can tell it from a damaged
    // certificate. It is tested first because the next check would catch it too.
    if (util.getErrorCode() == 0x1000) return call.fail(__LINE__, QXTK_ERR_NO_CRL_DP, qxtk::kMsgNoCrlDp);
    if (util.getErrorCode() != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, static_cast<char*>(util.getErrorInfo()));
    ByteString crl;
    // Revoked CA certificates are listed in the authority revocation list, the others in the
    // certificate revocation list. The choice is only a default for LDAP points that name no
    // attribute. No cache key is needed here, hence the null.
    unsigned int code = qxtk::getCRLByCRLDP(ctx, call.func(), isCA ? "authorityrevocationlist" : "certificaterevocationlist",
                                            crlDp, &crl, nullptr);
    if (code != QXTK_OK) return code;
    code = call.setOutput(__LINE__, crl, pCRL, "pCRL");
    if (code != QXTK_OK) return code;
    return call.finish(__LINE__);
}

}  // extern "C"
