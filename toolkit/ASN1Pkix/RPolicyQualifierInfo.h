// PolicyQualifierInfo: the qualifier's identifier (id-qt-cps or id-qt-unotice)
// and the qualifier itself, kept as its complete TLV (always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RPolicyQualifierInfo : public SETCodeBase {
public:
    RPolicyQualifierInfo();
    explicit RPolicyQualifierInfo(B514Q::ByteString& encoding);
    ~RPolicyQualifierInfo() override;

    // A first component that is not an OBJECT IDENTIFIER is refused (code 6).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getPolicyQualifierId();
    // Only "1 3 6 1 5 5 7 2 1" (CPS) and "1 3 6 1 5 5 7 2 2" (user notice).
    int setPolicyQualifierId(B514Q::ByteString& oid);
    B514Q::ByteString& getQualifier();
    // Checked against the identifier already set: a user notice must decode
    // as a Qualifier (its code is returned and nothing is stored otherwise).
    int setQualifier(B514Q::ByteString& qualifier);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_policyQualifierId;
    B514Q::ByteString m_bsQualifier;
};
