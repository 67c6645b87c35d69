#include "ROriginatorInfo.h"

#include "ASN1Sequence.h"

ROriginatorInfo::ROriginatorInfo() : m_ucBitMask(0) { m_pszClassName = "ROriginatorInfo"; }

ROriginatorInfo::ROriginatorInfo(B514Q::ByteString& encoding) : ROriginatorInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROriginatorInfo::~ROriginatorInfo() {}

const qx::RecordLayout& ROriginatorInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROriginatorInfo, m_certs)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(ROriginatorInfo, m_crls)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).implicitType();
    return l;
}

int ROriginatorInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // Every component must carry a tag outside the universal class: a
    // SEQUENCE here means an OriginatorInfo wrapped EXPLICIT, which would
    // otherwise read as one without certificates and CRLs.
    {
        ASN1Sequence asnSeq;
        if (m_bImplicitType) asnSeq.setImplicitType();
        if (asnSeq.fromASN1Object(data, length, false) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
        for (int i = 0; i < asnSeq.getComponentCount(); ++i) {
            if (asnSeq.getTag(i) != -2) {
                return fail("asnSeq", CODE_UNIVERSAL_COMPONENT,
                            "originatorInfo component is of universal class: only [0] certs and [1] crls are valid.");
            }
        }
    }
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int ROriginatorInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROriginatorInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int ROriginatorInfo::setCerts(RCertificateSet* certs) {
    int rc = QX_DEEP_COPY_TAGGED("setCerts", certs, m_certs, 0);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int ROriginatorInfo::setCrls(RCertificateRevocationLists* crls) {
    int rc = QX_DEEP_COPY_TAGGED("setCrls", crls, m_crls, 1);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
