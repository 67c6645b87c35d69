// GeneralName: the CHOICE of name forms (otherName, rfc822Name, dNSName,
// directoryName, uniformResourceIdentifier, iPAddress, registeredID), kept as
// the chosen alternative's complete TLV with its context tag. The selector is
// the context tag number plus 1 (0: nothing chosen). x400Address and
// ediPartyName are not supported.
#pragma once
#include "RAnotherName.h"
#include "RRDNSequence.h"
#include "SETCodeBase.h"

class RGeneralName : public SETCodeBase {
public:
    RGeneralName();
    explicit RGeneralName(B514Q::ByteString& encoding);
    ~RGeneralName() override;

    // Reads one alternative's TLV (a parent's own [n] wrapper must already be
    // stepped over); bytes behind that TLV are not kept.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored TLV; with a tag given by setImplicit/setExplicit, a
    // constructed [n] around it (a CHOICE has no tag of its own).
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Setters: 0 on success; on any failure the record keeps its previous
    // alternative and selector.
    int setRFC822Name(B514Q::ByteString& text);
    int setDNSName(B514Q::ByteString& text);
    int setUniformResourceIdentifier(B514Q::ByteString& text);
    int setIPAddress(B514Q::ByteString& octets);
    int setRegisteredID(const char* oid);
    int setRegisteredID(B514Q::ByteString& oid);
    // DN text (code page 949) through UDNSettings::Str2RDN, values as UTF8String.
    int setDirectoryName(B514Q::ByteString& dnText);
    int setDirectoryName(RRDNSequence* name);
    int setOtherName(B514Q::ByteString& typeId, B514Q::ByteString& valueTlv);
    int setOtherName(const char* typeId, B514Q::ByteString& valueTlv);

    // Getters decode the stored TLV whatever the selector; error code 1 when
    // it is not of the asked form.
    B514Q::ByteString& getRFC822Name();
    B514Q::ByteString& getDNSName();
    B514Q::ByteString& getUniformResourceIdentifier();
    B514Q::ByteString& getIPAddress();
    B514Q::ByteString& getRegisteredID();
    // The directoryName as DN text (UDNSettings::RDN2Str); empty for a null DN.
    B514Q::ByteString& getDNformDirectoryName();
    // The stored TLV itself ([4] or [0] wrapper included).
    B514Q::ByteString& getDirectoryName();
    B514Q::ByteString& getOtherName();
    // The otherName's value ([0] wrapper and the value TLV); its type-id as OID
    // text into typeId.
    B514Q::ByteString& getOtherName(B514Q::ByteString* typeId);

    enum {
        CHOICE_NONE = 0,
        CHOICE_OTHERNAME = 1,
        CHOICE_RFC822NAME = 2,
        CHOICE_DNSNAME = 3,
        CHOICE_DIRECTORYNAME = 5,
        CHOICE_URI = 7,
        CHOICE_IPADDRESS = 8,
        CHOICE_REGISTEREDID = 9
    };

private:
    int setIA5Alternative(B514Q::ByteString& text, int tagNo, const char* label);
    int storeDirectoryName(RRDNSequence& name, int code, const char* label);
    B514Q::ByteString& getIA5Alternative(const char* func, const char* label);

    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
