// CertifiedKeyPair: the certificate or encrypted certificate, an optional
// [0] EXPLICIT encrypted private key, and a [1] publicationInfo that is read
// (presence bit 2) but not written: a pair that carried one does not encode.
#pragma once
#include "RCertOrEncCert.h"
#include "REncryptedValue.h"
#include "SETCodeBase.h"

class RCertifiedKeyPair : public SETCodeBase {
public:
    RCertifiedKeyPair();
    explicit RCertifiedKeyPair(B514Q::ByteString& encoding);
    ~RCertifiedKeyPair() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 privateKey, 2 publicationInfo seen when decoding.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RCertOrEncCert* getCertOrEncCert() { return &m_certOrEncCert; }
    int setCertOrEncCert(RCertOrEncCert* certOrEncCert);
    REncryptedValue* getPrivateKey() { return &m_privateKey; }
    int setPrivateKey(REncryptedValue* privateKey);
    // DER EncryptedValue bytes; 1 (label "m_privateKey") when they do not decode.
    int setPrivateKey(B514Q::ByteString& der);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RCertOrEncCert m_certOrEncCert;
    REncryptedValue m_privateKey;
    B514Q::ByteString m_publicationInfo;  // read to be recognised, never written
};
