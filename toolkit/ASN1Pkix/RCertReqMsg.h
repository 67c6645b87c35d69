// CertReqMsg: SEQUENCE { certReq CertRequest, popo ProofOfPossession
// OPTIONAL, regInfo SEQUENCE OF AttributeTypeAndValue OPTIONAL }. The popo is
// the one context-tagged component; regInfo entries are kept as their DER.
#pragma once
#include "ASN1Sequence.h"
#include "RAttributeTypeAndValue.h"
#include "RCertRequest.h"
#include "RProofOfPossession.h"
#include "SETCodeBase.h"

class RCertReqMsg : public SETCodeBase {
public:
    RCertReqMsg();
    explicit RCertReqMsg(B514Q::ByteString& encoding);
    ~RCertReqMsg() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 popo, 2 regInfo.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RCertRequest* getCertReq() { return &m_certReq; }
    int setCertReq(RCertRequest* certReq);
    RProofOfPossession* getPop() { return &m_pop; }
    int setPop(RProofOfPossession* pop);
    // Decodes DER ProofOfPossession bytes; 1 when they do not decode (nothing changed).
    int setPop(B514Q::ByteString& der);
    int getRegInfoCount() const { return m_regInfo.getComponentCount(); }
    // The DER of regInfo entry i; error code 0, or 1 for an index outside 0 .. count - 1.
    B514Q::ByteString& getRegInfo(int index);
    int addRegInfo(RAttributeTypeAndValue* attribute);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RCertRequest m_certReq;
    RProofOfPossession m_pop;
    ASN1Sequence m_regInfo;
};
