// PolicyInformation: the policy OID and its optional qualifiers, kept as the
// PolicyQualifierInfo encodings in their order.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1Sequence.h"
#include "RPolicyQualifierInfo.h"
#include "SETCodeBase.h"

class RPolicyInformation : public SETCodeBase {
public:
    RPolicyInformation();
    explicit RPolicyInformation(B514Q::ByteString& encoding);
    ~RPolicyInformation() override;

    // A record decoded again holds only the new qualifiers.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getPolicyIdentifier();
    int setPolicyIdentifier(B514Q::ByteString& oid);
    int getPolicyQualifierInfoCnt() const { return m_policyQualifiers.getComponentCount(); }
    B514Q::ByteString& getPolicyQualifierInfo(int index);
    int addPolicyQualifierInfo(RPolicyQualifierInfo* qualifier);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_policyIdentifier;
    ASN1Sequence m_policyQualifiers;
};
