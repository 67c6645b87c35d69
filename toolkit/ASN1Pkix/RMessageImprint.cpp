#include "RMessageImprint.h"

RMessageImprint::RMessageImprint() { m_pszClassName = "RMessageImprint"; }

RMessageImprint::RMessageImprint(B514Q::ByteString& encoding) : RMessageImprint() {
    m_nErrorCode = fromASN1Object(encoding);
}

RMessageImprint::~RMessageImprint() {}

const qx::RecordLayout& RMessageImprint::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RMessageImprint, m_hashAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "hashAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RMessageImprint, m_hashedMessage)
            .tag(ASN1_TAG_OCTETSTRING, "hashedMessage component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).exactly(2, "At least 2 components are required.", "count");
    return l;
}

int RMessageImprint::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RMessageImprint::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RMessageImprint::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RMessageImprint::getAlgorithmIdentifier() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAlgorithmIdentifier");
    m_bsOutput = m_hashAlgorithm.getAlgorithm();
    if (m_hashAlgorithm.getErrorCode() != 0) failAndSetErrorCode("m_hashAlgorithm", 1, m_hashAlgorithm.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& RMessageImprint::getHashedMessage() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getHashedMessage");
    m_bsOutput = m_hashedMessage.getValue();
    if (m_hashedMessage.getErrorCode() != 0) failAndSetErrorCode("m_hashedMessage", 1, m_hashedMessage.getErrorInfo());
    return m_bsOutput;
}

int RMessageImprint::setHashAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setHashAlgorithm", algorithm, m_hashAlgorithm);
}

int RMessageImprint::setHashedMessage(B514Q::ByteString& hash) {
    m_hashedMessage.setValue(hash);
    return 0;
}
