// SignerIdentifier: CHOICE of issuerAndSerialNumber (selector 1) and [0]
// subjectKeyIdentifier (selector 2). A key identifier is read as [0] IMPLICIT
// (0x80) or as [0] EXPLICIT around an OCTET STRING (0xA0) and written back as
// read; setSubjectKeyIdentifier writes the 0xA0 form.
#pragma once
#include "ASN1OctetString.h"
#include "RIssuerAndSerialNumber.h"
#include "SETCodeBase.h"

class RSignerIdentifier : public SETCodeBase {
public:
    RSignerIdentifier();
    explicit RSignerIdentifier(B514Q::ByteString& encoding);
    ~RSignerIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RIssuerAndSerialNumber* getIssuerAndSerialNumber() {
        m_nErrorCode = 0;
        return &m_issuerAndSerialNumber;
    }
    int setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber);
    // The key identifier octets, whatever the selector.
    B514Q::ByteString& getSubjectKeyIdentifier();
    int setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier);

    enum { CHOICE_NONE = 0, CHOICE_ISSUER_AND_SERIAL = 1, CHOICE_SUBJECT_KEY_ID = 2 };

private:
    unsigned char m_ucBitMask;
    RIssuerAndSerialNumber m_issuerAndSerialNumber;
    ASN1OctetString m_subjectKeyIdentifier;
};
