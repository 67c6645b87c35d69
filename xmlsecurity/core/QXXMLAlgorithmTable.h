// One table between the method numbers the library's handle keeps (signature,
// hash and encryption methods in the signature library's 1.x numbering) and
// the algorithm URIs the signature library takes: RFC 3275/4051/6931 URIs
// where they exist, this library's own for KCDSA, HAS-160, ARIA and NEAT.
#pragma once

class QXXMLAlgorithmTable {
public:
    // Signature methods.
    enum Signature { kSigNone = 0, kSigDSA = 1, kSigHMAC = 2, kSigRSA = 3, kSigECDSA = 4, kSigKCDSA = 5 };
    // Hash methods ("hash 7" is HAS-160).
    enum Hash {
        kHashNone = 0,
        kHashSHA1 = 1,
        kHashMD5 = 2,
        kHashSHA224 = 3,
        kHashSHA256 = 4,
        kHashSHA384 = 5,
        kHashSHA512 = 6,
        kHashHAS160 = 7
    };
    // Encryption methods (content encryption, key wrap and key transport).
    enum Encryption {
        kEncNone = 0,
        kEnc3DESCBC = 1,
        kEncAES128CBC = 2,
        kEncAES192CBC = 3,
        kEncAES256CBC = 4,
        kEncKWAES128 = 5,
        kEncKWAES192 = 6,
        kEncKWAES256 = 7,
        kEncKW3DES = 8,
        kEncRSA15 = 9,
        kEncRSAOAEPMGF1P = 10,
        kEncSEEDCBC = 18,
        kEncNEATCBC = 19,
        kEncARIACBC = 20
    };

    // The URI of a signature method with a hash method; null when the pair has none.
    static const char* signatureURI(int signatureMethod, int hashMethod);
    // The pair for a URI; false for an unknown URI.
    static bool signatureFromURI(const char* uri, int* signatureMethod, int* hashMethod);

    static const char* digestURI(int hashMethod);
    static int digestFromURI(const char* uri);  // kHashNone for an unknown URI

    // The interface's codes. Signature codes 1 HMAC-SHA1, 2 RSA-SHA1, 3 KCDSA
    // with SHA-1, 4 KCDSA with HAS-160, 5 RSA-SHA256 (false for others);
    // digest codes 1 SHA-1, 2 HAS-160, 3 SHA-256 (kHashNone for others);
    // canonicalisation codes 0 to 4 (null for others; 0 names Canonical XML
    // 1.0 where a method must be named).
    static bool signatureOfCode(int code, int* signatureMethod, int* hashMethod);
    static int hashOfDigestCode(int code);
    static const char* c14nURIOfCode(int code);

    static const char* encryptionURI(int encryptionMethod);
    static int encryptionFromURI(const char* uri);  // kEncNone for an unknown URI
};
