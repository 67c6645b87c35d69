// Display text of a policyConstraints extension value: one line for each of
// requireExplicitPolicy and inhibitPolicyMapping that is present.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PPolicyConstraintsUtil : public ProcessBase {
public:
    PPolicyConstraintsUtil();
    ~PPolicyConstraintsUtil() override;
    PPolicyConstraintsUtil(const PPolicyConstraintsUtil&) = delete;
    PPolicyConstraintsUtil& operator=(const PPolicyConstraintsUtil&) = delete;

    // 0; 1 the value does not decode (text untouched) or a value is unreadable.
    int parsePolicyConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
};
