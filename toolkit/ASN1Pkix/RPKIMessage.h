// PKIMessage: header, body, and the optional [0] EXPLICIT protection and
// [1] EXPLICIT extra certificates (kept as the raw DER of each certificate).
#pragma once
#include "ASN1BitString.h"
#include "ASN1Sequence.h"
#include "RCertificate.h"
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "SETCodeBase.h"

class RPKIMessage : public SETCodeBase {
public:
    RPKIMessage();
    explicit RPKIMessage(B514Q::ByteString& encoding);
    ~RPKIMessage() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 protection, 2 extraCerts.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPKIHeader* getHeader() { return &m_header; }
    RPKIBody* getBody() { return &m_body; }
    int setHeader(RPKIHeader* header);
    int setBody(RPKIBody* body);
    // The MAC or signature octets, as a BIT STRING with 0 unused bits.
    void setProtection(B514Q::ByteString& protection);
    // The protection octets; empty with error code 1 when there is none.
    B514Q::ByteString& getProtection();
    int addExtraCerts(RCertificate* certificate);
    int getExtraCertsCount() const { return (m_ucBitMask & 0x02) ? m_extraCerts.getComponentCount() : 0; }
    // The DER of certificate i; empty with error code 1 for an index outside the list.
    B514Q::ByteString& getExtraCerts(int index);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPKIHeader m_header;
    RPKIBody m_body;
    ASN1BitString m_protection;
    ASN1Sequence m_extraCerts;
};
