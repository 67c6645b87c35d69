/*
 * Creates and verifies XML signatures for C callers. Each function either forwards to the handle's
 * dsig() object and returns its code, or reads a key info field through the shared getters. To
 * sign, load a document, set the algorithm, references and key, then call sign; to verify, load
 * the signed document, supply a key if the signature needs one, then call verify. The SOAP and
 * ebXML objects are built on the same dsig() object, so mixing families on one handle mixes their
 * state.
 */
#include "QXXML_XMLDSIG_Exports.h"

#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"
#include "QXXMLKeyInfoGetters.h"

namespace {

// The cast is unchecked, so each caller tests h for null first.
QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

int QXTK_XMLDSIG_SetXMLDocument(void* h, char* xml, int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setXMLDocument(xml, len);
}

int QXTK_XMLDSIG_SetPrefix(void* h, char* prefix) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setPrefix(prefix);
}

int QXTK_XMLDSIG_SignatureMethod(void* h, int sigAlg, int c14n) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setSignatureAlg(sigAlg, c14n);
}

int QXTK_XMLDSIG_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().createReference(uri, digestAlg, c14n, xpath);
}

int QXTK_XMLDSIG_appendObject(void* h, char* id, char* xml, int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().appendObject(id, xml, len);
}

// The same call as in QXTK_XMLDSIG_SetTokenSigner, with the four token values null: the key then
// comes from the key bytes alone.
int QXTK_XMLDSIG_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setSignCertAndKey(cert, certLen, key, keyLen, nullptr, nullptr, nullptr, nullptr);
}

int QXTK_XMLDSIG_SetTokenSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen,
                                char* tokenInfo1, char* tokenInfo2, void* tokenContext1, void* tokenContext2) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setSignCertAndKey(cert, certLen, key, keyLen, tokenInfo1, tokenInfo2, tokenContext1,
                                                  tokenContext2);
}

// Gives a shared secret in place of a certificate and private key; signing and verifying both take
// it from the handle.
int QXTK_XMLDSIG_SetHMACKey(void* h, unsigned char* key, unsigned int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setHMACKey(key, len);
}

int QXTK_XMLDSIG_SetKeyName(void* h, char* name) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setKeyName(name);
}

int QXTK_XMLDSIG_sign(void* h) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().sign();
}

// Loads a document that already holds a signature, whereas QXTK_XMLDSIG_SetXMLDocument loads one
// to be signed.
int QXTK_XMLDSIG_SetSignXMLDocument(void* h, char* xml, int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().setSignXMLDocument(xml, len);
}

int QXTK_XMLDSIG_Verify(void* h) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->dsig().verify();
}

// The getters leave the null handle test to the helper. The fields belong to the whole handle, so
// a later read by another family can replace them.
int QXTK_XMLDSIG_GetSubjectName(void* h, char** subject) { return QXXMLKeyInfoGetters::subjectName(h, subject); }

int QXTK_XMLDSIG_GetIssuerSerialNum(void* h, char** issuer, char** serial) {
    return QXXMLKeyInfoGetters::issuerSerial(h, issuer, serial);
}

int QXTK_XMLDSIG_GetSignCert(void* h, unsigned char** cert, int* certLen) {
    return QXXMLKeyInfoGetters::certificate(h, cert, certLen);
}

int QXTK_XMLDSIG_GetKeyName(void* h, char** name) { return QXXMLKeyInfoGetters::keyName(h, name); }

}  // extern "C"
