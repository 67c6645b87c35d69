// Small pieces shared by the CMP message classes: the content of a PKIBody
// alternative with its [n] wrapper stepped over, and the status texts of a
// PKIFreeText joined into one byte string.
#pragma once
#include "ByteString.h"

class RPKIBody;
class RPKIFreeText;

class PCMPUtil {
public:
    // The DER content inside the body's explicit [n] tag: 0, or 1 when the
    // body holds nothing or its wrapper does not parse.
    static int bodyContent(RPKIBody* body, B514Q::ByteString* out);
    // Every text of the free text appended to *out, in order, raw bytes.
    static void appendFreeTexts(RPKIFreeText* text, B514Q::ByteString* out);
    // A record read from inside an explicit context tag encodes with that
    // tag: the inner TLV when der is such a wrapper, else der unchanged.
    static B514Q::ByteString untagged(const B514Q::ByteString& der);
    // The lower-case hexadecimal text of the bytes.
    static B514Q::ByteString lowerHex(const B514Q::ByteString& bytes);
    // A decrypted CA-made private key as a DER PrivateKeyInfo: taken as it is
    // when it decodes as one, else wrapped by the algorithm name ("RSA":
    // rsaEncryption with NULL parameters; "ECDH": id-ecPublicKey with the named curve of curve
    // number 3, 5 or 7). 0, or 21 (unknown curve number), 22, 23 (curve
    // identifier), 24 (unknown name), 25 to 27 (building) with *text.
    static int wrapPrivateKey(B514Q::ByteString& plain, B514Q::ByteString& algName, int curve,
                              B514Q::ByteString* out, B514Q::ByteString* text);
};
