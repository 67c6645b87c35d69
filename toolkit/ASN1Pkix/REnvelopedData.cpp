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
    m_pszFuncName = "fromASN1Object";
    m_ucBitMask = 0;
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        QX_REC_FAIL("asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    m_ucTaggedType = asnSeq.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = asnSeq.getOptionTagNo();
        m_ucClass = asnSeq.getClass();
    }
    const int n = asnSeq.getComponentCount();
    if (n < 3) {
        QX_REC_FAIL("nCount", 2, "At least 3 components is required.");
        return 2;
    }
    unsigned char* p = nullptr;
    int len = 0;
    int i = 0;

    // version
    if (asnSeq.getTag(i) != ASN1_TAG_INTEGER) {
        QX_REC_FAIL("asnSeq", 5, "version component is not ASN1_TAG_INTEGER.");
        return 5;
    }
    if (asnSeq.getComponent(i, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        return 3;
    }
    if (m_version.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_version", 4, m_version.getErrorInfo());
        return 4;
    }
    ++i;

    // originatorInfo [0] IMPLICIT
    if (n > 3 && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 0) {
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 6, asnSeq.getErrorInfo());
            return 6;
        }
        m_originatorInfo.setImplicitType();
        if (m_originatorInfo.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_originatorInfo", 7, m_originatorInfo.getErrorInfo());
            return 7;
        }
        m_ucBitMask |= 0x01;
        ++i;
    }

    // recipientInfos
    if (asnSeq.getTag(i) != ASN1_TAG_SET) {
        QX_REC_FAIL("asnSeq", 10, "recipientInfos component is not ASN1_TAG_SET.");
        return 10;
    }
    if (asnSeq.getComponent(i, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 8, asnSeq.getErrorInfo());
        return 8;
    }
    if (m_recipientInfos.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_recipientInfos", 9, m_recipientInfos.getErrorInfo());
        return 9;
    }
    ++i;

    // encryptedContentInfo
    if (asnSeq.getTag(i) != ASN1_TAG_SEQUENCE) {
        QX_REC_FAIL("asnSeq", 13, "encryptedContentInfo component is not ASN1_TAG_SEQUENCE.");
        return 13;
    }
    if (asnSeq.getComponent(i, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 11, asnSeq.getErrorInfo());
        return 11;
    }
    if (m_encryptedContentInfo.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_encryptedContentInfo", 12, m_encryptedContentInfo.getErrorInfo());
        return 12;
    }
    ++i;

    // unprotectedAttrs [1] IMPLICIT; any other remaining component is ignored
    if (i < n && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == 1) {
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 14, asnSeq.getErrorInfo());
            return 14;
        }
        m_unprotectedAttrs.setImplicitType();
        if (m_unprotectedAttrs.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_unprotectedAttrs", 15, m_unprotectedAttrs.getErrorInfo());
            return 15;
        }
        m_ucBitMask |= 0x02;
    }
    return 0;
}

int REnvelopedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& REnvelopedData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long REnvelopedData::getVersion() {
    m_pszFuncName = "getVersion";
    m_nErrorCode = 0;
    long v = m_version.getInteger();
    if (m_version.getErrorCode() != 0) {
        QX_REC_FAIL("m_version", 1, m_version.getErrorInfo());
        m_nErrorCode = 1;
        return -1;
    }
    return v;
}

int REnvelopedData::setVersion(long version) {
    m_pszFuncName = "setVersion";
    if (static_cast<unsigned long>(version) > 4) {
        QX_REC_FAIL("version", 1, "Data version is incorrect.");
        return 1;
    }
    if (m_version.setInteger(version) != 0) {
        QX_REC_FAIL("m_version", 2, m_version.getErrorInfo());
        return 2;
    }
    return 0;
}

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
