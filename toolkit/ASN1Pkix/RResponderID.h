// ResponderID of an OCSP response, a CHOICE: byName [1] EXPLICIT Name, byKey
// [2] EXPLICIT KeyHash (OCTET STRING). The selector (getBitMask) is 0 none,
// 1 byName, 2 byKey; after a decode that met another tag it holds that tag
// number (255: no context tag).
#pragma once
#include "ASN1OctetString.h"
#include "RRDNSequence.h"
#include "SETCodeBase.h"

class RResponderID : public SETCodeBase {
public:
    RResponderID();
    explicit RResponderID(B514Q::ByteString& encoding);
    ~RResponderID() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RRDNSequence* getByName() { return &m_byName; }
    int setByName(RRDNSequence* name);
    // The key hash octets; clears the error code.
    B514Q::ByteString& getByKey();
    int setByKey(B514Q::ByteString& keyHash);

    enum { CHOICE_NONE = 0, CHOICE_BY_NAME = 1, CHOICE_BY_KEY = 2 };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    RRDNSequence m_byName;
    ASN1OctetString m_byKey;
};
