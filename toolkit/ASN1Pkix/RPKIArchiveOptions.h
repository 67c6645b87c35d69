// PKIArchiveOptions: the CHOICE encryptedPrivKey [0] EncryptedValue,
// keyGenParameters [1] OCTET STRING and archiveRemGenPrivKey [2] BOOLEAN, each
// written EXPLICIT. The record's encoding is the chosen alternative's TLV;
// the selector (getBitMask) is the tag number, 255: none.
#pragma once
#include "ASN1Boolean.h"
#include "ASN1OctetString.h"
#include "REncryptedValue.h"
#include "SETCodeBase.h"

class RPKIArchiveOptions : public SETCodeBase {
public:
    RPKIArchiveOptions();
    explicit RPKIArchiveOptions(B514Q::ByteString& encoding);
    ~RPKIArchiveOptions() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    REncryptedValue* getEncryptedPrivKey() { return &m_encryptedPrivKey; }
    B514Q::ByteString& getKeyGenParameters() { return m_keyGenParameters.getValue(); }
    // True only for a content octet of 0xFF.
    bool getArchiveRemGenPrivKey() const { return m_archiveRemGenPrivKey.getBoolean(); }
    int setEncryptedPrivKey(REncryptedValue* value);
    // Decodes DER EncryptedValue bytes; 1 when they do not decode (nothing changed).
    int setEncryptedPrivKey(B514Q::ByteString& der);
    void setKeyGenParameters(B514Q::ByteString& parameters);
    void setArchiveRemGenPrivKey(bool archive);

    enum {
        CHOICE_ENCRYPTEDPRIVKEY = 0,
        CHOICE_KEYGENPARAMETERS = 1,
        CHOICE_ARCHIVEREMGENPRIVKEY = 2,
        CHOICE_NONE = 255
    };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    REncryptedValue m_encryptedPrivKey;
    ASN1OctetString m_keyGenParameters;
    ASN1Boolean m_archiveRemGenPrivKey;
};
