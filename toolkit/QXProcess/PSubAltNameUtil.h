// Display text of a subjectAltName extension value (one entry per name, an
// otherName decoded as PGeneralNameUtil shows it, with this object's hex
// grouping; an iPAddress as an address), and the national identifyData of a
// subjectAltName.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PSubAltNameUtil : public ProcessBase {
public:
    PSubAltNameUtil();
    // Hex grouping of otherName values, as PGeneralNameUtil(nHexGroup, nHexLine).
    PSubAltNameUtil(int nHexGroup, int nHexLine);
    ~PSubAltNameUtil() override;
    PSubAltNameUtil(const PSubAltNameUtil&) = delete;
    PSubAltNameUtil& operator=(const PSubAltNameUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); 2 a name is
    // unreadable; 3 a name cannot be shown; 4 an otherName cannot be shown.
    int parseSubjectAlternativeName(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
    // The value (inside its [0] tag) of the first otherName whose type-id is
    // the identifyData "1 2 410 200004 10 1 1". 0; 1 the value does not
    // decode; 2 a name is unreadable; 3 a name does not decode; 4 an
    // otherName is unreadable; 0x1000 no identifyData otherName.
    int getIdentifydata(B514Q::ByteString& bsValue, B514Q::ByteString* pIdentifyData);

    // The text of a GeneralNames value for the alternative-name formatters
    // (codes as parseSubjectAlternativeName; on failure the member label and
    // the inner chain for the caller's entry). Without grouping every name
    // gets a fresh PGeneralNameUtil.
    static int showNames(B514Q::ByteString& bsValue, B514Q::ByteString* pText, int nHexGroup, int nHexLine,
                         const char** pMember, B514Q::ByteString* pInner);

private:
    int m_nHexGroup;
    int m_nHexLine;
};
