// RC2-CBC-Parameter (RFC 8018): optional rc2ParameterVersion and the IV.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "SETKeyRecord.h"

class RRC2_CBC_Parameter : public SETKeyRecord {
public:
    RRC2_CBC_Parameter();
    explicit RRC2_CBC_Parameter(B514Q::ByteString& encoding);
    ~RRC2_CBC_Parameter() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // -1 with error code 1 for a value that does not fit in 32 bits.
    long getVersion();
    int setVersion(int version);
    B514Q::ByteString& getIV();
    // Exactly 8 octets, else 1 ("iv's length must be 8.") and the IV stays.
    int setIV(B514Q::ByteString& iv);

private:
    static const qx::RecordLayout& layout();
    static const qx::RecordLayout& ivOnlyLayout();

    unsigned char m_ucBitMask;
    ASN1Integer m_rc2ParameterVersion;
    ASN1OctetString m_iv;
};
