// The XML Encryption and Decryption exports over QXXML_XMLSecurity; a null handle gives 10100.
#include "QXXML_ExportsEncrypt.h"

#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"
#include "QXXMLKeyInfoGetters.h"

namespace {

// Must name the class that init allocated, since a cast from void pointer adjusts no address
// between a class and its bases.
QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

// Starts the encryption path: the key or algorithm, the element choice and the key wrapping are
// set on the same xenc() object before QXTK_XMLENC_Encrypt runs.
int QXTK_XMLENC_SetXMLDocument(void* h, char* text, int length) {
    return h ? handleOf(h)->xenc().setXMLDocument(text, length) : QXXMLCode::kNullHandle;
}

int QXTK_XMLENC_SetSymmKey(void* h, unsigned char* key, int length, int algorithm) {
    return h ? handleOf(h)->xenc().setSymmKey(key, length, algorithm) : QXXMLCode::kNullHandle;
}

// Shares setSymmKey with the export above; the null key of length 0 says that only the algorithm
// is being chosen.
int QXTK_XMLENC_SetSymmAlg(void* h, int algorithm) {
    return h ? handleOf(h)->xenc().setSymmKey(nullptr, 0, algorithm) : QXXMLCode::kNullHandle;
}

int QXTK_XMLENC_SetPrefix(void* h, char* prefix) { return h ? handleOf(h)->xenc().setPrefix(prefix) : QXXMLCode::kNullHandle; }

int QXTK_XMLENC_SetKeyName(void* h, char* name) { return h ? handleOf(h)->xenc().setKeyName(name) : QXXMLCode::kNullHandle; }

// Does not go through xenc(): it raises a flag in the handle's key info, which the other families
// share, and returns 0. It can only affect a KeyInfo written afterwards, so call it before the
// encryption steps.
int QXTK_XMLENC_SetIssuerSerial(void* h) { return h ? handleOf(h)->appendX509IssuerSerialNumber() : QXXMLCode::kNullHandle; }

int QXTK_XMLENC_SetSubjectName(void* h) { return h ? handleOf(h)->appendX509SubjectName() : QXXMLCode::kNullHandle; }

// The last argument is fixed to true here, so a C caller cannot choose it.
int QXTK_XMLENC_EncryptElement(void* h, char* name, int mode) {
    return h ? handleOf(h)->xenc().encryptElement(name, mode, true) : QXXMLCode::kNullHandle;
}

int QXTK_XMLENC_EncryptKeyWrapKey(void* h, unsigned char* cert, int certLen, int keyTransport) {
    return h ? handleOf(h)->xenc().encryptKeyWrapKey(cert, certLen, keyTransport) : QXXMLCode::kNullHandle;
}

int QXTK_XMLENC_Encrypt(void* h) { return h ? handleOf(h)->xenc().encrypt() : QXXMLCode::kNullHandle; }

// Starts the decryption path: load the document, read its key info, look up the matching key with
// the getters, then unwrap the content key and decrypt.
int QXTK_XMLENC_SetEncXMLDocument(void* h, char* text, int length) {
    return h ? handleOf(h)->xenc().setEncXMLDocument(text, length) : QXXMLCode::kNullHandle;
}

// Reads the key info into the handle's fields. The getters below only report those fields, so they
// need this call first.
int QXTK_XMLENC_GetEncKeyInfo(void* h) { return h ? handleOf(h)->xenc().getEncKeyInfo() : QXXMLCode::kNullHandle; }

// The getters hand out the handle's own fields (null when nothing was read).
int QXTK_XMLENC_GetEncCert(void* h, unsigned char** cert, int* length) {
    // h goes on untested because the shared helper handles the null case itself, as it does for
    // the three getters that follow.
    return QXXMLKeyInfoGetters::certificate(h, cert, length);
}

int QXTK_XMLENC_GetSubjectName(void* h, char** name) { return QXXMLKeyInfoGetters::subjectName(h, name); }

int QXTK_XMLENC_GetIssuerSerialNum(void* h, char** issuer, char** serial) {
    return QXXMLKeyInfoGetters::issuerSerial(h, issuer, serial);
}

int QXTK_XMLENC_GetKeyName(void* h, char** name) { return QXXMLKeyInfoGetters::keyName(h, name); }

// Takes the certificate and private key for unwrapping the content key, which stays in the handle
// for QXTK_XMLENC_Decrypt.
int QXTK_XMLENC_DecryptKeyWrapKey(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen) {
    return h ? handleOf(h)->xenc().decryptKeyWrapKey(cert, certLen, key, keyLen) : QXXMLCode::kNullHandle;
}

int QXTK_XMLENC_Decrypt(void* h) { return h ? handleOf(h)->xenc().decrypt() : QXXMLCode::kNullHandle; }

}  // extern "C"
