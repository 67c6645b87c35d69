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

#include "ByteString.h"

struct QXTOOLKIT_CTX;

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
// leaves source and key untouched. Without source the caches are passed over
// (the fetched set still rewrites the cache file). key receives the cache key.
unsigned int readCaPubs(QXTOOLKIT_CTX* ctx, const char* funcName, int certType, B514Q::ByteString& cert,
                        B514Q::ByteString* caPubs, int* source, B514Q::ByteString* key);

// Stores a composed path under key in the memory cache, replacing the entry
// of an equal key; beyond kMaxCachedPaths keys the oldest entry is dropped.
// 0, or 1002 (nothing stored) when memory runs out.
unsigned int setCertPath(QXTOOLKIT_CTX* ctx, B514Q::ByteString& key, B514Q::ByteString& path);
// Index of the entry whose key equals key byte for byte, or -1.
int getCertPathIndex(QXTOOLKIT_CTX* ctx, const char* key);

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

}  // namespace qxtk
