// PolicyMappings: SEQUENCE OF SEQUENCE { issuerDomainPolicy, subjectDomainPolicy },
// the pairs kept as their encodings in their order.
#pragma once
#include "ASN1Sequence.h"
#include "SETCodeBase.h"

class RPolicyMappings : public SETCodeBase {
public:
    RPolicyMappings();
    explicit RPolicyMappings(B514Q::ByteString& encoding);
    ~RPolicyMappings() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    int getCount() const { return m_SEQ.getComponentCount(); }
    // Both policies of pair i as OID text; the issuer's is written as soon as
    // it is read. 0 or the failed check's code.
    int getPolicyMapping(int index, B514Q::ByteString* issuerDomainPolicy, B514Q::ByteString* subjectDomainPolicy);
    int addPolicyMapping(B514Q::ByteString& issuerDomainPolicy, B514Q::ByteString& subjectDomainPolicy);

private:
    ASN1Sequence m_SEQ;
};
