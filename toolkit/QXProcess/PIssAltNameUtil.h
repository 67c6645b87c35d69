// Display text of an issuerAltName extension value: one entry per name, an
// otherName decoded as PGeneralNameUtil shows it (plain hex), an iPAddress
// as an address.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PIssAltNameUtil : public ProcessBase {
public:
    PIssAltNameUtil();
    ~PIssAltNameUtil() override;
    PIssAltNameUtil(const PIssAltNameUtil&) = delete;
    PIssAltNameUtil& operator=(const PIssAltNameUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); 2 a name is
    // unreadable; 3 a name cannot be shown; 4 an otherName cannot be shown.
    int parseIssuerAlternativeName(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
};
