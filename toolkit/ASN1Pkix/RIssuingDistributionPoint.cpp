#include "RIssuingDistributionPoint.h"

#include "ReasonFlags.h"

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

// The flags and the reasons keep the [n] tagging they were read with (a
// constructed [n] is not read as IMPLICIT); an absent flag is its DEFAULT, FALSE.
const qx::RecordLayout& RIssuingDistributionPoint::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RIssuingDistributionPoint, m_distributionPoint)
            .optionalContext(0, 0x01, qx::Tagging::Wrapped)
            .fetchCode(2)
            .unwrapCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RIssuingDistributionPoint, m_onlyContainsUserCerts)
            .defaultContext(1, 0x02, qx::Tagging::None)
            .fetchCode(5)
            .decodeCode(6)
            .encodeCode(2),
        QX_FIELD(RIssuingDistributionPoint, m_onlyContainsCACerts)
            .defaultContext(2, 0x04, qx::Tagging::None)
            .fetchCode(7)
            .decodeCode(8)
            .encodeCode(3),
        QX_FIELD(RIssuingDistributionPoint, m_reasons)
            .optionalContext(3, 0x08, qx::Tagging::None)
            .fetchCode(9)
            .decodeCode(10)
            .encodeCode(4),
        QX_FIELD(RIssuingDistributionPoint, m_indirectCRL)
            .defaultContext(4, 0x10, qx::Tagging::None)
            .fetchCode(11)
            .decodeCode(12)
            .encodeCode(5),
        QX_FIELD(RIssuingDistributionPoint, m_onlyContainsAttributeCerts)
            .defaultContext(5, 0x20, qx::Tagging::None)
            .fetchCode(13)
            .decodeCode(14)
            .encodeCode(6),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7);
    return l;
}

int RIssuingDistributionPoint::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RIssuingDistributionPoint::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RIssuingDistributionPoint::setDistributionPoint(RDistributionPointName* name) {
    int rc = QX_DEEP_COPY_CHOICE("setDistributionPoint", name, m_distributionPoint);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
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
        return fail("m_reasons", 1, m_reasons.getErrorInfo());
    }
    if (flags) *flags = m_bsOutput;
    if (unusedBits) *unusedBits = unused;
    return 0;
}

int RIssuingDistributionPoint::setReasons(B514Q::ByteString flags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReasons");
    if (!ReasonFlags::store(m_reasons, flags, 3)) return fail("m_reasons", 1, "No reason flag is set.");
    m_ucBitMask |= 0x08;
    return 0;
}
