// The library's 82 exported functions of C linkage, each with its return
// type, its argument list and the names that pass the arguments on, in the
// order the agent's XML adapter enters them (family by family).
//
// This is the one list of the interface: the library checks at compile time
// that each of its exports has exactly this type, the export-list test
// compares the built library's dynamic symbols with it, and the agent's XML
// adapter builds its table of names and its forwarders from it.
//
// Use: #define a macro X(ret, name, params, args) and write
// QXXML_EXPORT_TABLE(X).
#pragma once

// Expands to one X(ret, name, params, args) per row with nothing between rows, so X must bring its
// own semicolon or comma. params and args keep their parentheses: each then counts as one macro
// argument despite its commas, and pastes directly into a declaration (ret name params) or a call
// (name args). Only block comments may stand among the rows, since a // comment would run through
// the joined lines and swallow the rest. QXTK_XMLAPI_Free alone returns void, so an X that stores
// a result fails on it. QXXML_EXPORT_COUNT is a plain literal to change whenever a row is added or
// removed.
#define QXXML_EXPORT_TABLE(X) \
    /* QXTK_XMLAPI_ */ \
    X(int, QXTK_XMLAPI_init, (void** phHandle), (phHandle)) \
    X(int, QXTK_XMLAPI_Finish, (void** phHandle), (phHandle)) \
    X(int, QXTK_XMLAPI_GetErrInfo, (void* h, int len, char* buf), (h, len, buf)) \
    X(int, QXTK_XMLAPI_GetVersion, (void* h, int len, char* buf), (h, len, buf)) \
    X(int, QXTK_XMLAPI_GetXMLDocument, (void* h, char** out, int* len), (h, out, len)) \
    X(int, QXTK_XMLAPI_initSetlocale, (void** phHandle, char* locale), (phHandle, locale)) \
    X(int, QXTK_XMLAPI_DecryptPriKey, (void* h, char* password, unsigned char* encKey, int encKeyLen, unsigned char** out, int* outLen), (h, password, encKey, encKeyLen, out, outLen)) \
    X(int, QXTK_XMLAPI_GetRandomFromPriKey, (void* h, char* password, unsigned char* encKey, int encKeyLen, unsigned char* cert, int certLen, char** out), (h, password, encKey, encKeyLen, cert, certLen, out)) \
    X(int, QXTK_XMLAPI_VerifyCert, (void* h, unsigned char* cert, int certLen), (h, cert, certLen)) \
    X(void, QXTK_XMLAPI_Free, (void** p), (p)) \
    /* QXTK_XMLDSIG_ */ \
    X(int, QXTK_XMLDSIG_SetXMLDocument, (void* h, char* xml, int len), (h, xml, len)) \
    X(int, QXTK_XMLDSIG_SetPrefix, (void* h, char* prefix), (h, prefix)) \
    X(int, QXTK_XMLDSIG_SignatureMethod, (void* h, int sigAlg, int c14n), (h, sigAlg, c14n)) \
    X(int, QXTK_XMLDSIG_createReference, (void* h, char* uri, int digestAlg, int c14n, char* xpath), (h, uri, digestAlg, c14n, xpath)) \
    X(int, QXTK_XMLDSIG_appendObject, (void* h, char* id, char* xml, int len), (h, id, xml, len)) \
    X(int, QXTK_XMLDSIG_SetKeyName, (void* h, char* name), (h, name)) \
    X(int, QXTK_XMLDSIG_SetSigner, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen), (h, cert, certLen, key, keyLen)) \
    X(int, QXTK_XMLDSIG_SetTokenSigner, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen, char* tokenInfo1, char* tokenInfo2, void* tokenContext1, void* tokenContext2), (h, cert, certLen, key, keyLen, tokenInfo1, tokenInfo2, tokenContext1, tokenContext2)) \
    X(int, QXTK_XMLDSIG_SetHMACKey, (void* h, unsigned char* key, unsigned int len), (h, key, len)) \
    X(int, QXTK_XMLDSIG_sign, (void* h), (h)) \
    X(int, QXTK_XMLDSIG_SetSignXMLDocument, (void* h, char* xml, int len), (h, xml, len)) \
    X(int, QXTK_XMLDSIG_GetKeyName, (void* h, char** name), (h, name)) \
    X(int, QXTK_XMLDSIG_GetSignCert, (void* h, unsigned char** cert, int* certLen), (h, cert, certLen)) \
    X(int, QXTK_XMLDSIG_GetIssuerSerialNum, (void* h, char** issuer, char** serial), (h, issuer, serial)) \
    X(int, QXTK_XMLDSIG_GetSubjectName, (void* h, char** subject), (h, subject)) \
    X(int, QXTK_XMLDSIG_Verify, (void* h), (h)) \
    /* QXTK_XMLENC_ */ \
    X(int, QXTK_XMLENC_SetXMLDocument, (void* h, char* text, int length), (h, text, length)) \
    X(int, QXTK_XMLENC_SetPrefix, (void* h, char* prefix), (h, prefix)) \
    X(int, QXTK_XMLENC_SetSymmKey, (void* h, unsigned char* key, int length, int algorithm), (h, key, length, algorithm)) \
    X(int, QXTK_XMLENC_SetSymmAlg, (void* h, int algorithm), (h, algorithm)) \
    X(int, QXTK_XMLENC_SetKeyName, (void* h, char* name), (h, name)) \
    X(int, QXTK_XMLENC_EncryptElement, (void* h, char* name, int mode), (h, name, mode)) \
    X(int, QXTK_XMLENC_SetIssuerSerial, (void* h), (h)) \
    X(int, QXTK_XMLENC_SetSubjectName, (void* h), (h)) \
    X(int, QXTK_XMLENC_EncryptKeyWrapKey, (void* h, unsigned char* cert, int certLen, int keyTransport), (h, cert, certLen, keyTransport)) \
    X(int, QXTK_XMLENC_Encrypt, (void* h), (h)) \
    X(int, QXTK_XMLENC_SetEncXMLDocument, (void* h, char* text, int length), (h, text, length)) \
    X(int, QXTK_XMLENC_GetEncKeyInfo, (void* h), (h)) \
    X(int, QXTK_XMLENC_GetKeyName, (void* h, char** name), (h, name)) \
    X(int, QXTK_XMLENC_GetIssuerSerialNum, (void* h, char** issuer, char** serial), (h, issuer, serial)) \
    X(int, QXTK_XMLENC_GetSubjectName, (void* h, char** name), (h, name)) \
    X(int, QXTK_XMLENC_GetEncCert, (void* h, unsigned char** cert, int* length), (h, cert, length)) \
    X(int, QXTK_XMLENC_DecryptKeyWrapKey, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen), (h, cert, certLen, key, keyLen)) \
    X(int, QXTK_XMLENC_Decrypt, (void* h), (h)) \
    /* QXTK_SOAPSEC_ */ \
    X(int, QXTK_SOAPSEC_SetSOAPDocument, (void* h, char* xml, int len), (h, xml, len)) \
    X(int, QXTK_SOAPSEC_SignatureMethod, (void* h, int sigAlg, int c14n), (h, sigAlg, c14n)) \
    X(int, QXTK_SOAPSEC_createReference, (void* h, char* uri, int digestAlg, int c14n, char* xpath), (h, uri, digestAlg, c14n, xpath)) \
    X(int, QXTK_SOAPSEC_SetSigner, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen), (h, cert, certLen, key, keyLen)) \
    X(int, QXTK_SOAPSEC_SetHMACKey, (void* h, unsigned char* key, unsigned int len), (h, key, len)) \
    X(int, QXTK_SOAPSEC_SetSignKeyName, (void* h, char* name), (h, name)) \
    X(int, QXTK_SOAPSEC_Sign, (void* h), (h)) \
    X(int, QXTK_SOAPSEC_SetSymmKey, (void* h, unsigned char* key, int len, int alg), (h, key, len, alg)) \
    X(int, QXTK_SOAPSEC_SetSymmAlg, (void* h, int alg), (h, alg)) \
    X(int, QXTK_SOAPSEC_SetEncKeyName, (void* h, char* name), (h, name)) \
    X(int, QXTK_SOAPSEC_EncryptElement, (void* h, char* name, int mode), (h, name, mode)) \
    X(int, QXTK_SOAPSEC_SetIssuerSerial, (void* h), (h)) \
    X(int, QXTK_SOAPSEC_EncryptKeyWrapKey, (void* h, unsigned char* cert, int certLen, int alg), (h, cert, certLen, alg)) \
    X(int, QXTK_SOAPSEC_Encrypt, (void* h), (h)) \
    X(int, QXTK_SOAPSEC_SetSOAPSecXMLDocument, (void* h, char* xml, int len), (h, xml, len)) \
    X(int, QXTK_SOAPSEC_GetSignKeyInfo, (void* h, int* isSigned), (h, isSigned)) \
    X(int, QXTK_SOAPSEC_GetEncKeyInfo, (void* h, int* isEncrypted), (h, isEncrypted)) \
    X(int, QXTK_SOAPSEC_GetKeyName, (void* h, char** out), (h, out)) \
    X(int, QXTK_SOAPSEC_GetSignCert, (void* h, unsigned char** cert, int* len), (h, cert, len)) \
    X(int, QXTK_SOAPSEC_GetIssuerSerialNum, (void* h, char** issuer, char** serial), (h, issuer, serial)) \
    X(int, QXTK_SOAPSEC_GetSubjectName, (void* h, char** out), (h, out)) \
    X(int, QXTK_SOAPSEC_DecryptKeyWrapKey, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen), (h, cert, certLen, key, keyLen)) \
    X(int, QXTK_SOAPSEC_ProcessSOAP, (void* h), (h)) \
    /* QXTK_EBXML_ */ \
    X(int, QXTK_EBXML_SetSOAPDocument, (void* h, char* msg, int len), (h, msg, len)) \
    X(int, QXTK_EBXML_SignatureMethod, (void* h, int sigAlg, int c14n), (h, sigAlg, c14n)) \
    X(int, QXTK_EBXML_createReference, (void* h, char* uri, int digestAlg, int c14n, char* xpath), (h, uri, digestAlg, c14n, xpath)) \
    X(int, QXTK_EBXML_SetSigner, (void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen), (h, cert, certLen, key, keyLen)) \
    X(int, QXTK_EBXML_SetSignKeyName, (void* h, char* name), (h, name)) \
    X(int, QXTK_EBXML_Sign, (void* h), (h)) \
    X(int, QXTK_EBXML_SetIssuerSerial, (void* h), (h)) \
    X(int, QXTK_EBXML_SetSubjectName, (void* h), (h)) \
    X(int, QXTK_EBXML_SetKeyValue, (void* h), (h)) \
    X(int, QXTK_EBXML_SetSOAPSecXMLDocument, (void* h, char* msg, int len), (h, msg, len)) \
    X(int, QXTK_EBXML_GetKeyName, (void* h, char** name), (h, name)) \
    X(int, QXTK_EBXML_GetSignCert, (void* h, unsigned char** cert, int* certLen), (h, cert, certLen)) \
    X(int, QXTK_EBXML_GetIssuerSerialNum, (void* h, char** issuer, char** serial), (h, issuer, serial)) \
    X(int, QXTK_EBXML_GetSubjectName, (void* h, char** subject), (h, subject)) \
    X(int, QXTK_EBXML_Verify, (void* h), (h)) \
    /* end */

// The number of rows above.
#define QXXML_EXPORT_COUNT 82
