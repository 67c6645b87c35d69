#include "RDistributionPoint.h"

namespace {

bool hasReason(B514Q::ByteString& flags) {
    for (long i = 0; i < flags.getLength(); ++i)
        if (flags.getBuffer()[i] != 0) return true;
    return false;
}

}  // namespace

RDistributionPoint::RDistributionPoint() : m_ucBitMask(0) { m_pszClassName = "RDistributionPoint"; }

RDistributionPoint::RDistributionPoint(B514Q::ByteString& encoding) : RDistributionPoint() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDistributionPoint::~RDistributionPoint() {}

int RDistributionPoint::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::RecordLayout& RDistributionPoint::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RDistributionPoint, m_distributionPoint)
            .optionalContext(0, 0x01, qx::Tagging::Wrapped)
            .fetchCode(2)
            .unwrapCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RDistributionPoint, m_reasons)
            .optionalContext(1, 0x02, qx::Tagging::None)
            .fetchCode(5)
            .decodeCode(6)
            .encodeCode(2),
        QX_FIELD(RDistributionPoint, m_cRLIssuer)
            .optionalContext(2, 0x04, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(7)
            .decodeCode(8)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int RDistributionPoint::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RDistributionPoint::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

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
