// The toolkit's own DER form of a DSA-type (KCDSA) private key:
// SEQUENCE { p, q, g, x [, y] } of INTEGERs. The parameter view is the DER of
// SEQUENCE { p, q, g }, the key view the DER of the INTEGER x. A version
// field is kept beside the DER (never read or written). x is secret; the
// members wipe their bytes when released.
#pragma once
#include "ASN1Integer.h"
#include "SETKeyRecord.h"

class RDSAPrivateKey : public SETKeyRecord {
public:
    RDSAPrivateKey();
    explicit RDSAPrivateKey(B514Q::ByteString& encoding);
    ~RDSAPrivateKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getKey();
    B514Q::ByteString& getParam();
    // x from the DER of an INTEGER; 1 (x unchanged) when it does not decode.
    int setKey(B514Q::ByteString& x);
    // x and y from the DER of two INTEGERs (1: x, 2: y does not decode);
    // both change, and y is marked present, only when both decode.
    int setKey(B514Q::ByteString& x, B514Q::ByteString& y);
    // p, q and g from the first three components of a SEQUENCE of INTEGERs;
    // they change only when all three decode.
    int setParam(B514Q::ByteString& param);

    // Unsigned big-endian octets (error code cleared first; 1 for a negative value).
    B514Q::ByteString& getParam_p();
    B514Q::ByteString& getParam_q();
    B514Q::ByteString& getParam_g();
    B514Q::ByteString& getKey_x();
    B514Q::ByteString& getKey_y();
    B514Q::ByteString& getVersion();
    int setParam_p(B514Q::ByteString& octets);
    int setParam_q(B514Q::ByteString& octets);
    int setParam_g(B514Q::ByteString& octets);
    int setKey_x(B514Q::ByteString& octets);
    int setKey_y(B514Q::ByteString& octets);
    int setVersion(int version);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_p;
    ASN1Integer m_q;
    ASN1Integer m_g;
    ASN1Integer m_x;
    ASN1Integer m_y;
    ASN1Integer m_ver;
};
