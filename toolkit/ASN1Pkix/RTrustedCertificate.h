// One entry of a certificate trust list: the hash of the trusted certificate
// and its optional attributes.
#pragma once
#include "ASN1OctetString.h"
#include "RTrustedCertificateAttributes.h"
#include "SETCodeBase.h"

class RTrustedCertificate : public SETCodeBase {
public:
    RTrustedCertificate();
    explicit RTrustedCertificate(B514Q::ByteString& encoding);
    ~RTrustedCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The hash octets, held in the member itself.
    B514Q::ByteString& getTrustedCertificateHash() { return m_trustedCertificateHash.getValue(); }
    int setTrustedCertificateHash(B514Q::ByteString& hash);
    RTrustedCertificateAttributes* getTrustedCertificateAttributes() { return &m_trustedCertificateAttributes; }
    int setTrustedCertificateAttributes(RTrustedCertificateAttributes* attributes);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_trustedCertificateHash;
    RTrustedCertificateAttributes m_trustedCertificateAttributes;
};
