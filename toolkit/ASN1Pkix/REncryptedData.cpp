#include "REncryptedData.h"

#include "ASN1Sequence.h"

REncryptedData::REncryptedData() : m_ucBitMask(0) { m_pszClassName = "REncryptedData"; }

REncryptedData::REncryptedData(B514Q::ByteString& encoding) : REncryptedData() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncryptedData::~REncryptedData() {}

// The encoding order; decoding is written out below.
const qx::RecordLayout& REncryptedData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptedData, m_version).fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
        QX_FIELD(REncryptedData, m_encryptedContentInfo).fetchCode(6).decodeCode(7).tagCode(8).encodeCode(2),
        QX_FIELD(REncryptedData, m_unprotectedAttrs)
            .optionalContext(1, 0x01, qx::Tagging::Implicit)
            .fetchCode(9)
            .decodeCode(10)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int REncryptedData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: a failed encryptedContentInfo is reported under the label
// "asnSeq" (its reason in the member's own entries), where the table reports
// the member's label. A component behind the fields (a third one that is not
// [1], or any fourth) is refused with code 11: it would be lost on re-encoding.
int REncryptedData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (int rc =
            QX_OPEN_SEQUENCE(asnSeq, data, length, copy, qx::atLeastComponents(2, "At least 2 component is required.")))
        return rc;
    const int n = asnSeq.getComponentCount();
    unsigned char* p = nullptr;
    int len = 0;

    if (int rc = QX_READ_COMPONENT(asnSeq, 0, m_version,
                                   qx::component()
                                       .tag(ASN1_TAG_INTEGER, "version is not ASN1_TAG_INTEGER.")
                                       .fetchCode(3)
                                       .decodeCode(4)
                                       .tagCode(5),
                                   copy))
        return rc;

    if (asnSeq.getTag(1) != ASN1_TAG_SEQUENCE) {
        return fail("asnSeq", 8, "encryptedContentInfo is not ASN1_TAG_SEQUENCE.");
    }
    if (asnSeq.getComponent(1, &p, &len) != 0) return fail("asnSeq", 6, asnSeq.getErrorInfo());
    // The reason stays in the member's own error info.
    if (m_encryptedContentInfo.fromASN1Object(p, len, copy) != 0) return fail("asnSeq", 7, asnSeq.getErrorInfo());

    int next = 2;
    if (n > 2 && asnSeq.getTag(2) == -2 && asnSeq.getOptionNo(2) == 1) {
        m_unprotectedAttrs.setImplicitType();
        if (int rc =
                QX_READ_COMPONENT(asnSeq, 2, m_unprotectedAttrs, qx::component().fetchCode(9).decodeCode(10), copy))
            return rc;
        m_ucBitMask |= 0x01;
        next = 3;
    }
    if (next < n) return fail("asnSeq", 11, "A component follows the fields of EncryptedData.");
    return 0;
}

B514Q::ByteString& REncryptedData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long REncryptedData::getVersion() { return QX_GET_VERSION(m_version); }

int REncryptedData::setVersion(int version) { return QX_SET_VERSION(m_version, version); }

int REncryptedData::setEncryptedContentInfo(REncryptedContentInfo* encryptedContentInfo) {
    return QX_DEEP_COPY("setEncryptedContentInfo", encryptedContentInfo, m_encryptedContentInfo);
}

int REncryptedData::setUnprotectedAttrs(RAttributes* attributes) {
    int rc = QX_DEEP_COPY_TAGGED("setUnprotectedAttrs", attributes, m_unprotectedAttrs, 1);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}
