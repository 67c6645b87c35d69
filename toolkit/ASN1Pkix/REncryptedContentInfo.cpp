#include "REncryptedContentInfo.h"

#include <vector>

#include "ASN1Sequence.h"

REncryptedContentInfo::REncryptedContentInfo() : m_ucBitMask(0) { m_pszClassName = "REncryptedContentInfo"; }

REncryptedContentInfo::REncryptedContentInfo(B514Q::ByteString& encoding) : REncryptedContentInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncryptedContentInfo::~REncryptedContentInfo() {}

// The encoding order; decoding is written out below (the ciphertext may come
// in segments).
const qx::RecordLayout& REncryptedContentInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptedContentInfo, m_contentType).fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(REncryptedContentInfo, m_contentEncryptionAlgorithm)
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(REncryptedContentInfo, m_encryptedContent)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(9)
            .decodeCode(12)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int REncryptedContentInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: a constructed [0] content is joined from its OCTET STRING
// segments into one primitive value, a reading the field table does not have.
int REncryptedContentInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc =
            QX_OPEN_SEQUENCE(asnSeq, data, length, copy, qx::atLeastComponents(2, "At least 2 component is required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    unsigned char* p = nullptr;
    int len = 0;

    if (int rc = QX_READ_COMPONENT(asnSeq, 0, m_contentType,
                                   qx::component()
                                       .tag(ASN1_TAG_OID, "contentType component is not ASN1_TAG_OID.")
                                       .fetchCode(3)
                                       .decodeCode(4)
                                       .tagCode(5),
                                   copy))
        return rc;

    if (int rc = QX_READ_COMPONENT(
            asnSeq, 1, m_contentEncryptionAlgorithm,
            qx::component()
                .tag(ASN1_TAG_SEQUENCE, "contentEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE.")
                .fetchCode(6)
                .decodeCode(7)
                .tagCode(8),
            copy))
        return rc;

    if (n < 3) return 0;
    // anything else than the [0] content behind the algorithm is kept for re-encoding
    if (asnSeq.getTag(2) != -2 || asnSeq.getOptionNo(2) != 0) return QX_KEEP_REST(asnSeq, 2, true);
    if (asnSeq.getComponent(2, &p, &len) != 0) return fail("asnSeq", 9, asnSeq.getErrorInfo());
    if (len < 1) return fail("asnSeq", 9, "ASN1 Format(Length) Error");
    if (p[0] & 0x20) {
        if (int rc = decodeSegments(p, len)) return rc;
    } else {
        if (m_encryptedContent.fromASN1Object(p, len, copy) != 0) {
            return fail("m_encryptedContent", 12, m_encryptedContent.getErrorInfo());
        }
        m_ucBitMask |= 0x01;
    }
    return QX_KEEP_REST(asnSeq, 3, true);
}

// A constructed [0]: its content read as a list of OCTET STRING segments,
// joined in order. Nothing is kept unless every segment reads.
int REncryptedContentInfo::decodeSegments(const unsigned char* data, int length) {
    std::vector<unsigned char> copy(data, data + length);
    copy[0] = 0x30;
    ASN1Sequence segments;
    if (segments.fromASN1Object(copy.data(), length, false) != 0) {
        return fail("m_encryptedContent2", 10, segments.getErrorInfo());
    }
    B514Q::ByteString joined;
    const int count = segments.getComponentCount();
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (segments.getComponent(i, &p, &len) != 0) return fail("m_encryptedContent2", 11, segments.getErrorInfo());
        ASN1OctetString octString;
        if (octString.fromASN1Object(p, len, false) != 0) return fail("octString", 11, octString.getErrorInfo());
        joined += octString.getValue();
    }
    m_encryptedContent.setValue(joined);
    m_encryptedContent.setImplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

B514Q::ByteString& REncryptedContentInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& REncryptedContentInfo::getContentType() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContentType");
    m_nErrorCode = 0;
    m_bsOutput = m_contentType.getOID(' ');
    if (m_contentType.getErrorCode() != 0) failAndSetErrorCode("m_contentType", 1, m_contentType.getErrorInfo());
    return m_bsOutput;
}

int REncryptedContentInfo::setContentType(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType");
    if (m_contentType.setOID(oid) != 0) return fail("m_contentType", 1, m_contentType.getErrorInfo());
    return 0;
}

int REncryptedContentInfo::setContentEncryptionAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setContentEncryptionAlgorithm", algorithm, m_contentEncryptionAlgorithm);
}

B514Q::ByteString& REncryptedContentInfo::getEncryptedContent() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncryptedContent");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    m_bsOutput = m_encryptedContent.getValue();
    if (m_encryptedContent.getErrorCode() != 0) {
        failAndSetErrorCode("m_encryptedContent", 1, m_encryptedContent.getErrorInfo());
    }
    return m_bsOutput;
}

int REncryptedContentInfo::setEncryptedContent(B514Q::ByteString& ciphertext) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedContent");
    if (m_encryptedContent.setValue(ciphertext) != 0) {
        return fail("m_encryptedContent", 1, m_encryptedContent.getErrorInfo());
    }
    m_encryptedContent.setImplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}
