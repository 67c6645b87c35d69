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

const qx::ChoiceLayout& ROriginatorIdentifierOrKey::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::kUntagged, CHOICE_ISSUER_AND_SERIAL},
        {0, CHOICE_SUBJECT_KEY_ID},
        {1, CHOICE_ORIGINATOR_KEY},
    };
    static const qx::ChoiceLayout l =
        QX_CHOICE(alternatives)
            .parseCode(2)
            .unknownCode(6, "Any component is not chosen. (or Unknown component is contained.)")
            .storeCode(2)
            .noneChosenMessage("Any component does not chosen.");
    return l;
}

int ROriginatorIdentifierOrKey::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_value);
}

B514Q::ByteString& ROriginatorIdentifierOrKey::toASN1Object() { return encodeChoice(layout(), m_ucBitMask, m_value); }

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
    if (asnOctStr.getErrorCode() != 0) return fail("asnOctStr", 1, asnOctStr.getErrorInfo());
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
