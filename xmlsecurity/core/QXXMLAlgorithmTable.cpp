/*
 * Translates between method numbers, algorithm URIs and interface codes by linear search over
 * constant tables. A number and its URI share one row, so the same table serves both directions.
 * Interface codes are a separate numbering: signatureOfCode and hashOfDigestCode turn them into
 * method numbers, which signatureURI and digestURI then turn into URIs, while c14nURIOfCode gives
 * its URI directly. The URIs returned are string literals, so callers must not free them.
 */
#include "QXXMLAlgorithmTable.h"

#include <cstring>

namespace {

// Macros rather than constants, because the compiler joins only adjacent literals: DSIG "sha1"
// becomes one string in the table.
#define DSIG "http://www.w3.org/2000/09/xmldsig#"
#define DSIG_MORE "http://www.w3.org/2001/04/xmldsig-more#"
#define DSIG_MORE7 "http://www.w3.org/2007/05/xmldsig-more#"
#define XENC "http://www.w3.org/2001/04/xmlenc#"
#define OWN "urn:qxtk:xmlsec:2011#"

using T = QXXMLAlgorithmTable;

struct SignatureRow {
    int signature;
    int hash;
    const char* uri;
};

// The first match wins in both directions, so a pair or a URI may stand in one row only. A pair
// without a row is unsupported: kSigECDSA with kHashSHA384 gives null.
const SignatureRow kSignatures[] = {
    {T::kSigDSA, T::kHashSHA1, DSIG "dsa-sha1"},
    {T::kSigHMAC, T::kHashSHA1, DSIG "hmac-sha1"},
    {T::kSigHMAC, T::kHashMD5, DSIG_MORE "hmac-md5"},
    {T::kSigHMAC, T::kHashSHA224, DSIG_MORE "hmac-sha224"},
    {T::kSigHMAC, T::kHashSHA256, DSIG_MORE "hmac-sha256"},
    {T::kSigHMAC, T::kHashSHA384, DSIG_MORE "hmac-sha384"},
    {T::kSigHMAC, T::kHashSHA512, DSIG_MORE "hmac-sha512"},
    {T::kSigRSA, T::kHashSHA1, DSIG "rsa-sha1"},
    {T::kSigRSA, T::kHashMD5, DSIG_MORE "rsa-md5"},
    {T::kSigRSA, T::kHashSHA224, DSIG_MORE "rsa-sha224"},
    {T::kSigRSA, T::kHashSHA256, DSIG_MORE "rsa-sha256"},
    {T::kSigRSA, T::kHashSHA384, DSIG_MORE "rsa-sha384"},
    {T::kSigRSA, T::kHashSHA512, DSIG_MORE "rsa-sha512"},
    {T::kSigECDSA, T::kHashSHA1, DSIG_MORE "ecdsa-sha1"},
    {T::kSigECDSA, T::kHashSHA256, DSIG_MORE "ecdsa-sha256"},
    {T::kSigKCDSA, T::kHashSHA1, OWN "kcdsa-sha1"},
    {T::kSigKCDSA, T::kHashHAS160, OWN "kcdsa-has160"},
};

struct Row {
    int number;
    const char* uri;
};

// The namespace does not follow from the hash: SHA-256 and SHA-512 sit under XENC, SHA-224 and
// SHA-384 under DSIG_MORE. Each URI is therefore spelled out instead of being composed.
const Row kDigests[] = {
    {T::kHashSHA1, DSIG "sha1"},          {T::kHashMD5, DSIG_MORE "md5"},       {T::kHashSHA224, DSIG_MORE "sha224"},
    {T::kHashSHA256, XENC "sha256"},      {T::kHashSHA384, DSIG_MORE "sha384"}, {T::kHashSHA512, XENC "sha512"},
    {T::kHashHAS160, OWN "has160"},
};

// Content ciphers, key wraps and key transports share this table, so a successful look-up does not
// tell which kind was found; a caller that needs one kind has to check the number.
const Row kEncryptions[] = {
    {T::kEnc3DESCBC, XENC "tripledes-cbc"},     {T::kEncAES128CBC, XENC "aes128-cbc"},
    {T::kEncAES192CBC, XENC "aes192-cbc"},      {T::kEncAES256CBC, XENC "aes256-cbc"},
    {T::kEncKWAES128, XENC "kw-aes128"},        {T::kEncKWAES192, XENC "kw-aes192"},
    {T::kEncKWAES256, XENC "kw-aes256"},        {T::kEncKW3DES, XENC "kw-tripledes"},
    {T::kEncRSA15, XENC "rsa-1_5"},             {T::kEncRSAOAEPMGF1P, XENC "rsa-oaep-mgf1p"},
    {T::kEncSEEDCBC, DSIG_MORE7 "seed128-cbc"}, {T::kEncNEATCBC, OWN "neat-cbc"},
    {T::kEncARIACBC, OWN "aria128-cbc"},
};

// Taking the array by reference lets N be deduced, so a row added to a table is searched without a
// length to update.
template <size_t N>
const char* uriOf(const Row (&rows)[N], int number) {
    for (const Row& r : rows) {
        if (r.number == number) return r.uri;
    }
    return nullptr;
}

template <size_t N>
int numberOf(const Row (&rows)[N], const char* uri) {
    // 0 answers both a null and an unknown URI. It equals kHashNone and kEncNone, so no row may
    // use 0 as its number.
    if (!uri) return 0;
    for (const Row& r : rows) {
        // The comparison is exact and case-sensitive; a URI with a trailing space, for example, is
        // unknown.
        if (std::strcmp(r.uri, uri) == 0) return r.number;
    }
    return 0;
}

}  // namespace

