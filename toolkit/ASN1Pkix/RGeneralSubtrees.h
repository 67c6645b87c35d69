// GeneralSubtrees: SEQUENCE OF GeneralSubtree, kept as the elements'
// encodings in their order (decode each with RGeneralSubtree).
#pragma once
#include "RGeneralSubtree.h"
#include "SequenceOf.h"

class RGeneralSubtrees : public SequenceOf {
public:
    RGeneralSubtrees();
    explicit RGeneralSubtrees(B514Q::ByteString& encoding);
    ~RGeneralSubtrees() override;

    // 1 when the subtree fails to encode (label "data") or cannot be appended.
    int add(RGeneralSubtree* subtree) { return addRecord(subtree, 1); }
    // Appends one GeneralSubtree DER unchecked.
    int add(B514Q::ByteString& encoding) { return addEncoded(encoding); }
};
