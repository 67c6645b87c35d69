#include "RCertificationRequestInfo.h"

RCertificationRequestInfo::RCertificationRequestInfo() {
    m_pszClassName = "RCertificationRequestInfo";
    m_version.setInteger(0);
}

RCertificationRequestInfo::RCertificationRequestInfo(B514Q::ByteString& encoding) : RCertificationRequestInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificationRequestInfo::~RCertificationRequestInfo() {}

// The attributes are mandatory but tagged: the table reads them as a [0]
// field, and the decode refuses an info in which they were not found.
const qx::RecordLayout& RCertificationRequestInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertificationRequestInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertificationRequestInfo, m_subject)
            .tag(ASN1_TAG_SEQUENCE, "subject component is not ASN1_TAG_SEQUENCE")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RCertificationRequestInfo, m_subjectPublicKeyInfo)
            .tag(ASN1_TAG_SEQUENCE, "subjectPublicKeyInfo component is not ASN1_TAG_SEQUENCE")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(RCertificationRequestInfo, m_attributes)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(12).decodeCode(13)
            .encodeCode(4),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq").tagAfterCount();
    return l;
}

int RCertificationRequestInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    unsigned char found = 0;
    int rc = decodeFields(layout(), data, length, copy, &found);
    if (rc != 0) return rc;
    if (!(found & 0x01)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
        return fail("asnSeq", 14, "attributes option number is not 0");
    }
    return 0;
}

int RCertificationRequestInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertificationRequestInfo::toASN1Object() { return encodeFields(layout(), 0x01); }

int RCertificationRequestInfo::setVersion(int version) {
    m_version.setInteger(version);
    return 0;
}

int RCertificationRequestInfo::setSubject(RRDNSequence* subject) {
    return QX_DEEP_COPY("setSubject", subject, m_subject);
}

int RCertificationRequestInfo::setSubjectPublicKeyInfo(RSubjectPublicKeyInfo* info) {
    return QX_DEEP_COPY("setSubjectPublicKeyInfo", info, m_subjectPublicKeyInfo);
}

int RCertificationRequestInfo::setSubjectPublicKeyInfo(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectPublicKeyInfo");
    RSubjectPublicKeyInfo trial;
    if (trial.fromASN1Object(der) != 0) return fail("m_subjectPublicKeyInfo", 1, trial.getErrorInfo());
    m_subjectPublicKeyInfo.fromASN1Object(der);
    return 0;
}

int RCertificationRequestInfo::setAttributes(RAttributes* attributes) {
    return QX_DEEP_COPY_TAGGED("setAttributes", attributes, m_attributes, 0);
}
