#include "RKeyTransRecipientInfo.h"

RKeyTransRecipientInfo::RKeyTransRecipientInfo() { m_pszClassName = "RKeyTransRecipientInfo"; }

RKeyTransRecipientInfo::RKeyTransRecipientInfo(B514Q::ByteString& encoding) : RKeyTransRecipientInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKeyTransRecipientInfo::~RKeyTransRecipientInfo() {}

const qx::RecordLayout& RKeyTransRecipientInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RKeyTransRecipientInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        // The CHOICE reads its own tag.
        QX_FIELD(RKeyTransRecipientInfo, m_rid).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RKeyTransRecipientInfo, m_keyEncryptionAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "keyEncryptionAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(8)
            .decodeCode(9)
            .tagCode(10)
            .encodeCode(3),
        QX_FIELD(RKeyTransRecipientInfo, m_encryptedKey)
            .tag(ASN1_TAG_OCTETSTRING, "encryptedKey component is not ASN1_TAG_OCTETSTRING.", "asSeq")
            .fetchCode(11)
            .decodeCode(12)
            .tagCode(13)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq");
    return l;
}

int RKeyTransRecipientInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RKeyTransRecipientInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RKeyTransRecipientInfo::toASN1Object() { return encodeFields(layout(), 0); }

long RKeyTransRecipientInfo::getVersion() { return QX_GET_VERSION(m_version); }

int RKeyTransRecipientInfo::setVersion(long version) { return QX_SET_VERSION(m_version, version); }

int RKeyTransRecipientInfo::setRid(RRecipientIdentifier* rid) { return QX_DEEP_COPY("setRid", rid, m_rid); }

int RKeyTransRecipientInfo::setKeyEncryptionAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setKeyEncryptionAlgorithm", algorithm, m_keyEncryptionAlgorithm);
}

B514Q::ByteString& RKeyTransRecipientInfo::getEncryptedKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncryptedKey");
    m_nErrorCode = 0;
    m_bsOutput = m_encryptedKey.getValue();
    if (m_encryptedKey.getErrorCode() != 0) failAndSetErrorCode("m_encryptedKey", 1, m_encryptedKey.getErrorInfo());
    return m_bsOutput;
}

int RKeyTransRecipientInfo::setEncryptedKey(B514Q::ByteString& encryptedKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedKey");
    if (m_encryptedKey.setValue(encryptedKey) != 0) return fail("m_encryptedKey", 1, m_encryptedKey.getErrorInfo());
    return 0;
}
