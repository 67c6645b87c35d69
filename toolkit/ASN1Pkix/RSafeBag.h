// SafeBag (PKCS#12): bag type OID, the bag value (the TLV inside the [0]
// EXPLICIT wrapper) and the optional bag attributes (a SET of Attribute TLVs
// in the order read or added, never sorted). Decoding copies everything it
// reads, whatever its copy flag says: a bag is usually decoded from a list
// element that the list replaces on its next read.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1Set.h"
#include "RAttribute.h"
#include "SETKeyRecord.h"

class RSafeBag : public SETKeyRecord {
public:
    RSafeBag();
    explicit RSafeBag(B514Q::ByteString& encoding);
    ~RSafeBag() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getBagId();
    int setBagId(const char* oid);
    int setBagId(B514Q::ByteString& oid);
    B514Q::ByteString& getBagValue() { return m_bagValue; }
    void setBagValue(B514Q::ByteString& valueTlv) { m_bagValue = valueTlv; }
    int getBagAttributeCount() const { return m_bagAttributes.getComponentCount(); }
    // Attribute `index` (from 0), tag included; error code 1 and an empty
    // result for a bad index.
    B514Q::ByteString& getBagAttributes(int index);
    int addBagAttributes(RAttribute* attribute);

private:
    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_bagId;
    B514Q::ByteString m_bagValue;
    ASN1Set m_bagAttributes;
};
