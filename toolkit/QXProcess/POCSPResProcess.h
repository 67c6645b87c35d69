// Reads the DER OCSPResponse a responder returns: the response status, and
// for a successful basic response the responder identification, the
// production time, the nonce, the carried certificates and up to 128 single
// responses. The signature is checked with the first carried certificate,
// which must be the responder the ResponderID names; whether that responder
// is authorised and whether the CertIDs match what was asked is left to the
// caller.
#pragma once
#include <cstdint>
#include <ctime>

#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RRDNSequence;

// One SingleResponse in plain fields.
struct OCSP_SINGLE_RES {
    B514Q::ByteString bsIssuerNameHash;
    B514Q::ByteString bsIssuerKeyHash;
    B514Q::ByteString bsSerialNumber;  // magnitude, no sign octet
    // "0" good, "X" unknown, else the revocationTime text (e.g. 20240115093000Z).
    B514Q::ByteString bsStatus;
    int32_t nRevocationReason;  // -1 when none was given
    time_t tThisUpdate;
    time_t tNextUpdate;  // 0 when absent
};

class POCSPResProcess : public ProcessBase {
public:
    enum { MAX_SINGLE_RES = 128 };

    POCSPResProcess();
    ~POCSPResProcess() override;
    POCSPResProcess(const POCSPResProcess&) = delete;
    POCSPResProcess& operator=(const POCSPResProcess&) = delete;

    // 0, or the failing step. A status other than successful is kept and
    // 0 returned with nothing else read.
    int parseOcspResponse(B514Q::ByteString& bsDer);
    int parseBasicOCSPResponse(B514Q::ByteString& bsDer);

    int64_t getResponseStatus() const { return m_nResponseStatus; }
    // The DER of the first RDN of a responder identified by name.
    B514Q::ByteString& getResponderName() { return m_bsResponderName; }
    B514Q::ByteString& getResponderKeyHash() { return m_bsResponderKeyHash; }
    B514Q::ByteString& getNonce() { return m_bsNonce; }
    time_t getProducedAt() const { return m_tProducedAt; }
    int getSingleResCount() const { return m_nSingleResCount; }
    // Record nIndex (0 <= nIndex < getSingleResCount()); null outside.
    OCSP_SINGLE_RES* getSingleRes(int nIndex);
    // The first carried certificate.
    B514Q::ByteString& getResponderCert();
    // The carried certificates after the first as a DER SEQUENCE OF Certificate.
    B514Q::ByteString& getResponderCaPubs();

private:
    // Records one entry at the caller's line and keeps the code; the code.
    // Nothing of an earlier response may pass for the next one's: the
    // responder fields, the nonce, producedAt and the count of records.
    void clearResponseFields();
    int failAt(int line, const char* member, int code, const char* inner);
    // Whether the certificate is the one the ResponderID names: by its
    // subject Name (equal as a path's names are, whatever their string
    // types, ASCII case and blank runs), or (when the key hash is not
    // empty) the SHA-1 of its key.
    bool namesResponder(B514Q::ByteString& bsCert, RRDNSequence* pName, B514Q::ByteString& bsKeyHash);

    int64_t m_nResponseStatus;
    ASN1Sequence* m_pCerts;
    B514Q::ByteString m_bsResponderKeyHash;
    B514Q::ByteString m_bsResponderName;
    B514Q::ByteString m_bsNonce;
    time_t m_tProducedAt;
    int m_nSingleResCount;
    OCSP_SINGLE_RES* m_stSingleRes;
};
