#include "RKEKRecipientInfo.h"

RKEKRecipientInfo::RKEKRecipientInfo() { m_pszClassName = "RKEKRecipientInfo"; }

RKEKRecipientInfo::RKEKRecipientInfo(B514Q::ByteString& encoding) : RKEKRecipientInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKEKRecipientInfo::~RKEKRecipientInfo() {}

const qx::RecordLayout& RKEKRecipientInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKEKRecipientInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RKEKRecipientInfo, m_kekid)
            .tag(ASN1_TAG_SEQUENCE, "kekid component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RKEKRecipientInfo, m_keyEncryptionAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
        QX_FIELD(RKEKRecipientInfo, m_encryptedKey)
            .tag(ASN1_TAG_OCTETSTRING, "encryptedKey component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(12)
            .decodeCode(13)
            .tagCode(14)
            .encodeCode(4),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq");
    return l;
}

int RKEKRecipientInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RKEKRecipientInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKEKRecipientInfo::toASN1Object() { return encodeFields(layout(), 0); }

long RKEKRecipientInfo::getVersion() { return QX_GET_VERSION(m_version); }

int RKEKRecipientInfo::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RKEKRecipientInfo::setKekid(RKEKIdentifier* kekid) { return QX_DEEP_COPY("setKekid", kekid, m_kekid); }

int RKEKRecipientInfo::setKeyEncryptionAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setKeyEncryptionAlgorithm", algorithm, m_keyEncryptionAlgorithm);
}

B514Q::ByteString& RKEKRecipientInfo::getencryptedKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getencryptedKey");
    m_nErrorCode = 0;
    m_bsOutput = m_encryptedKey.getValue();
    if (m_encryptedKey.getErrorCode() != 0) failAndSetErrorCode("m_encryptedKey", 1, m_encryptedKey.getErrorInfo());
    return m_bsOutput;
}

int RKEKRecipientInfo::setencryptedKey(B514Q::ByteString& encryptedKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setencryptedKey");
    m_encryptedKey.setValue(encryptedKey);
    return 0;
}
