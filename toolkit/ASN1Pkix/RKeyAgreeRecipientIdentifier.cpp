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

int RKeyAgreeRecipientIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    m_pszFuncName = "fromASN1Object";
    m_ucBitMask = CHOICE_NONE;
    ASN1Object asnObj;
    asnObj.setImplicitType();  // only the identifier counts; the content is not opened
    if (asnObj.fromASN1Object(data, length, copy) != 0) {
        QX_REC_FAIL("asnObj", 1, asnObj.getErrorInfo());
        return 1;
    }
    unsigned char choice = CHOICE_NONE;
    if (asnObj.getTaggedType() == ASN1_UNTAGGED)
        choice = CHOICE_ISSUER_AND_SERIAL;
    else if (asnObj.getOptionTagNo() == 0)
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
    m_pszFuncName = "toASN1Object";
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
    m_pszFuncName = "setIssuerAndSerialNumber";
    if (!issuerAndSerialNumber) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    B514Q::ByteString& enc = issuerAndSerialNumber->toASN1Object();
    if (issuerAndSerialNumber->getErrorCode() > 0 || enc.getLength() == 0) {
        // Nothing is stored: the old alternative stays under the old selector.
        QX_REC_FAIL("data", 1, issuerAndSerialNumber->getErrorInfo());
        return 1;
    }
    m_value = enc;
    m_ucBitMask = CHOICE_ISSUER_AND_SERIAL;
    return 0;
}

int RKeyAgreeRecipientIdentifier::setRecipientKeyIdentifier(RRecipientKeyIdentifier* recipientKeyIdentifier) {
    m_pszFuncName = "setRecipientKeyIdentifier";
    if (!recipientKeyIdentifier) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = recipientKeyIdentifier->toASN1Object();
    if (recipientKeyIdentifier->getErrorCode() > 0) {
        QX_REC_FAIL("data", 1, recipientKeyIdentifier->getErrorInfo());
        return 1;
    }
    RRecipientKeyIdentifier recKeyId;
    if (recKeyId.fromASN1Object(m_bsOutput) != 0) {
        QX_REC_FAIL("recKeyId", 2, recKeyId.getErrorInfo());
        return 2;
    }
    recKeyId.setImplicit(0, 0x80);
    B514Q::ByteString& enc = recKeyId.toASN1Object();
    if (recKeyId.getErrorCode() != 0) {
        QX_REC_FAIL("recKeyId", 3, recKeyId.getErrorInfo());
        return 3;
    }
    m_value = enc;
    m_ucBitMask = CHOICE_RKEY_ID;
    return 0;
}
