// TrustedSubjects of a certificate trust list: SEQUENCE OF trusted entry,
// kept as the entries' encodings in their order (decode each with RTrustedCertificate).
#pragma once
#include "RTrustedCertificate.h"
#include "SequenceOf.h"

class RTrustedSubjects : public SequenceOf {
public:
    RTrustedSubjects();
    explicit RTrustedSubjects(B514Q::ByteString& encoding);
    ~RTrustedSubjects() override;

    int add(RTrustedCertificate* element) { return addRecord(element); }
};
