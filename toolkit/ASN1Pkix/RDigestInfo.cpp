#include "RDigestInfo.h"

RDigestInfo::RDigestInfo() { m_pszClassName = "RDigestInfo"; }

RDigestInfo::RDigestInfo(B514Q::ByteString& encoding) : RDigestInfo() { m_nErrorCode = fromASN1Object(encoding); }

RDigestInfo::~RDigestInfo() {}

const qx::RecordLayout& RDigestInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RDigestInfo, m_digestAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "digestAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RDigestInfo, m_digest)
            .tag(ASN1_TAG_OCTETSTRING, "digest component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RDigestInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RDigestInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RDigestInfo::toASN1Object() { return encodeFields(layout(), 0); }

int RDigestInfo::setDigestAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setDigestAlgorithm", algorithm, m_digestAlgorithm);
}

B514Q::ByteString& RDigestInfo::getDigest() {
    m_nErrorCode = 0;
    return m_digest.getValue();
}

int RDigestInfo::setDigest(B514Q::ByteString& digest) { return m_digest.setValue(digest); }
