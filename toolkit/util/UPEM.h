// PEM text armour: BEGIN line, Base64 body in 64-character lines, END line.
#pragma once
#include "ByteString.h"

class UPEM {
public:
    UPEM() {}
    virtual ~UPEM() {}

    // Armour types: 1 CERTIFICATE, 2 WTLS CERTIFICATE, 3 RSA PRIVATE KEY,
    // 4 PRIVATE KEY, 5 ENCRYPTED PRIVATE KEY, 6 X509 CRL, 7 and 9 PKCS7,
    // 8 NEW CERTIFICATE REQUEST; any other number: bare Base64.
    // Returns the label of a type, or null for bare Base64.
    static const char* label(int type);

    // out := the armoured text of der with CR LF line ends; 0, or 1 when the
    // Base64 encoding fails (out unchanged).
    static int PemEncode(int type, const B514Q::ByteString& der, B514Q::ByteString* out);
    // out := the DER inside the armour of the given type; 0, 2 bad Base64,
    // 3 BEGIN line not found, 4 END line not found, 6 no memory. out may be
    // the same string as pem; it is written only on success.
    static int PemDecode(int type, const B514Q::ByteString& pem, B514Q::ByteString* out);
    // As above for any label, or bare Base64 when the text has no "-----".
    static int PemDecode(const B514Q::ByteString& pem, B514Q::ByteString* out);
};
