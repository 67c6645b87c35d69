// Display text of an extKeyUsage extension value (one purpose name a line,
// the OID text for a purpose without a name) and the test whether a purpose
// is listed.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PExtKeyUsageUtil : public ProcessBase {
public:
    PExtKeyUsageUtil();
    ~PExtKeyUsageUtil() override;
    PExtKeyUsageUtil(const PExtKeyUsageUtil&) = delete;
    PExtKeyUsageUtil& operator=(const PExtKeyUsageUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); 2 a purpose is unreadable.
    int parseExtKeyUsage(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
    // *pResult := 1 when the purpose (blank-separated OID text) is listed,
    // else 0. Codes as parseExtKeyUsage.
    int checkExtKeyUsage(B514Q::ByteString& bsValue, const char* pszPurpose, int* pResult);
};
