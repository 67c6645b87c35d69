// EncryptedVID: an encrypted EncryptContent for a verifier, with the version
// ([0] EXPLICIT, optional), the VID hash algorithm ([1]), the encryption
// algorithm ([2]), the certificate it belongs to ([3] IssuerAndSerialNumber)
// and the encrypted octets ([4]). The setters put the tags on the members; a
// decoded record writes each member back with the tagging it was read with.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RIssuerAndSerialNumber.h"
#include "SETCodeBase.h"

class REncryptedVID : public SETCodeBase {
public:
    REncryptedVID();
    explicit REncryptedVID(B514Q::ByteString& encoding);
    ~REncryptedVID() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // vidHashAlg is a required field: a record without it does not encode
    // (code 2), so that what is written can be read back.
    B514Q::ByteString& toASN1Object();
    // Bits: 0x01 version, 0x02 vidHashAlg.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 0 when the version was absent.
    long getVersion() { return m_version.getInteger(); }
    int setVersion(long version);
    RAlgorithmIdentifier* getVidHashAlg() { return &m_vidHashAlg; }
    int setVidHashAlg(RAlgorithmIdentifier* algorithm);
    RAlgorithmIdentifier* getVidEncAlg() { return &m_vidEncAlg; }
    int setVidEncAlg(RAlgorithmIdentifier* algorithm);
    RIssuerAndSerialNumber* getCertID() { return &m_certID; }
    int setCertID(RIssuerAndSerialNumber* certId);
    // The encrypted octets; clears the error code.
    B514Q::ByteString& getEncryptedVID();
    void setEncryptedVID(B514Q::ByteString& encrypted);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RAlgorithmIdentifier m_vidHashAlg;
    RAlgorithmIdentifier m_vidEncAlg;
    RIssuerAndSerialNumber m_certID;
    ASN1OctetString m_encryptedVID;
};
