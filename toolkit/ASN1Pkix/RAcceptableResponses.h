// AcceptableResponses: the SEQUENCE OF OBJECT IDENTIFIER of the response
// types a client accepts (the value of the request extension
// "1 3 6 1 5 5 7 48 1 4"), each element kept as the OID's DER.
#pragma once
#include "SequenceOf.h"

class RAcceptableResponses : public SequenceOf {
public:
    RAcceptableResponses();
    explicit RAcceptableResponses(B514Q::ByteString& encoding);
    ~RAcceptableResponses() override;

    // Appends the OID given as text: 0; 1 when the text is no OID, 2 when it
    // does not encode (label "oid"), 3 when the append fails.
    int add(const char* oid);
    int add(B514Q::ByteString& oid);
    // Element i as OID text; error code 1 (no element i), 2 (no OID) or 3.
    B514Q::ByteString& getOid(int index);
};
