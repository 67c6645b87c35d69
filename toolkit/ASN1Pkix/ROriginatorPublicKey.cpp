#include "ROriginatorPublicKey.h"

ROriginatorPublicKey::ROriginatorPublicKey() { m_pszClassName = "ROriginatorPublicKey"; }

ROriginatorPublicKey::ROriginatorPublicKey(B514Q::ByteString& encoding) : ROriginatorPublicKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROriginatorPublicKey::~ROriginatorPublicKey() {}

const qx::RecordLayout& ROriginatorPublicKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(ROriginatorPublicKey, m_algorithm)
            .tag(ASN1_TAG_SEQUENCE, "algorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(ROriginatorPublicKey, m_publicKey)
            .tag(ASN1_TAG_BITSTRING, "publicKey component is not ASN1_TAG_BITSTRING.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq");
    return l;
}

int ROriginatorPublicKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int ROriginatorPublicKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& ROriginatorPublicKey::toASN1Object() { return encodeFields(layout(), 0); }

int ROriginatorPublicKey::setAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setAlgorithm", algorithm, m_algorithm);
}

B514Q::ByteString& ROriginatorPublicKey::getPublicKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPublicKey");
    int unused = 0;
    m_bsOutput = m_publicKey.getBitString(&unused);
    if (m_publicKey.getErrorCode() != 0) failAndSetErrorCode("m_publicKey", 1, m_publicKey.getErrorInfo());
    return m_bsOutput;
}

int ROriginatorPublicKey::setPublicKey(B514Q::ByteString& publicKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPublicKey");
    if (m_publicKey.setBitString(publicKey, false) != 0) return fail("m_publicKey", 1, m_publicKey.getErrorInfo());
    return 0;
}
