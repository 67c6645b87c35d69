#include "RTime.h"

#include "ASN1GeneralizedTime.h"
#include "ASN1UTCTime.h"

namespace {

bool utcTimeCanHold(long t) {
    struct tm tmv;
    time_t tt = static_cast<time_t>(t);
    if (!gmtime_r(&tt, &tmv)) return false;
    int year = tmv.tm_year + 1900;
    return year >= 1950 && year <= 2049;
}

}  // namespace

RTime::RTime() : m_ucBitMask(CHOICE_NONE), m_time(0) { m_pszClassName = "RTime"; }

RTime::RTime(B514Q::ByteString& encoding) : RTime() { m_nErrorCode = fromASN1Object(encoding); }

RTime::~RTime() {}

int RTime::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the alternative is converted into the time it holds and
// kept as that time, not as a member (neither CHOICE table converts), and a
// parent's [n] is stepped over unchecked; it stays on the certificate and
// CRL reading path without a table's indirections.
int RTime::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const unsigned char* p = data;
    int remaining = length;
    if (!p || remaining < 2) return fail("asnObj", 4, "Unknown component is chosen.");
    if (m_ucTaggedType != 0) {
        // The [n] wrapper a parent gave this CHOICE: step over its identifier and length.
        unsigned char* q = const_cast<unsigned char*>(p);
        if (skipTagLength(&q, &remaining) != 0 || remaining < 1) {
            return fail("asnObj", 4, "Unknown component is chosen.");
        }
        p = q;
    }
    if (p[0] == 0x17) {
        ASN1UTCTime asnUtcTime;
        if (asnUtcTime.fromASN1Object(p, remaining, copy) != 0) return fail("asnUtcTime", 2, asnUtcTime.getErrorInfo());
        m_time = asnUtcTime.getUTCTime();
        m_ucBitMask = CHOICE_UTC;
        return 0;
    }
    if (p[0] == 0x18) {
        ASN1GeneralizedTime asnGeneralTime;
        if (asnGeneralTime.fromASN1Object(p, remaining, copy, true) != 0) {
            return fail("asnGeneralTime", 3, asnGeneralTime.getErrorInfo());
        }
        m_time = asnGeneralTime.getGMTTime();
        m_ucBitMask = CHOICE_GENERALIZED;
        return 0;
    }
    return fail("asnObj", 4, "Unknown component is chosen.");
}

B514Q::ByteString& RTime::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    B514Q::ByteString tlv;
    if (m_ucBitMask == CHOICE_UTC) {
        ASN1UTCTime asnUtcTime;
        if (asnUtcTime.setUTCTime(m_time) != 0) {
            failAndSetErrorCode("asnUtcTime", 1, asnUtcTime.getErrorInfo());
            return m_bsOutput;
        }
        tlv = asnUtcTime.toASN1Object();
    } else if (m_ucBitMask == CHOICE_GENERALIZED) {
        ASN1GeneralizedTime asnGeneralTime;
        if (asnGeneralTime.setGMTTime(m_time, 0) != 0) {
            failAndSetErrorCode("asnGeneralTime", 2, asnGeneralTime.getErrorInfo());
            return m_bsOutput;
        }
        tlv = asnGeneralTime.toASN1Object();
    } else {
        failAndSetErrorCode("m_ucBitMask", 3, "Any component is not chosen.");
        return m_bsOutput;
    }
    if (m_ucTaggedType == 0) {
        m_bsOutput = tlv;
        return m_bsOutput;
    }
    // A CHOICE has no tag of its own: a tag the parent gives is a constructed [n] around the alternative.
    ASN1Object wrapper;
    wrapper.setValue(tlv);
    wrapper.setExplicit(static_cast<int>(m_nOptionTagNo), static_cast<unsigned char>(m_ucClass & 0xC0));
    m_bsOutput = wrapper.toASN1Object();
    if (wrapper.getErrorCode() != 0) {
        failAndSetErrorCode("asnObj", 2, wrapper.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

int RTime::setUTCTime(long t) {
    m_time = t;
    m_ucBitMask = utcTimeCanHold(t) ? CHOICE_UTC : CHOICE_GENERALIZED;
    return 0;
}

int RTime::setGeneralizedTime(long t) {
    m_time = t;
    m_ucBitMask = CHOICE_GENERALIZED;
    return 0;
}

int RTime::setUTCTime(B514Q::ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUTCTime");
    ASN1UTCTime asnUtcTime;
    if (asnUtcTime.setValue(text) != 0) return fail("asnUtcTime", 1, asnUtcTime.getErrorInfo());
    m_time = asnUtcTime.getUTCTime();
    m_ucBitMask = CHOICE_UTC;
    return 0;
}

int RTime::setGeneralizedTime(B514Q::ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setGeneralizedTime");
    ASN1GeneralizedTime asnGeneralTime;
    if (asnGeneralTime.setValue(text) != 0) return fail("asnGeneralTime", 1, asnGeneralTime.getErrorInfo());
    m_time = asnGeneralTime.getGMTTime();
    m_ucBitMask = CHOICE_GENERALIZED;
    return 0;
}

B514Q::ByteString& RTime::getUTCTime() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUTCTime");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1UTCTime asnUtcTime;
    if (asnUtcTime.setUTCTime(m_time) != 0) {
        failAndSetErrorCode("asnUtcTime", 1, asnUtcTime.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnUtcTime.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RTime::getGeneralizedTime() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getGeneralizedTime");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1GeneralizedTime asnGeneralTime;
    if (asnGeneralTime.setGMTTime(m_time, 0) != 0) {
        failAndSetErrorCode("asnGeneralTime", 1, asnGeneralTime.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnGeneralTime.getValue();
    return m_bsOutput;
}
