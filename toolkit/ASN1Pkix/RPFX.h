// PFX (PKCS#12): version, the authenticated safe as a ContentInfo and the
// optional MacData.
#pragma once
#include "ASN1Integer.h"
#include "RContentInfo.h"
#include "RMacData.h"
#include "SETKeyRecord.h"

class RPFX : public SETKeyRecord {
public:
    RPFX();
    explicit RPFX(B514Q::ByteString& encoding);
    ~RPFX() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // -1 with error code 1 for a version that does not fit in 32 bits.
    long getVersion();
    int setVersion(int version);
    RContentInfo* getAuthSafe() { return &m_authSafe; }
    int setAuthSafe(RContentInfo* authSafe);
    RMacData* getMacData() { return &m_macData; }
    int setMacData(RMacData* macData);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RContentInfo m_authSafe;
    RMacData m_macData;
};
