// The ebXML message signing exports of C linkage over QXXML_XMLSecurity. A
// null handle answers 10100 before anything else.
#pragma once

extern "C" {
// msg holds either a bare SOAP envelope or a MIME message whose part 1 is the envelope; the parts
// from 2 on are its attachments.
int QXTK_EBXML_SetSOAPDocument(void* h, char* msg, int len);
int QXTK_EBXML_SetSOAPSecXMLDocument(void* h, char* msg, int len);
int QXTK_EBXML_SignatureMethod(void* h, int sigAlg, int c14n);
int QXTK_EBXML_createReference(void* h, char* uri, int digestAlg, int c14n, char* xpath);
int QXTK_EBXML_SetSigner(void* h, unsigned char* cert, int certLen, unsigned char* key, int keyLen);
int QXTK_EBXML_SetSignKeyName(void* h, char* name);
int QXTK_EBXML_SetKeyValue(void* h);
int QXTK_EBXML_SetSubjectName(void* h);
int QXTK_EBXML_SetIssuerSerial(void* h);
// For a MIME input the result is the whole MIME message around the signed envelope, not the
// envelope alone; QXTK_XMLAPI_GetXMLDocument hands it out.
int QXTK_EBXML_Sign(void* h);
int QXTK_EBXML_Verify(void* h);
int QXTK_EBXML_GetSubjectName(void* h, char** subject);
int QXTK_EBXML_GetIssuerSerialNum(void* h, char** issuer, char** serial);
int QXTK_EBXML_GetKeyName(void* h, char** name);
int QXTK_EBXML_GetSignCert(void* h, unsigned char** cert, int* certLen);
}
