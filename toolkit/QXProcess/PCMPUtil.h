// Small pieces shared by the CMP message classes: the ProtectedPart and the
// encoding of a built message, the nonce check of an answer, the content of
// a PKIBody alternative with its [n] wrapper stepped over, the status texts
// of a PKIFreeText joined into one byte string, and the PrivateKeyInfo form
// of a CA-made key.
#pragma once
#include "ByteString.h"

class PCMPCodeBase;
class RCertOrEncCert;
class RPKIBody;
class RPKIFreeText;
class RPKIHeader;
class RPKIMessage;

class PCMPUtil {
public:
    // The DER ProtectedPart { header, body } of the message: 0, or 2
    // (header), 3 (body), 4 (encoding) with the record's chain in *inner.
    static int protectedPart(RPKIMessage* message, B514Q::ByteString* out, B514Q::ByteString* inner);
    // The DER message: 0, or 1 with the record's chain in *inner (*out empty).
    static int encodeMessage(RPKIMessage* message, B514Q::ByteString* out, B514Q::ByteString* inner);
    // The nonces of an answer to the session's request: the senderNonce
    // present (else 3) and equal to the session's recipient nonce when one
    // is held (else 2), stored there otherwise; the recipNonce present (else
    // 5) and equal to the session's sender nonce (else 4). *text names the
    // failure.
    static int checkAnswerNonces(RPKIHeader* header, PCMPCodeBase* session, const char** text);
    // The KM certificate of an answer into the session: a plain one as it
    // is; an encrypted one opened with the session's KM private key under
    // the cipher and toolkit mode given, its symmetric key kept in
    // m_bsSymmetricKey. 0, or 1 (certificate unusable), 2 (EncryptedValue
    // not encodable), 3 (decryption), 4 (neither alternative) with *inner.
    static int storeKmCertificate(RCertOrEncCert* certOrEncCert, PCMPCodeBase* session, int symAlg, int mode,
                                  B514Q::ByteString* inner);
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
