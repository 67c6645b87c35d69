#include "REnvelopedData.h"

#include "ASN1Sequence.h"

REnvelopedData::REnvelopedData() : m_ucBitMask(0) { m_pszClassName = "REnvelopedData"; }

REnvelopedData::REnvelopedData(B514Q::ByteString& encoding) : REnvelopedData() {
    m_nErrorCode = fromASN1Object(encoding);
}

REnvelopedData::~REnvelopedData() {}

// The originator's [0] is there only when more than the three mandatory
// components follow the version; a component behind the fields other than
// the [1] attributes is kept and written back.
const qx::RecordLayout& REnvelopedData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REnvelopedData, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(REnvelopedData, m_originatorInfo)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .recognisedByPosition()
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(2),
        QX_FIELD(REnvelopedData, m_recipientInfos)
            .tag(ASN1_TAG_SET, "recipientInfos component is not ASN1_TAG_SET.")
            .fetchCode(8)
            .decodeCode(9)
            .tagCode(10)
            .encodeCode(3),
        QX_FIELD(REnvelopedData, m_encryptedContentInfo)
            .tag(ASN1_TAG_SEQUENCE, "encryptedContentInfo component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(11)
            .decodeCode(12)
            .tagCode(13)
            .encodeCode(4),
        QX_FIELD(REnvelopedData, m_unprotectedAttrs)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(14)
            .decodeCode(15)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(3, "At least 3 components is required.");
    return l;
}

int REnvelopedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int REnvelopedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& REnvelopedData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long REnvelopedData::getVersion() { return QX_GET_VERSION(m_version); }

int REnvelopedData::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int REnvelopedData::setOriginatorInfo(ROriginatorInfo* originatorInfo) {
    int rc = QX_DEEP_COPY_TAGGED("setOriginatorInfo", originatorInfo, m_originatorInfo, 0);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int REnvelopedData::setRecipientInfos(RRecipientInfos* recipientInfos) {
    return QX_DEEP_COPY("setRecipientInfos", recipientInfos, m_recipientInfos);
}

int REnvelopedData::setEncryptedContentInfo(REncryptedContentInfo* encryptedContentInfo) {
    return QX_DEEP_COPY("setEncryptedContentInfo", encryptedContentInfo, m_encryptedContentInfo);
}

int REnvelopedData::setUnprotectedAttrs(RAttributes* unprotectedAttrs) {
    int rc = QX_DEEP_COPY_TAGGED("setUnprotectedAttrs", unprotectedAttrs, m_unprotectedAttrs, 1);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}
