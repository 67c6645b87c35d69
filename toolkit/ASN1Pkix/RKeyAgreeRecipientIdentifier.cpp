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

const qx::ChoiceLayout& RKeyAgreeRecipientIdentifier::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::kUntagged, CHOICE_ISSUER_AND_SERIAL},
        {0, CHOICE_RKEY_ID},
    };
    static const qx::ChoiceLayout l = QX_CHOICE(alternatives)
                                          .unknownCode(6, "Any component does not chosen.")
                                          .noneChosenMessage("Any component does not chosen.");
    return l;
}

int RKeyAgreeRecipientIdentifier::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const int rc = decodeChoice(layout(), data, length, &m_ucBitMask, m_value);
    // Kept as a plain SEQUENCE for RRecipientKeyIdentifier.
    if (rc == 0 && m_ucBitMask == CHOICE_RKEY_ID) m_value.setAt(0, 0x30);
    return rc;
}

// The [0] of a key identifier is put back on the SEQUENCE kept for it.
B514Q::ByteString& RKeyAgreeRecipientIdentifier::toASN1Object() {
    B514Q::ByteString& out = encodeChoice(layout(), m_ucBitMask, m_value);
    if (m_ucBitMask != CHOICE_RKEY_ID) return out;
    m_bsOutput = m_value;
    m_bsOutput.setAt(0, 0xA0);
    return m_bsOutput;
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
