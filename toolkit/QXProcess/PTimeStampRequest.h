// Builds the DER of a time-stamp request: the message imprint (a hash of the
// data, or a hash the caller has), an optional policy, nonce and certReq
// flag, and optional extensions. No I/O and no keys; one object per request.
//
// Every operation returns 0 or the number of its failing check, with one
// entry in the error-info chain; a failed setter leaves the values set
// before it in place.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RTimeStampReq;
class RExtensions;

class PTimeStampRequest : public ProcessBase {
public:
    PTimeStampRequest();
    ~PTimeStampRequest() override;
    PTimeStampRequest(const PTimeStampRequest&) = delete;
    PTimeStampRequest& operator=(const PTimeStampRequest&) = delete;

    // The hash OID text (blank-separated) names one of SHA-1, MD5, HAS-160,
    // SHA-256 or SHA-512; the hash value is taken as given (its length is
    // not compared with the algorithm).
    int setMessageImprint_ByHash(B514Q::ByteString& bsHash, char* pszHashOid);
    // Hashes the data once with the named algorithm, then as above.
    int setMessageImprint(B514Q::ByteString& bsData, char* pszHashOid);
    // Any non-digit separates the arcs of the policy text.
    int setReqPolicy(B514Q::ByteString& bsPolicy);
    // Big-endian bytes; a 00 is put in front of a set top bit.
    int setNonce(B514Q::ByteString& bsNonce);
    // Only true is written (false is the DER default).
    int setCertReq(bool bCertReq);
    // Appends one extension (critical written only when true).
    int addExtension(char* pszOid, B514Q::ByteString& bsValue, bool bCritical);
    // Version 1, the collected extensions, and the DER into *pOut.
    int makeTimeStampReq(B514Q::ByteString* pOut);

private:
    bool ensureRequest();
    // Both imprint setters: the input is the hash value, or with bDigest the
    // data to hash first (one check number more from there on).
    int setImprint(B514Q::ByteString& bsInput, char* pszHashOid, bool bDigest);
    // Steps 1 and 2 of both imprint setters: the hash code of the OID text
    // and its AlgorithmIdentifier; 0, 1 or 2.
    int digestAlgorithm(char* pszHashOid, int* pCode, B514Q::ByteString* pAlgId);

    RTimeStampReq* m_pTimeStampReq;
    RExtensions* m_pExtensions;
};
