// What the XML Signature operations ask of the rooms after theirs: whether
// the input is an ebXML message and its attachments, and the KeyInfo
// entries that only the encryption and the SOAP rooms read (an EncryptedKey,
// a WS-Security token reference). Each read returns 0 or the code it
// recorded on the document core.
#pragma once

class XENCEncryptedKey;
class QXXML_WSSecSecurityTokenReference;

class QXXMLSignatureHooks {
public:
    virtual bool isEbXml() const = 0;
    // Hands an ebXML message's attachments to the signature (with their
    // References when forSigning); nothing without a MIME message.
    virtual void processAttachment(bool forSigning) = 0;
    virtual int getEncryptedKeyInfo(XENCEncryptedKey* key) = 0;
    virtual int getSecTokenRefInfo(QXXML_WSSecSecurityTokenReference* reference) = 0;

protected:
    ~QXXMLSignatureHooks() = default;
};
