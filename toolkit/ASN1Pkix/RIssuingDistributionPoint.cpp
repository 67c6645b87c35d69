#include "RIssuingDistributionPoint.h"

#include "ASN1Sequence.h"

namespace {

bool hasReason(B514Q::ByteString& flags) {
    for (long i = 0; i < flags.getLength(); ++i)
        if (flags.getBuffer()[i] != 0) return true;
    return false;
}

bool isContext(ASN1Sequence& s, int index, int tagNo) { return s.getTag(index) == -2 && s.getOptionNo(index) == tagNo; }

}  // namespace

RIssuingDistributionPoint::RIssuingDistributionPoint() : m_ucBitMask(0) {
    m_pszClassName = "RIssuingDistributionPoint";
}

RIssuingDistributionPoint::RIssuingDistributionPoint(B514Q::ByteString& encoding) : RIssuingDistributionPoint() {
    m_nErrorCode = fromASN1Object(encoding);
}

RIssuingDistributionPoint::~RIssuingDistributionPoint() {}

int RIssuingDistributionPoint::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RIssuingDistributionPoint::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    m_ucTaggedType = asnSeq.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = asnSeq.getOptionTagNo();
        m_ucClass = asnSeq.getClass();
    }
    const int n = asnSeq.getComponentCount();
    int i = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (i < n && isContext(asnSeq, i, 0)) {
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 2, asnSeq.getErrorInfo());
            return 2;
        }
        if (skipTagLength(&p, &len) != 0) {
            QX_REC_FAIL("this", 3, m_bsErrorInfo);
            return 3;
        }
        // The [0] wrapper is taken off here: the name reads the bare alternative.
        m_distributionPoint.setPrimiviteType();
        if (m_distributionPoint.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_distributionPoint", 4, m_distributionPoint.getErrorInfo());
            return 4;
        }
        m_ucBitMask |= 0x01;
        ++i;
    }
    struct Field {
        int tagNo;
        ASN1Object* member;
        ASN1Boolean* flag;  // null for the reasons
        const char* label;
        unsigned char bit;
        int codeFetch;
    } fields[] = {
        {1, &m_onlyContainsUserCerts, &m_onlyContainsUserCerts, "m_onlyContainsUserCerts", 0x02, 5},
        {2, &m_onlyContainsCACerts, &m_onlyContainsCACerts, "m_onlyContainsCACerts", 0x04, 7},
        {3, &m_reasons, nullptr, "m_reasons", 0x08, 9},
        {4, &m_indirectCRL, &m_indirectCRL, "m_indirectCRL", 0x10, 11},
        {5, &m_onlyContainsAttributeCerts, &m_onlyContainsAttributeCerts, "m_onlyContainsAttributeCerts", 0x20, 13},
    };
    for (const Field& f : fields) {
        if (i < n && isContext(asnSeq, i, f.tagNo)) {
            if (asnSeq.getComponent(i, &p, &len) != 0) {
                QX_REC_FAIL("asnSeq", f.codeFetch, asnSeq.getErrorInfo());
                return f.codeFetch;
            }
            // a flag keeps the [n] IMPLICIT tagging it was read with
            if (f.member->fromASN1Object(p, len, copy) != 0) {
                QX_REC_FAIL(f.label, f.codeFetch + 1, f.member->getErrorInfo());
                return f.codeFetch + 1;
            }
            m_ucBitMask |= f.bit;
            ++i;
        } else if (f.flag) {
            f.flag->setBoolean(false);  // the DEFAULT; the field stays absent
        }
    }
    return 0;
}

