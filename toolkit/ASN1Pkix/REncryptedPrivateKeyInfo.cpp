#include "REncryptedPrivateKeyInfo.h"

REncryptedPrivateKeyInfo::REncryptedPrivateKeyInfo() { m_pszClassName = "REncryptedPrivateKeyInfo"; }

REncryptedPrivateKeyInfo::REncryptedPrivateKeyInfo(B514Q::ByteString& encoding) : REncryptedPrivateKeyInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncryptedPrivateKeyInfo::~REncryptedPrivateKeyInfo() {}

const qx::RecordLayout& REncryptedPrivateKeyInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptedPrivateKeyInfo, m_encryptionAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "encryptionAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(REncryptedPrivateKeyInfo, m_encryptedData)
            .tag(ASN1_TAG_OCTETSTRING, "encryptedData component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int REncryptedPrivateKeyInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int REncryptedPrivateKeyInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& REncryptedPrivateKeyInfo::toASN1Object() { return encodeFields(layout(), 0); }

int REncryptedPrivateKeyInfo::setEncryptionAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setEncryptionAlgorithm", algorithm, m_encryptionAlgorithm);
}

B514Q::ByteString& REncryptedPrivateKeyInfo::getEncryptedData() {
    m_nErrorCode = 0;
    return m_encryptedData.getValue();
}

int REncryptedPrivateKeyInfo::setEncryptedData(B514Q::ByteString& data) { return m_encryptedData.setValue(data); }
