// TrustedCertificateAttributes: SEQUENCE OF AttributeTypeAndValue (not a
// SET), kept in the order read or added.
#pragma once
#include "RAttributeTypeAndValue.h"
#include "SequenceOf.h"

class RTrustedCertificateAttributes : public SequenceOf {
public:
    RTrustedCertificateAttributes();
    explicit RTrustedCertificateAttributes(B514Q::ByteString& encoding);
    ~RTrustedCertificateAttributes() override;

    int add(RAttributeTypeAndValue* element) { return addRecord(element); }
};
