#include "RRecipientInfo.h"

#include "ASN1Object.h"

RRecipientInfo::RRecipientInfo() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RRecipientInfo"; }

RRecipientInfo::RRecipientInfo(B514Q::ByteString& encoding) : RRecipientInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRecipientInfo::~RRecipientInfo() {}

int RRecipientInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RRecipientInfo::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tag = 0;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tag)) return rc;
    unsigned char choice = CHOICE_NONE;
    if (tag == -1)
        choice = CHOICE_KTRI;
    else if (tag == 1)
        choice = CHOICE_KARI;
    else if (tag == 2)
        choice = CHOICE_KEKRI;
    if (choice == CHOICE_NONE) {
        QX_REC_FAIL("asnObj", 5, "Unknown component is chosen.");
        return 5;
    }
    if (m_value.setBuffer(data, length) != 0) {
        QX_REC_FAIL("m_value", 1, "The memory allocation is failed.");
        return 1;
    }
    m_ucBitMask = choice;
    return 0;
}

B514Q::ByteString& RRecipientInfo::toASN1Object() {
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
