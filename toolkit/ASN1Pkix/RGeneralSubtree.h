// GeneralSubtree: a base name with the minimum [0] (DEFAULT 0) and maximum [1]
// base distances. A decoded distance is written again in the form it was read
// in; one set here is written as [n] EXPLICIT.
#pragma once
#include "ASN1Integer.h"
#include "RGeneralName.h"
#include "SETCodeBase.h"

class RGeneralSubtree : public SETCodeBase {
public:
    RGeneralSubtree();
    explicit RGeneralSubtree(B514Q::ByteString& encoding);
    ~RGeneralSubtree() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RGeneralName* getBase() { return &m_base; }
    int setBase(RGeneralName* base);
    // 0 for an absent minimum or a maximum never decoded or set; -1 with error
    // code 1 for a distance of more than 32 bits.
    long getMinimum();
    long getMaximum();
    void setMinimum(long minimum);
    void setMaximum(long maximum);

private:
    static const qx::RecordLayout& layout();
    long distance(const char* func, ASN1Integer& member, const char* label);

    unsigned char m_ucBitMask;
    RGeneralName m_base;
    ASN1Integer m_minimum;
    ASN1Integer m_maximum;
};
