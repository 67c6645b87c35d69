// Builds the DER OCSPRequest that asks a responder for the status of one or
// more certificates: one CertID per target, an optional requestor name,
// nonces and acceptable response types, optionally signed with the
// requestor's key. No transport; one object per request.
//
// Every operation returns 0 or the number of its failing step, with one entry
// in the error-info chain; targets already added stay when a later step fails.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RTBSRequest;
class RExtensions;
class RAcceptableResponses;

class POCSPReq : public ProcessBase {
public:
    POCSPReq();
    ~POCSPReq() override;
    POCSPReq(const POCSPReq&) = delete;
    POCSPReq& operator=(const POCSPReq&) = delete;

    // A CertID from hashes the caller computed. The OID text (blank-separated)
    // names SHA-1, MD5, SHA-256, SHA-384 or SHA-512; null means SHA-1. The
    // serial number is the big-endian magnitude.
    int addTargetCertBySN(B514Q::ByteString& bsIssuerNameHash, B514Q::ByteString& bsIssuerKeyHash,
                          B514Q::ByteString& bsSerialNumber, char* szHashAlgOID);
    // The hashes of the issuer certificate's subject Name and public key
    // (SHA-384 is not taken here).
    int addTargetCertBySN(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsSerialNumber, char* szHashAlgOID);
    // As above with the serial number of the target certificate.
    int addTargetCertByCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsIssuerCert, char* szHashAlgOID);
    // SHA-1 of the certificate's issuer Name and its 20-octet authority key
    // identifier as the issuer key hash.
    int addTargetCertByCert(B514Q::ByteString& bsCert);
    // requestorName: a directoryName holding the certificate's subject.
    int setRequestorCert(B514Q::ByteString& bsCert);
    // Appends one nonce extension holding the bytes as they are.
    int setNonce(B514Q::ByteString& bsNonce);
    // Appends a response type given as blank-separated OID text.
    int addAcceptableResponseType(B514Q::ByteString& bsResponseTypeOid);
    // The unsigned request, or with bTBSOnly the TBSRequest alone. Each call
    // with acceptable types appends one more acceptable-responses extension.
    int makeOcspReq(B514Q::ByteString* pOut, bool bTBSOnly);
    // The request signed with the DER PrivateKeyInfo; the certs are the
    // signer's certificate, then caPubs (DER SEQUENCE OF Certificate, may be
    // empty). nHashAlg 0 means SHA-1.
    int makeSigOcspReq(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsSignerCert,
                       B514Q::ByteString& bsCaPubs, B514Q::ByteString* pOut, int nHashAlg);
    int makeSigOcspReq(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsSignerCert,
                       B514Q::ByteString* pCaCerts, int nCaCertCount, B514Q::ByteString* pOut, int nHashAlg);

private:
    // Records one entry at the caller's line and keeps the code; the code.
    int failAt(int line, const char* member, int code, const char* inner);
    // A step that failed inside this object: its chain becomes the inner text.
    int failWithChain(int line, const char* member, int code);
    bool ensureTBSRequest();
    // The issuer hashes of the two issuer forms: 0 or that step's number.
    int issuerHashes(B514Q::ByteString& bsIssuerCert, char* szHashAlgOID, B514Q::ByteString* pNameHash,
                     B514Q::ByteString* pKeyHash);

    RTBSRequest* m_pTBSReq;
    RExtensions* m_pExtensions;
    RAcceptableResponses* m_pAcceptableRes;
};
