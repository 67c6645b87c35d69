// The protection of CMP messages. The header's protectionAlg picks the kind:
// PasswordBasedMac keyed by a secret shared with the CA, or a signature by
// the sender's key; both cover the DER ProtectedPart { header, body }.
//
// The PasswordBasedMac is the one these CAs compute, which differs from
// RFC 4210's: the owf hashes the salt followed by the secret (salt first),
// iterationCount times, and only the first 8 bytes of the result key the MAC,
// whatever the MAC algorithm. Without parameters the built-in salt, SHA-1,
// two iterations and DES-CBC-MAC apply. A received iterationCount outside
// 1 .. kMaxIterationCount is refused.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RPKIMessage;

class PPKIProtection : public ProcessBase {
public:
    static const long kMaxIterationCount = 10000;

    PPKIProtection();
    ~PPKIProtection() override;
    PPKIProtection(const PPKIProtection&) = delete;
    PPKIProtection& operator=(const PPKIProtection&) = delete;

    // PasswordBasedMac: secretOrKey is the shared secret, signerCert unused.
    // Signature: secretOrKey is the signer's DER PrivateKeyInfo and
    // signerCert its DER certificate (needed for KCDSA keys). The message
    // changes only on success.
    int genPKIProtection(RPKIMessage* message, B514Q::ByteString& secretOrKey, B514Q::ByteString& signerCert);
    // PasswordBasedMac: the shared secret; signature: the sender's DER
    // SubjectPublicKeyInfo. 0 when the protection is valid.
    int verifyPKIProtection(RPKIMessage* message, B514Q::ByteString& secretOrKey);

private:
    int protectedPart(RPKIMessage* message, B514Q::ByteString* der, B514Q::ByteString* oid);
    // The 8-byte MAC key and the MAC code from the protectionAlg's parameters.
    int macKey(RPKIMessage* message, B514Q::ByteString& secret, B514Q::ByteString* key, int* macAlg);
    int run(bool generate, RPKIMessage* message, B514Q::ByteString& secretOrKey, B514Q::ByteString* signerCert);
};
