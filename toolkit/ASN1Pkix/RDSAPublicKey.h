// The toolkit's own DER form of a DSA-type (KCDSA) public key:
// SEQUENCE { p, q, g, y } of four INTEGERs. The parameter view is the DER of
// SEQUENCE { p, q, g }, the key view the DER of the INTEGER y.
#pragma once
#include "ASN1Integer.h"
#include "SETKeyRecord.h"

class RDSAPublicKey : public SETKeyRecord {
public:
    RDSAPublicKey();
    explicit RDSAPublicKey(B514Q::ByteString& encoding);
    ~RDSAPublicKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getKey();
    B514Q::ByteString& getParam();
    // The DER of an INTEGER; 1 (and y unchanged) when it does not decode.
    int setKey(B514Q::ByteString& key);
    // The DER of SEQUENCE { p, q, g } (exactly three components); p, q and g
    // change only when all three decode.
    int setParam(B514Q::ByteString& param);

    // Unsigned big-endian octets (error code cleared first; 1 for a negative value).
    B514Q::ByteString& getParam_p();
    B514Q::ByteString& getParam_q();
    B514Q::ByteString& getParam_g();
    B514Q::ByteString& getKey_y();
    int setParam_p(B514Q::ByteString& octets);
    int setParam_q(B514Q::ByteString& octets);
    int setParam_g(B514Q::ByteString& octets);
    int setKey_y(B514Q::ByteString& octets);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_p;
    ASN1Integer m_q;
    ASN1Integer m_g;
    ASN1Integer m_y;
};
