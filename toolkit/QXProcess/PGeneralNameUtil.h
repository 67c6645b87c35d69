// Display text of X.509 GeneralNames: for one DER GeneralName its choice
// number, a label and the value as text; for an otherName a text that
// decodes the national identifyData (real name and virtual ID) and names a
// few X.520 attribute types. It can also keep one decoded GeneralNames list
// and hand out its elements by index.
//
// Choice numbers are those of RGeneralName: 1 otherName, 2 rfc822Name,
// 3 dNSName, 5 directoryName, 7 uniformResourceIdentifier, 8 iPAddress,
// 9 registeredID. Labels and texts are code page 949 with "\r\n" line breaks.
// Every operation returns 0 or its check number with one error-info entry.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RGeneralNames;

class PGeneralNameUtil : public ProcessBase {
public:
    PGeneralNameUtil();
    // Hex of otherName values: with nHexGroup not 0 upper-case digits, a blank
    // before every nHexGroup-th digit and (nHexLine not 0) a line feed before
    // every nHexLine-th; otherwise plain lower-case hex.
    PGeneralNameUtil(int nHexGroup, int nHexLine);
    ~PGeneralNameUtil() override;
    PGeneralNameUtil(const PGeneralNameUtil&) = delete;
    PGeneralNameUtil& operator=(const PGeneralNameUtil&) = delete;

    // One DER GeneralName (context tag included): its choice number, label
    // and value (an otherName's value is the whole GeneralName, for
    // parseOtherName; an iPAddress's the address octets). 0; 1 it does not
    // decode; 4 a choice without a form here; 5 the value does not decode
    // (label and value are overwritten then).
    int parseGeneralName(B514Q::ByteString& bsGeneralName, unsigned char* pChoice, B514Q::ByteString* pLabel,
                         B514Q::ByteString* pValue);
    // The display text of an otherName GeneralName. bsOtherName and pText may
    // be the same string; on failure pText is unchanged.
    int parseOtherName(B514Q::ByteString& bsOtherName, B514Q::ByteString* pText);
    // Keeps the decoded list (replacing the one kept before only when the new
    // one decodes) and gives its element count.
    int parseGeneralNames(B514Q::ByteString& bsGeneralNames, int* pCount);
    // The DER of element nIndex of the kept list.
    int getGeneralName(int nIndex, B514Q::ByteString* pGeneralName);
    // parseGeneralName on element nIndex of a decoded list (its DER into
    // *pDer when given): parseGeneralName's code, or -1 when the element
    // cannot be read (the reason is in the list's error information).
    int parseGeneralNameAt(RGeneralNames& names, int nIndex, B514Q::ByteString* pDer, unsigned char* pChoice,
                           B514Q::ByteString* pLabel, B514Q::ByteString* pValue);

    // Display text of iPAddress octets: 4 octets dotted decimal, 16 octets
    // IPv6 text (RFC 5952: lower-case, no leading zeros, the longest run of
    // two or more zero groups as "::"), 8 or 32 octets (a name constraint's
    // address and mask) both halves that way joined by "/", any other length
    // lower-case hex. Never the raw octets.
    static B514Q::ByteString ipAddressText(const B514Q::ByteString& octets);
    // The value of parseGeneralName as the extension texts show it: an
    // otherName as the lower-case hex of its DER, an iPAddress as
    // ipAddressText, every other form as it is.
    static B514Q::ByteString displayValue(unsigned char choice, const B514Q::ByteString& value);

private:
    B514Q::ByteString hexText(B514Q::ByteString& value);

    int m_nHexGroup;
    int m_nHexLine;
    RGeneralNames* m_pGeneralNames;
};
