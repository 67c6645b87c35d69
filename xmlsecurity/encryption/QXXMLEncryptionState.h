// The XML Encryption part of a handle, shared by the XMLENC_ and the SOAP
// encryption operations: the cipher over the document, the namespace
// prefix, the content key and its algorithm, the key transport, the
// EncryptedData made so far and the EncryptedKey entries read or made.
#pragma once
#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <vector>

class XENCCipher;
class XENCEncryptedKey;

class QXXMLEncryptionState {
public:
    QXXMLEncryptionState() = default;
    ~QXXMLEncryptionState();  // releases the cipher, wipes the content key
    QXXMLEncryptionState(const QXXMLEncryptionState&) = delete;
    QXXMLEncryptionState& operator=(const QXXMLEncryptionState&) = delete;

    // Drops the EncryptedKey entries and hands the cipher back to the
    // provider. The cipher works on the document: release it first.
    void releaseCipher();

    XENCCipher* cipher = nullptr;
    std::vector<XMLCh> prefix;
    unsigned char* contentKey = nullptr;
    int contentKeyLen = 0;
    int contentAlg = 0;
    int keyTransportAlg = 0;
    bool keyNameInData = false;
    int encDataCount = 0;
    std::vector<std::string> encDataIds;
    std::vector<XENCEncryptedKey*> encKeyList;  // owned: the multi-element layout's keys
    XENCEncryptedKey* encryptedKey = nullptr;   // the cipher's or the list's
    int encKeyIndex = 0;
    int encKeyDepth = 0;
};
