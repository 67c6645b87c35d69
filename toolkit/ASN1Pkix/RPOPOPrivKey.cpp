#include "RPOPOPrivKey.h"

RPOPOPrivKey::RPOPOPrivKey() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPOPOPrivKey"; }

RPOPOPrivKey::RPOPOPrivKey(B514Q::ByteString& encoding) : RPOPOPrivKey() { m_nErrorCode = fromASN1Object(encoding); }

RPOPOPrivKey::~RPOPOPrivKey() {}

int RPOPOPrivKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::DecodedChoiceLayout& RPOPOPrivKey::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RPOPOPrivKey, m_thisMessage).chosenBy(0, CHOICE_THISMESSAGE).decodeCode(2).encodeCode(1),
        QX_ALTERNATIVE(RPOPOPrivKey, m_subsequentMessage)
            .chosenBy(1, CHOICE_SUBSEQUENTMESSAGE)
            .decodeCode(3)
            .encodeCode(2),
        QX_ALTERNATIVE(RPOPOPrivKey, m_dhMAC).chosenBy(2, CHOICE_DHMAC).decodeCode(4).encodeCode(3),
    };
    static const qx::DecodedChoiceLayout l =
        QX_DECODED_CHOICE(alternatives)
            .contextTagsOnly()
            .unknownCode(5, "Unknown component is chosen. (or Any component is not chosen.)")
            .noneChosen(4, "Any component is not chosen.");
    return l;
}

int RPOPOPrivKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RPOPOPrivKey::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

B514Q::ByteString& RPOPOPrivKey::bitsOf(ASN1BitString& member, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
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
        return fail("data", 1, "SubsequentMessage only encrCert(0) or challengeResp(1) are supported.");
    }
    m_subsequentMessage.setInteger(method);
    m_subsequentMessage.setImplicit(1, 0x80);
    m_ucBitMask = CHOICE_SUBSEQUENTMESSAGE;
    return 0;
}
