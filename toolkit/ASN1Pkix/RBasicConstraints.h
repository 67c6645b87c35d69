// BasicConstraints: cA (DEFAULT FALSE) and pathLenConstraint. Bit 0x01: cA was
// read or set (written even when FALSE); bit 0x02: pathLenConstraint, written
// only while cA reads TRUE.
#pragma once
#include "ASN1Boolean.h"
#include "ASN1Integer.h"
#include "SETCodeBase.h"

class RBasicConstraints : public SETCodeBase {
public:
    RBasicConstraints();
    explicit RBasicConstraints(B514Q::ByteString& encoding);
    ~RBasicConstraints() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Any non-zero octet reads as TRUE; an absent cA reads FALSE.
    bool getCA() const;
    int setCA(bool ca);
    // The INTEGER octets without a leading sign octet; never fails.
    B514Q::ByteString& getPathLenConstraint();
    // The value as a long. A value of more than 32 bits gives -1 with error
    // code 1 (the octets stay available from getPathLenConstraint); otherwise
    // the error code is 0.
    long getIntPathLenConstraint();
    int setPathLenConstraint(long value);
    // Unsigned magnitude octets; an empty string is refused with 1.
    int setPathLenConstraint(B514Q::ByteString& value);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Boolean m_cA;
    ASN1Integer m_pathLenConstraint;
};
