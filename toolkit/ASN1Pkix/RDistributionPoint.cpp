#include "RDistributionPoint.h"

#include "ASN1Sequence.h"

namespace {

bool hasReason(B514Q::ByteString& flags) {
    for (long i = 0; i < flags.getLength(); ++i)
        if (flags.getBuffer()[i] != 0) return true;
    return false;
}

bool isContext(ASN1Sequence& s, int index, int tagNo) { return s.getTag(index) == -2 && s.getOptionNo(index) == tagNo; }

}  // namespace

RDistributionPoint::RDistributionPoint() : m_ucBitMask(0) { m_pszClassName = "RDistributionPoint"; }

RDistributionPoint::RDistributionPoint(B514Q::ByteString& encoding) : RDistributionPoint() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDistributionPoint::~RDistributionPoint() {}

int RDistributionPoint::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RDistributionPoint::fromASN1Object(const unsigned char* data, int length, bool copy) {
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
    if (i < n && isContext(asnSeq, i, 1)) {
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 5, asnSeq.getErrorInfo());
            return 5;
        }
        if (m_reasons.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_reasons", 6, m_reasons.getErrorInfo());
            return 6;
        }
        m_ucBitMask |= 0x02;
        ++i;
    }
    if (i < n && isContext(asnSeq, i, 2)) {
        m_cRLIssuer.setImplicitType();
        if (int rc = QX_DECODE_AT(asnSeq, i, -1, nullptr, 0, 7, m_cRLIssuer, 8, copy))
            return rc;
        m_ucBitMask |= 0x04;
    }
    return 0;
}

B514Q::ByteString& RDistributionPoint::toASN1Object() {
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
            QX_REC_FAIL("asnSeq", 4, asnSeq.getErrorInfo());
            m_nErrorCode = 4;
            return m_bsOutput;
        }
    }
    if (m_ucBitMask & 0x02) {
        B514Q::ByteString& der = m_reasons.toASN1Object();
        if (m_reasons.getErrorCode() != 0) {
            QX_REC_FAIL("m_reasons", 2, m_reasons.getErrorInfo());
            m_nErrorCode = 2;
            return m_bsOutput;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            QX_REC_FAIL("asnSeq", 4, asnSeq.getErrorInfo());
            m_nErrorCode = 4;
            return m_bsOutput;
        }
    }
    if (m_ucBitMask & 0x04) {
        m_cRLIssuer.setImplicit(2, 0x80);
        B514Q::ByteString& der = m_cRLIssuer.toASN1Object();
        if (m_cRLIssuer.getErrorCode() != 0) {
            QX_REC_FAIL("m_cRLIssuer", 3, m_cRLIssuer.getErrorInfo());
            m_nErrorCode = 3;
            return m_bsOutput;
        }
        if (asnSeq.addComponent(der, -1) != 0) {
            QX_REC_FAIL("asnSeq", 4, asnSeq.getErrorInfo());
            m_nErrorCode = 4;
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
        QX_REC_FAIL("asnSeq", 4, asnSeq.getErrorInfo());
        m_nErrorCode = 4;
    }
    return m_bsOutput;
}

int RDistributionPoint::copyName(const char* func, RDistributionPointName* arg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, arg->getErrorInfo());
        return 1;
    }
    // A name that carries a tag of its own is written inside that tag's
    // wrapper: the copy reads it with the same tag and then drops it.
    RDistributionPointName trial;
    if (arg->getTaggedType() != 0) trial.setImplicit(static_cast<int>(arg->getOptionTagNo()), arg->getClass());
    if (trial.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("m_distributionPoint", 2, trial.getErrorInfo());
        return 2;
    }
    if (arg->getTaggedType() != 0)
        m_distributionPoint.setImplicit(static_cast<int>(arg->getOptionTagNo()), arg->getClass());
    else
        m_distributionPoint.setPrimiviteType();
    m_distributionPoint.fromASN1Object(m_bsOutput);
    m_distributionPoint.setPrimiviteType();
    return 0;
}

int RDistributionPoint::setDistributionPoint(RDistributionPointName* name) {
    int rc = copyName("setDistributionPoint", name);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RDistributionPoint::getReasons(B514Q::ByteString* flags, int* unusedBits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getReasons");
    int unused = 0;
    m_bsOutput = m_reasons.getBitString(&unused);
    if (m_reasons.getErrorCode() != 0) {
        QX_REC_FAIL("m_reasons", 1, m_reasons.getErrorInfo());
        return 1;
    }
    if (flags) *flags = m_bsOutput;
    if (unusedBits) *unusedBits = unused;
    return 0;
}

int RDistributionPoint::setReasons(B514Q::ByteString flags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReasons");
    // No reason set: writing an empty or all-zero BIT STRING would say nothing.
    if (!hasReason(flags) || m_reasons.setBitString(flags, true) != 0) {
        QX_REC_FAIL("m_reasons", 1, "No reason flag is set.");
        return 1;
    }
    m_reasons.setImplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

int RDistributionPoint::copyIssuer(const char* func, RGeneralNames* arg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, arg->getErrorInfo());
        return 1;
    }
    // A list that carries a tag of its own (such as another point's [2]) is
    // read back as the plain SEQUENCE it stands for.
    unsigned char* p = m_bsOutput.getBuffer();
    int n = static_cast<int>(m_bsOutput.getLength());
    if (arg->getTaggedType() != 0) {
        if (n < 2 || (p[0] & 0x1F) == 0x1F) {
            QX_REC_FAIL("m_cRLIssuer", 2, "The list's own tag cannot be taken off.");
            return 2;
        }
        if (arg->getTaggedType() == 1) {
            m_bsOutput.setAt(0, 0x30);
        } else if (skipTagLength(&p, &n) != 0) {
            QX_REC_FAIL("m_cRLIssuer", 2, m_bsErrorInfo);
            return 2;
        }
    }
    B514Q::ByteString plain(p, n);
    RGeneralNames trial;
    if (trial.fromASN1Object(plain) != 0) {
        QX_REC_FAIL("m_cRLIssuer", 2, trial.getErrorInfo());
        return 2;
    }
    m_cRLIssuer.fromASN1Object(plain);
    return 0;
}

int RDistributionPoint::setCRLIssuer(RGeneralNames* issuer) {
    int rc = copyIssuer("setCRLIssuer", issuer);
    if (rc == 0) m_ucBitMask |= 0x04;
    return rc;
}
