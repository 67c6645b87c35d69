// ValidationParms of KCDSA domain parameters: the generation seed (an OCTET
// STRING) and the counter.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "SETKeyRecord.h"

class RKCDSAValidationParms : public SETKeyRecord {
public:
    RKCDSAValidationParms();
    explicit RKCDSAValidationParms(B514Q::ByteString& encoding);
    ~RKCDSAValidationParms() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The seed octets (the member's own value).
    B514Q::ByteString& getSEED();
    int setSeed(B514Q::ByteString& seed);
    // The count's octets; does not clear the error code; 1 for a negative value.
    B514Q::ByteString& getCount();
    // -1 with error code 1 for a value that does not fit in 32 bits.
    long getIntCount();
    int setCount(B514Q::ByteString& octets);
    int setCount(long count);

private:
    static const qx::RecordLayout& layout();

    ASN1OctetString m_seed;
    ASN1Integer m_count;
};
