// HashContent: the hash input of a virtual ID, the identification number
// (PrintableString) and the random number (BIT STRING).
#pragma once
#include "ASN1BitString.h"
#include "ASN1PrintableString.h"
#include "SETCodeBase.h"

class RHashContent : public SETCodeBase {
public:
    RHashContent();
    explicit RHashContent(B514Q::ByteString& encoding);
    ~RHashContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The idn octets; clears the error code.
    B514Q::ByteString& getIdn();
    // 1 when a byte is outside the PrintableString set (nothing stored).
    int setIdn(B514Q::ByteString& idn);
    // The random number bytes without the unused-bits octet; error code 1
    // when they cannot be read.
    B514Q::ByteString& getRandomNum();
    int setRandomNum(B514Q::ByteString& random);

private:
    static const qx::RecordLayout& layout();

    ASN1PrintableString m_idn;
    ASN1BitString m_randomNum;
};
