#include "REnvelopedData.h"

#include "ASN1Sequence.h"

REnvelopedData::REnvelopedData() : m_ucBitMask(0) { m_pszClassName = "REnvelopedData"; }

REnvelopedData::REnvelopedData(B514Q::ByteString& encoding) : REnvelopedData() {
    m_nErrorCode = fromASN1Object(encoding);
}

REnvelopedData::~REnvelopedData() {}

// The encoder's view of the fields; decoding is written out below, since the
// originator info is looked for only in a SEQUENCE of more than 3 components.
const qx::RecordLayout& REnvelopedData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REnvelopedData, m_version).encodeCode(1),
        QX_FIELD(REnvelopedData, m_originatorInfo).optionalContext(0, 0x01, qx::Tagging::Implicit).encodeCode(2),
        QX_FIELD(REnvelopedData, m_recipientInfos).encodeCode(3),
        QX_FIELD(REnvelopedData, m_encryptedContentInfo).encodeCode(4),
        QX_FIELD(REnvelopedData, m_unprotectedAttrs)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6);
    return l;
}

int REnvelopedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc = QX_OPEN_SEQUENCE(asnSeq, data, length, copy,
                                  qx::atLeastComponents(3, "At least 3 components is required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    int i = 0;

    // version
    if (int rc = QX_READ_COMPONENT(asnSeq, i, m_version, qx::versionComponent(), copy)) return rc;
    ++i;

    // originatorInfo [0] IMPLICIT
    if (n > 3 && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 0) {
        m_originatorInfo.setImplicitType();
        if (int rc = QX_READ_COMPONENT(asnSeq, i, m_originatorInfo, qx::component().fetchCode(6).decodeCode(7), copy))
            return rc;
        m_ucBitMask |= 0x01;
        ++i;
    }

    // recipientInfos
    if (int rc = QX_READ_COMPONENT(asnSeq, i, m_recipientInfos,
                                   qx::component()
                                       .tag(ASN1_TAG_SET, "recipientInfos component is not ASN1_TAG_SET.")
                                       .fetchCode(8)
                                       .decodeCode(9)
                                       .tagCode(10),
                                   copy))
        return rc;
    ++i;

    // encryptedContentInfo
    if (int rc =
            QX_READ_COMPONENT(asnSeq, i, m_encryptedContentInfo,
                              qx::component()
                                  .tag(ASN1_TAG_SEQUENCE, "encryptedContentInfo component is not ASN1_TAG_SEQUENCE.")
                                  .fetchCode(11)
                                  .decodeCode(12)
                                  .tagCode(13),
                              copy))
        return rc;
    ++i;

    // unprotectedAttrs [1] IMPLICIT; any other remaining component is kept and written back
    if (i < n && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 1) {
        m_unprotectedAttrs.setImplicitType();
        if (int rc =
                QX_READ_COMPONENT(asnSeq, i, m_unprotectedAttrs, qx::component().fetchCode(14).decodeCode(15), copy))
            return rc;
        m_ucBitMask |= 0x02;
        ++i;
    }
    return QX_KEEP_REST(asnSeq, i, true);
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
