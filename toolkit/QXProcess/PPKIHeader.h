// Builds the PKIHeader of an outgoing CMP request: sender and recipient
// names from DN texts, key identifiers and nonces, the protection algorithm
// (PasswordBasedMac with the parameters of the CA profile, or the signature
// algorithm of the signer's key), an optional freeText, and the messageTime
// stamped when the header is copied into the message. pvno stays 1 and
// transactionID and generalInfo are never set.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAlgorithmIdentifier;
class RGeneralName;
class RPKIHeader;
class RPKIMessage;

class PPKIHeader : public ProcessBase {
public:
    // The PasswordBasedMac salt of the CA profiles 1 to 4, and of a
    // protectionAlg without parameters (10 ASCII letters).
    static const char kBuiltInSalt[];
    static const char kPasswordBasedMacOid[];

    PPKIHeader();
    ~PPKIHeader() override;
    PPKIHeader(const PPKIHeader&) = delete;
    PPKIHeader& operator=(const PPKIHeader&) = delete;

    int initPKIHeader();
    // Empty or " " DN text: rfc822Name " ".
    int setSenderInfo(B514Q::ByteString& dnText, B514Q::ByteString& senderKID, B514Q::ByteString& senderNonce);
    // Empty or " " DN text: the null DN; a text that is no DN: rfc822Name.
    int setRecipientInfo(B514Q::ByteString& dnText, B514Q::ByteString& recipKID, B514Q::ByteString& recipNonce);
    // hashAlg 1011 SHA-1, 1012 SHA-256; caType the CA profile code.
    int setProtectionAlg_PBM(int hashAlg, int caType);
    int setProtectionAlg_PBM(RAlgorithmIdentifier* algorithm);
    int setProtectionAlg_SIGN(B514Q::ByteString& keyInfo, int hashAlg, bool isPrivateKey);
    int setFreeText(B514Q::ByteString& text);
    // Stamps messageTime (now, UTC) and copies the header into the message.
    int setPKIHeader(RPKIMessage* message);

    RPKIHeader* getPKIHeader() { return m_pPKIHeader; }

private:
    int storeName(bool sender, RGeneralName& name);

    RPKIHeader* m_pPKIHeader;
};
