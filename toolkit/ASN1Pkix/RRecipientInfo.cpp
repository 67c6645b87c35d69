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
    m_pszFuncName = "fromASN1Object";
    m_ucBitMask = CHOICE_NONE;
    ASN1Object asnObj;
    // Only the outer identifier decides: the content of a context tag is not
    // opened, so the EXPLICIT and the IMPLICIT form read alike.
    asnObj.setImplicitType();
    if (asnObj.fromASN1Object(data, length, false) != 0) {
        QX_REC_FAIL("asnObj", 1, asnObj.getErrorInfo());
        return 1;
    }
    unsigned char choice = CHOICE_NONE;
    if (asnObj.getTaggedType() == ASN1_UNTAGGED || asnObj.getClass() == 0)
        choice = CHOICE_KTRI;
    else if (asnObj.getOptionTagNo() == 1)
        choice = CHOICE_KARI;
    else if (asnObj.getOptionTagNo() == 2)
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
    m_pszFuncName = "toASN1Object";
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
    m_pszFuncName = "setKeyTransRecipientInfo";
    if (!keyTransRecipientInfo) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    B514Q::ByteString& enc = keyTransRecipientInfo->toASN1Object();
    if (keyTransRecipientInfo->getErrorCode() != 0 || enc.getLength() <= 0) {
        QX_REC_FAIL("data", 1, keyTransRecipientInfo->getErrorInfo());
        return 1;
    }
    return store(enc, CHOICE_KTRI, 1);
}

int RRecipientInfo::store(B514Q::ByteString& encoding, unsigned char choice, int failCode) {
    if (m_value.setBuffer(encoding.getBuffer(), encoding.getLength()) != 0) {
        QX_REC_FAIL("m_value", failCode, "The memory allocation is failed.");
        return failCode;
    }
    m_ucBitMask = choice;
    return 0;
}

int RRecipientInfo::setKeyAgreeRecipientInfo(RKeyAgreeRecipientInfo* keyAgreeRecipientInfo) {
    m_pszFuncName = "setKeyAgreeRecipientInfo";
    if (!keyAgreeRecipientInfo) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = keyAgreeRecipientInfo->toASN1Object();
    if (keyAgreeRecipientInfo->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, keyAgreeRecipientInfo->getErrorInfo());
        return 1;
    }
    RKeyAgreeRecipientInfo local;
    if (local.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("keyAgreeRecipientInfo", 2, local.getErrorInfo());
        return 2;
    }
    local.setExplicit(1, 0x80);
    B514Q::ByteString& enc = local.toASN1Object();
    if (local.getErrorCode() != 0 || enc.getLength() <= 0) {
        QX_REC_FAIL("keyAgreeRecipientInfo", 3, local.getErrorInfo());
        return 3;
    }
    return store(enc, CHOICE_KARI, 3);
}

int RRecipientInfo::setKEKRecipientInfo(RKEKRecipientInfo* kekRecipientInfo) {
    m_pszFuncName = "setKEKRecipientInfo";
    if (!kekRecipientInfo) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = kekRecipientInfo->toASN1Object();
    if (kekRecipientInfo->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, kekRecipientInfo->getErrorInfo());
        return 1;
    }
    RKEKRecipientInfo local;
    if (local.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("kEKRecipientInfo", 2, local.getErrorInfo());
        return 2;
    }
    local.setExplicit(2, 0x80);
    B514Q::ByteString& enc = local.toASN1Object();
    if (local.getErrorCode() != 0 || enc.getLength() <= 0) {
        QX_REC_FAIL("kEKRecipientInfo", 3, local.getErrorInfo());
        return 3;
    }
    return store(enc, CHOICE_KEKRI, 3);
}
