// GeneralNames: a SEQUENCE OF GeneralName, kept as the names' TLVs in the
// order added or read.
#pragma once
#include "RGeneralName.h"
#include "SequenceOf.h"

class RGeneralNames : public SequenceOf {
public:
    RGeneralNames();
    explicit RGeneralNames(B514Q::ByteString& encoding);
    ~RGeneralNames() override;

    int add(RGeneralName* name) { return addRecord(name); }
};
