// VID: a virtual ID and the hash algorithm that made it. The virtualID is
// [0] (written EXPLICIT; read explicit or implicit and written back as read).
#pragma once
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RVID : public SETCodeBase {
public:
    RVID();
    explicit RVID(B514Q::ByteString& encoding);
    ~RVID() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getHashAlg() { return &m_hashAlg; }
    int setHashAlg(RAlgorithmIdentifier* algorithm);
    // The virtualID octets; clears the error code.
    B514Q::ByteString& getVirtualID();
    void setVirtualID(B514Q::ByteString& virtualId);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_hashAlg;
    ASN1OctetString m_virtualID;
};
