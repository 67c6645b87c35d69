#include "RSignedAndEnvelopedData.h"

#include "ASN1Sequence.h"

RSignedAndEnvelopedData::RSignedAndEnvelopedData() : m_ucBitMask(0) { m_pszClassName = "RSignedAndEnvelopedData"; }

RSignedAndEnvelopedData::RSignedAndEnvelopedData(B514Q::ByteString& encoding) : RSignedAndEnvelopedData() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSignedAndEnvelopedData::~RSignedAndEnvelopedData() {}

// The encoding order; decoding is written out below (the optional sets go by
// position in front of the signer infos).
const qx::RecordLayout& RSignedAndEnvelopedData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSignedAndEnvelopedData, m_version).codes(3, 4, 5).encodeCode(1),
        QX_FIELD(RSignedAndEnvelopedData, m_recipientInfos).codes(6, 7, 8).encodeCode(2),
        QX_FIELD(RSignedAndEnvelopedData, m_digestAlgorithms).codes(9, 10, 11).encodeCode(3),
        QX_FIELD(RSignedAndEnvelopedData, m_encryptedContentInfo).codes(12, 13, 14).encodeCode(4),
        QX_FIELD(RSignedAndEnvelopedData, m_certificates)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .codes(15, 16)
            .encodeCode(5),
        QX_FIELD(RSignedAndEnvelopedData, m_crls).optionalContext(1, 0x02, qx::Tagging::Implicit).codes(17, 18).encodeCode(6),
        QX_FIELD(RSignedAndEnvelopedData, m_signerInfos).codes(19, 20, 21).encodeCode(7),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 8);
    return l;
}

int RSignedAndEnvelopedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RSignedAndEnvelopedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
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
    if (n < 5) {
        QX_REC_FAIL("nCount", 2, "At least 5 components are required.");
        return 2;
    }
    unsigned char* p = nullptr;
    int len = 0;

    if (asnSeq.getTag(0) != ASN1_TAG_INTEGER) {
        QX_REC_FAIL("asnSeq", 5, "version component is not ASN1_TAG_INTEGER.");
        return 5;
    }
    if (asnSeq.getComponent(0, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 3, asnSeq.getErrorInfo());
        return 3;
    }
    if (m_version.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_version", 4, m_version.getErrorInfo());
        return 4;
    }

    if (asnSeq.getTag(1) != ASN1_TAG_SET) {
        QX_REC_FAIL("asnSeq", 8, "recipientInfos component is not ASN1_TAG_SET.");
        return 8;
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 6, asnSeq.getErrorInfo());
        return 6;
    }
    if (m_recipientInfos.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_recipientInfos", 7, m_recipientInfos.getErrorInfo());
        return 7;
    }

    if (asnSeq.getTag(2) != ASN1_TAG_SET) {
        QX_REC_FAIL("asnSeq", 11, "digestAlgorithms component is not ASN1_TAG_SET.");
        return 11;
    }
    if (asnSeq.getComponent(2, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 9, asnSeq.getErrorInfo());
        return 9;
    }
    if (m_digestAlgorithms.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_digestAlgorithms", 10, m_digestAlgorithms.getErrorInfo());
        return 10;
    }

    if (asnSeq.getTag(3) != ASN1_TAG_SEQUENCE) {
        QX_REC_FAIL("asnSeq", 14, "encryptedContentInfo component is not ASN1_TAG_SEQUENCE.");
        return 14;
    }
    if (asnSeq.getComponent(3, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 12, asnSeq.getErrorInfo());
        return 12;
    }
    if (m_encryptedContentInfo.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_encryptedContentInfo", 13, m_encryptedContentInfo.getErrorInfo());
        return 13;
    }

    // Components beyond the five mandatory ones are the optional sets.
    int extra = n - 5;
    int pos = 4;
    if (extra > 0 && asnSeq.getTag(pos) == -2 && asnSeq.getOptionNo(pos) == 0) {
        if (asnSeq.getComponent(pos, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 15, asnSeq.getErrorInfo());
            return 15;
        }
        m_certificates.setImplicitType();
        if (m_certificates.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_certificates", 16, m_certificates.getErrorInfo());
            return 16;
        }
        m_ucBitMask |= 0x01;
        --extra;
        ++pos;
    }
    if (extra > 0 && asnSeq.getTag(pos) == -2 && asnSeq.getOptionNo(pos) == 1) {
        if (asnSeq.getComponent(pos, &p, &len) != 0) {
            QX_REC_FAIL("asnSeq", 17, asnSeq.getErrorInfo());
            return 17;
        }
        m_crls.setImplicitType();
        if (m_crls.fromASN1Object(p, len, copy) != 0) {
            QX_REC_FAIL("m_crls", 18, m_crls.getErrorInfo());
            return 18;
        }
        m_ucBitMask |= 0x02;
        --extra;
        ++pos;
    }

    if (asnSeq.getTag(pos) != ASN1_TAG_SET) {
        QX_REC_FAIL("asnSeq", 21, "signerInfos component is not ASN1_TAG_SET.");
        return 21;
    }
    if (asnSeq.getComponent(pos, &p, &len) != 0) {
        QX_REC_FAIL("asnSeq", 19, asnSeq.getErrorInfo());
        return 19;
    }
    if (m_signerInfos.fromASN1Object(p, len, copy) != 0) {
        QX_REC_FAIL("m_signerInfos", 20, m_signerInfos.getErrorInfo());
        return 20;
    }
    return 0;
}

B514Q::ByteString& RSignedAndEnvelopedData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RSignedAndEnvelopedData::getVersion() {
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

int RSignedAndEnvelopedData::setVersion(int version) {
    m_pszFuncName = "setVersion";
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
