// CertificationRequestInfo: the signed part of a PKCS#10 request (version,
// subject, subject public key info and the [0] IMPLICIT attribute set, which
// is never optional: an empty set is written A0 00).
#pragma once
#include "ASN1Integer.h"
#include "RAttributes.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "SETCodeBase.h"

class RCertificationRequestInfo : public SETCodeBase {
public:
    // The version starts at 0 (version 1), so a request built without
    // setVersion still writes a valid INTEGER.
    RCertificationRequestInfo();
    explicit RCertificationRequestInfo(B514Q::ByteString& encoding);
    ~RCertificationRequestInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The version as a signed number (0 when it needs more than 4 octets).
    long getVersion() { return m_version.getInteger(); }
    int setVersion(int version);
    RRDNSequence* getSubject() { return &m_subject; }
    int setSubject(RRDNSequence* subject);
    RSubjectPublicKeyInfo* getSubjectPublicKeyInfo() { return &m_subjectPublicKeyInfo; }
    int setSubjectPublicKeyInfo(RSubjectPublicKeyInfo* info);
    // DER SubjectPublicKeyInfo bytes; 1 (label "m_subjectPublicKeyInfo") when they do not decode.
    int setSubjectPublicKeyInfo(B514Q::ByteString& der);
    RAttributes* getAttributes() { return &m_attributes; }
    // The [0] tag is put on when encoding, whatever the argument carries.
    int setAttributes(RAttributes* attributes);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_version;
    RRDNSequence m_subject;
    RSubjectPublicKeyInfo m_subjectPublicKeyInfo;
    RAttributes m_attributes;
};
