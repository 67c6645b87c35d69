#include "RRecipientEncryptedKey.h"

RRecipientEncryptedKey::RRecipientEncryptedKey() { m_pszClassName = "RRecipientEncryptedKey"; }

RRecipientEncryptedKey::RRecipientEncryptedKey(B514Q::ByteString& encoding) : RRecipientEncryptedKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientEncryptedKey::~RRecipientEncryptedKey() {}

const qx::RecordLayout& RRecipientEncryptedKey::layout() {
    static const qx::FieldSpec fields[] = {
        // The identifier is a CHOICE: its own decoder judges the tag.
        QX_FIELD(RRecipientEncryptedKey, m_rid).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RRecipientEncryptedKey, m_encryptedKey)
            .tag(ASN1_TAG_OCTETSTRING, "encryptedKey component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(5)
            .decodeCode(6)
            .tagCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RRecipientEncryptedKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RRecipientEncryptedKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRecipientEncryptedKey::toASN1Object() { return encodeFields(layout(), 0); }

int RRecipientEncryptedKey::setRid(RKeyAgreeRecipientIdentifier* rid) { return QX_DEEP_COPY("setRid", rid, m_rid); }

B514Q::ByteString& RRecipientEncryptedKey::getEncryptedKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncryptedKey");
    m_nErrorCode = 0;
    m_bsOutput = m_encryptedKey.getValue();
    return m_bsOutput;
}

int RRecipientEncryptedKey::setEncryptedKey(B514Q::ByteString& encryptedKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedKey");
    m_encryptedKey.setValue(encryptedKey);
    return 0;
}
