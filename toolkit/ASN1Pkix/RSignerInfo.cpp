#include "RSignerInfo.h"

#include "ASN1Sequence.h"

RSignerInfo::RSignerInfo() : m_ucBitMask(0) { m_pszClassName = "RSignerInfo"; }

RSignerInfo::RSignerInfo(B514Q::ByteString& encoding) : RSignerInfo() { m_nErrorCode = fromASN1Object(encoding); }

RSignerInfo::~RSignerInfo() {}

const qx::RecordLayout& RSignerInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignerInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSignerInfo, m_sid).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RSignerInfo, m_digestAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "digestAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(8)
            .decodeCode(9)
            .tagCode(10)
            .encodeCode(3),
        QX_FIELD(RSignerInfo, m_signedAttrs)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(11)
            .decodeCode(12)
            .encodeCode(4),
        QX_FIELD(RSignerInfo, m_signatureAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "signatureAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(13)
            .decodeCode(14)
            .tagCode(15)
            .encodeCode(5),
        QX_FIELD(RSignerInfo, m_signature)
            .tag(ASN1_TAG_OCTETSTRING, "signature component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(16)
            .decodeCode(17)
            .tagCode(18)
            .encodeCode(6),
        QX_FIELD(RSignerInfo, m_unsignedAttrs)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(19)
            .decodeCode(20)
            .encodeCode(7),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8).atLeast(5, "At least 5 components are required.", "asnSeq");
    return l;
}

// With exactly five components there is no room for optional fields: the
// fourth component is the signatureAlgorithm whatever its tag.
const qx::RecordLayout& RSignerInfo::layoutWithoutSignedAttrs() {
    // The full table without its two optional attribute sets.
    const qx::FieldSpec* all = layout().fields;
    static const qx::FieldSpec fields[] = {all[0], all[1], all[2], all[4], all[5]};
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8).atLeast(5, "At least 5 components are required.", "asnSeq");
    return l;
}

int RSignerInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    ASN1Sequence counter;
    bool five = counter.fromASN1Object(data, length, false) == 0 && counter.getComponentCount() == 5;
    return decodeFields(five ? layoutWithoutSignedAttrs() : layout(), data, length, copy, &m_ucBitMask);
}

int RSignerInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RSignerInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RSignerInfo::getVersion() { return QX_GET_VERSION(m_version); }

int RSignerInfo::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RSignerInfo::setSid(RSignerIdentifier* sid) { return QX_DEEP_COPY("setSid", sid, m_sid); }

int RSignerInfo::setDigestAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setDigestAlgorithm", algorithm, m_digestAlgorithm);
}

int RSignerInfo::setSignatureAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setSignatureAlgorithm", algorithm, m_signatureAlgorithm);
}

int RSignerInfo::copyAttributes(const char* func, RAttributes* arg, RAttributes& member, const char* label, int tagNo,
                                unsigned char bit) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo());
    // A list handed out by a signer info carries its [0]/[1] IMPLICIT tag:
    // read a constructed context tag as the SET's own identifier.
    RAttributes trial;
    trial.setImplicitType();
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 2, trial.getErrorInfo());
    member.setImplicitType();
    member.fromASN1Object(m_bsOutput);
    member.setImplicit(tagNo, 0x80);
    m_ucBitMask |= bit;
    return 0;
}

int RSignerInfo::setSignedAttres(RAttributes* attributes) {
    return copyAttributes("setSignedAttres", attributes, m_signedAttrs, "m_signedAttrs", 0, 0x01);
}

int RSignerInfo::setUnsignedAttrs(RAttributes* attributes) {
    return copyAttributes("setUnsignedAttrs", attributes, m_unsignedAttrs, "m_unsignedAttrs", 1, 0x02);
}

B514Q::ByteString& RSignerInfo::getSignature() {
    m_nErrorCode = 0;
    m_bsOutput = m_signature.getValue();
    return m_bsOutput;
}

int RSignerInfo::setSignature(B514Q::ByteString& signature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignature");
    return m_signature.setValue(signature);
}

B514Q::ByteString& RSignerInfo::getSignedAttrsDigestInput() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignedAttrsDigestInput");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!(m_ucBitMask & 0x01)) {
        failAndSetErrorCode("m_signedAttrs", 1, "The signer info has no signed attributes.");
        return m_bsOutput;
    }
    B514Q::ByteString& enc = m_signedAttrs.toASN1Object();
    if (m_signedAttrs.getErrorCode() != 0 || enc.getLength() < 2) {
        failAndSetErrorCode("m_signedAttrs", 2, m_signedAttrs.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = enc;
    m_bsOutput.setAt(0, 0x31);
    return m_bsOutput;
}
