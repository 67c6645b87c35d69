// The client side of the identity-verification server (IVS): its settings,
// its signing and key-management certificates (fetched from a directory,
// kept in cache files under the work directory, used only when they
// validate to a trusted certificate of the context), the XML request, one
// HTTP exchange, the tag scanner and the checks of the signed answer.
//
// Answers are read defensively: the message type, nonce, answer code and its
// description are taken only from inside the signed <IVS> element, which
// must occur exactly once, and each of them must occur exactly once.
#pragma once
#include "ByteString.h"
#include "QXToolkit_CertVerify.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_IVS_CONNECT = 2100,
    QXTK_ERR_IVS_SEND = 2101,
    QXTK_ERR_IVS_RECV = 2102,
    QXTK_ERR_IVS_RESPONSE = 2103,
    QXTK_ERR_IVS_NO_VID_SERVICE = 2104,
    QXTK_ERR_IVS_INTERNAL = 2105,
    QXTK_ERR_IVS_REQUESTER_REVOKED = 2106,
    QXTK_ERR_IVS_REQUESTER_UNTRUSTED = 2107,
    QXTK_ERR_IVS_NO_PERMISSION = 2109,
    QXTK_ERR_IVS_BAD_REQUEST = 2110,
    QXTK_ERR_IVS_UNKNOWN_CODE = 2111,
    QXTK_ERR_IVS_KM_CERT = 2115,
    QXTK_ERR_IVS_SIGN_CERT = 2116,
    QXTK_ERR_IVS_UNTRUSTED = 2117,
    QXTK_ERR_IVS_CACHE = 2503,
};

// Built-in settings, taken when the configuration names none.
extern const char kDefaultIvsHost[];
extern const int kDefaultIvsPort;
extern const char kDefaultIvsCertUrl[];

// Request and answer bodies fit this buffer (the request at most one byte less).
const int kIvsBufferSize = 7168;

// Selectors of ReadIVSCert.
enum { IVS_SIGN_CERT = 2, IVS_KM_CERT = 3 };

// host and certUrl hold 512 bytes. Section IVS keys IP, PORT (0 keeps the
// default) and SVR_KM_CERT_URL, section QXTK_OPTION key TIME_OUT (0 or less
// keeps 10).
void getIVSInfo(QXTOOLKIT_CTX* ctx, const char* confPath, char* host, int* port, char* certUrl, int* timeout);

// One of the server's certificates: the cache file while it has not expired,
// else the directory entry of certUrl over LDAP (the first value with the
// key usage of its role); either only when it validates to a trusted
// certificate. 0, 2115, 2116, 2117 or 2503, stored under func.
unsigned int ReadIVSCert(QXTOOLKIT_CTX* ctx, const char* func, const char* certUrl, int selector, bool bypassCache,
                         B514Q::ByteString* cert);

// The request of type "B1" when func is the VID export's name (idn and
// certUrl then used), else "A1". nonce receives the Base64 nonce text.
unsigned int MakeIVSReqMsg(QXTOOLKIT_CTX* ctx, const char* func, const char* idn, const char* certUrl,
                           B514Q::ByteString& cert, B514Q::ByteString& myCert, B514Q::ByteString* nonce,
                           B514Q::ByteString* request);

unsigned int SendAndRecv(QXTOOLKIT_CTX* ctx, const char* func, const char* host, int port, int timeout,
                         B514Q::ByteString& request, B514Q::ByteString* answer);

// 0; 1 no `MessageType Type="`; 2 no closing quote.
int GetMessageType(const B514Q::ByteString& text, B514Q::ByteString* value);
// 0; 3 no opening tag; 4 no closing tag (1, 2: tags not formed).
int GetValue(const B514Q::ByteString& text, const char* name, bool withTags, B514Q::ByteString* value);

// 0 or the stored code of the first failing check, or of the answer code.
unsigned int ProcessIVSResMsg(QXTOOLKIT_CTX* ctx, const char* func, B514Q::ByteString& nonce, const char* certUrl,
                              B514Q::ByteString& answer);

}  // namespace qxtk
