// The CMP family of the API: certificates issued, updated, revoked and
// recovered by a certificate authority over the CMP-over-TCP frame. Each
// transaction makes one TCP client and one CMP session as locals of the call,
// hands the session to the message classes in turn and judges the CA's
// answers; every failure is stored in the context under the calling export's
// name and its code returned.
//
// Lists travel as three parallel PPlainTexts: type texts ("sign", "km" or a
// special-purpose type), DER certificates and DER PrivateKeyInfos. Keys are
// wiped in every copy the transactions make.
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;
class PPlainText;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_CMP_GENM = 4000,
    QXTK_ERR_CMP_GENP = 4001,
    QXTK_ERR_CMP_IR = 4002,
    QXTK_ERR_CMP_IP = 4003,
    QXTK_ERR_CMP_KUR = 4004,
    QXTK_ERR_CMP_KUP = 4005,
    QXTK_ERR_CMP_RR = 4006,
    QXTK_ERR_CMP_RP = 4007,
    QXTK_ERR_CMP_CONF = 4008,
    QXTK_ERR_CMP_CONNECT = 4009,
    QXTK_ERR_CMP_SEND = 4010,
    QXTK_ERR_CMP_RECV = 4011,
    QXTK_ERR_CMP_REJECTED = 4012,
    QXTK_ERR_CMP_SPECIAL_CERT = 4013,
    QXTK_ERR_CMP_KRR = 4014,
    QXTK_ERR_CMP_KRP = 4015,
    QXTK_ERR_CMP_RECOVERED_KEY = 5006,
};

// The session's CA profile code for the CA bits of the context's CMP byte
// (the lowest set bit wins); 0 without one.
int cmpCaProfile(unsigned char cmpOption);

// Issuance (genm/genp, ir/ip, pkiconf). The lists must come in empty; on
// success they hold the issued pairs ("sign", then "km", then the special-
// purpose slots) and *caPubs the CA's certificate set (empty when none was
// sent). pairsOnly: the caller can take only a sign and a KM pair, so a CA
// environment that announces special-purpose slots is refused (4013) before
// anything is requested.
unsigned int certRequest(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, const char* refNum,
                         const char* authCode, const char* idn, const char* caCertLocation, PPlainText* types,
                         PPlainText* certs, PPlainText* keys, B514Q::ByteString* caPubs, bool pairsOnly);

// Update (genm/genp, kur/kup, pkiconf), signed with the current sign key. The
// lists hold the current pairs and, on success only, the new ones.
unsigned int certUpdate(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, bool keyUpdate, int option,
                        const char* idn, const char* caCertLocation, PPlainText* types, PPlainText* certs,
                        PPlainText* keys, B514Q::ByteString* caPubs, bool pairsOnly);

// Revocation (rr/rp) of every listed certificate for one reason (1 to 7).
unsigned int certRevoke(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, int reason,
                        PPlainText* types, PPlainText* certs, PPlainText* keys);

// Key recovery (genm/genp, krr/krp, pkiconf): the archived KM certificate and
// private key, written only on success.
unsigned int certRecovery(QXTOOLKIT_CTX* ctx, const char* func, const char* caIP, int port, const char* refNum,
                          const char* authCode, B514Q::ByteString& signCert, B514Q::ByteString& signKey,
                          B514Q::ByteString* kmCert, B514Q::ByteString* kmKey);

// The CA's KM certificate from an "http" or "ldap" location (checked against
// the context's trusted certificates before it is used) or from a file.
unsigned int getCaKMCert(QXTOOLKIT_CTX* ctx, const char* func, const char* location, B514Q::ByteString* cert);

}  // namespace qxtk
