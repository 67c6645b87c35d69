// The toolkit's directory client (HTTP GET and anonymous LDAP version 3
// base-object searches), the directory address of an issuer, the upward
// gathering of CA certificates and the fetching of CRLs by distribution point.
//
// Functions that report errors take the context first and most the calling
// export's name next (the function name of their texts; may be null). They
// return 0 or a toolkit code that they have also stored in the context.
//
// Nothing fetched here is trusted here: constructCertPath only gathers the
// certificates above a certificate up to a self-signed one; whoever uses the
// result must match its root against a local trust list.
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;
struct ldap;
struct ldapmsg;
struct berval;
class PPlainText;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_CA_SET = 1537,
    QXTK_ERR_URL_FORMAT = 6000,
    QXTK_ERR_URL_SCHEME = 6001,
    QXTK_ERR_LDAP_INIT = 6002,
    QXTK_ERR_LDAP_OPTION = 6004,
    QXTK_ERR_LDAP_SEARCH = 6005,
    QXTK_ERR_LDAP_NO_ENTRY = 6006,
    QXTK_ERR_LDAP_NO_VALUES = 6007,
    QXTK_ERR_LDAP_NO_DATA = 6008,
    QXTK_ERR_CRL_FETCH = 6010,
    QXTK_ERR_HTTP_CONNECT = 6011,
    QXTK_ERR_HTTP_SEND = 6012,
    QXTK_ERR_HTTP_RECV = 6013,
    QXTK_ERR_HTTP_PEM = 6014,
    QXTK_ERR_NO_DIR_ADDRESS = 6017,
    QXTK_ERR_NO_ISSUER = 6018,
    QXTK_ERR_NOT_DER = 6019,
    QXTK_ERR_NO_MORE_DP = 7502,
};

enum { kSchemeHttp = 1, kSchemeLdap = 2 };

// The largest percent-encoded HTTP request path, its NUL included.
const int kHttpPathBuffer = 1024;

// The largest answer taken for what is fetched. One certificate (an issuer
// by its caIssuers address, a root) is a few KiB; a directory entry's
// cACertificate values hold a few of them (cross certificates beside the
// CA's own). A CRL, ARL or trust list grows with what it lists: 8 MiB holds
// some 200,000 revoked certificates, well above a partitioned CRL of a
// distribution point, while one page's fetch cannot make the agent hold
// more. Every exchange ends within the network time-out, and all exchanges
// of one export call within kCallNetworkTimeOuts of them (QXToolkitContext.h).
const int kMaxCertificateFetch = 64 * 1024;
const int kMaxCertificateEntryFetch = 512 * 1024;
const int kMaxListFetch = 8 * 1024 * 1024;

// Splits an "http://" or "ldap://" address. Host, path and attribute must be
// printable: control characters (and blanks in the host) are refused with
// 6000, so no request line or header can be smuggled in; a port over 65535
// is refused too. 0, 6000 or 6001.
unsigned int parseURL(QXTOOLKIT_CTX* ctx, const char* funcName, const char* url, int* scheme,
                      B514Q::ByteString* host, int* port, B514Q::ByteString* path, B514Q::ByteString* attribute);

// Percent-encodes a request path (RFC 3986): unreserved and reserved
// characters and well-formed "%XX" triplets stay, every other byte (blank,
// control, non-ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}', a stray
// '%') becomes "%XX". 0 with the NUL-terminated text; 1 when it does not fit
// destSize (dest then holds an empty text).
int ChangeHttpSpecialChar(char* dest, int destSize, const char* src, int srcLength);

// One object by HTTP/1.0 GET (the client does not decode chunked bodies); an
// empty or null path asks for "/". A PEM body (path containing "pem") and a
// Base64 body (first byte 'M') are decoded; the result must begin with 0x30.
// A body over maxBytes gives
// 6013; an exchange past its deadline 1017. 0, 1005, 1017, 5501, 6011, 6012,
// 6013, 6014 or 6019.
unsigned int downloadDataByHTTP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port,
                                const char* path, B514Q::ByteString* out, int maxBytes = kMaxListFetch);

// LDAP connection for host and port, version 3, server time limit and
// connect time-out of the context's network time-out (no later than the
// export call's network budget), answers of at most maxBytes. No bind is
// sent. An empty host or port 0 is refused. The host is resolved here,
// within the same time: a name not found fails with 6005 (LDAP_SERVER_DOWN),
// a look-up that does not end in time with 6005 (LDAP_TIMEOUT), as the
// search would. 0, 6002, 6004 or 6005.
unsigned int openLdap(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port, ldap** ld,
                      int maxBytes = kMaxListFetch);
// Base-object search of dn for attribute (with "authorityrevocationlist"
// beside "certificaterevocationlist"); the values of the entry's first
// attribute. Every failure releases the connection. 0, 6005 to 6008.
unsigned int searchLdap(QXTOOLKIT_CTX* ctx, const char* funcName, ldap* ld, const char* dn, const char* attribute,
                        berval*** values, ldapmsg** result);
// The value at index, or 6008 (nothing stored) for an empty value or "NULL".
unsigned int getIndexedAttribute(QXTOOLKIT_CTX* ctx, berval** values, int index, B514Q::ByteString* out);
void closeLdap(ldap* ld, ldapmsg* result, berval** values);
// Every usable value of attribute at dn, in the directory's order (empty,
// "NULL" and values beginning "-----" are passed over). 0 or the failing
// step's code.
unsigned int downloadDataByLDAP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* host, int port,
                                const char* dn, const char* attribute, PPlainText* values,
                                int maxBytes = kMaxListFetch);

// The directory address for an issuer: mode 0 certificates, 1 trust list.
// The configuration's CA_INFO sections first (only while *dpIndex is -1),
// then the built-in directories (mode 1) or the certificate's distribution
// points (mode 0). 0, 1005, 1500, 6017 or 7502 (nothing stored).
unsigned int getLdapUrl(QXTOOLKIT_CTX* ctx, const char* funcName, int mode, const char* issuerDN,
                        B514Q::ByteString& crlDpValue, int* dpIndex, bool* fromConf, B514Q::ByteString* address);

// The built-in directory addresses when the configuration file names none
// (section VALIDATOIN_OPTION, keys GPKI_DIR_URL and NPKI_DIR_URL).
extern const char kDefaultGovDirUrl[];
extern const char kDefaultNationalDirUrl[];
extern const char kNationalCtlDN[];

// True when the certificate is self-issued (then *selfIssued is set) and its
// own key verifies its signature.
bool isRootCert(B514Q::ByteString& cert, bool* selfIssued);

// The CA certificates above cert up to a self-signed one, root first, as a
// DER SEQUENCE OF Certificate. certType 255: cert is the issuer's DN text.
unsigned int constructCertPath(QXTOOLKIT_CTX* ctx, const char* funcName, int certType, B514Q::ByteString& cert,
                               B514Q::ByteString* caCerts);

// The CRL at the first distribution point that answers; cacheKey (may be
// null) names it: the entry's DN, or the MD5 hex of the HTTP path.
unsigned int getCRLByCRLDP(QXTOOLKIT_CTX* ctx, const char* funcName, const char* defaultAttribute,
                           B514Q::ByteString& crlDpValue, B514Q::ByteString* crl, B514Q::ByteString* cacheKey);

}  // namespace qxtk
