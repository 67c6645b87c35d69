// Base of the PKCS#12 bags that carry a type OID and one value inside [0]
// EXPLICIT (CertBag, CRLBag). The bag's codes, labels and messages are its
// own (BagText); the reading and writing is shared. Decoding copies
// everything it reads, whatever its copy flag says: a bag is usually decoded
// from a list element that the list replaces on its next read.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETKeyRecord.h"

class SETValueBag : public SETKeyRecord {
protected:
    // What differs between the bags: the texts of their checks, and whether
    // the value is checked to be one TLV before it is written.
    struct BagText {
        const char* idLabel;         // "m_certId"
        const char* countMessage;    // two components required (code 2, "asnSeq")
        const char* idTagMessage;    // the id is not an OID (code 5, "asnSeq")
        const char* valueTagMessage; // the value is not [0] (code 8, "asnSeq")
        const char* getIdFunc;       // "getCertId"
        const char* setIdFunc;       // "setCertId"
        // Writing: with a check label, the value must be one well-formed TLV
        // (1, that label, else) and only it is written (2, that label, when it
        // cannot be wrapped); without, the value is wrapped as it stands (2,
        // wrapLabel).
        const char* checkLabel;
        const char* emptyMessage;
        const char* wrapLabel;
    };

    SETValueBag() {}
    ~SETValueBag() override {}

    // Codes: 1 the SEQUENCE, 2 the count, 5/3/4 the id (tag, fetch, decode),
    // 8/6 the [0] (tag, fetch), 7 the value taken out of its wrapper.
    int decodeBag(const BagText& text, const unsigned char* data, int length);
    // Codes: 1 the id, 1/2 the value, 3 the SEQUENCE.
    B514Q::ByteString& encodeBag(const BagText& text);
    B514Q::ByteString& getBagId(const BagText& text);
    int setBagId(const BagText& text, const char* oid);
    int setBagId(const BagText& text, B514Q::ByteString& oid);

    int idSetResult(const BagText& text, int rc);

    ASN1ObjectIdentifier m_id;
    B514Q::ByteString m_value;  // the TLV inside the [0] wrapper
};
