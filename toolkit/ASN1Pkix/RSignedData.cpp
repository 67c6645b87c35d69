#include "RSignedData.h"

#include "ASN1Sequence.h"

RSignedData::RSignedData() : m_ucBitMask(0), m_ucPKCS7(0) { m_pszClassName = "RSignedData"; }

RSignedData::RSignedData(B514Q::ByteString& encoding) : RSignedData() { m_nErrorCode = fromASN1Object(encoding); }

RSignedData::~RSignedData() {}

// The encoding order of the two forms; decoding is written out below (the
// third component is tried as either form, optional fields go by position).
const qx::RecordLayout& RSignedData::layoutCMS() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignedData, m_version).fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(RSignedData, m_digestAlgorithms).fetchCode(6).decodeCode(7).tagCode(8).encodeCode(2),
        QX_FIELD(RSignedData, m_encapContentInfo).fetchCode(9).decodeCode(10).tagCode(11).encodeCode(3),
        QX_FIELD(RSignedData, m_certificates)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(12)
            .decodeCode(13)
            .encodeCode(5),
        QX_FIELD(RSignedData, m_crls)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .fetchCode(14)
            .decodeCode(15)
            .encodeCode(6),
        QX_FIELD(RSignedData, m_signerInfos).fetchCode(16).decodeCode(17).tagCode(18).encodeCode(7),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8);
    return l;
}

// The PKCS#7 form: the CMS table with the content info as its third component.
const qx::RecordLayout& RSignedData::layoutPKCS7() {
    const qx::FieldSpec* cms = layoutCMS().fields;
    static const qx::FieldSpec fields[] = {
        cms[0],
        cms[1],
        QX_FIELD(RSignedData, m_contentInfo).fetchCode(9).decodeCode(10).tagCode(11).encodeCode(4),
        cms[3],
        cms[4],
        cms[5],
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8);
    return l;
}

int RSignedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the third component is read as an encapsulated content info
// and, when that fails, as a PKCS#7 content info (the PKCS#7 flag), a
// fallback between two members that the field table does not have.
int RSignedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    m_ucPKCS7 = 0;
    m_ucBitMask = 0;
    ASN1Sequence asnSeq;
    if (int rc = QX_OPEN_SEQUENCE(asnSeq, data, length, copy,
                                  qx::atLeastComponents(4, "At least 4 components are required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    int extra = n - 4;
    unsigned char* p = nullptr;
    int len = 0;

    if (int rc = QX_READ_COMPONENT(asnSeq, 0, m_version, qx::versionComponent(), copy)) return rc;

    if (int rc = QX_READ_COMPONENT(asnSeq, 1, m_digestAlgorithms,
                                   qx::component()
                                       .tag(ASN1_TAG_SET, "digestAlgorithms component is not ASN1_TAG_SET.")
                                       .fetchCode(6)
                                       .decodeCode(7)
                                       .tagCode(8),
                                   copy))
        return rc;

    if (asnSeq.getTag(2) != ASN1_TAG_SEQUENCE) {
        return fail("asnSeq", 11, "encapContentInfo(or contentInfo) component is not ASN1_TAG_SEQUENCE.");
    }
    if (asnSeq.getComponent(2, &p, &len) != 0) return fail("asnSeq", 9, asnSeq.getErrorInfo());
    if (m_encapContentInfo.fromASN1Object(p, len, copy) != 0) {
        // Not an OCTET STRING under [0]: the PKCS#7 form, content of any type.
        if (m_contentInfo.fromASN1Object(p, len, copy) != 0) {
            return fail("m_contentInfo", 10, m_contentInfo.getErrorInfo());
        }
        m_ucPKCS7 = 1;
    }

    int pos = 3;
    if (extra > 0 && asnSeq.getTag(pos) == -2 && asnSeq.getOptionNo(pos) == 0) {
        m_certificates.setImplicitType();
        if (int rc = QX_READ_COMPONENT(asnSeq, pos, m_certificates, qx::component().fetchCode(12).decodeCode(13), copy))
            return rc;
        m_ucBitMask |= 0x01;
        --extra;
        ++pos;
    }
    if (extra > 0 && asnSeq.getTag(pos) == -2 && asnSeq.getOptionNo(pos) == 1) {
        m_crls.setImplicitType();
        if (int rc = QX_READ_COMPONENT(asnSeq, pos, m_crls, qx::component().fetchCode(14).decodeCode(15), copy))
            return rc;
        m_ucBitMask |= 0x02;
        --extra;
        ++pos;
    }

    if (int rc = QX_READ_COMPONENT(asnSeq, pos, m_signerInfos,
                                   qx::component()
                                       .tag(ASN1_TAG_SET, "signerInfos component is not ASN1_TAG_SET.")
                                       .fetchCode(16)
                                       .decodeCode(17)
                                       .tagCode(18),
                                   copy))
        return rc;
    // What follows signerInfos is written back behind it.
    return QX_KEEP_REST(asnSeq, pos + 1, true);
}

B514Q::ByteString& RSignedData::toASN1Object() {
    return encodeFields(m_ucPKCS7 ? layoutPKCS7() : layoutCMS(), m_ucBitMask);
}

long RSignedData::getVersion() { return QX_GET_VERSION(m_version); }

int RSignedData::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RSignedData::setDigestAlgorithms(RDigestAlgorithmIdentifiers* algorithms) {
    return QX_DEEP_COPY("setDigestAlgorithms", algorithms, m_digestAlgorithms);
}

int RSignedData::setSignerInfos(RSignerInfos* signerInfos) {
    return QX_DEEP_COPY("setSignerInfos", signerInfos, m_signerInfos);
}

// The content setters number their failures 2 (argument) and 3 (member).
template <class M>
int RSignedData::copyContent(const char* func, M* arg, M& member, const char* label, unsigned char pkcs7) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) return fail("data", 2, "The argument is NULL pointer.");
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) return fail("data", 2, arg->getErrorInfo());
    M trial;
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 3, trial.getErrorInfo());
    member.fromASN1Object(m_bsOutput);
    m_ucPKCS7 = pkcs7;
    return 0;
}

int RSignedData::setEncapContentInfo(REncapsulatedContentInfo* encapContentInfo) {
    return copyContent("setEncapContentInfo", encapContentInfo, m_encapContentInfo, "m_encapContentInfo", 0);
}

int RSignedData::setContentInfo(RContentInfo* contentInfo) {
    return copyContent("setContentInfo", contentInfo, m_contentInfo, "m_contentInfo", 1);
}

int RSignedData::setCertificates(RCertificateSet* certificates) {
    int rc = QX_DEEP_COPY_TAGGED("setCertificates", certificates, m_certificates, 0);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RSignedData::setCrls(RCertificateRevocationLists* crls) {
    int rc = QX_DEEP_COPY_TAGGED("setCrls", crls, m_crls, 1);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
