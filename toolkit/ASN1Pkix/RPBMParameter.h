// PBMParameter: the parameters of password-based MAC protection (salt,
// one-way function, iteration count, MAC algorithm), all mandatory.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETKeyRecord.h"

class RPBMParameter : public SETKeyRecord {
public:
    RPBMParameter();
    explicit RPBMParameter(B514Q::ByteString& encoding);
    ~RPBMParameter() override;

    // Always copies. An iteration count outside 1 .. kMaxIterationCount is
    // refused (code 15): it comes from the peer and sets the MAC's work.
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getSalt() { return m_salt.getValue(); }
    int setSalt(B514Q::ByteString& salt);
    RAlgorithmIdentifier* getOWF() { return &m_owf; }
    int setOWF(RAlgorithmIdentifier* owf);
    long getIterationCount();
    int setIterationCount(long count);
    RAlgorithmIdentifier* getMAC() { return &m_mac; }
    int setMAC(RAlgorithmIdentifier* mac);

private:
    static const qx::RecordLayout& layout();

    ASN1OctetString m_salt;
    RAlgorithmIdentifier m_owf;
    ASN1Integer m_iterationCount;
    RAlgorithmIdentifier m_mac;
};
