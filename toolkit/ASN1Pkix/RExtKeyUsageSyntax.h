// ExtKeyUsageSyntax: SEQUENCE OF KeyPurposeId (OBJECT IDENTIFIER), each
// element kept as its DER, read and added as OID text.
#pragma once
#include "SequenceOf.h"

class RExtKeyUsageSyntax : public SequenceOf {
public:
    RExtKeyUsageSyntax();
    explicit RExtKeyUsageSyntax(B514Q::ByteString& encoding);
    ~RExtKeyUsageSyntax() override;

    // Appends the purpose given as OID text ("1 3 6 1 5 5 7 3 2"): 1 when the
    // text is no OID, 2 when it cannot be encoded, 3 when appending fails.
    int add(const char* oid);
    int add(B514Q::ByteString& oid);

    using SequenceOf::get;
    // Element i as OID text in the output byte string; the code is kept as
    // the error code: 1 bad index, 2 not an OID, 3 not renderable.
    B514Q::ByteString& getOid(int index);
    B514Q::ByteString& get(int index) { return getOid(index); }
};
