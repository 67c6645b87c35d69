#include "RRecipientIdentifier.h"

#include "ASN1Object.h"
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

int RRecipientIdentifier::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tag = 0;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tag)) return rc;
    unsigned char choice = CHOICE_NONE;
    if (tag == -1)
        choice = CHOICE_ISSUER_AND_SERIAL;
    else if (tag == 0)
        choice = CHOICE_SUBJECT_KEY_ID;
    if (choice == CHOICE_NONE) {
        QX_REC_FAIL("asnObj", 3, "Unknown component is chosen.");
        return 3;
    }
    if (m_value.setBuffer(data, length) != 0) {
        QX_REC_FAIL("m_value", 1, "The memory allocation is failed.");
        return 1;
    }
    m_ucBitMask = choice;
    return 0;
}

B514Q::ByteString& RRecipientIdentifier::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_NONE) {
        QX_REC_FAIL("m_ucBitMask", 1, "Any component is not chosen.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    return m_value;
}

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
    if (asnOct.setValue(keyIdentifier) != 0) {
        QX_REC_FAIL("asnOct", 2, asnOct.getErrorInfo());
        return 2;
    }
    asnOct.setImplicit(0, 0x80);
    B514Q::ByteString& enc = asnOct.toASN1Object();
    if (asnOct.getErrorCode() != 0 || enc.getLength() <= 0) {
        QX_REC_FAIL("asnOct", 2, asnOct.getErrorInfo());
        return 2;
    }
    if (m_value.setBuffer(enc.getBuffer(), enc.getLength()) != 0) {
        QX_REC_FAIL("m_value", 2, "The memory allocation is failed.");
        return 2;
    }
    m_ucBitMask = CHOICE_SUBJECT_KEY_ID;
    return 0;
}
