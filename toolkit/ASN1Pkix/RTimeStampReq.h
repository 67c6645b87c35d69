// TimeStampReq: version, message imprint, and the optional policy, nonce,
// certReq (DEFAULT FALSE, written only when TRUE) and [0] IMPLICIT extensions.
#pragma once
#include "ASN1Boolean.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "RExtensions.h"
#include "RMessageImprint.h"
#include "SETCodeBase.h"

class RTimeStampReq : public SETCodeBase {
public:
    RTimeStampReq();
    explicit RTimeStampReq(B514Q::ByteString& encoding);
    ~RTimeStampReq() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 reqPolicy, 2 nonce, 4 certReq, 8 extensions.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getVersion() { return m_version.getInteger(); }
    RMessageImprint* getMessageImprint() { return &m_messageImprint; }
    ASN1ObjectIdentifier* getReqPolicy() { return &m_reqPolicy; }
    RExtensions* getExtensions() { return &m_extensions; }
    // The nonce's octets with one leading 00 or FF dropped; a negative nonce
    // also sets error code 1. Empty when there is no nonce.
    B514Q::ByteString& getNonce();
    long getIntNonce();
    bool getCertReq() const;

    int setVersion(long version);
    int setMessageImprint(RMessageImprint* imprint);
    int setReqPolicy(ASN1ObjectIdentifier* policy);
    // Big-endian magnitude octets (a 00 is put in front of a set top bit).
    int setNonce(B514Q::ByteString& nonce);
    int setNonce(long nonce);
    int setCertReq(bool certReq);
    int setExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RMessageImprint m_messageImprint;
    ASN1ObjectIdentifier m_reqPolicy;
    ASN1Integer m_nonce;
    ASN1Boolean m_certReq;
    RExtensions m_extensions;
};
