#include "RSignedAndEnvelopedData.h"

#include "ASN1Sequence.h"

RSignedAndEnvelopedData::RSignedAndEnvelopedData() : m_ucBitMask(0) { m_pszClassName = "RSignedAndEnvelopedData"; }

RSignedAndEnvelopedData::RSignedAndEnvelopedData(B514Q::ByteString& encoding) : RSignedAndEnvelopedData() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSignedAndEnvelopedData::~RSignedAndEnvelopedData() {}

// The optional certificates [0] and CRLs [1] are there only when more
// components remain than signerInfos needs; what follows signerInfos is kept
// and written back behind it.
const qx::RecordLayout& RSignedAndEnvelopedData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignedAndEnvelopedData, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSignedAndEnvelopedData, m_recipientInfos)
            .tag(ASN1_TAG_SET, "recipientInfos component is not ASN1_TAG_SET.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RSignedAndEnvelopedData, m_digestAlgorithms)
            .tag(ASN1_TAG_SET, "digestAlgorithms component is not ASN1_TAG_SET.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
        QX_FIELD(RSignedAndEnvelopedData, m_encryptedContentInfo)
            .tag(ASN1_TAG_SEQUENCE, "encryptedContentInfo component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(12)
            .decodeCode(13)
            .tagCode(14)
            .encodeCode(4),
        QX_FIELD(RSignedAndEnvelopedData, m_certificates)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .recognisedByPosition()
            .fetchCode(15)
            .decodeCode(16)
            .encodeCode(5),
        QX_FIELD(RSignedAndEnvelopedData, m_crls)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .recognisedByPosition()
            .fetchCode(17)
            .decodeCode(18)
            .encodeCode(6),
        QX_FIELD(RSignedAndEnvelopedData, m_signerInfos)
            .tag(ASN1_TAG_SET, "signerInfos component is not ASN1_TAG_SET.")
            .fetchCode(19)
            .decodeCode(20)
            .tagCode(21)
            .encodeCode(7),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8).atLeast(5, "At least 5 components are required.");
    return l;
}

int RSignedAndEnvelopedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RSignedAndEnvelopedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RSignedAndEnvelopedData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RSignedAndEnvelopedData::getVersion() { return QX_GET_VERSION(m_version); }

int RSignedAndEnvelopedData::setVersion(int version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    return m_version.setInteger(version);
}

int RSignedAndEnvelopedData::setRecipientInfos(RRecipientInfos* recipientInfos) {
    return QX_DEEP_COPY("setRecipientInfos", recipientInfos, m_recipientInfos);
}

int RSignedAndEnvelopedData::setDigestAlgorithms(RDigestAlgorithmIdentifiers* algorithms) {
    return QX_DEEP_COPY("setDigestAlgorithms", algorithms, m_digestAlgorithms);
}

int RSignedAndEnvelopedData::setEncryptContentInfo(REncryptedContentInfo* encryptedContentInfo) {
    return QX_DEEP_COPY("setEncryptContentInfo", encryptedContentInfo, m_encryptedContentInfo);
}

int RSignedAndEnvelopedData::setCertificates(RExtendedCertificatesAndCertificates* certificates) {
    int rc = QX_DEEP_COPY_TAGGED("setCertificates", certificates, m_certificates, 0);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RSignedAndEnvelopedData::setCrls(RCertificateRevocationLists* crls) {
    int rc = QX_DEEP_COPY_TAGGED("setCrls", crls, m_crls, 1);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}

int RSignedAndEnvelopedData::setSignerInfos(RSignerInfos* signerInfos) {
    return QX_DEEP_COPY("setSignerInfos", signerInfos, m_signerInfos);
}
