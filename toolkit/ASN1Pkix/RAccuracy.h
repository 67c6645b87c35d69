// Accuracy of a time stamp: seconds, [0] millis and [1] micros, all optional.
// millis and micros are read in either tagging (a primitive [n] as IMPLICIT,
// a constructed one as EXPLICIT) and written back as read; the setters write
// them EXPLICIT. No range is checked.
#pragma once
#include "ASN1Integer.h"
#include "SETCodeBase.h"

class RAccuracy : public SETCodeBase {
public:
    RAccuracy();
    explicit RAccuracy(B514Q::ByteString& encoding);
    ~RAccuracy() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // 0 when the field is absent.
    long getSeconds();
    long getMillis();
    long getMicros();
    int setSeconds(long seconds);
    int setMillis(long millis);
    int setMicros(long micros);

private:
    static const qx::RecordLayout& layout();
    int setValue(ASN1Integer& member, long value, int tagNo, unsigned char bit, const char* func, const char* label);

    unsigned char m_ucBitMask;
    ASN1Integer m_seconds;
    ASN1Integer m_millis;
    ASN1Integer m_micros;
};
