#include "RCertTemplate.h"

RCertTemplate::RCertTemplate() : m_usBitMask(0) { m_pszClassName = "RCertTemplate"; }

RCertTemplate::RCertTemplate(B514Q::ByteString& encoding) : RCertTemplate() { m_nErrorCode = fromASN1Object(encoding); }

RCertTemplate::~RCertTemplate() {}

// Field k of the table is [k], presence bit 1 << k. Names, the key, the
// algorithm, the validity and the extensions are constructed whatever their
// tagging; only context-specific tags are fields (anything else is kept with
// what follows it).
const qx::RecordLayout& RCertTemplate::layout() {
    using qx::Tagging;
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertTemplate, m_version)
            .optionalContext(0, 0x0001, Tagging::None)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RCertTemplate, m_serialNumber)
            .optionalContext(1, 0x0002, Tagging::None)
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
        QX_FIELD(RCertTemplate, m_signingAlg)
            .optionalContext(2, 0x0004, Tagging::Implicit)
            .parentTagged()
            .constructedOnly()
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(3),
        QX_FIELD(RCertTemplate, m_issuer)
            .optionalContext(3, 0x0008, Tagging::Explicit)
            .constructedOnly()
            .fetchCode(8)
            .decodeCode(9)
            .encodeCode(4),
        QX_FIELD(RCertTemplate, m_validity)
            .optionalContext(4, 0x0010, Tagging::Implicit)
            .parentTagged()
            .constructedOnly()
            .fetchCode(10)
            .decodeCode(11)
            .encodeCode(5),
        QX_FIELD(RCertTemplate, m_subject)
            .optionalContext(5, 0x0020, Tagging::Explicit)
            .constructedOnly()
            .fetchCode(12)
            .decodeCode(13)
            .encodeCode(6),
        QX_FIELD(RCertTemplate, m_publicKey)
            .optionalContext(6, 0x0040, Tagging::Implicit)
            .parentTagged()
            .constructedOnly()
            .fetchCode(14)
            .decodeCode(15)
            .encodeCode(7),
        QX_FIELD(RCertTemplate, m_issuerUID)
            .optionalContext(7, 0x0080, Tagging::None)
            .fetchCode(16)
            .decodeCode(17)
            .encodeCode(8),
        QX_FIELD(RCertTemplate, m_subjectUID)
            .optionalContext(8, 0x0100, Tagging::None)
            .fetchCode(18)
            .decodeCode(19)
            .encodeCode(9),
        QX_FIELD(RCertTemplate, m_extensions)
            .optionalContext(9, 0x0200, Tagging::Implicit)
            .parentTagged()
            .constructedOnly()
            .fetchCode(20)
            .decodeCode(21)
            .encodeCode(10),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 11).contextTagsOnly();
    return l;
}

int RCertTemplate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_usBitMask);
}

int RCertTemplate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertTemplate::toASN1Object() { return encodeFields(layout(), m_usBitMask); }

long RCertTemplate::getVersion() { return (m_usBitMask & 0x0001) ? m_version.getInteger() : 0; }

int RCertTemplate::setVersion(int version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (m_version.setInteger(version) != 0) return fail("m_version", 1, m_version.getErrorInfo());
    m_version.setImplicit(0, 0x80);
    m_usBitMask |= 0x0001;
    return 0;
}

B514Q::ByteString& RCertTemplate::getSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    m_nErrorCode = 0;
    if (m_serialNumber.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode("m_serialNumber", 1, "SerialNumber is negative.");
    }
    return m_bsOutput;
}

long RCertTemplate::getIntSerialNumber() { return m_serialNumber.getInteger(); }

int RCertTemplate::setSerialNumber(long serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setInteger(serial) != 0) return fail("m_serialNumber", 1, m_serialNumber.getErrorInfo());
    m_serialNumber.setImplicit(1, 0x80);
    m_usBitMask |= 0x0002;
    return 0;
}

int RCertTemplate::setSerialNumber(B514Q::ByteString& serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (m_serialNumber.setBigInteger(serial, 0) != 0) return fail("m_serialNumber", 1, m_serialNumber.getErrorInfo());
    m_serialNumber.setImplicit(1, 0x80);
    m_usBitMask |= 0x0002;
    return 0;
}

int RCertTemplate::setSigningAlg(RAlgorithmIdentifier* algorithm) {
    int rc = QX_DEEP_COPY_TAGGED("setSigningAlg", algorithm, m_signingAlg, 2);
    if (rc == 0) m_usBitMask |= 0x0004;
    return rc;
}

int RCertTemplate::setIssuer(RRDNSequence* issuer) {
    int rc = QX_DEEP_COPY("setIssuer", issuer, m_issuer);
    if (rc != 0) return rc;
    m_issuer.setExplicit(3, 0x80);
    m_usBitMask |= 0x0008;
    return 0;
}

int RCertTemplate::setValidity(ROptionalValidity* validity) {
    int rc = QX_DEEP_COPY_TAGGED("setValidity", validity, m_validity, 4);
    if (rc == 0) m_usBitMask |= 0x0010;
    return rc;
}

int RCertTemplate::setSubject(RRDNSequence* subject) {
    int rc = QX_DEEP_COPY("setSubject", subject, m_subject);
    if (rc != 0) return rc;
    m_subject.setExplicit(5, 0x80);
    m_usBitMask |= 0x0020;
    return 0;
}

int RCertTemplate::setPublicKey(RSubjectPublicKeyInfo* publicKey) {
    int rc = QX_DEEP_COPY_TAGGED("setPublicKey", publicKey, m_publicKey, 6);
    if (rc == 0) m_usBitMask |= 0x0040;
    return rc;
}

int RCertTemplate::setPublicKey(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPublicKey");
    RSubjectPublicKeyInfo trial;
    trial.setImplicitType();
    if (trial.fromASN1Object(der) != 0) return fail("m_publicKey", 1, trial.getErrorInfo());
    m_publicKey.setImplicitType();
    m_publicKey.fromASN1Object(der);
    m_publicKey.setImplicit(6, 0x80);
    m_usBitMask |= 0x0040;
    return 0;
}

B514Q::ByteString& RCertTemplate::uidOf(ASN1BitString& member, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RCertTemplate::getIssuerUniqueID() { return uidOf(m_issuerUID, "getIssuerUniqueID", "m_issuerUID"); }

B514Q::ByteString& RCertTemplate::getSubjectUniqueID() {
    return uidOf(m_subjectUID, "getSubjectUniqueID", "m_subjectUID");
}

int RCertTemplate::setUid(ASN1BitString& member, B514Q::ByteString& id, const char* func, const char* label, int tagNo,
                          unsigned short bit) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (member.setBitString(id, false) != 0) return fail(label, 1, member.getErrorInfo());
    member.setImplicit(tagNo, 0x80);
    m_usBitMask = static_cast<unsigned short>(m_usBitMask | bit);
    return 0;
}

int RCertTemplate::setIssuerUniqueID(B514Q::ByteString& id) {
    return setUid(m_issuerUID, id, "setIssuerUniqueID", "m_issuerUID", 7, 0x0080);
}

int RCertTemplate::setSubjectUniqueID(B514Q::ByteString& id) {
    return setUid(m_subjectUID, id, "setSubjectUniqueID", "m_subjectUID", 8, 0x0100);
}

int RCertTemplate::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY_TAGGED("setExtensions", extensions, m_extensions, 9);
    if (rc == 0) m_usBitMask |= 0x0200;
    return rc;
}
