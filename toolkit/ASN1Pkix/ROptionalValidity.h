// OptionalValidity: SEQUENCE { notBefore [0] Time OPTIONAL, notAfter [1] Time
// OPTIONAL } (EXPLICIT), at least one present. Times are held as time_t (UTC)
// with the form they are written in.
#pragma once
#include "RTime.h"
#include "SETCodeBase.h"
#include "ValidityAccessors.h"

class ROptionalValidity : public SETCodeBase {
public:
    ROptionalValidity();
    explicit ROptionalValidity(B514Q::ByteString& encoding);
    ~ROptionalValidity() override;

    // Honours the implicit-type flag (CertTemplate's [4] IMPLICIT).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // Code 1 when neither bound is set.
    B514Q::ByteString& toASN1Object();
    // 1 notBefore, 2 notAfter.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getNotBeforeTime() const { return m_notBefore.getTime(); }
    long getNotAfterTime() const { return m_notAfter.getTime(); }
    // The stored time as UTCTime or GeneralizedTime text, whatever form it has.
    QX_VALIDITY_TEXT_ACCESSORS;

private:
    static const qx::RecordLayout& layout();
    B514Q::ByteString& textOf(RTime& member, bool generalized, const char* func, const char* label);
    // Sets `member` through `set` on a scratch time first: the member and its
    // presence bit change only on success (1, `label`, otherwise).
    template <class Set>
    int setBound(RTime& member, const char* func, const char* label, unsigned char bit, Set set);

    unsigned char m_ucBitMask;
    RTime m_notBefore;
    RTime m_notAfter;
};
