// CertOrEncCert: the CHOICE of a certificate ([0] EXPLICIT, selector 0) and
// an encrypted certificate ([1] EXPLICIT, selector 1); 255 when nothing is
// chosen. Both members exist; the selector says which one is meant.
#pragma once
#include "RCertificate.h"
#include "REncryptedValue.h"
#include "SETCodeBase.h"

class RCertOrEncCert : public SETCodeBase {
public:
    RCertOrEncCert();
    explicit RCertOrEncCert(B514Q::ByteString& encoding);
    ~RCertOrEncCert() override;

    // Reads one constructed tagged alternative; another tag number is refused
    // (code 5) and stays in the selector.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The chosen member's own encoding ([0] or [1] around it); error code 3
    // when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The member, whatever the selector; error code 0 when it is the chosen
    // one, else 1.
    RCertificate* getCertificate();
    REncryptedValue* getEncryptedCert();
    int setCertificate(RCertificate* certificate);
    int setEncryptedCert(REncryptedValue* encryptedCert);
    // DER EncryptedValue bytes; 1 (label "m_encryptedCert") when they do not decode.
    int setEncryptedCert(B514Q::ByteString& der);

    enum { CHOICE_CERTIFICATE = 0, CHOICE_ENCRYPTED_CERT = 1, CHOICE_NONE = 255 };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    RCertificate m_certificate;
    REncryptedValue m_encryptedCert;
};
