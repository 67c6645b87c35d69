// Display text of a certificatePolicies extension value (numbered policies
// with their CPS and user-notice qualifiers) and what the certificate view
// reads after it: the identifiers of every policy shown (collected over all
// calls on the object), the last CPS address, the last notice text and the
// last notice-reference organization (both in code page 949).
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RDisplayText;

// Swaps the two octets of every 16-bit unit of in into out (BMPString's
// big-endian units to the little-endian ones of UUnicode::Unicode2KSC).
// 0; 1 for an odd length, out unchanged.
int changePosition(B514Q::ByteString& in, B514Q::ByteString& out);

class PPolicyUtil : public ProcessBase {
public:
    PPolicyUtil();
    ~PPolicyUtil() override;
    PPolicyUtil(const PPolicyUtil&) = delete;
    PPolicyUtil& operator=(const PPolicyUtil&) = delete;

    // The text into getDisplayMessage(); identifiers shown with `separator`
    // between their arcs. 0; 1 the value does not decode; 2 no memory; 3 a
    // policy is unreadable; 4 a policy failed (its entry follows).
    int parseCertificatePolicies(B514Q::ByteString& bsValue, char separator);
    // Appends one PolicyInformation. 0; 1 it does not decode; 2 its
    // identifier is unreadable; 3/4 the identifier cannot be kept; 5 a
    // qualifier failed.
    int makePolicyInformationMessage(B514Q::ByteString& bsPolicyInfo, char separator);
    // Appends one PolicyQualifierInfo (nNumber from 1). 0; 1/2 it does not
    // decode; 3 a CPS that is no IA5String; 4 a UserNotice that does not
    // decode; 5-9 its organization, 10 a notice number, 11-15 its explicit
    // text cannot be read or converted (6 also a BMPString that does not
    // convert, odd lengths included).
    int makePolicyQualifierInfoMessage(B514Q::ByteString& bsQualifierInfo, int nNumber);

    B514Q::ByteString& getDisplayMessage();
    B514Q::ByteString& getCPSAddress();
    B514Q::ByteString& getUserNoticeText();
    B514Q::ByteString& getOrganization();
    int getPolicyOidCount();
    // Identifier nIndex as text with `separator` between its arcs; empty with
    // the code in getErrorCode() (1 nothing parsed yet, 2 bad index, 3 it
    // does not decode).
    B514Q::ByteString& getPolicyOid(int nIndex, char separator);
    // The DER SEQUENCE of every identifier kept. 0; 1 nothing parsed yet; 2
    // it cannot be encoded.
    int getPolicyOids(B514Q::ByteString* pOids);

private:
    // The DisplayText as code page 949 text into *pOut: 0, or the code of
    // the failing step (the base code for a VisibleString, +1 BMPString, +2
    // UTF8String, +3 its conversion, +4 IA5String; 6 a BMPString that does
    // not convert). Another choice leaves *pOut as it was.
    int displayText(RDisplayText* pText, int nBaseCode, B514Q::ByteString* pOut);

    ASN1Sequence* m_pSEQ;
    B514Q::ByteString m_bsDisplayMessage;
    B514Q::ByteString m_bsCPSAddress;
    B514Q::ByteString m_bsUserNoticeText;
    B514Q::ByteString m_bsOrganization;
};
