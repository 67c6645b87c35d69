/*
 * Gives the ebXML family its C entry points, mostly by forwarding to the XMLDSIG exports on the
 * same handle. Documents are loaded through the handle's ebxml() object, while signing, verifying
 * and the getters run through the XMLDSIG functions, so both families act on one shared handle.
 * Three key-info setters call the handle directly. Return codes pass back unchanged.
 */
#include "QXXML_EBXML_Exports.h"

#include "QXXML_XMLDSIG_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"

namespace {

// Unchecked cast, so callers in this file test h for null first.
QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

// Shares setSOAPDocument with QXTK_EBXML_SetSOAPSecXMLDocument; the final flag, true here and
// false there, is all that tells the two entry points apart.
int QXTK_EBXML_SetSOAPDocument(void* h, char* msg, int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->ebxml().setSOAPDocument(msg, len, true);
}

int QXTK_EBXML_SetSOAPSecXMLDocument(void* h, char* msg, int len) {
    if (!h) return QXXMLCode::kNullHandle;
    return handleOf(h)->ebxml().setSOAPDocument(msg, len, false);
}

int QXTK_EBXML_SignatureMethod(void* h, int sigAlg, int c14n) {
    if (!h) return QXXMLCode::kNullHandle;
    // A writable array, because the prefix parameter is char* and C++ does not let a string
    // literal convert to that.
    static char kPrefix[] = "ds";
    // Runs on each call, so a prefix set earlier through QXTK_XMLDSIG_SetPrefix is replaced by
    // "ds".
    const int rc = QXTK_XMLDSIG_SetPrefix(h, kPrefix);
    // The first failure wins: with a nonzero rc the signature method is not set and that rc is
    // returned.
    return rc != 0 ? rc : QXTK_XMLDSIG_SignatureMethod(h, sigAlg, c14n);
}

// Passes h on without testing it, as do the other plain forwarders here; the result for a null
// handle is whatever the XMLDSIG function returns.
int QXTK_EBXML_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath) {
    return QXTK_XMLDSIG_createReference(h, uri, digestAlg, c14n, xpath);
}

// Certificate and key have the same pointer and length types, so swapping the pairs would still
// compile; keep the certificate first.
int QXTK_EBXML_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen) {
    return QXTK_XMLDSIG_SetSigner(h, cert, certLen, key, keyLen);
}

int QXTK_EBXML_SetSignKeyName(void* h, char* name) { return QXTK_XMLDSIG_SetKeyName(h, name); }

// This and the next two setters have no XMLDSIG export to forward to, so they call the handle's
// own methods and must make the null test themselves.
int QXTK_EBXML_SetKeyValue(void* h) { return h ? handleOf(h)->appendKeyValue() : QXXMLCode::kNullHandle; }

int QXTK_EBXML_SetSubjectName(void* h) { return h ? handleOf(h)->appendX509SubjectName() : QXXMLCode::kNullHandle; }

int QXTK_EBXML_SetIssuerSerial(void* h) { return h ? handleOf(h)->appendX509IssuerSerialNumber() : QXXMLCode::kNullHandle; }

int QXTK_EBXML_Sign(void* h) { return QXTK_XMLDSIG_sign(h); }

int QXTK_EBXML_Verify(void* h) { return QXTK_XMLDSIG_Verify(h); }

int QXTK_EBXML_GetSubjectName(void* h, char** subject) { return QXTK_XMLDSIG_GetSubjectName(h, subject); }

// Both out pointers are char**, so the compiler would not notice a swap: issuer comes first, then
// serial.
int QXTK_EBXML_GetIssuerSerialNum(void* h, char** issuer, char** serial) {
    return QXTK_XMLDSIG_GetIssuerSerialNum(h, issuer, serial);
}

int QXTK_EBXML_GetKeyName(void* h, char** name) { return QXTK_XMLDSIG_GetKeyName(h, name); }

int QXTK_EBXML_GetSignCert(void* h, unsigned char** cert, int* certLen) {
    return QXTK_XMLDSIG_GetSignCert(h, cert, certLen);
}

}  // extern "C"
