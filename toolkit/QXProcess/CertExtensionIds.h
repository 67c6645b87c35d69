// What both path validators (PChainValidation, PRFC3280_PathValidation) read
// of a certificate: the extensions they know by identifier and the key-usage
// bits of the first octet.
#pragma once

namespace qx {
namespace certext {

const char kAnyPolicy[] = "2 5 29 32 0";
const char kOidAuthKeyId[] = "2 5 29 35";
const char kOidSubjectKeyId[] = "2 5 29 14";
const char kOidKeyUsage[] = "2 5 29 15";
const char kOidPrivateKeyUsagePeriod[] = "2 5 29 16";
const char kOidSubjectAltName[] = "2 5 29 17";
const char kOidIssuerAltName[] = "2 5 29 18";
const char kOidBasicConstraints[] = "2 5 29 19";
const char kOidSubjectDirectoryAttributes[] = "2 5 29 9";
const char kOidNameConstraints[] = "2 5 29 30";
const char kOidCRLDistPoints[] = "2 5 29 31";
const char kOidCertPolicies[] = "2 5 29 32";
const char kOidPolicyMappings[] = "2 5 29 33";
const char kOidPolicyConstraints[] = "2 5 29 36";
const char kOidExtKeyUsage[] = "2 5 29 37";
const char kOidFreshestCRL[] = "2 5 29 46";
const char kOidInhibitAnyPolicy[] = "2 5 29 54";
const char kOidAuthInfoAccess[] = "1 3 6 1 5 5 7 1 1";

const unsigned char KU_DIGITAL_SIGNATURE = 0x80;
const unsigned char KU_NON_REPUDIATION = 0x40;
const unsigned char KU_KEY_ENCIPHERMENT = 0x20;
const unsigned char KU_KEY_AGREEMENT = 0x08;
const unsigned char KU_KEY_CERT_SIGN = 0x04;
const unsigned char KU_CRL_SIGN = 0x02;

}  // namespace certext
}  // namespace qx
