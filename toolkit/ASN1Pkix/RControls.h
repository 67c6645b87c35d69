// Controls: SEQUENCE OF AttributeTypeAndValue, each control kept as its DER
// (not interpreted here). The size is not checked.
#pragma once
#include "RAttributeTypeAndValue.h"
#include "SequenceOf.h"

class RControls : public SequenceOf {
public:
    RControls();
    explicit RControls(B514Q::ByteString& encoding);
    ~RControls() override;

    // 1 when the control fails to encode (label "data"), 2 when it cannot be
    // appended (label "m_sequence").
    int add(RAttributeTypeAndValue* control) { return addRecord(control); }
};
