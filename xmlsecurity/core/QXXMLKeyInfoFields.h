// What a handle reads from or writes into a KeyInfo and hands to its
// caller: the certificate and its subject, issuer and serial number texts,
// the key name, a decrypted private key and its random; and which entries a
// KeyInfo being made carries. Every byte is wiped on release.
#pragma once

class QXXMLKeyInfoFields {
public:
    QXXMLKeyInfoFields() = default;
    ~QXXMLKeyInfoFields();
    QXXMLKeyInfoFields(const QXXMLKeyInfoFields&) = delete;
    QXXMLKeyInfoFields& operator=(const QXXMLKeyInfoFields&) = delete;

    // Wipes and frees the names, the key name and the certificate.
    void clearNamesAndCertificate();

    char* subjectName = nullptr;
    char* serialNumber = nullptr;
    char* issuerName = nullptr;
    char* keyName = nullptr;
    unsigned char* cert = nullptr;
    int certLen = 0;
    unsigned char* priKey = nullptr;
    int priKeyLen = 0;
    char* priKeyEncRandom = nullptr;
    bool addIssuerSerial = false;
    bool addSubjectName = false;
    bool addKeyValue = true;
};
