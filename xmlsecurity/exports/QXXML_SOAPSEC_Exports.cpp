/*
 * Signs SOAP messages for C callers and reports whether a received one is signed. The functions
 * keep no state: each tests the handle, passes its arguments to the handle's soapsec() object and
 * returns that object's code. The algorithm, the references and a signer or HMAC key gather there
 * and must be in place before the sign call. The message itself enters through the SOAP document
 * exports, which use the same object.
 */
#include "QXXML_SOAPSEC_Exports.h"

#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"

namespace {

QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

int QXTK_SOAPSEC_SignatureMethod(void* h, int sigAlg, int c14n) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().setSignatureAlg(sigAlg, c14n);
}

int QXTK_SOAPSEC_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().createReference(uri, digestAlg, c14n, xpath);
}

int QXTK_SOAPSEC_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().setSignCertAndKey(cert, certLen, key, keyLen);
}

// A failure is returned with its code (and recorded in the error text).
int QXTK_SOAPSEC_SetHMACKey(void* h, unsigned char* key, unsigned int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().setHMACKey(key, len);
}

int QXTK_SOAPSEC_SetSignKeyName(void* h, char* name) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().setSignKeyName(name);
}

int QXTK_SOAPSEC_Sign(void* h) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().sign();
}

// The return value reports only errors; whether the message is signed is written to isSigned.
int QXTK_SOAPSEC_GetSignKeyInfo(void* h, int* isSigned) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->soapsec().getSOAPSignInfo(isSigned);
}

}  // extern "C"
