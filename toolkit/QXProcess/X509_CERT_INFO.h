// One element of a composed certification path: the DER certificate and the
// values of the fields and extensions that the path-validation steps read,
// decoded once. An empty byte string means that the value is absent. Record 0
// of a path is the root, the last record the certificate under verification,
// and each record between is the issuer of the record after it.
#pragma once
#include <ctime>

#include "ByteString.h"

struct X509_CERT_INFO {
    // Bits of ucCriticalFlags: the extension is present and marked critical.
    enum {
        CRIT_KEY_USAGE = 0x01,
        CRIT_SUBJECT_ALT_NAME = 0x02,
        CRIT_CERT_POLICIES = 0x04,
        CRIT_BASIC_CONSTRAINTS = 0x08,
        CRIT_NAME_CONSTRAINTS = 0x10,
        CRIT_POLICY_CONSTRAINTS = 0x20,
        CRIT_EXT_KEY_USAGE = 0x40,
        CRIT_INHIBIT_ANY_POLICY = 0x80
    };

    X509_CERT_INFO();
    ~X509_CERT_INFO();
    X509_CERT_INFO(const X509_CERT_INFO& other) = default;
    X509_CERT_INFO& operator=(const X509_CERT_INFO& other) = default;

    // The four scalars back to their "nothing read yet" values.
    void resetScalars();

    B514Q::ByteString bsCert;
    B514Q::ByteString bsSerialNumber;
    B514Q::ByteString bsIssuerDN;
    B514Q::ByteString bsSubjectDN;
    B514Q::ByteString bsSubjectPublicKeyInfo;
    B514Q::ByteString bsAuthKeyId;
    B514Q::ByteString bsSubjectKeyId;
    B514Q::ByteString bsKeyUsage;
    B514Q::ByteString bsCertPolicies;
    B514Q::ByteString bsPolicyMappings;
    B514Q::ByteString bsSubjectAltName;
    B514Q::ByteString bsBasicConstraints;
    B514Q::ByteString bsNameConstraints;
    B514Q::ByteString bsPolicyConstraints;
    B514Q::ByteString bsExtKeyUsage;
    B514Q::ByteString bsCRLDistPoints;
    B514Q::ByteString bsAuthInfoAccess;
    B514Q::ByteString bsDomainInformation;
    int nInhibitAnyPolicy;
    time_t tNotBefore;
    time_t tNotAfter;
    unsigned char ucCriticalFlags;
};