const char* QXXMLAlgorithmTable::signatureURI(int signatureMethod, int hashMethod) {
    for (const SignatureRow& r : kSignatures) {
        if (r.signature == signatureMethod && r.hash == hashMethod) return r.uri;
    }
    return nullptr;
}

bool QXXMLAlgorithmTable::signatureFromURI(const char* uri, int* signatureMethod, int* hashMethod) {
    if (!uri) return false;
    for (const SignatureRow& r : kSignatures) {
        if (std::strcmp(r.uri, uri) == 0) {
            // Either output may be null when the caller wants only the other half. On false
            // neither is written.
            if (signatureMethod) *signatureMethod = r.signature;
            if (hashMethod) *hashMethod = r.hash;
            return true;
        }
    }
    return false;
}

const char* QXXMLAlgorithmTable::digestURI(int hashMethod) { return uriOf(kDigests, hashMethod); }
int QXXMLAlgorithmTable::digestFromURI(const char* uri) { return numberOf(kDigests, uri); }
const char* QXXMLAlgorithmTable::encryptionURI(int encryptionMethod) { return uriOf(kEncryptions, encryptionMethod); }
int QXXMLAlgorithmTable::encryptionFromURI(const char* uri) { return numberOf(kEncryptions, uri); }

// Both outputs must be non-null here, unlike in signatureFromURI; they keep their old values on
// false. Code 5, for example, gives kSigRSA and kHashSHA256, which signatureURI maps to the
// rsa-sha256 URI.
bool QXXMLAlgorithmTable::signatureOfCode(int code, int* signatureMethod, int* hashMethod) {
    static const struct {
        int code, signature, hash;
    } kCodes[] = {{1, kSigHMAC, kHashSHA1},
                  {2, kSigRSA, kHashSHA1},
                  {3, kSigKCDSA, kHashSHA1},
                  {4, kSigKCDSA, kHashHAS160},
                  {5, kSigRSA, kHashSHA256}};
    for (const auto& c : kCodes) {
        if (c.code != code) continue;
        *signatureMethod = c.signature;
        *hashMethod = c.hash;
        return true;
    }
    return false;
}

// Digest codes are not Hash numbers and must pass through here first: code 2 means HAS-160, number
// 7, whereas Hash number 2 is MD5.
int QXXMLAlgorithmTable::hashOfDigestCode(int code) {
    switch (code) {
        case 1:
            return kHashSHA1;
        case 2:
            return kHashHAS160;
        case 3:
            return kHashSHA256;
        default:
            return kHashNone;
    }
}

const char* QXXMLAlgorithmTable::c14nURIOfCode(int code) {
    switch (code) {
        // Codes 0 and 1 share a URI, so the code cannot be told back from the result.
        case 0:
        case 1:
            return "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
        case 2:
            return "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
        case 3:
            return "http://www.w3.org/2001/10/xml-exc-c14n#";
        case 4:
            return "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
        default:
            return nullptr;
    }
}
