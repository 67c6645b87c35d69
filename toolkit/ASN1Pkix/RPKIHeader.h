// PKIHeader: pvno, sender and recipient names, and nine optional [0]..[8]
// EXPLICIT fields (presence bits 0x0001 messageTime .. 0x0100 generalInfo).
#pragma once
#include "ASN1GeneralizedTime.h"
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "RAlgorithmIdentifier.h"
#include "RGeneralName.h"
#include "RInfoTypeAndValue.h"
#include "RPKIFreeText.h"
#include "SETCodeBase.h"

class RPKIHeader : public SETCodeBase {
public:
    // pvno starts at 1.
    RPKIHeader();
    explicit RPKIHeader(B514Q::ByteString& encoding);
    ~RPKIHeader() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned short getBitMask() const { return m_usBitMask; }

    long getPvno() { return m_pvno.getInteger(); }
    // Only 1 is taken (1, "pvno value must be 1.").
    int setPvno(int pvno);
    RGeneralName* getSender() { return &m_sender; }
    RGeneralName* getRecipient() { return &m_recipient; }
    int setSender(RGeneralName* name);
    int setRecipient(RGeneralName* name);
    // messageTime as YYYYMMDDhhmmssZ of t (seconds since 1970, UTC).
    int setMessageTime(long t);
    long getMessageTime() const { return m_messageTime.getGMTTime(); }
    RAlgorithmIdentifier* getProtectionAlg() { return &m_protectionAlg; }
    int setProtectionAlg(RAlgorithmIdentifier* algorithm);
    void setSenderKID(B514Q::ByteString& kid);
    void setSenderKID(const char* kid);
    void setRecipKID(B514Q::ByteString& kid);
    void setTransactionID(B514Q::ByteString& id);
    void setSenderNonce(B514Q::ByteString& nonce);
    void setRecipNonce(B514Q::ByteString& nonce);
    // The octets of the field; empty when it is not present.
    B514Q::ByteString& getSenderKID() { return octetsOf(m_senderKID, 0x0004); }
    B514Q::ByteString& getRecipKID() { return octetsOf(m_recipKID, 0x0008); }
    B514Q::ByteString& getTransactionID() { return octetsOf(m_transactionID, 0x0010); }
    B514Q::ByteString& getSenderNonce() { return octetsOf(m_senderNonce, 0x0020); }
    B514Q::ByteString& getRecipNonce() { return octetsOf(m_recipNonce, 0x0040); }
    RPKIFreeText* getFreeText() { return &m_freeText; }
    int setFreeText(RPKIFreeText* text);
    // 1 (label "data") when the element does not encode.
    int addGeneralInfo(RInfoTypeAndValue* info);
    int getGeneralInfoCount() const { return (m_usBitMask & 0x0100) ? m_generalInfo.getComponentCount() : 0; }
    // The DER of element i; empty with error code 1 for an index outside the list.
    B514Q::ByteString& getGeneralInfo(int index);

private:
    static const qx::RecordLayout& layout();
    B514Q::ByteString& octetsOf(ASN1OctetString& member, unsigned short bit);
    void setOctets(ASN1OctetString& member, const unsigned char* data, long length, int tagNo, unsigned short bit);

    unsigned short m_usBitMask;
    ASN1Integer m_pvno;
    RGeneralName m_sender;
    RGeneralName m_recipient;
    ASN1GeneralizedTime m_messageTime;
    RAlgorithmIdentifier m_protectionAlg;
    ASN1OctetString m_senderKID;
    ASN1OctetString m_recipKID;
    ASN1OctetString m_transactionID;
    ASN1OctetString m_senderNonce;
    ASN1OctetString m_recipNonce;
    RPKIFreeText m_freeText;
    ASN1Sequence m_generalInfo;
    B514Q::ByteString m_empty;
};
