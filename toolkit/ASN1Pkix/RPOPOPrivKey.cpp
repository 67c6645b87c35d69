#include "RPOPOPrivKey.h"

RPOPOPrivKey::RPOPOPrivKey() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPOPOPrivKey"; }

RPOPOPrivKey::RPOPOPrivKey(B514Q::ByteString& encoding) : RPOPOPrivKey() { m_nErrorCode = fromASN1Object(encoding); }

RPOPOPrivKey::~RPOPOPrivKey() {}

int RPOPOPrivKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the CHOICE table keeps the chosen alternative as its TLV;
// this CHOICE decodes each alternative into a member of its own type.
int RPOPOPrivKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    long tagNo = -1;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tagNo)) return rc;
    const bool context = (data[0] & 0xC0) == 0x80;
    m_ucBitMask = context && tagNo >= 0 && tagNo < CHOICE_NONE ? static_cast<unsigned char>(tagNo)
                                                               : static_cast<unsigned char>(CHOICE_NONE);
    switch (m_ucBitMask) {
        case CHOICE_THISMESSAGE:
            if (m_thisMessage.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_thisMessage", 2, m_thisMessage.getErrorInfo());
                return 2;
            }
            return 0;
        case CHOICE_SUBSEQUENTMESSAGE:
            if (m_subsequentMessage.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_subsequentMessage", 3, m_subsequentMessage.getErrorInfo());
                return 3;
            }
            return 0;
        case CHOICE_DHMAC:
            if (m_dhMAC.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_dhMAC", 4, m_dhMAC.getErrorInfo());
                return 4;
            }
            return 0;
        default:
            QX_REC_FAIL("m_ucBitMask", 5, "Unknown component is chosen. (or Any component is not chosen.)");
            return 5;
    }
}

B514Q::ByteString& RPOPOPrivKey::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Object* member = nullptr;
    const char* label = "m_ucBitMask";
    int code = 4;
    switch (m_ucBitMask) {
        case CHOICE_THISMESSAGE:
            member = &m_thisMessage, label = "m_thisMessage", code = 1;
            break;
        case CHOICE_SUBSEQUENTMESSAGE:
            member = &m_subsequentMessage, label = "m_subsequentMessage", code = 2;
            break;
        case CHOICE_DHMAC:
            member = &m_dhMAC, label = "m_dhMAC", code = 3;
            break;
        default:
            return QX_ENCODE_FAIL(label, code, "Any component is not chosen.");
    }
    B514Q::ByteString& enc = member->toASN1Object();
    if (member->getErrorCode() != 0 || enc.getLength() == 0) return QX_ENCODE_FAIL(label, code, member->getErrorInfo());
    m_bsOutput = enc;
    return m_bsOutput;
}

B514Q::ByteString& RPOPOPrivKey::bitsOf(ASN1BitString& member, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) {
        QX_REC_FAIL(label, 1, member.getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

B514Q::ByteString& RPOPOPrivKey::getThisMessage() { return bitsOf(m_thisMessage, "getThisMessage", "m_thisMessage"); }

B514Q::ByteString& RPOPOPrivKey::getDH_MAC() { return bitsOf(m_dhMAC, "getDH_MAC", "m_dhMAC"); }

long RPOPOPrivKey::getSubsequentMessage() { return m_subsequentMessage.getInteger(); }

void RPOPOPrivKey::setThisMessage(B514Q::ByteString& bits) {
    m_thisMessage.setBitString(bits, false);
    m_thisMessage.setImplicit(0, 0x80);
    m_ucBitMask = CHOICE_THISMESSAGE;
}

void RPOPOPrivKey::setDH_MAC(B514Q::ByteString& bits) {
    m_dhMAC.setBitString(bits, false);
    m_dhMAC.setImplicit(2, 0x80);
    m_ucBitMask = CHOICE_DHMAC;
}

int RPOPOPrivKey::setSubsequentMessage(long method) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubsequentMessage");
    if (static_cast<unsigned long>(method) > 1) {
        QX_REC_FAIL("data", 1, "SubsequentMessage only encrCert(0) or challengeResp(1) are supported.");
        return 1;
    }
    m_subsequentMessage.setInteger(method);
    m_subsequentMessage.setImplicit(1, 0x80);
    m_ucBitMask = CHOICE_SUBSEQUENTMESSAGE;
    return 0;
}
