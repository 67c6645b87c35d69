// Display text of a cRLDistributionPoints extension value (numbered
// distribution points with their full names, reasons and CRL issuer) and the
// addresses it names: the last full-name URI starting with 'h' (the http
// address), the last other full-name URI, the values of the first three full
// names whatever their form (an iPAddress as its octets), and the DER of the
// directoryName GeneralName of a cRLIssuer.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PCRLDistPointsUtil : public ProcessBase {
public:
    enum { TRANSPORT_HTTP = 1, TRANSPORT_LDAP = 2 };

    PCRLDistPointsUtil();
    ~PCRLDistPointsUtil() override;
    PCRLDistPointsUtil(const PCRLDistPointsUtil&) = delete;
    PCRLDistPointsUtil& operator=(const PCRLDistPointsUtil&) = delete;

    // 0; 1 the value does not decode (text untouched); 2 a point is
    // unreadable; 3 a point failed (its entry follows in the chain).
    int parseCRLDistributionPoint(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
    // The text of one DistributionPoint (nNumber from 1) into *pText. 0; 1 it
    // does not decode; 2 its full-name list is unreadable; 3 a name cannot be
    // shown; 4 the reasons are unreadable or a cRLIssuer directoryName does
    // not decode; 5 "The " a cRLIssuer without a directoryName.
    int makeDistributionPointMessage(int nNumber, const unsigned char* pData, int nLength, B514Q::ByteString* pText);

    int getURLCount() const { return m_nURLCount; }
    // Full-name value nIndex (0 to getURLCount() - 1); else an empty text.
    B514Q::ByteString& getURL(int nIndex);
    // The http address when there is one, else the other address.
    B514Q::ByteString& getURL();
    // Keeps an address as the http one when it starts with 'h', else as the other.
    void setURL(B514Q::ByteString& bsURL);
    // Splits the address getURL() returns: transport 1 http or 2 ldap, host,
    // port (the address's own, else 80 or 389) and path ("/" and the text
    // after the first '/' for http, that text alone for ldap). 0 (also for no
    // address, everything empty); 1 no "://"; 2 another scheme; 3 a port that
    // is not 1-65535 in digits.
    int getURL(int* pTransport, B514Q::ByteString* pHost, int* pPort, B514Q::ByteString* pPath);
    // The DER of the cRLIssuer's directoryName GeneralName; with bDNText and
    // one kept, its DN text (code 2 it does not decode, 3 no text, in
    // getErrorCode()).
    B514Q::ByteString& getCRLIssuer(bool bDNText);

private:
    B514Q::ByteString m_bsHttpURL;
    B514Q::ByteString m_bsOtherURL;
    int m_nURLCount;
    B514Q::ByteString m_bsURL[4];
    B514Q::ByteString m_bsCRLIssuer;
};
