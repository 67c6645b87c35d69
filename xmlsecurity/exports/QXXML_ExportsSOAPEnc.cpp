// The SOAP message encryption and processing exports over the handle's SOAP
// family (QXXML_SOAPSEC); a null handle gives 10100.
#include "QXXML_ExportsSOAPEnc.h"

#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"
#include "QXXMLKeyInfoGetters.h"

namespace {

// The pointer must come from QXTK_XMLAPI_init; a handle of another kind would pass this cast
// unnoticed.
QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

// Takes the message to be protected. The signing exports work on the same soapsec() object, so one
// loaded message can serve both signing and encryption.
int QXTK_SOAPSEC_SetSOAPDocument(void* h, char* xml, int len) {
    return h ? handleOf(h)->soapsec().setSOAPDocument(xml, len) : QXXMLCode::kNullHandle;
}

// Takes a message that already carries WS-Security, for the info, unwrap and process calls below.
int QXTK_SOAPSEC_SetSOAPSecXMLDocument(void* h, char* xml, int len) {
    return h ? handleOf(h)->soapsec().setSOAPSecDocument(xml, len) : QXXMLCode::kNullHandle;
}

int QXTK_SOAPSEC_SetSymmKey(void* h, unsigned char* key, int len, int alg) {
    return h ? handleOf(h)->soapsec().setSymmKey(key, len, alg) : QXXMLCode::kNullHandle;
}

// A null key of length 0 leaves just the algorithm to setSymmKey, so key and algorithm share one
// path.
int QXTK_SOAPSEC_SetSymmAlg(void* h, int alg) {
    return h ? handleOf(h)->soapsec().setSymmKey(nullptr, 0, alg) : QXXMLCode::kNullHandle;
}

// The recorded code is returned: a caller that checks it learns that no key
// name was set.
int QXTK_SOAPSEC_SetEncKeyName(void* h, char* name) {
    return h ? handleOf(h)->soapsec().setEncKeyName(name) : QXXMLCode::kNullHandle;
}

// Raises the same handle-wide flag as QXTK_XMLENC_SetIssuerSerial, not one of the SOAP object's
// own, and so cannot fail on a valid handle.
int QXTK_SOAPSEC_SetIssuerSerial(void* h) { return h ? handleOf(h)->appendX509IssuerSerialNumber() : QXXMLCode::kNullHandle; }

// As in the XML Encryption export, the third argument is fixed to true and not open to the caller.
int QXTK_SOAPSEC_EncryptElement(void* h, char* name, int mode) {
    return h ? handleOf(h)->soapsec().encryptElement(name, mode, true) : QXXMLCode::kNullHandle;
}

int QXTK_SOAPSEC_EncryptKeyWrapKey(void* h, unsigned char* cert, int certLen, int alg) {
    return h ? handleOf(h)->soapsec().encryptKeyWrapKey(cert, certLen, alg) : QXXMLCode::kNullHandle;
}

int QXTK_SOAPSEC_Encrypt(void* h) { return h ? handleOf(h)->soapsec().encrypt() : QXXMLCode::kNullHandle; }

// Two answers come back: the return value is the error code, while isEncrypted tells about the
// message. Check the code before relying on the flag.
int QXTK_SOAPSEC_GetEncKeyInfo(void* h, int* isEncrypted) {
    return h ? handleOf(h)->soapsec().getSOAPEncInfo(isEncrypted) : QXXMLCode::kNullHandle;
}

// Comes before QXTK_SOAPSEC_ProcessSOAP when the message's content key is wrapped, because
// processing needs the key already in the handle.
int QXTK_SOAPSEC_DecryptKeyWrapKey(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen) {
    return h ? handleOf(h)->soapsec().decryptKeyWrapKey(cert, certLen, key, keyLen) : QXXMLCode::kNullHandle;
}

int QXTK_SOAPSEC_ProcessSOAP(void* h) { return h ? handleOf(h)->soapsec().processSOAP() : QXXMLCode::kNullHandle; }

// The getters hand out the handle's own fields (null when nothing was read).
int QXTK_SOAPSEC_GetSubjectName(void* h, char** out) { return QXXMLKeyInfoGetters::subjectName(h, out); }

int QXTK_SOAPSEC_GetIssuerSerialNum(void* h, char** issuer, char** serial) {
    return QXXMLKeyInfoGetters::issuerSerial(h, issuer, serial);
}

// Despite its name it uses the same certificate getter as QXTK_XMLENC_GetEncCert: the handle has
// one certificate field, so the answer is whatever the latest key info read left there.
int QXTK_SOAPSEC_GetSignCert(void* h, unsigned char** cert, int* len) {
    return QXXMLKeyInfoGetters::certificate(h, cert, len);
}

int QXTK_SOAPSEC_GetKeyName(void* h, char** out) { return QXXMLKeyInfoGetters::keyName(h, out); }

}  // extern "C"
