// Display text of a nameConstraints extension value: a heading, then the
// permitted and the excluded subtrees, one base name a line (an otherName as
// hex, an iPAddress constraint as address/mask). Minimum and maximum are not
// shown.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RGeneralSubtrees;

class PNameConstraintsUtil : public ProcessBase {
public:
    PNameConstraintsUtil();
    ~PNameConstraintsUtil() override;
    PNameConstraintsUtil(const PNameConstraintsUtil&) = delete;
    PNameConstraintsUtil& operator=(const PNameConstraintsUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); for the permitted
    // subtrees 2 a subtree is unreadable, 3 it does not decode, 4 its base
    // cannot be encoded, 5 its base cannot be shown; 6 to 9 the same for the
    // excluded subtrees.
    int parseNameConstraints(B514Q::ByteString& bsValue, B514Q::ByteString* pText);

private:
    int showSubtrees(RGeneralSubtrees* pSubtrees, int nFirstCode, const char* listLabel, const char* subtreeLabel,
                     B514Q::ByteString& text);
};