B514Q::ByteString& RIssuingDistributionPoint::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    ASN1Sequence asnSeq;
    if (m_ucBitMask & 0x01) {
        m_distributionPoint.setImplicit(0, 0x80);
        B514Q::ByteString& der = m_distributionPoint.toASN1Object();
        if (m_distributionPoint.getErrorCode() != 0) {
            QX_REC_FAIL("m_distributionPoint", 1, m_distributionPoint.getErrorInfo());
            m_nErrorCode = 1;
            return m_bsOutput;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            QX_REC_FAIL("asnSeq", 7, asnSeq.getErrorInfo());
            m_nErrorCode = 7;
            return m_bsOutput;
        }
    }
    struct Field {
        ASN1Object* member;
        const char* label;
        unsigned char bit;
        int code;
    } fields[] = {
        {&m_onlyContainsUserCerts, "m_onlyContainsUserCerts", 0x02, 2},
        {&m_onlyContainsCACerts, "m_onlyContainsCACerts", 0x04, 3},
        {&m_reasons, "m_reasons", 0x08, 4},
        {&m_indirectCRL, "m_indirectCRL", 0x10, 5},
        {&m_onlyContainsAttributeCerts, "m_onlyContainsAttributeCerts", 0x20, 6},
    };
    for (const Field& f : fields) {
        if (!(m_ucBitMask & f.bit)) continue;
        B514Q::ByteString& der = f.member->toASN1Object();
        if (f.member->getErrorCode() != 0) {
            QX_REC_FAIL(f.label, f.code, f.member->getErrorInfo());
            m_nErrorCode = f.code;
            return m_bsOutput;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            QX_REC_FAIL("asnSeq", 7, asnSeq.getErrorInfo());
            m_nErrorCode = 7;
            return m_bsOutput;
        }
    }
    if (m_ucTaggedType == 1)
        asnSeq.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    else if (m_ucTaggedType == 2)
        asnSeq.setExplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("asnSeq", 7, asnSeq.getErrorInfo());
        m_nErrorCode = 7;
    }
    return m_bsOutput;
}

int RIssuingDistributionPoint::setDistributionPoint(RDistributionPointName* name) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDistributionPoint");
    if (!name) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = name->toASN1Object();
    if (name->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, name->getErrorInfo());
        return 1;
    }
    // A name that carries a tag of its own is written inside that tag's
    // wrapper: the copy reads it with the same tag and then drops it.
    RDistributionPointName trial;
    if (name->getTaggedType() != 0) trial.setImplicit(static_cast<int>(name->getOptionTagNo()), name->getClass());
    if (trial.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("m_distributionPoint", 2, trial.getErrorInfo());
        return 2;
    }
    if (name->getTaggedType() != 0)
        m_distributionPoint.setImplicit(static_cast<int>(name->getOptionTagNo()), name->getClass());
    else
        m_distributionPoint.setPrimiviteType();
    m_distributionPoint.fromASN1Object(m_bsOutput);
    m_distributionPoint.setPrimiviteType();
    m_ucBitMask |= 0x01;
    return 0;
}

void RIssuingDistributionPoint::setFlag(ASN1Boolean& member, bool value, int tagNo, unsigned char bit) {
    member.setBoolean(value);
    member.setImplicit(tagNo, 0x80);
    m_ucBitMask |= bit;
}

void RIssuingDistributionPoint::setOnlyContainsUserCerts(bool value) { setFlag(m_onlyContainsUserCerts, value, 1, 0x02); }

void RIssuingDistributionPoint::setOnlyContainsCACerts(bool value) { setFlag(m_onlyContainsCACerts, value, 2, 0x04); }

void RIssuingDistributionPoint::setIndirectCRL(bool value) { setFlag(m_indirectCRL, value, 4, 0x10); }

void RIssuingDistributionPoint::setOnlyContainsAttributeCerts(bool value) {
    setFlag(m_onlyContainsAttributeCerts, value, 5, 0x20);
}

int RIssuingDistributionPoint::getReasons(B514Q::ByteString* flags, int* unusedBits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getReasons");
    int unused = 0;
    m_bsOutput = m_reasons.getBitString(&unused);
    if (m_reasons.getErrorCode() != 0) {
        if (flags) flags->empty();
        QX_REC_FAIL("m_reasons", 1, m_reasons.getErrorInfo());
        return 1;
    }
    if (flags) *flags = m_bsOutput;
    if (unusedBits) *unusedBits = unused;
    return 0;
}

int RIssuingDistributionPoint::setReasons(B514Q::ByteString flags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReasons");
    // No reason set: writing an empty or all-zero BIT STRING would say nothing.
    if (!hasReason(flags) || m_reasons.setBitString(flags, true) != 0) {
        QX_REC_FAIL("m_reasons", 1, "No reason flag is set.");
        return 1;
    }
    m_reasons.setImplicit(3, 0x80);
    m_ucBitMask |= 0x08;
    return 0;
}
