// What the XML Signature operations ask of the rooms after theirs: whether
// the input is an ebXML message and its attachments, and the KeyInfo
// entries that only the encryption and the SOAP rooms read (an EncryptedKey,
// a WS-Security token reference). Each read returns 0 or the code it
// recorded on the document core.
#pragma once
#include <xsec/dsig/DSIGKeyInfo.hpp>

class XENCEncryptedKey;

class QXXMLSignatureHooks {
public:
    // The KeyInfo kind of a WS-Security token reference, beside the stock
    // kinds 0 to 11; the SOAP room's token reference reports it.
    static constexpr DSIGKeyInfo::keyInfoType kTokenReferenceEntry = static_cast<DSIGKeyInfo::keyInfoType>(12);

    virtual bool isEbXml() const = 0;
    // Hands an ebXML message's attachments to the signature (with their
    // References when forSigning); nothing without a MIME message.
    virtual void processAttachment(bool forSigning) = 0;
    virtual int getEncryptedKeyInfo(XENCEncryptedKey* key) = 0;
    // An entry of the kind kTokenReferenceEntry: the certificate of its
    // token, or its issuer and serial number.
    virtual int getSecTokenRefInfo(DSIGKeyInfo* reference) = 0;

protected:
    ~QXXMLSignatureHooks() = default;
};
