// SigningCertificate (and SigningCertificateV2, of the same shape): the list
// of ESSCertID (or ESSCertIDv2) and the optional list of PolicyInformation,
// both kept as their elements' DER; decoding does not look into them.
#pragma once
#include "ASN1Sequence.h"
#include "RESSCertID.h"
#include "RESSCertIDv2.h"
#include "RPolicyInformation.h"
#include "SETCodeBase.h"

class RSigningCertificate : public SETCodeBase {
public:
    RSigningCertificate();
    explicit RSigningCertificate(B514Q::ByteString& encoding);
    ~RSigningCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: policies present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    int getCertsCnt() const { return m_essCertID.getComponentCount(); }
    int getPoliciesCnt() const { return m_policyInfo.getComponentCount(); }
    // Pointer and length of ESSCertID i inside the held encoding: 0, or 2 for
    // an index out of range (arguments unchanged).
    int getCert(int index, unsigned char** data, int* length);
    // A copy of element i in the list's own scratch string (empty when out of
    // range); the record's error code and output are not touched.
    B514Q::ByteString& getCert(int index) { return m_essCertID.getComponent(index); }
    B514Q::ByteString& getPolicy(int index) { return m_policyInfo.getComponent(index); }
    // The DER of the whole list; error code 1 on failure.
    B514Q::ByteString& getCerts();
    B514Q::ByteString& getPolicies();
    int addCert(RESSCertID* certId);
    int addCert(RESSCertIDv2* certId);
    int addPolicy(RPolicyInformation* policy);

private:
    static const qx::RecordLayout& layout();
    template <class E>
    int append(const char* func, E* element, ASN1Sequence& list, const char* label);
    B514Q::ByteString& whole(const char* func, ASN1Sequence& list, const char* label);

    unsigned char m_ucBitMask;
    ASN1Sequence m_essCertID;
    ASN1Sequence m_policyInfo;
};
