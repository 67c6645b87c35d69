#include "RRecipientIdentifier.h"

#include "ASN1OctetString.h"

RRecipientIdentifier::RRecipientIdentifier() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "RRecipientIdentifier";
}

RRecipientIdentifier::RRecipientIdentifier(B514Q::ByteString& encoding) : RRecipientIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientIdentifier::~RRecipientIdentifier() {}

int RRecipientIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::ChoiceLayout& RRecipientIdentifier::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::kUntagged, CHOICE_ISSUER_AND_SERIAL},
        {0, CHOICE_SUBJECT_KEY_ID},
    };
    static const qx::ChoiceLayout l = QX_CHOICE(alternatives).unknownCode(3, "Unknown component is chosen.");
    return l;
}

int RRecipientIdentifier::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_value);
}

B514Q::ByteString& RRecipientIdentifier::toASN1Object() { return encodeChoice(layout(), m_ucBitMask, m_value); }

B514Q::ByteString& RRecipientIdentifier::getIssuerAndSerialNumber() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RRecipientIdentifier::getSubjectKeyIdentifier() {
    m_nErrorCode = 0;
    return m_value;
}

int RRecipientIdentifier::setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIssuerAndSerialNumber");
    int rc = QX_STORE_ENCODING(issuerAndSerialNumber, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
    return rc;
}

int RRecipientIdentifier::setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectKeyIdentifier");
    ASN1OctetString asnOct;
    if (asnOct.setValue(keyIdentifier) != 0) return fail("asnOct", 2, asnOct.getErrorInfo());
    asnOct.setImplicit(0, 0x80);
    B514Q::ByteString& enc = asnOct.toASN1Object();
    if (asnOct.getErrorCode() != 0 || enc.getLength() <= 0) return fail("asnOct", 2, asnOct.getErrorInfo());
    if (m_value.setBuffer(enc.getBuffer(), enc.getLength()) != 0) {
        return fail("m_value", 2, "The memory allocation is failed.");
    }
    m_ucBitMask = CHOICE_SUBJECT_KEY_ID;
    return 0;
}
