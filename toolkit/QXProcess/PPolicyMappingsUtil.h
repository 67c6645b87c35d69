// Display text of a policyMappings extension value: the numbered pairs of
// issuer and subject domain policy.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PPolicyMappingsUtil : public ProcessBase {
public:
    PPolicyMappingsUtil();
    ~PPolicyMappingsUtil() override;
    PPolicyMappingsUtil(const PPolicyMappingsUtil&) = delete;
    PPolicyMappingsUtil& operator=(const PPolicyMappingsUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); 2 a mapping is unreadable.
    int parsePolicymapping(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
};
