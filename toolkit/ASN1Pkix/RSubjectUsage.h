// SubjectUsage of a certificate trust list: SEQUENCE OF OBJECT IDENTIFIER,
// with access to the elements as OID text.
#pragma once
#include "SequenceOf.h"

class RSubjectUsage : public SequenceOf {
public:
    RSubjectUsage();
    explicit RSubjectUsage(B514Q::ByteString& encoding);
    ~RSubjectUsage() override;

    // Appends the OID given as text (decimal arcs, any separators).
    int add(const char* oid);
    // Element i as blank-separated OID text; error code 1 bad index (output
    // empty), 2 not an OBJECT IDENTIFIER, 3 not renderable.
    B514Q::ByteString& getOid(int index);
};
