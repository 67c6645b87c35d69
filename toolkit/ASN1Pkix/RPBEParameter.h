// PBEParameter (PKCS#5 v1.5; also pkcs-12PbeParams): salt and iteration
// count. A decoded iteration count must lie in 1 .. kMaxIterationCount.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "SETKeyRecord.h"

class RPBEParameter : public SETKeyRecord {
public:
    RPBEParameter();
    explicit RPBEParameter(B514Q::ByteString& encoding);
    ~RPBEParameter() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getSalt();
    int setSalt(B514Q::ByteString& salt);
    // -1 with error code 1 for a count that does not fit in 32 bits.
    long getIterationCount();
    int setIterationCount(long count);

private:
    static const qx::RecordLayout& layout();

    ASN1OctetString m_salt;
    ASN1Integer m_iterationCount;
};
