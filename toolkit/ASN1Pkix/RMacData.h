// MacData (PKCS#12): the MAC as a DigestInfo, the MAC salt and the iteration
// count, DEFAULT 1. A decoded iteration count must lie in
// 1 .. kMaxIterationCount; a MacData without one reports 1.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RDigestInfo.h"
#include "SETKeyRecord.h"

class RMacData : public SETKeyRecord {
public:
    RMacData();
    explicit RMacData(B514Q::ByteString& encoding);
    ~RMacData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RDigestInfo* getMac() { return &m_mac; }
    int setMac(RDigestInfo* mac);
    // The salt octets (the member's own value).
    B514Q::ByteString& getMacSalt() { return m_macSalt.getValue(); }
    int setMacSalt(B514Q::ByteString& salt);
    // -1 with error code 1 for a count that does not fit in 32 bits.
    long getIterations();
    // Stores the count and marks it present, also for 1.
    int setIterations(int iterations);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RDigestInfo m_mac;
    ASN1OctetString m_macSalt;
    ASN1Integer m_iterations;
};
