// Display text of a basicConstraints extension value: the subject type (CA
// or User) and the path length constraint, in English or Korean.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PBasicConstraintsUtil : public ProcessBase {
public:
    PBasicConstraintsUtil();
    ~PBasicConstraintsUtil() override;
    PBasicConstraintsUtil(const PBasicConstraintsUtil&) = delete;
    PBasicConstraintsUtil& operator=(const PBasicConstraintsUtil&) = delete;

    // 0; 1 the value does not decode (text untouched).
    int parseBasicConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText, bool bKorean);
};
