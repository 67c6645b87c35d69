// AuthorityInfoAccessSyntax: SEQUENCE OF AccessDescription, each element kept
// as its DER in order; a caller decodes an element with RAccessDescription.
#pragma once
#include "RAccessDescription.h"
#include "SequenceOf.h"

class RAuthorityInfoAccessSyntax : public SequenceOf {
public:
    RAuthorityInfoAccessSyntax();
    explicit RAuthorityInfoAccessSyntax(B514Q::ByteString& encoding);
    ~RAuthorityInfoAccessSyntax() override;

    // 1 when the description fails to encode (label "data") or cannot be
    // appended (label "m_sequence").
    int add(RAccessDescription* description) { return addRecord(description, 1); }
    // Appends one AccessDescription DER unchecked.
    int add(B514Q::ByteString& encoding) { return addEncoded(encoding); }
};
