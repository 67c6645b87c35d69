#include "RDistributionPoint.h"

#include "ReasonFlags.h"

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

int RDistributionPoint::setDistributionPoint(RDistributionPointName* name) {
    int rc = QX_DEEP_COPY_CHOICE("setDistributionPoint", name, m_distributionPoint);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RDistributionPoint::getReasons(B514Q::ByteString* flags, int* unusedBits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getReasons");
    int unused = 0;
    m_bsOutput = m_reasons.getBitString(&unused);
    if (m_reasons.getErrorCode() != 0) return fail("m_reasons", 1, m_reasons.getErrorInfo());
    if (flags) *flags = m_bsOutput;
    if (unusedBits) *unusedBits = unused;
    return 0;
}

int RDistributionPoint::setReasons(B514Q::ByteString flags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReasons");
    if (!ReasonFlags::store(m_reasons, flags, 1)) return fail("m_reasons", 1, "No reason flag is set.");
    m_ucBitMask |= 0x02;
    return 0;
}

int RDistributionPoint::setCRLIssuer(RGeneralNames* issuer) {
    int rc = QX_DEEP_COPY_PLAIN("setCRLIssuer", issuer, m_cRLIssuer, 0x30);
    if (rc == 0) m_ucBitMask |= 0x04;
    return rc;
}
