// POPOPrivKey: the key-encipherment and key-agreement proofs, a CHOICE of
// [0] thisMessage BIT STRING, [1] subsequentMessage INTEGER and [2] dhMAC
// BIT STRING (all IMPLICIT). The selector is the tag number; 255: none.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "SETCodeBase.h"

class RPOPOPrivKey : public SETCodeBase {
public:
    RPOPOPrivKey();
    explicit RPOPOPrivKey(B514Q::ByteString& encoding);
    ~RPOPOPrivKey() override;

    // Reads the tagged alternative itself.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // BIT STRING octets without the unused-bit octet; error code 1 when empty.
    B514Q::ByteString& getThisMessage();
    B514Q::ByteString& getDH_MAC();
    long getSubsequentMessage();
    void setThisMessage(B514Q::ByteString& bits);
    void setDH_MAC(B514Q::ByteString& bits);
    // encrCert (0) or challengeResp (1) only; else 1, nothing changed.
    int setSubsequentMessage(long method);

    enum { CHOICE_THISMESSAGE = 0, CHOICE_SUBSEQUENTMESSAGE = 1, CHOICE_DHMAC = 2, CHOICE_NONE = 255 };

private:
    static const qx::DecodedChoiceLayout& layout();

    B514Q::ByteString& bitsOf(ASN1BitString& member, const char* func, const char* label);

    unsigned char m_ucBitMask;
    ASN1BitString m_thisMessage;
    ASN1Integer m_subsequentMessage;
    ASN1BitString m_dhMAC;
};
