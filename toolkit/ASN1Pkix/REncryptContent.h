// EncryptContent: a VID with its random number, the plaintext that is
// encrypted for a verifier.
#pragma once
#include "ASN1BitString.h"
#include "RVID.h"
#include "SETCodeBase.h"

class REncryptContent : public SETCodeBase {
public:
    REncryptContent();
    explicit REncryptContent(B514Q::ByteString& encoding);
    ~REncryptContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RVID* getVid() { return &m_vid; }
    int setVid(RVID* vid);
    // As RHashContent's.
    B514Q::ByteString& getRandomNum();
    int setRandomNum(B514Q::ByteString& random);

private:
    static const qx::RecordLayout& layout();

    RVID m_vid;
    ASN1BitString m_randomNum;
};
