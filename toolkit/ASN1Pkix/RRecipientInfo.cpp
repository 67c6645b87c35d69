#include "RRecipientInfo.h"

RRecipientInfo::RRecipientInfo() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RRecipientInfo"; }

RRecipientInfo::RRecipientInfo(B514Q::ByteString& encoding) : RRecipientInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientInfo::~RRecipientInfo() {}

int RRecipientInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::ChoiceLayout& RRecipientInfo::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {qx::kUntagged, CHOICE_KTRI},
        {1, CHOICE_KARI},
        {2, CHOICE_KEKRI},
    };
    static const qx::ChoiceLayout l = QX_CHOICE(alternatives).unknownCode(5, "Unknown component is chosen.");
    return l;
}

int RRecipientInfo::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_value);
}

B514Q::ByteString& RRecipientInfo::toASN1Object() { return encodeChoice(layout(), m_ucBitMask, m_value); }

B514Q::ByteString& RRecipientInfo::getKeyTransRecipientInfo() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RRecipientInfo::getKeyAgreeRecipientInfo() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RRecipientInfo::getKEKRecipientInfo() {
    m_nErrorCode = 0;
    return m_value;
}

int RRecipientInfo::setKeyTransRecipientInfo(RKeyTransRecipientInfo* keyTransRecipientInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyTransRecipientInfo");
    int rc = QX_STORE_ENCODING(keyTransRecipientInfo, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_KTRI;
    return rc;
}

int RRecipientInfo::setKeyAgreeRecipientInfo(RKeyAgreeRecipientInfo* keyAgreeRecipientInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyAgreeRecipientInfo");
    int rc =
        QX_STORE_RETAGGED(RKeyAgreeRecipientInfo, keyAgreeRecipientInfo, "keyAgreeRecipientInfo", 1, true, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_KARI;
    return rc;
}

int RRecipientInfo::setKEKRecipientInfo(RKEKRecipientInfo* kekRecipientInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKEKRecipientInfo");
    int rc = QX_STORE_RETAGGED(RKEKRecipientInfo, kekRecipientInfo, "kEKRecipientInfo", 2, true, m_value);
    if (rc == 0) m_ucBitMask = CHOICE_KEKRI;
    return rc;
}
