// Display text of an authorityKeyIdentifier extension value ("KeyID=",
// the issuer names, "Certificate SerialNumber=") and its decoded values for
// the path builders: the key identifier, the value of the last issuer name
// (DN text for a directoryName, the octets for an iPAddress) and the serial
// number. Each kept value is set only when its field is present.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PAuthKeyIdentUtil : public ProcessBase {
public:
    PAuthKeyIdentUtil();
    ~PAuthKeyIdentUtil() override;
    PAuthKeyIdentUtil(const PAuthKeyIdentUtil&) = delete;
    PAuthKeyIdentUtil& operator=(const PAuthKeyIdentUtil&) = delete;

    // 0; 1 the value does not decode (text untouched) or the serial number
    // is unreadable; 2 the issuer list is unreadable; 3 an issuer name does
    // not decode; 4 an issuer name's value is unreadable. The text keeps
    // what was appended before a failure.
    int parseAuthorityKeyIdentifer(B514Q::ByteString& bsValue, B514Q::ByteString* pText);

    B514Q::ByteString& getKeyIdentifier() { return m_bsKeyIdentifier; }
    B514Q::ByteString& getAuthorityCertIssuer() { return m_bsAuthorityCertIssuer; }
    B514Q::ByteString& getAuthorityCertSerialNumber() { return m_bsAuthorityCertSerialNumber; }

private:
    B514Q::ByteString m_bsKeyIdentifier;
    B514Q::ByteString m_bsAuthorityCertIssuer;
    B514Q::ByteString m_bsAuthorityCertSerialNumber;
};
