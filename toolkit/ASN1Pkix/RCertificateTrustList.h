// Certificate trust list content: the usages, an optional list identifier,
// the sequence number, the two update times, the hash algorithm of the
// entries, the trusted entries and extensions. A decoded version is written
// again; extensions are told from trusted entries by their content (and read
// in the [0] EXPLICIT form as well).
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RExtensions.h"
#include "RSubjectUsage.h"
#include "RTime.h"
#include "RTrustedSubjects.h"
#include "SETCodeBase.h"

class RCertificateTrustList : public SETCodeBase {
public:
    RCertificateTrustList();
    explicit RCertificateTrustList(B514Q::ByteString& encoding);
    ~RCertificateTrustList() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 1 for a list read without version; -1 with error code 1 beyond 32 bits.
    long getVersion();
    int setVersion(long version);
    RSubjectUsage* getSubjectUsage() { return &m_subjectUsage; }
    int setSubjectUsage(RSubjectUsage* usage);
    B514Q::ByteString& getListIdentifier();
    int setListIdentifier(B514Q::ByteString& identifier);
    // The octets without a sign octet; error code 1 negative, 2 zero (the
    // octets are returned in every case; the error code is not cleared first).
    B514Q::ByteString& getSequenceNumber();
    // -1 with error code 1 beyond 32 bits.
    long getIntSequenceNumber();
    int setSequenceNumber(long number);
    int setSequenceNumber(B514Q::ByteString& magnitude);
    RTime* getThisUpdate() { return &m_thisUpdate; }
    int setThisUpdate(RTime* time);
    RTime* getNextUpdate() { return &m_NextUpdate; }
    int setNextUpdate(RTime* time);
    RAlgorithmIdentifier* getSubjectAlgorithm() { return &m_subjectAlgorithm; }
    int setSubjectAlgorithm(RAlgorithmIdentifier* algorithm);
    RTrustedSubjects* getTrustedSubjects() { return &m_trustedSubjects; }
    int setTrustedSubjects(RTrustedSubjects* subjects);
    RExtensions* getExtensions() { return &m_extensions; }
    int setExtensions(RExtensions* extensions);

private:
    long intOf(const char* func, ASN1Integer& member, const char* label);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RSubjectUsage m_subjectUsage;
    ASN1OctetString m_listIdentifier;
    ASN1Integer m_SequenceNumber;
    RTime m_thisUpdate;
    RTime m_NextUpdate;
    RAlgorithmIdentifier m_subjectAlgorithm;
    RTrustedSubjects m_trustedSubjects;
    RExtensions m_extensions;
};
