// TBSCertificate: version ([0] EXPLICIT, DEFAULT v1), serial number, inner
// signature algorithm, issuer, validity, subject, public key info, the two
// unique identifiers ([1], [2] IMPLICIT) and the extensions ([3] EXPLICIT).
// Presence bits: 0x01 version, 0x02 issuerUniqueID, 0x04 subjectUniqueID,
// 0x08 extensions.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "RAlgorithmIdentifier.h"
#include "RExtensions.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "RValidity.h"
#include "SETCodeBase.h"

class RTBSCertificate : public SETCodeBase {
public:
    RTBSCertificate();
    explicit RTBSCertificate(B514Q::ByteString& encoding);
    ~RTBSCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }
    int setBitMask(unsigned char bits) {
        m_ucBitMask |= bits;
        return 0;
    }

    RAlgorithmIdentifier* getSignature() { return &m_signature; }
    RRDNSequence* getIssuer() { return &m_issuer; }
    RValidity* getValidity() { return &m_validity; }
    RRDNSequence* getSubject() { return &m_subject; }
    RSubjectPublicKeyInfo* getSubjectPublicKeyInfo() { return &m_subjectPublicKeyInfo; }
    // Meaningful only while bit 0x08 is set.
    RExtensions* getExtensions() { return &m_extensions; }

    // Integer getters: a value of more than 32 bits gives -1 with error code 1
    // and an entry (the octets stay available from getSerialNumber); otherwise
    // the error code is 0.
    long getVersion();
    long getIntSerialNumber();
    // The serial number's content octets; without keepSign one leading 0x00 or
    // 0xFF octet is dropped when there is more than one octet.
    B514Q::ByteString& getSerialNumber(bool keepSign);
    B514Q::ByteString& getIssuerUniqueID();
    B514Q::ByteString& getSubjectUniqueID();

    void setVersion(int version);
    int setSerialNumber(long serial);
    // Unsigned magnitude octets (a 0x00 octet is put in front of a high first
    // bit); an empty string is refused with 1 and the serial stays.
    int setSerialNumber(B514Q::ByteString& serial);
    int setSignature(RAlgorithmIdentifier* signature);
    int setIssuer(RRDNSequence* issuer);
    int setValidity(RValidity* validity);
    int setSubject(RRDNSequence* subject);
    int setSubjectPublicKeyInfo(RSubjectPublicKeyInfo* info);
    int setExtensions(RExtensions* extensions);
    int setIssuerUniqueID(B514Q::ByteString& id);
    int setSubjectUniqueID(B514Q::ByteString& id);

private:
    static const qx::RecordLayout& layout();
    long intOf(const char* func, ASN1Integer& member, const char* label);
    B514Q::ByteString& bitsOf(const char* func, ASN1BitString& member, const char* label);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    ASN1Integer m_serialNumber;
    RAlgorithmIdentifier m_signature;
    RRDNSequence m_issuer;
    RValidity m_validity;
    RRDNSequence m_subject;
    RSubjectPublicKeyInfo m_subjectPublicKeyInfo;
    ASN1BitString m_issuerUniqueID;
    ASN1BitString m_subjectUniqueID;
    RExtensions m_extensions;
};
