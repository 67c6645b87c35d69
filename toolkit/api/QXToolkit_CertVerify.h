// What certificate verification rests on: the CA certificates above a
// certificate (preset set, the context's path cache, a cache file under the
// work directory, or the directories), the certificate trust lists that let a
// trusted root vouch for another root, the verification settings of a
// context and the parser of the time texts the exports accept.
//
// Functions take the context first and the calling export's name next; they
// return 0 or a toolkit code they have also stored on the context (1511 of
// verifyCTL alone is returned without a message).
#pragma once
#include <ctime>
#include <string>

#include "ByteString.h"

struct QXTOOLKIT_CTX;
class CTCPComm;

namespace qxtk {

enum : unsigned int {
    QXTK_ERR_CV_BAD_CERT = 1500,
    QXTK_ERR_BAD_TRUSTED_LIST = 1508,
    QXTK_ERR_CTL_NOT_LISTED = 1511,
    QXTK_ERR_BAD_CTL = 1512,
    QXTK_ERR_CTL_NOT_YET_VALID = 1513,
    QXTK_ERR_CTL_EXPIRED = 1514,
    QXTK_ERR_CTL_NO_SIGNER = 1515,
    QXTK_ERR_CTL_OTHER_SIGNER = 1516,
    QXTK_ERR_BAD_CAPUBS = 1543,
    QXTK_ERR_CV_BAD_TIME = 3004,
    QXTK_ERR_BAD_TRUSTED_CERT = 3009,
    QXTK_ERR_CV_DIGEST = 5010,
    QXTK_ERR_BAD_OBJECTS = 7500,
    QXTK_ERR_OBJECTS_ENCODE = 7501,
    QXTK_ERR_OBJECT_INDEX = 7502,
    QXTK_ERR_DN_DIFFER = 7503,
};

// Sources of a CA set.
enum { kCaPubsFromNetwork = 0, kCaPubsFromFile = 1, kCaPubsFromMemory = 2 };

// The most paths the context's memory cache keeps; the oldest goes first.
const int kMaxCachedPaths = 64;

// The CA certificates above cert (certType 255: cert is the issuer's DN text;
// 3 an OCSP responder's certificate; any other value an ordinary one) as a DER
// SEQUENCE OF Certificate. A preset set of the context answers at once and
// leaves source and key untouched. Without source the caches are passed over.
// key receives the cache key. A set fetched here is not kept: the caches
// hold only what a verification validated (keepCertPath).
unsigned int readCaPubs(QXTOOLKIT_CTX* ctx, const char* funcName, int certType, B514Q::ByteString& cert,
                        B514Q::ByteString* caPubs, int* source, B514Q::ByteString* key);

// Stores a composed path under key in the memory cache, replacing the entry
// of an equal key; beyond kMaxCachedPaths keys the oldest entry is dropped.
// 0, or 1002 (nothing stored) when memory runs out.
unsigned int setCertPath(QXTOOLKIT_CTX* ctx, B514Q::ByteString& key, B514Q::ByteString& path);
// Index of the entry whose key equals key byte for byte, or -1.
int getCertPathIndex(QXTOOLKIT_CTX* ctx, const char* key);
// Keeps a path that validated to a trusted root: the cache file under the
// work directory (when it can be written) and, with inMemory, the memory
// cache. 0, or 1002 when memory runs out.
unsigned int keepCertPath(QXTOOLKIT_CTX* ctx, B514Q::ByteString& key, B514Q::ByteString& path, bool inMemory);
// Forgets the path kept under key, in memory and on disk.
void dropCertPath(QXTOOLKIT_CTX* ctx, B514Q::ByteString& key);

// The trust list published for the trusted root with subject DN text dn.
// From a directory entry: with *index -1 the first value, and *index becomes
// the number of values; else the value at *index. From an http address: the
// body, *index unchanged. fromCache (may be null) is set to false.
unsigned int readCTL(QXTOOLKIT_CTX* ctx, const char* funcName, const char* dn, B514Q::ByteString* ctl,
                     bool* fromCache, int* index);

// 0 when trusted signed ctl and ctl lists root; 1511 (no message) when a good
// list does not name root; else the stored failure.
unsigned int verifyCTL(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& ctl, B514Q::ByteString& root,
                       B514Q::ByteString& trusted);

// Whether root is vouched for by a trust list of one of the trusted
// certificates (a DER list of DER certificates). 0 with *trusted set, or the
// failure that ends the verification.
unsigned int searchCTL(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& root,
                       B514Q::ByteString& trustedList, bool* trusted);

// ---------------------------------------------------------------------------
// Certificate verification, revocation by CRL and ARL, the OCSP client.

// Codes of the family; those other families raise too (1504, 1518, 1538,
// 1540) are named in QXToolkitContext.h.
enum : unsigned int {
    QXTK_ERR_CV_RETRY = 100,
    QXTK_ERR_CV_NO_PATH = 1506,
    QXTK_ERR_CV_NO_TRUSTED = 1507,
    QXTK_ERR_CV_PATH = 1517,
    QXTK_ERR_CV_KEY_USAGE = 1519,
    QXTK_ERR_CV_BASIC_CONSTRAINTS = 1520,
    QXTK_ERR_CV_NAME_CONSTRAINTS = 1521,
    QXTK_ERR_CV_POLICIES = 1522,
    QXTK_ERR_CV_HOLD = 1524,
    QXTK_ERR_CV_REVOKED = 1525,
    QXTK_ERR_CV_UNKNOWN = 1526,
    QXTK_ERR_OCSP_CONNECT = 1527,
    QXTK_ERR_OCSP_SEND = 1528,
    QXTK_ERR_OCSP_RECV = 1529,
    QXTK_ERR_CRL_BAD = 1530,
    QXTK_ERR_CRL_NOT_YET_VALID = 1531,
    QXTK_ERR_CRL_EXPIRED = 1532,
    QXTK_ERR_OCSP_REQUEST = 1533,
    QXTK_ERR_OCSP_RESPONSE = 1534,
    QXTK_ERR_OCSP_REJECTED = 1535,
    QXTK_ERR_OCSP_OTHER_RESPONSE = 1536,
    QXTK_ERR_CV_NO_OCSP_URL = 1539,
    QXTK_ERR_CV_CRL_CHECK = 1542,
};

// The largest OCSP response body accepted.
const int kMaxOcspResponse = 1024 * 1024;
// How deep verifications of indirect CRL issuers may nest.
const int kMaxCrlIssuerDepth = 2;

// What a check that failed on a kept CA path stored (code and text), for
// its repeat on a fresh path.
struct KeptPathFailure {
    unsigned int code = 0;
    std::string text;
};

// The verification driver. certType 255: cert holds a CRL issuer's DN text
// and out receives that issuer's certificate; else out (may be null)
// receives the OCSP responder's certificate when OCSP decided. 0, 100 (the
// kept CA path is stale, or a check failed on it: repeat once with retry)
// or a stored code. kept (may be null) carries a failure on the kept path
// from the first attempt to the repeat: when the repeat can fetch or
// compose no path, that failure is stored again and answered.
unsigned int verifyCert(QXTOOLKIT_CTX* ctx, const char* funcName, bool retry, B514Q::ByteString& cert, int certType,
                        const char* policies, bool sign, B514Q::ByteString* myCert, B514Q::ByteString* myKey,
                        B514Q::ByteString* out, KeptPathFailure* kept = nullptr);
// verifyCert and, when it answers 100, its one repeat with retry.
unsigned int verifyCertWithRetry(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& cert, int certType,
                                 const char* policies, bool sign, B514Q::ByteString* myCert,
                                 B514Q::ByteString* myKey, B514Q::ByteString* out);

// Revocation of cert by the list its distribution points name (arl: the
// authority revocation list of a CA certificate). 0 not listed, 1524 on
// hold, 1525 revoked, or another stored code. revTime gets the local time
// text, reason the caller's reason code (2 keyCompromise, 6 hold, 99 ...).
unsigned int checkCertStatByCRL(QXTOOLKIT_CTX* ctx, const char* funcName, bool arl, B514Q::ByteString& crlDp,
                                B514Q::ByteString& issuer, B514Q::ByteString& cert, B514Q::ByteString* revTime,
                                int* reason);
// Checks the list against issuer and cert at the time of judgement and
// looks cert up. 0 with the outputs set, or a stored code.
unsigned int processCRL(QXTOOLKIT_CTX* ctx, const char* funcName, bool unused, B514Q::ByteString& crl,
                        B514Q::ByteString& cert, B514Q::ByteString& issuer, bool* revoked, int* reason,
                        long* revTime);
// Zero-fills the 20-byte buffer and copies the text in: false, or true when
// it does not fit.
bool changeTimeFormat(B514Q::ByteString& text, char* buf);

// One OCSP exchange for cert. 0 good, 1524, 1525 or another stored code.
unsigned int checkCertStatByOCSP(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& url,
                                 B514Q::ByteString& issuer, B514Q::ByteString& cert, bool sign,
                                 B514Q::ByteString& myCert, B514Q::ByteString& myKey,
                                 B514Q::ByteString* responderCert);
// The DER request with a fresh 8-byte nonce; hashAlg (may be null) gets the
// CertID's hash code.
unsigned int makeOCSPReqMsg(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& issuer,
                            B514Q::ByteString& cert, bool list, bool sign, B514Q::ByteString& myCert,
                            B514Q::ByteString& myKey, B514Q::ByteString* nonce, B514Q::ByteString* request,
                            int* hashAlg = nullptr);
unsigned int sendAndRecvOCSP(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& url,
                             B514Q::ByteString& request, B514Q::ByteString* response);
// Reads an answer from a connected client: the header's Content-Length (at
// most kMaxOcspResponse), then exactly that many body bytes.
unsigned int readOCSPResponse(QXTOOLKIT_CTX* ctx, const char* funcName, CTCPComm& tcp,
                              B514Q::ByteString* response);
// Checks the response: status, nonce, the single response whose CertID is
// the request's (issuer, cert, hashAlg), the signer (the issuer or a
// certificate it issued for OCSP signing) and the response's times. 0 or a
// stored code.
unsigned int processOCSPResMsg(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& response,
                               B514Q::ByteString& nonce, B514Q::ByteString& issuer, B514Q::ByteString& cert,
                               int hashAlg, bool* revoked, int* reason, B514Q::ByteString* responderCert);
unsigned int getOCSPUrl(QXTOOLKIT_CTX* ctx, const char* funcName, B514Q::ByteString& cert, B514Q::ByteString* url);

}  // namespace qxtk
