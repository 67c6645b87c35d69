#include "ROriginatorIdentifierOrKey.h"

#include "ASN1OctetString.h"

ROriginatorIdentifierOrKey::ROriginatorIdentifierOrKey() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "ROriginatorIdentifierOrKey";
}

ROriginatorIdentifierOrKey::ROriginatorIdentifierOrKey(B514Q::ByteString& encoding) : ROriginatorIdentifierOrKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

ROriginatorIdentifierOrKey::~ROriginatorIdentifierOrKey() {}

int ROriginatorIdentifierOrKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ROriginatorIdentifierOrKey::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tag = 0;
    if (int rc = QX_CHOICE_TAG(data, length, 2, &tag)) return rc;
    unsigned char choice = CHOICE_NONE;
    if (tag == -1)
        choice = CHOICE_ISSUER_AND_SERIAL;
    else if (tag == 0)
        choice = CHOICE_SUBJECT_KEY_ID;
    else if (tag == 1)
        choice = CHOICE_ORIGINATOR_KEY;
    if (choice == CHOICE_NONE) {
        QX_REC_FAIL("asnObj", 6, "Any component is not chosen. (or Unknown component is contained.)");
        return 6;
    }
    if (m_value.setBuffer(data, length) != 0) {
        QX_REC_FAIL("m_value", 2, "The memory allocation is failed.");
        return 2;
    }
    m_ucBitMask = choice;
    return 0;
}

B514Q::ByteString& ROriginatorIdentifierOrKey::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_NONE) {
        QX_REC_FAIL("m_ucBitMask", 1, "Any component does not chosen.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    return m_value;
}

B514Q::ByteString& ROriginatorIdentifierOrKey::getIssuerAndSerialNumber() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& ROriginatorIdentifierOrKey::getSubjectKeyIdentifier() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& ROriginatorIdentifierOrKey::getOriginatorPublicKey() {
    m_nErrorCode = 0;
    return m_value;
}

int ROriginatorIdentifierOrKey::setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIssuerAndSerialNumber");
    int rc = QX_STORE_ENCODING(issuerAndSerialNumber, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
    return rc;
}

int ROriginatorIdentifierOrKey::setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectKeyIdentifier");
    ASN1OctetString asnOctStr;
    asnOctStr.setValue(keyIdentifier);
    asnOctStr.setExplicit(0, 0x80);
    B514Q::ByteString& enc = asnOctStr.toASN1Object();
    if (asnOctStr.getErrorCode() != 0) {
        QX_REC_FAIL("asnOctStr", 1, asnOctStr.getErrorInfo());
        return 1;
    }
    m_value = enc;
    m_ucBitMask = CHOICE_SUBJECT_KEY_ID;
    return 0;
}

int ROriginatorIdentifierOrKey::setOriginatorPublicKey(ROriginatorPublicKey* originatorKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOriginatorPublicKey");
    int rc = QX_STORE_RETAGGED(ROriginatorPublicKey, originatorKey, "originatorKey", 1, true, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_ORIGINATOR_KEY;
    return rc;
}
