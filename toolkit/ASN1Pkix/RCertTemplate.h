// CertTemplate: the fields a certificate request asks for, every one
// OPTIONAL: [0] version, [1] serialNumber, [2] signingAlg, [3] issuer,
// [4] validity, [5] subject, [6] publicKey, [7] issuerUID, [8] subjectUID,
// [9] extensions. The tags are IMPLICIT except the two names ([3], [5]
// EXPLICIT); [2], [4], [6] and [9] are put on by the encoder every time, the
// others by their setters (decoded fields keep the tagging they were read
// with). Presence bits 0x0001 ([0]) to 0x0200 ([9]).
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "RAlgorithmIdentifier.h"
#include "RExtensions.h"
#include "ROptionalValidity.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "SETCodeBase.h"

class RCertTemplate : public SETCodeBase {
public:
    RCertTemplate();
    explicit RCertTemplate(B514Q::ByteString& encoding);
    ~RCertTemplate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned short getBitMask() const { return m_usBitMask; }

    long getVersion();
    int setVersion(int version);
    // Magnitude octets (one leading 00/FF sign octet dropped); error code 0,
    // or 1 with "SerialNumber is negative." (the octets returned all the same).
    B514Q::ByteString& getSerialNumber();
    // The serial as a number (0 when it needs more than 4 content octets).
    long getIntSerialNumber();
    int setSerialNumber(long serial);
    // Big-endian magnitude octets; a 00 octet is put in front of a top bit.
    int setSerialNumber(B514Q::ByteString& serial);
    RAlgorithmIdentifier* getSigningAlg() { return &m_signingAlg; }
    int setSigningAlg(RAlgorithmIdentifier* algorithm);
    RRDNSequence* getIssuer() { return &m_issuer; }
    int setIssuer(RRDNSequence* issuer);
    ROptionalValidity* getValidity() { return &m_validity; }
    int setValidity(ROptionalValidity* validity);
    RRDNSequence* getSubject() { return &m_subject; }
    int setSubject(RRDNSequence* subject);
    RSubjectPublicKeyInfo* getPublicKey() { return &m_publicKey; }
    int setPublicKey(RSubjectPublicKeyInfo* publicKey);
    // Decodes DER SubjectPublicKeyInfo bytes; 1 when they do not decode (nothing changed).
    int setPublicKey(B514Q::ByteString& der);
    // BIT STRING octets without the unused-bit octet; error code 0, or 1 when empty.
    B514Q::ByteString& getIssuerUniqueID();
    B514Q::ByteString& getSubjectUniqueID();
    int setIssuerUniqueID(B514Q::ByteString& id);
    int setSubjectUniqueID(B514Q::ByteString& id);
    RExtensions* getExtensions() { return &m_extensions; }
    int setExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();
    B514Q::ByteString& uidOf(ASN1BitString& member, const char* func, const char* label);
    int setUid(ASN1BitString& member, B514Q::ByteString& id, const char* func, const char* label, int tagNo,
               unsigned short bit);

    unsigned short m_usBitMask;
    ASN1Integer m_version;
    ASN1Integer m_serialNumber;
    RAlgorithmIdentifier m_signingAlg;
    RRDNSequence m_issuer;
    ROptionalValidity m_validity;
    RRDNSequence m_subject;
    RSubjectPublicKeyInfo m_publicKey;
    ASN1BitString m_issuerUID;
    ASN1BitString m_subjectUID;
    RExtensions m_extensions;
};
