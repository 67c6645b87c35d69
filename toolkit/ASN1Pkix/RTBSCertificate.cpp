#include "RTBSCertificate.h"

RTBSCertificate::RTBSCertificate() : m_ucBitMask(0) {
    m_pszClassName = "RTBSCertificate";
    m_version.setInteger(0);
    m_version.setExplicit(0, 0x80);
}

RTBSCertificate::RTBSCertificate(B514Q::ByteString& encoding) : RTBSCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RTBSCertificate::~RTBSCertificate() {}

// Each member writes its own tag: [0] EXPLICIT version, [1]/[2] IMPLICIT
// identifiers, [3] EXPLICIT extensions (kept from decoding or set by the setters).
const qx::RecordLayout& RTBSCertificate::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTBSCertificate, m_version)
            .defaultContext(0, 0x01, qx::Tagging::Explicit)
            .recognisedByPosition()
            .fetchCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RTBSCertificate, m_serialNumber)
            .tag(ASN1_TAG_INTEGER, "serialNumber component is not ASN1_TAG_INTEGER.")
            .fetchCode(5)
            .decodeCode(6)
            .tagCode(7)
            .encodeCode(2),
        QX_FIELD(RTBSCertificate, m_signature)
            .tag(ASN1_TAG_SEQUENCE, "signature component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(8)
            .decodeCode(9)
            .tagCode(10)
            .encodeCode(3),
        QX_FIELD(RTBSCertificate, m_issuer)
            .tag(ASN1_TAG_SEQUENCE, "issuer component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(11)
            .decodeCode(12)
            .tagCode(13)
            .encodeCode(4),
        QX_FIELD(RTBSCertificate, m_validity)
            .tag(ASN1_TAG_SEQUENCE, "validity component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(14)
            .decodeCode(15)
            .tagCode(16)
            .encodeCode(5),
        QX_FIELD(RTBSCertificate, m_subject)
            .tag(ASN1_TAG_SEQUENCE, "subject component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(17)
            .decodeCode(18)
            .tagCode(19)
            .encodeCode(6),
        QX_FIELD(RTBSCertificate, m_subjectPublicKeyInfo)
            .tag(ASN1_TAG_SEQUENCE, "subjectPublicKeyInfo component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(20)
            .decodeCode(21)
            .tagCode(22)
            .encodeCode(7),
        QX_FIELD(RTBSCertificate, m_issuerUniqueID)
            .optionalContext(1, 0x02, qx::Tagging::None)
            .fetchCode(23)
            .decodeCode(24)
            .encodeCode(8),
        QX_FIELD(RTBSCertificate, m_subjectUniqueID)
            .optionalContext(2, 0x04, qx::Tagging::None)
            .fetchCode(25)
            .decodeCode(26)
            .encodeCode(9),
        QX_FIELD(RTBSCertificate, m_extensions)
            .optionalContext(3, 0x08, qx::Tagging::Explicit)
            .fetchCode(27)
            .decodeCode(28)
            .encodeCode(10),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 11).atLeast(6, "At least 6 components are required.");
    return l;
}

int RTBSCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RTBSCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RTBSCertificate::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RTBSCertificate::intOf(const char* func, ASN1Integer& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    long v = member.getInteger();
    if (member.getErrorCode() != 0) {
        failAndSetErrorCode(label, 1, member.getErrorInfo());
        return -1;
    }
    return v;
}

long RTBSCertificate::getVersion() { return intOf("getVersion", m_version, "m_version"); }

long RTBSCertificate::getIntSerialNumber() { return intOf("getIntSerialNumber", m_serialNumber, "m_serialNumber"); }

B514Q::ByteString& RTBSCertificate::getSerialNumber(bool keepSign) {
    m_nErrorCode = 0;
    m_serialNumber.getBigInteger(m_bsOutput, keepSign);
    return m_bsOutput;
}

B514Q::ByteString& RTBSCertificate::bitsOf(const char* func, ASN1BitString& member, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RTBSCertificate::getIssuerUniqueID() {
    return bitsOf("getIssuerUniqueID", m_issuerUniqueID, "m_issuerUniqueID");
}

B514Q::ByteString& RTBSCertificate::getSubjectUniqueID() {
    return bitsOf("getSubjectUniqueID", m_subjectUniqueID, "m_subjectUniqueID");
}

void RTBSCertificate::setVersion(int version) {
    m_version.setInteger(version);
    m_version.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}

int RTBSCertificate::setSerialNumber(long serial) { return m_serialNumber.setInteger(serial); }

int RTBSCertificate::setSerialNumber(B514Q::ByteString& serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (serial.getLength() <= 0) return fail("m_serialNumber", 1, "The INTEGER octets are empty.");
    return m_serialNumber.setBigInteger(serial, 0);
}

int RTBSCertificate::setSignature(RAlgorithmIdentifier* signature) {
    return QX_DEEP_COPY("setSignature", signature, m_signature);
}

int RTBSCertificate::setIssuer(RRDNSequence* issuer) { return QX_DEEP_COPY("setIssuer", issuer, m_issuer); }

int RTBSCertificate::setValidity(RValidity* validity) { return QX_DEEP_COPY("setValidity", validity, m_validity); }

int RTBSCertificate::setSubject(RRDNSequence* subject) { return QX_DEEP_COPY("setSubject", subject, m_subject); }

int RTBSCertificate::setSubjectPublicKeyInfo(RSubjectPublicKeyInfo* info) {
    return QX_DEEP_COPY("setSubjectPublicKeyInfo", info, m_subjectPublicKeyInfo);
}

int RTBSCertificate::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setExtensions", extensions, m_extensions);
    if (rc != 0) return rc;
    m_extensions.setExplicit(3, 0x80);
    m_ucBitMask |= 0x08;
    return 0;
}

int RTBSCertificate::setIssuerUniqueID(B514Q::ByteString& id) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIssuerUniqueID");
    if (m_issuerUniqueID.setBitString(id, false) != 0) {
        return fail("m_issuerUniqueID", 1, m_issuerUniqueID.getErrorInfo());
    }
    m_issuerUniqueID.setImplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

int RTBSCertificate::setSubjectUniqueID(B514Q::ByteString& id) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectUniqueID");
    if (m_subjectUniqueID.setBitString(id, false) != 0) {
        return fail("m_subjectUniqueID", 1, m_subjectUniqueID.getErrorInfo());
    }
    m_subjectUniqueID.setImplicit(2, 0x80);
    m_ucBitMask |= 0x04;
    return 0;
}
