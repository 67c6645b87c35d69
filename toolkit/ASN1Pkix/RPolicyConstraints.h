// PolicyConstraints: requireExplicitPolicy [0] and inhibitPolicyMapping [1]
// skip counts. A decoded count is written again in the form it was read in
// (primitive [n], or a constructed [n] around an INTEGER); a set one as [n] IMPLICIT.
#pragma once
#include "ASN1Integer.h"
#include "SETCodeBase.h"

class RPolicyConstraints : public SETCodeBase {
public:
    RPolicyConstraints();
    explicit RPolicyConstraints(B514Q::ByteString& encoding);
    ~RPolicyConstraints() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 0 for a count never decoded or set. A count of more than 32 bits gives
    // -1 with error code 1, never a 0.
    long getRequireExplicitPolicy();
    long getInhibitPolicyMapping();
    int setRequireExplicitPolicy(long skipCerts);
    int setInhibitPolicyMapping(long skipCerts);

private:
    static const qx::RecordLayout& layout();
    long readCount(const char* func, ASN1Integer& member, const char* label);

    unsigned char m_ucBitMask;
    ASN1Integer m_requireExplicitPolicy;
    ASN1Integer m_inhibitPolicyMapping;
};
