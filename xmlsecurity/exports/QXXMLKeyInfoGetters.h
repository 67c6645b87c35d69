// The getters the XMLDSIG, XMLENC and SOAPSEC families each export over the
// handle's key-info fields: a null handle gives 10100; otherwise the handle's
// own fields are handed out (null when nothing was read), a null out pointer
// is passed over, and 0 is returned.
#pragma once

namespace QXXMLKeyInfoGetters {

int subjectName(void* h, char** out);
int issuerSerial(void* h, char** issuer, char** serial);
// The certificate and its length (0 without a certificate).
int certificate(void* h, unsigned char** cert, int* len);
int keyName(void* h, char** out);

}  // namespace QXXMLKeyInfoGetters
