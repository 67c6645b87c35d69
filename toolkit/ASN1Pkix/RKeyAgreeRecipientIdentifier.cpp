#include "RKeyAgreeRecipientIdentifier.h"

#include "RRecipientKeyIdentifier.h"

RKeyAgreeRecipientIdentifier::RKeyAgreeRecipientIdentifier() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "RKeyAgreeRecipientIdentifier";
}

RKeyAgreeRecipientIdentifier::RKeyAgreeRecipientIdentifier(B514Q::ByteString& encoding)
    : RKeyAgreeRecipientIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RKeyAgreeRecipientIdentifier::~RKeyAgreeRecipientIdentifier() {}

int RKeyAgreeRecipientIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RKeyAgreeRecipientIdentifier::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tag = 0;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tag)) return rc;
    unsigned char choice = CHOICE_NONE;
    if (tag == -1)
        choice = CHOICE_ISSUER_AND_SERIAL;
    else if (tag == 0)
        choice = CHOICE_RKEY_ID;
    if (choice == CHOICE_NONE) {
        QX_REC_FAIL("asnObj", 6, "Any component does not chosen.");
        return 6;
    }
    if (m_value.setBuffer(data, length) != 0) {
        QX_REC_FAIL("m_value", 1, "The memory allocation is failed.");
        return 1;
    }
    // Kept as a plain SEQUENCE for RRecipientKeyIdentifier.
    if (choice == CHOICE_RKEY_ID) m_value.setAt(0, 0x30);
    m_ucBitMask = choice;
    return 0;
}

B514Q::ByteString& RKeyAgreeRecipientIdentifier::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_NONE) {
        QX_REC_FAIL("m_ucBitMask", 1, "Any component does not chosen.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    if (m_ucBitMask == CHOICE_RKEY_ID) {
        m_bsOutput = m_value;
        m_bsOutput.setAt(0, 0xA0);
        return m_bsOutput;
    }
    return m_value;
}

B514Q::ByteString& RKeyAgreeRecipientIdentifier::getIssuerAndSerialNumber() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RKeyAgreeRecipientIdentifier::getRecipientKeyIdentifier() {
    m_nErrorCode = 0;
    return m_value;
}

int RKeyAgreeRecipientIdentifier::setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIssuerAndSerialNumber");
    int rc = QX_STORE_ENCODING(issuerAndSerialNumber, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
    return rc;
}

int RKeyAgreeRecipientIdentifier::setRecipientKeyIdentifier(RRecipientKeyIdentifier* recipientKeyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRecipientKeyIdentifier");
    int rc = QX_STORE_RETAGGED(RRecipientKeyIdentifier, recipientKeyIdentifier, "recKeyId", 0, false, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_RKEY_ID;
    return rc;
}
