// Display text of an authorityInfoAccess extension value (numbered access
// descriptions) and the addresses it names: slot 1 the caIssuers location,
// slot 2 the OCSP location (a later description of the same method replaces
// an earlier one); slots 3 and 4 stay empty. A kept iPAddress location is
// its octets; the text shows it as an address.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PAuthorityInfoAccess : public ProcessBase {
public:
    enum { SLOT_CA_ISSUERS = 1, SLOT_OCSP = 2 };
    enum { TRANSPORT_HTTP = 1, TRANSPORT_LDAP = 2 };

    PAuthorityInfoAccess();
    ~PAuthorityInfoAccess() override;
    PAuthorityInfoAccess(const PAuthorityInfoAccess&) = delete;
    PAuthorityInfoAccess& operator=(const PAuthorityInfoAccess&) = delete;

    // 0 ("AuthorityInfoAccess :empty" for no description); 1 the value does
    // not decode (text untouched); 2 a description is unreadable; 3 its
    // method is unreadable; 4 its location cannot be shown.
    int parseAuthorityInfoAccess(B514Q::ByteString& bsValue, B514Q::ByteString* pText);
    // Not offered: always 1.
    int parseSubjectInfoAccess(B514Q::ByteString& bsValue, B514Q::ByteString* pText);

    // A copy of slot nSlot (1 to 4); empty for any other number.
    B514Q::ByteString getURL(int nSlot);
    // Splits the address of slot nSlot: host, port (the address's own, else
    // 80 for http, 389 for ldap, 0 otherwise) and path (the text after the
    // first '/', without it). With pTransport given the scheme must be http
    // (1) or ldap (2). 0 (also for an empty slot, everything empty); 1 no
    // "://"; 2 another scheme; 3 a port that is not 1-65535 in digits.
    int getURL(B514Q::ByteString* pHost, int* pPort, B514Q::ByteString* pPath, int* pTransport, int nSlot);

private:
    B514Q::ByteString m_bsURL[4];
};
