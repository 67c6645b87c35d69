// POPOSigningKeyInput: the data signed for a signature proof of possession,
// SEQUENCE { authInfo CHOICE { sender [0] GeneralName, publicKeyMAC
// PKMACValue }, publicKey SubjectPublicKeyInfo }. The sender is written as a
// constructed [0] around the GeneralName's own TLV. The selector (getBitMask)
// is 0 sender, 1 publicKeyMAC, 255 none.
#pragma once
#include "RGeneralName.h"
#include "RPKMACValue.h"
#include "RSubjectPublicKeyInfo.h"
#include "SETCodeBase.h"

class RPOPOSigningKeyInput : public SETCodeBase {
public:
    RPOPOSigningKeyInput();
    explicit RPOPOSigningKeyInput(B514Q::ByteString& encoding);
    ~RPOPOSigningKeyInput() override;

    // Honours the implicit-type flag (a parent's [0] IMPLICIT in place of the
    // SEQUENCE tag).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RGeneralName* getSender() { return &m_sender; }
    RPKMACValue* getPublicKeyMAC() { return &m_publicKeyMAC; }
    RSubjectPublicKeyInfo* getPublicKey() { return &m_publicKey; }
    int setSender(RGeneralName* sender);
    int setPublicKeyMAC(RPKMACValue* mac);
    int setPublicKey(RSubjectPublicKeyInfo* publicKey);
    // Decodes DER SubjectPublicKeyInfo bytes into the member; 1 when they do
    // not decode (the member is then unchanged).
    int setPublicKey(B514Q::ByteString& der);

    enum { CHOICE_SENDER = 0, CHOICE_PUBLICKEYMAC = 1, CHOICE_NONE = 255 };

private:
    unsigned char m_ucBitMask;
    RGeneralName m_sender;
    RPKMACValue m_publicKeyMAC;
    RSubjectPublicKeyInfo m_publicKey;
};
