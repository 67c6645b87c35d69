/*
 * Builds and reads password-protected PKCS #12 files. For writing, the setters collect pairs,
 * further certificates and CRLs, and makePKCS12Data turns them into safes, encrypts the
 * certificate safe and puts a MAC over the whole. For reading, setPKCS12Data checks the MAC, walks
 * the safes down to single bags, and ProcessData files each bag into the same members the setters
 * fill, from where the getters read. The password has to be set before either direction, and
 * setPKCS8ShroudedKeyDirectly before setKeyAndCert or setPKCS12Data, since it changes which form
 * of key is expected or kept. Reading also takes over the encryption OIDs of the file, so a later
 * makePKCS12Data uses them.
 */
#include "PPKCS12.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "ASN1OctetString.h"
#include "ObjectIdentifiers.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXMac.h"
#include "QXRandom.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAuthenticatedSafe.h"
#include "RCRLBag.h"
#include "RCertBag.h"
#include "RContentInfo.h"
#include "RDigestInfo.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RMacData.h"
#include "RPBEParameter.h"
#include "RPFX.h"
#include "RPrivateKeyInfo.h"
#include "RSafeBag.h"
#include "RSafeContents.h"
#include "ULog.h"
#include "UPEM.h"

using B514Q::ByteString;

namespace {

const char kNoMemory[] = "The memory allocation is failed.";

const int kPemWtls = 2;     // UPEM label "WTLS CERTIFICATE"
const int kRandomAlg = 2020;
const int kSaltLength = 8;      // bag salts
const int kMacSaltLength = 20;  // MAC salt

// The PKCS #12 PBE identifiers that encrypt and decrypt.
struct PbeRow {
    const char* oid;
    // The number QXEncrypt is called with, for both EncryptData and DecryptData.
    int cipher;
    // In octets, and used as the length of the derived key: 24 for three DES keys, 16 for two, 5
    // for 40-bit RC2.
    int keyLength;
};
// getAlgorithm looks here for both directions. An OID without a row makes encrypt and decrypt
// fail, so support for another algorithm starts with a row in this table.
const PbeRow kPbeTable[] = {
    {qx::oid::kPbeSha1Des3Key, 3011, 24},
    {qx::oid::kPbeSha1Des2Key, 3010, 16},
    {qx::oid::kPbeSha1Rc2_40, 3050, 5},
};

// The OIDs the setters accept (the whole PKCS #12 PBE arc).
const char* const kAcceptedPbeOids[] = {
    qx::oid::kPbeSha1Rc4_128, qx::oid::kPbeSha1Rc4_40, qx::oid::kPbeSha1Des3Key,
    qx::oid::kPbeSha1Des2Key, qx::oid::kPbeSha1Rc2_128, qx::oid::kPbeSha1Rc2_40,
};

// Compares the dotted text exactly. Null is turned away here, which lets the setters pass their
// argument on unchecked.
bool acceptedPbeOid(const char* oid) {
    if (!oid) return false;
    for (const char* a : kAcceptedPbeOids)
        if (strcmp(a, oid) == 0) return true;
    return false;
}

// The log texts (code page 949).
const char kLogPairs[] =
    " - \276\317\310\243\310\255\307\322 \300\316\301\365\274\255/\260\263\300\316\305\260 \275\326\300\307 "
    "\260\271\274\366 : %d";
const char kLogCollectKeys[] =
    "  - \260\263\300\316\305\260 \276\317\310\243\310\255 \307\317\277\251 SafeContents\277\241 "
    "\270\360\300\270\261\342";
const char kLogCollectEncKeys[] =
    "  - \276\317\310\243\310\255\265\310 \260\263\300\316\305\260\277\315 \300\316\301\365\274\255 "
    "SafeContents\277\241 \270\360\300\270\261\342";
const char kLogKeyNo[] = "   - %d \271\370\302\260 \260\263\300\316\305\260 \276\317\310\243\310\255";
const char kLogEncKey[] = "    +- \276\317\310\243\310\255 \265\310 \260\263\300\316\305\260 : %ld bytes";
const char kLogKeyBag[] =
    "    +- \276\317\310\243\310\255\265\310 \260\263\300\316\305\260 SafeBag(pkcs-8ShroudedKeyBag) : %ld bytes";
const char kLogKeyBagNo[] =
    "  +- %d \271\370\302\260 \276\317\310\243\310\255\265\310 \260\263\300\316\305\260 "
    "SafeBag(pkcs-8ShroudedKeyBag) : %ld bytes";
const char kLogCollectCerts[] =
    "  - \276\317\310\243\310\255\307\322 \300\316\301\365\274\255 SafeContents\277\241 \270\360\300\270\261\342";
const char kLogCertBagNo[] = "  - %d \271\370\302\260 \300\316\301\365\274\255 SafeBag : %ld bytes";
const char kLogOtherCertBagNo[] =
    "  - %d \271\370\302\260 \273\363\300\247 \300\316\301\365\274\255 SafeBag : %ld bytes";
const char kLogEncryptCerts[] =
    "  - SafeContents\277\241 \270\360\300\272 \300\316\301\365\274\255 \276\317\310\243\310\255 \307\317\261\342";
const char kLogEncryptKeysCerts[] =
    "  - SafeContents\277\241 \270\360\300\272 \276\317\310\243\310\255\265\310 \260\263\300\316\305\260\277\315 "
    "\300\316\301\365\274\255 \276\317\310\243\310\255 \307\317\261\342";
const char kLogBefore[] = "   +- \276\317\310\243\310\255 \300\374 : %ld bytes";
const char kLogAfter[] = "   +- \276\317\310\243\310\255 \310\304 : %ld bytes";
const char kLogPFX[] = "  - \273\375\274\272\265\310 PFX : %ld bytes";

// The function name is fixed, so lines written from the helper methods all appear under
// makePKCS12Data. The first argument is a format; texts without a conversion are passed through
// "%s".
#define QX_P12_LOG(...) ULog::write("INFO", __FILE__, __LINE__, "makePKCS12Data", __VA_ARGS__)

// The content of a data ContentInfo's OCTET STRING (segments joined).
int octetContent(ByteString& tlv, ByteString* out, ByteString* err) {
    // Takes the complete element with tag and length. On failure only the error text is set, and
    // the caller adds its own member name and code to it.
    ASN1OctetString os;
    if (os.fromASN1Object(tlv.getBuffer(), static_cast<int>(tlv.getLength()), false) != 0) {
        *err = os.getErrorInfo();
        return 1;
    }
    *out = os.getValue();
    return 0;
}

// The reverse of octetContent: wraps content into an OCTET STRING. Three octets 30 01 00 become 04
// 03 30 01 00. An encoding of length zero counts as a failure even when no error code is set.
int octetTlv(ByteString& content, ByteString* out, ByteString* err) {
    ASN1OctetString os;
    os.setValue(content);
    ByteString& enc = os.toASN1Object();
    if (os.getErrorCode() != 0 || enc.getLength() <= 0) {
        *err = os.getErrorInfo();
        return 1;
    }
    *out = enc;
    return 0;
}

bool randomBytes(int n, ByteString* out) {
    QXRandom rnd;
    // The length is compared as well, so a short result from the generator cannot pass as a full
    // salt.
    return rnd.GenerateRandom(kRandomAlg, n, out) == 0 && out->getLength() == n;
}

}  // namespace

PPKCS12::PPKCS12()
    : m_ucOption(0), m_nKeyCount(0), m_pPKCS12Key(nullptr), m_nIterationCount(2000), m_nMacIterationCount(1024) {
    m_pszClassName = "PPKCS12";
    init();
}

// The array is the one member released by hand; it may still be null when no pair was ever set or
// read.
PPKCS12::~PPKCS12() { delete[] m_pPKCS12Key; }

// Puts back the default algorithms and counts and forgets the pairs by setting their number to 0.
// The array itself, the password, the option bits, the other certificates and the CRLs are not
// touched.
void PPKCS12::init() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "init", kLastEntered);
    m_bsCertBagEncOID = qx::oid::kPbeSha1Rc2_40;
    m_bsPkcs8KeyBagEncOID = qx::oid::kPbeSha1Des3Key;
    m_nIterationCount = 2000;
    m_nMacIterationCount = 1024;
    m_nKeyCount = 0;
}

void PPKCS12::setPassword(ByteString& bsPassword) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPassword", kLastEntered);
    m_bsPassword = bsPassword;
}

void PPKCS12::setPassword(const char* pszPassword) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPassword", kLastEntered);
    // A null pointer is taken as the empty password, which deriveAsc treats as a case of its own.
    m_bsPassword = pszPassword ? pszPassword : "";
}

void PPKCS12::setPKCS8ShroudedKeyDirectly() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS8ShroudedKeyDirectly", kLastEntered);
    // Bit 0 has three effects: setKeyAndCert expects an EncryptedPrivateKeyInfo, makePKCS12Data
    // files the keys with the certificates, and reading leaves shrouded keys encrypted.
    m_ucOption |= 1;
}

// Brings a caller's count into 1 to kMaxIterations, so 0 or a negative number becomes 1. Counts
// read from a file are rejected instead of adjusted, because a changed count would derive a
// different key.
static int boundedCount(int n) {
    if (n < 1) return 1;
    if (n > PPKCS12::kMaxIterations) return PPKCS12::kMaxIterations;
    return n;
}

void PPKCS12::setIterationCount(int nCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIterationCount", kLastEntered);
    // Used for the key bags and the certificate safe. The MAC has its own count, so the two can
    // differ in one file.
    m_nIterationCount = boundedCount(nCount);
}

void PPKCS12::setMacIterationCount(int nCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setMacIterationCount", kLastEntered);
    m_nMacIterationCount = boundedCount(nCount);
}

int PPKCS12::setPkcs8KeyBagEncOID(const char* pszOID) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPkcs8KeyBagEncOID", kLastEntered);
    // The old OID stays in force when the new one is refused.
    if (!acceptedPbeOid(pszOID)) {
        ByteString msg;
        msg.format2K("bsOID(%s) is unknown PKCS8KeyBag encryption OID.", pszOID ? pszOID : "");
        return fail("bsOID", 1, msg);
    }
    m_bsPkcs8KeyBagEncOID = pszOID;
    return 0;
}

int PPKCS12::setCertBagEncOID(const char* pszOID) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertBagEncOID", kLastEntered);
    if (!acceptedPbeOid(pszOID)) {
        ByteString msg;
        msg.format2K("m_bsCertBagEncOID(%s) is unknown cert bag encryption algorithm.", pszOID ? pszOID : "");
        return fail("m_bsCertBagEncOID", 1, msg);
    }
    m_bsCertBagEncOID = pszOID;
    return 0;
}

int PPKCS12::getAlgorithm(ByteString& bsAlgorithm, int* pCipher, int* pMode, int* pKeyLength) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAlgorithm", kLastEntered);
    // Every row uses mode 4. The OID for SHA-1 with three-key DES, for example, gives cipher 3011,
    // mode 4 and key length 24. Null output pointers are skipped.
    for (const PbeRow& r : kPbeTable) {
        if (bsAlgorithm == r.oid) {
            if (pCipher) *pCipher = r.cipher;
            if (pMode) *pMode = 4;
            if (pKeyLength) *pKeyLength = r.keyLength;
            return 0;
        }
    }
    // The outputs are set to zero on failure, so a caller does not go on with values left from
    // before.
    if (pCipher) *pCipher = 0;
    if (pMode) *pMode = 0;
    if (pKeyLength) *pKeyLength = 0;
    ByteString msg;
    msg.format2K("The bsAlgorithm(%s) is not supported.", static_cast<char*>(bsAlgorithm));
    return fail("bsAlgorithm", 7, msg);
}

// ---------------------------------------------------------------------------
// Password form and key derivation

int PPKCS12::asc2uniWithByteString(ByteString& bsPassword, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "asc2uniWithByteString", kLastEntered);
    // Each password octet becomes two, the high one zero, and two zero octets end the text. "ab"
    // (61 62) gives 00 61 00 62 00 00, which is 2 * 2 + 2 = 6 octets. Octets above 7F are widened
    // the same way and not decoded as multi-byte characters.
    const long n = bsPassword.getLength();
    ByteString uni;
    if (!pOut || uni.setBuffSize(2 * n + 2) != 0 || uni.setLength(2 * n + 2) != 0) {
        return fail("ucUni", 1, "new failed.");
    }
    unsigned char* u = uni.getBuffer();
    const unsigned char* p = bsPassword.getBuffer();
    for (long i = 0; i < n; ++i) {
        u[2 * i] = 0;
        u[2 * i + 1] = p[i];
    }
    u[2 * n] = 0;
    u[2 * n + 1] = 0;
    *pOut = uni;
    return 0;
}

// The PKCS #12 key derivation: hash a block of the purpose octet followed by salt and password,
// take the digest as output, mix it back into salt and password, and repeat until enough octets
// exist. Failures come back as 1 or 2 with no entry recorded here; the callers that use the result
// record theirs.
int PPKCS12::deriveUni(int nHashAlg, ByteString& bsUni, ByteString& bsSalt, int nId, int nIteration, int nLength,
                       ByteString* pOut) {
    // u is the digest length, 32 for algorithm 1012 and otherwise 20; v is the input block size of
    // both hashes, 64 octets.
    const long u = nHashAlg == 1012 ? 32 : 20;
    const long v = 64;
    if (!pOut || nLength < 0) return 1;
    // Salt and password are each stretched by repetition to whole 64-octet blocks: 8 octets of
    // salt become 64, and so do the 6 octets of "ab", making iLen 128. An empty input takes no
    // block at all, which also keeps the modulo in the fill loops from dividing by zero.
    const long sLen = bsSalt.getLength() > 0 ? v * ((bsSalt.getLength() + v - 1) / v) : 0;
    const long pLen = bsUni.getLength() > 0 ? v * ((bsUni.getLength() + v - 1) / v) : 0;
    const long iLen = sLen + pLen;
    // Rounded up to whole digests. A 24-octet key with SHA-1 needs (24 + 19) / 20 = 2 of them, 40
    // octets, of which the first 24 are kept.
    const long c = (nLength + u - 1) / u;
    ByteString work, result;  // work = D || I
    if (work.setBuffSize(v + iLen) != 0 || work.setLength(v + iLen) != 0) return 1;
    // The extra octet keeps the requested buffer above zero when nLength is 0 and no digest is
    // computed.
    if (result.setBuffSize(c * u + 1) != 0 || result.setLength(c * u) != 0) return 1;
    unsigned char* d = work.getBuffer();
    // The purpose number fills the first block: 1 for a key, 2 for an IV, 3 for a MAC key. It is
    // what makes the three results differ for the same password and salt.
    memset(d, nId & 0xff, v);
    unsigned char* I = d + v;
    for (long i = 0; i < sLen; ++i) I[i] = bsSalt.getBuffer()[i % bsSalt.getLength()];
    for (long i = 0; i < pLen; ++i) I[sLen + i] = bsUni.getBuffer()[i % bsUni.getLength()];
    QXHash hash;
    unsigned char B[64];
    for (long blk = 0; blk < c; ++blk) {
        ByteString A;
        // The iteration count is handed to the hash, which does the repeated digesting. A digest
        // of any other length than u is refused, because the copy below takes exactly u octets.
        if (hash.DigestData(nHashAlg, work, &A, nIteration <= 1 ? 1 : nIteration) != 0 || A.getLength() != u) {
            B514Q::secureZero(B, sizeof B);
            return 2;
        }
        memcpy(result.getBuffer() + blk * u, A.getBuffer(), static_cast<size_t>(u));
        // Salt and password are changed only to feed another digest, so the last round skips it.
        if (blk == c - 1) break;
        // The digest repeated to 64 octets: with SHA-1 three whole copies and the first 4 octets
        // of a fourth.
        for (long i = 0; i < v; ++i) B[i] = A.getBuffer()[i % u];
        for (long j = 0; j < iLen; j += v) {
            // Starting the carry at 1 adds B + 1 to the block, taken as one big-endian number.
            // With a last octet FF and a B octet 01 the sum is 101 hex: 01 is stored and 1 carried
            // to the left. A carry out of the first octet is dropped, as every block is added on
            // its own.
            unsigned int carry = 1;
            for (long k = v - 1; k >= 0; --k) {
                carry += static_cast<unsigned int>(I[j + k]) + B[k];
                I[j + k] = static_cast<unsigned char>(carry & 0xff);
                carry >>= 8;
            }
        }
    }
    // B comes from key material, so it is wiped here as well as on the early return in the loop.
    B514Q::secureZero(B, sizeof B);
    if (pOut->setBuffer(result.getBuffer(), nLength) != 0) return 1;
    return 0;
}

int PPKCS12::deriveAsc(int nHashAlg, ByteString& bsPassword, ByteString& bsSalt, int nId, int nIteration,
                       int nLength, ByteString* pOut) {
    ByteString uni;
    // An empty password is not converted: it contributes no octets at all, not the two zero octets
    // of an empty terminated string. The two forms derive different keys, so this choice decides
    // which files with an empty password can be opened.
    if (bsPassword.getLength() > 0 && asc2uniWithByteString(bsPassword, &uni) != 0) {
        // Reported as the key generation's failure, whichever operation derives.
        const B514Q::FuncNameScope failScope(m_pszFuncName, "keyGenAsc", kLastEntered);
        ByteString inner = m_bsErrorInfo;
        return fail("this", 1, inner);
    }
    return deriveUni(nHashAlg, uni, bsSalt, nId, nIteration, nLength, pOut);
}

int PPKCS12::keyGenUni(ByteString& bsUni, ByteString& bsSalt, int nId, int nIteration, int nLength,
                       ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "keyGenUni", kLastEntered);
    // Expects the password already in two-octet form with its terminator. The hash is SHA-1, as in
    // keyGenAsc.
    return deriveUni(1011, bsUni, bsSalt, nId, nIteration, nLength, pOut);
}

int PPKCS12::keyGenAsc(ByteString& bsPassword, ByteString& bsSalt, int nId, int nIteration, int nLength,
                       ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "keyGenAsc", kLastEntered);
    return deriveAsc(1011, bsPassword, bsSalt, nId, nIteration, nLength, pOut);
}

// ---------------------------------------------------------------------------
// Bag encryption and MAC

int PPKCS12::encrypt(ByteString& bsAlgorithm, ByteString& bsPassword, int nIteration, ByteString& bsData,
                     ByteString* pCipher, ByteString* pSalt) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "encrypt", kLastEntered);
    int cipher = 0, mode = 0, keyLen = 0;
    if (getAlgorithm(bsAlgorithm, &cipher, &mode, &keyLen) != 0) {
        funcScope.reenter();
        ByteString msg;
        msg.format2K("bsAlgorithm(%s) is unknown algorithm.", static_cast<char*>(bsAlgorithm));
        // Clears what getAlgorithm recorded, so that the entry made here stands alone for an
        // unknown algorithm.
        m_bsErrorInfo.empty();
        return fail("getAlgorithm", 1, msg);
    }
    funcScope.reenter();
    ByteString salt;
    // Every call draws its own salt. The caller has to store it with the iteration count next to
    // the cipher text, since without them the key cannot be derived again.
    if (!randomBytes(kSaltLength, &salt)) return fail("salt", 5, "The random salt cannot be made.");
    ByteString key, iv, out;
    // Key and IV come from the same password, salt and count and differ by purpose number alone.
    // The IV has 8 octets, the block size of both DES and RC2.
    if (keyGenAsc(bsPassword, salt, 1, nIteration, keyLen, &key) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 2, inner);
    }
    if (keyGenAsc(bsPassword, salt, 2, nIteration, 8, &iv) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 3, inner);
    }
    funcScope.reenter();
    QXEncrypt enc;
    const int rc = enc.EncryptData(cipher, mode, key, iv, bsData, &out, 2);
    // Erased before the result is looked at, so the key goes on success and failure alike.
    key.erase();
    if (rc != 0) return fail("encrypt->EncryptData", 4, enc.getErrorInfo());
    // Written only after the cipher has succeeded; on any failure the caller's strings keep their
    // content.
    if (pCipher) *pCipher = out;
    if (pSalt) *pSalt = salt;
    return 0;
}

// Purpose 3 gives a 20-octet key of its own, so the MAC key differs from the bag keys even under
// one password. The salt goes back to the caller, who must store it in the MacData for the check
// to be repeatable.
int PPKCS12::makeMac(ByteString& bsPassword, int nIteration, ByteString& bsData, ByteString* pMac,
                     ByteString* pSalt) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeMac", kLastEntered);
    ByteString salt, key, mac;
    if (!randomBytes(kMacSaltLength, &salt)) return fail("salt", 3, "The random salt cannot be made.");
    if (keyGenAsc(bsPassword, salt, 3, nIteration, 20, &key) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 1, inner);
    }
    funcScope.reenter();
    QXMac hmac;
    if (hmac.GenerateMAC(5030, key, bsData, &mac) != 0) return fail("pMac->GenerateMAC", 2, hmac.getErrorInfo());
    if (pMac) *pMac = mac;
    if (pSalt) *pSalt = salt;
    return 0;
}

// ---------------------------------------------------------------------------
// Building

bool PPKCS12::ensureKeyArray() {
    // Made once with room for kMaxKeys entries and not enlarged later; m_nKeyCount tells how many
    // are in use. A null array is also how getKeyAndCert recognises that nothing has been set or
    // read.
    if (m_pPKCS12Key) return true;
    m_pPKCS12Key = new (std::nothrow) PKCS12KeyEntry[kMaxKeys];
    return m_pPKCS12Key != nullptr;
}

int PPKCS12::setKeyAndCert(ByteString& bsKey, ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyAndCert", kLastEntered);
    if (!ensureKeyArray()) return fail("m_nKeyCount", 1, kNoMemory);
    if (m_nKeyCount >= kMaxKeys) return fail("m_nKeyCount", 2, "You can only set 10 certificates and keys.");
    // The key is decoded only to prove that it has the form the option calls for; the octets are
    // stored as given. The certificate is not examined here but when its bag is built.
    if (m_ucOption & 1) {
        REncryptedPrivateKeyInfo epki;
        if (epki.fromASN1Object(bsKey.getBuffer(), static_cast<int>(bsKey.getLength()), false) != 0) {
            return fail("encPriKeyInfo", 3, epki.getErrorInfo());
        }
    } else {
        RPrivateKeyInfo pki;
        if (pki.fromASN1Object(bsKey.getBuffer(), static_cast<int>(bsKey.getLength()), false) != 0) {
            return fail("privateKeyInfo", 4, pki.getErrorInfo());
        }
    }
    PKCS12KeyEntry& e = m_pPKCS12Key[m_nKeyCount];
    // The local key id as a complete OCTET STRING: tag 04, length 04, then the pair's number from
    // 1 and three zeros. The third pair gets 04 04 03 00 00 00. Both bags of a pair carry it, and
    // the reader joins them again by it.
    const unsigned char id[6] = {0x04, 0x04, static_cast<unsigned char>(m_nKeyCount + 1), 0, 0, 0};
    e.bsId.setBuffer(id, 6);
    e.bsKey = bsKey;
    e.bsCert = bsCert;
    // Counted last, after every check, so a refused pair leaves the number and the used entries as
    // they were.
    ++m_nKeyCount;
    return 0;
}

int PPKCS12::setOtherCertificate(ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOtherCertificate", kLastEntered);
    // An exception from growing the vector is turned into a code here, so callers see failures in
    // one way only.
    try {
        m_vOtherCert.push_back(bsCert);
    } catch (...) {
        return fail("m_pASNOtherCert", 1, kNoMemory);
    }
    return 0;
}

int PPKCS12::setCRL(ByteString& bsCrl) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCRL", kLastEntered);
    try {
        m_vCrl.push_back(bsCrl);
    } catch (...) {
        return fail("m_pASNCrl", 1, kNoMemory);
    }
    return 0;
}

// One certificate bag: codes from nCodeBase (certId, value, WTLS certId, PEM,
// WTLS value, unknown type, encoding), then for a pair's bag (pId set) the
// attribute, bagId and attribute-add codes, for another certificate the bagId.
int PPKCS12::buildCertBag(ByteString& bsCert, ByteString* pId, int nCodeBase, ByteString* pBag) {
    // The first octet decides the form: 30 is the SEQUENCE of an X.509 certificate, 01 a WTLS
    // certificate that is stored as PEM text, anything else is refused. With base 10 an unknown
    // type gives 15, with base 22 it gives 27, so the code also tells a pair's certificate from
    // another one.
    RCertBag certBag;
    ASN1OctetString value;
    unsigned char first = 0;
    // For an empty certificate first stays 0 and the unknown type branch below reports it.
    if (bsCert.getLength() > 0) bsCert.getAt(0, &first);
    if (bsCert.getLength() > 0 && first == 0x30) {
        if (certBag.setCertId(qx::oid::kX509Certificate) != 0)
            return fail("certBagUserCert", nCodeBase, certBag.getErrorInfo());
        value.setValue(bsCert);
    } else if (bsCert.getLength() > 0 && first == 0x01) {
        if (certBag.setCertId(qx::oid::kSdsiCertificate) != 0)
            return fail("certBagUserCert", nCodeBase + 2, certBag.getErrorInfo());
        ByteString pem;
        if (UPEM::PemEncode(kPemWtls, bsCert, &pem) != 0) {
            return fail("PemEncode", nCodeBase + 3, "PEM Encoding is failed.");
        }
        value.setValue(pem);
    } else {
        return fail("ucCertType", nCodeBase + 5, "Unknown Cert Type.");
    }
    ByteString& valueTlv = value.toASN1Object();
    if (value.getErrorCode() != 0) return fail("asnUserCert", nCodeBase + 6, value.getErrorInfo());
    certBag.setCertValue(valueTlv);
    ByteString certBagDer = certBag.toASN1Object();
    RSafeBag bag;
    // Only a pair's certificate gets the local key id. A bag without it comes back on reading as
    // one of the other certificates.
    if (pId) {
        RAttribute attr;
        if (attr.setAttrType(qx::oid::kLocalKeyId) != 0 || attr.addAttrValue(*pId) != 0) {
            return fail("attributeUserCert", nCodeBase + 7, attr.getErrorInfo());
        }
        if (bag.setBagId(qx::oid::kCertBag) != 0) return fail("safeBagUserCert", nCodeBase + 8, bag.getErrorInfo());
        bag.setBagValue(certBagDer);
        if (bag.addBagAttributes(&attr) != 0) return fail("safeBagUserCert", nCodeBase + 9, bag.getErrorInfo());
    } else {
        if (bag.setBagId(qx::oid::kCertBag) != 0) return fail("safeBagOtherCert", nCodeBase + 7, bag.getErrorInfo());
        bag.setBagValue(certBagDer);
    }
    ByteString& der = bag.toASN1Object();
    if (bag.getErrorCode() != 0) return fail("safeBag", nCodeBase + 6, bag.getErrorInfo());
    *pBag = der;
    return 0;
}

int PPKCS12::makePKCS12Data(ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKCS12Data", kLastEntered);
    const bool direct = (m_ucOption & 1) != 0;
    QX_P12_LOG(kLogPairs, m_nKeyCount);
    QX_P12_LOG("%s", direct ? kLogCollectEncKeys : kLogCollectKeys);
    RPFX pfx;
    pfx.setVersion(3);
    RSafeContents keyContents, certContents;
    REncryptedData encData;
    RAuthenticatedSafe authSafe;
    int rc = 0;
    // Each step runs only if all earlier ones returned 0, and the first failing code is the
    // result. The order matters: with option 1 the key bags go into the certificate safe, so they
    // must be in place before it is encrypted.
    for (int k = 0; k < m_nKeyCount && rc == 0; ++k) rc = addKeyBag(k, direct, &keyContents, &certContents);
    if (rc == 0) rc = addCertBags(direct, &certContents);
    if (rc == 0) rc = encryptCertSafe(direct, certContents, &encData);
    if (rc == 0) rc = addKeyAndCertSafes(direct, keyContents, encData, &authSafe);
    // Without CRLs the file has no safe for them. It has to be added before sealPFX, because the
    // MAC covers the complete authenticated safe.
    if (rc == 0 && !m_vCrl.empty()) rc = addCrlSafe(&authSafe);
    if (rc == 0) rc = sealPFX(authSafe, &pfx);
    if (rc != 0) return rc;
    ByteString& der = pfx.toASN1Object();
    // A PFX without octets is treated as a failure too, and pOut is written only past this point.
    if (pfx.getErrorCode() != 0 || der.getLength() <= 0) return fail("pfx", 69, pfx.getErrorInfo());
    QX_P12_LOG(kLogPFX, der.getLength());
    if (pOut) *pOut = der;
    return 0;
}

// The key bag of pair k: shrouded (or, with option 1, the key as given),
// with the pair's local key id; filed with the keys, or with option 1 with
// the certificates.
int PPKCS12::addKeyBag(int k, bool direct, RSafeContents* pKeyContents, RSafeContents* pCertContents) {
    PKCS12KeyEntry& e = m_pPKCS12Key[k];
    RSafeBag bag;
    if (bag.setBagId(qx::oid::kPkcs8ShroudedKeyBag) != 0) return fail("safeBagKey", 7, bag.getErrorInfo());
    if (direct) {
        // Relies on setKeyAndCert having checked that the key already is an
        // EncryptedPrivateKeyInfo, which is the value this bag type holds.
        bag.setBagValue(e.bsKey);
    } else {
        QX_P12_LOG(kLogKeyNo, k + 1);
        ByteString epkiDer;
        const int rc = shroudKey(e.bsKey, &epkiDer);
        if (rc != 0) return rc;
        bag.setBagValue(epkiDer);
    }
    RAttribute attr;
    // The id is the one stored with the pair, and addCertBags uses the same string for the
    // certificate.
    if (attr.setAttrType(qx::oid::kLocalKeyId) != 0 || attr.addAttrValue(e.bsId) != 0) {
        return fail("attributeKey", 6, attr.getErrorInfo());
    }
    if (bag.addBagAttributes(&attr) != 0) return fail("safeBagKey", 8, bag.getErrorInfo());
    const long bagLen = bag.toASN1Object().getLength();
    if (direct) {
        QX_P12_LOG(kLogKeyBagNo, k + 1, bagLen);
        // Code 20 is shared with addCertBags, since both add to the certificate safe; the key safe
        // uses 9.
        if (pCertContents->add(&bag) != 0) return fail("safeContentsKey", 20, pCertContents->getErrorInfo());
    } else {
        QX_P12_LOG(kLogKeyBag, bagLen);
        if (pKeyContents->add(&bag) != 0) return fail("safeContentsKey", 9, pKeyContents->getErrorInfo());
    }
    return 0;
}

// A private key encrypted under the key-bag algorithm into an
// EncryptedPrivateKeyInfo.
int PPKCS12::shroudKey(ByteString& bsKey, ByteString* pEpki) {
    // Records under the caller's name, also after the nested encryption.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    // encrypt hands back the salt it drew. Salt, iteration count and OID written below must be
    // exactly those it worked with, or the key cannot be opened again.
    ByteString cipher, salt;
    if (encrypt(m_bsPkcs8KeyBagEncOID, m_bsPassword, m_nIterationCount, bsKey, &cipher, &salt) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 2, inner);
    }
    funcScope.reenter();
    QX_P12_LOG(kLogEncKey, cipher.getLength());
    RAlgorithmIdentifier alg;
    // The OID goes in first and its parameters, the encoded salt and count, follow separately.
    if (alg.setAlgorithm(m_bsPkcs8KeyBagEncOID, true) != 0) return fail("algorithmId", 3, alg.getErrorInfo());
    RPBEParameter pbe;
    pbe.setSalt(salt);
    pbe.setIterationCount(m_nIterationCount);
    ByteString pbeDer = pbe.toASN1Object();
    alg.setParameters(pbeDer);
    REncryptedPrivateKeyInfo epki;
    if (epki.setEncryptionAlgorithm(&alg) != 0) return fail("encryptedPrivateKeyInfo", 4, epki.getErrorInfo());
    if (epki.setEncryptedData(cipher) != 0) return fail("encryptedPrivateKeyInfo", 5, epki.getErrorInfo());
    ByteString epkiDer = epki.toASN1Object();
    if (epki.getErrorCode() != 0) return fail("encryptedPrivateKeyInfo", 5, epki.getErrorInfo());
    *pEpki = epkiDer;
    return 0;
}

// Certificate bags of the pairs, then of the other certificates.
int PPKCS12::addCertBags(bool direct, RSafeContents* pCertContents) {
    if (!direct) QX_P12_LOG("%s", kLogCollectCerts);
    for (int k = 0; k < m_nKeyCount; ++k) {
        ByteString bagDer;
        // Base 10 covers the codes 10 to 19, and 20 stands for the adding; for the other
        // certificates it is 22 to 29 and 30. A new step in buildCertBag has to stay inside these
        // ranges.
        int rc = buildCertBag(m_pPKCS12Key[k].bsCert, &m_pPKCS12Key[k].bsId, 10, &bagDer);
        if (rc != 0) return rc;
        QX_P12_LOG(kLogCertBagNo, k + 1, bagDer.getLength());
        RSafeBag bag;
        // buildCertBag returns encoded octets while the safe takes a bag object, so the bag is
        // decoded again before it is added.
        if (bag.fromASN1Object(bagDer) != 0 || pCertContents->add(&bag) != 0) {
            return fail("safeContentsCert", 20, pCertContents->getErrorInfo());
        }
    }
    for (size_t i = 0; i < m_vOtherCert.size(); ++i) {
        // Null in place of an id marks a certificate without a key, so its bag gets no attribute.
        ByteString bagDer;
        int rc = buildCertBag(m_vOtherCert[i], nullptr, 22, &bagDer);
        if (rc != 0) return rc;
        QX_P12_LOG(kLogOtherCertBagNo, static_cast<int>(i + 1), bagDer.getLength());
        RSafeBag bag;
        if (bag.fromASN1Object(bagDer) != 0 || pCertContents->add(&bag) != 0) {
            return fail("safeContentsCert", 30, pCertContents->getErrorInfo());
        }
    }
    return 0;
}

// The certificate EncryptedData: the certificate safe encrypted under the
// certificate-bag algorithm.
int PPKCS12::encryptCertSafe(bool direct, RSafeContents& certContents, REncryptedData* pEncData) {
    // Records under the caller's name, also after the nested encryption.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    // The safe is encrypted as one piece. With option 1 it also holds the key bags, so those keys
    // are encrypted twice: once by whoever supplied them and once here.
    QX_P12_LOG("%s", direct ? kLogEncryptKeysCerts : kLogEncryptCerts);
    ByteString certSafe = certContents.toASN1Object();
    QX_P12_LOG(kLogBefore, certSafe.getLength());
    ByteString certCipher, certSalt;
    if (encrypt(m_bsCertBagEncOID, m_bsPassword, m_nIterationCount, certSafe, &certCipher, &certSalt) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 31, inner);
    }
    funcScope.reenter();
    QX_P12_LOG(kLogAfter, certCipher.getLength());
    RAlgorithmIdentifier certAlg;
    if (certAlg.setAlgorithm(m_bsCertBagEncOID, true) != 0) return fail("algorithmId", 32, certAlg.getErrorInfo());
    RPBEParameter certPbe;
    certPbe.setSalt(certSalt);
    // The same count that encrypt was given above; the reader takes it from this place to derive
    // the key.
    certPbe.setIterationCount(m_nIterationCount);
    ByteString certPbeDer = certPbe.toASN1Object();
    if (certPbe.getErrorCode() != 0) return fail("pbeParamCert", 33, certPbe.getErrorInfo());
    certAlg.setParameters(certPbeDer);
    REncryptedContentInfo eci;
    // What is encrypted is a plain SafeContents, which is announced as content type data.
    ByteString dataOid(qx::oid::kData);
    if (eci.setContentType(dataOid) != 0) return fail("encryptedContentInfo", 34, eci.getErrorInfo());
    if (eci.setContentEncryptionAlgorithm(&certAlg) != 0) return fail("encryptedContentInfo", 35, eci.getErrorInfo());
    if (eci.setEncryptedContent(certCipher) != 0) return fail("encryptedContentInfo", 36, eci.getErrorInfo());
    if (pEncData->setVersion(0) != 0) return fail("encryptedData", 37, pEncData->getErrorInfo());
    if (pEncData->setEncryptedContentInfo(&eci) != 0) return fail("encryptedData", 38, pEncData->getErrorInfo());
    return 0;
}

// The authenticated safe's first entries: the key safe as data (not with
// option 1, where the keys sit with the certificates), then the certificate
// EncryptedData.
int PPKCS12::addKeyAndCertSafes(bool direct, RSafeContents& keyContents, REncryptedData& encData,
                                RAuthenticatedSafe* pAuthSafe) {
    // The key safe itself is stored unencrypted because every key in it is already shrouded on its
    // own. Its encoding is wrapped in an OCTET STRING, the form readDataSafe unwraps.
    if (!direct) {
        ByteString keySafe = keyContents.toASN1Object();
        if (keyContents.getErrorCode() != 0) return fail("safeContentsKey", 39, keyContents.getErrorInfo());
        ByteString tlv;
        ByteString err;
        if (octetTlv(keySafe, &tlv, &err) != 0) return fail("asnKey", 40, err);
        RContentInfo ci;
        if (ci.setContentType(qx::oid::kData) != 0) return fail("authenticatedSafeKey", 41, ci.getErrorInfo());
        ci.setContent(tlv);
        if (pAuthSafe->add(&ci) != 0) return fail("authenticatedSafe", 45, pAuthSafe->getErrorInfo());
    }
    RContentInfo ci;
    if (ci.setContentType(qx::oid::kEncryptedData) != 0) return fail("authenticatedSafeCert", 43, ci.getErrorInfo());
    // EncryptedData goes into the ContentInfo as it is, without the OCTET STRING that data content
    // needs.
    ByteString encDer = encData.toASN1Object();
    if (encData.getErrorCode() != 0) return fail("encryptedData", 44, encData.getErrorInfo());
    ci.setContent(encDer);
    if (pAuthSafe->add(&ci) != 0) return fail("authenticatedSafe", 46, pAuthSafe->getErrorInfo());
    return 0;
}

// CRLs: one CRL bag each, their safe added as data.
int PPKCS12::addCrlSafe(RAuthenticatedSafe* pAuthSafe) {
    ByteString err;
    RSafeContents crlContents;
    // Each CRL is wrapped in an OCTET STRING inside its bag, which ProcessData takes off again.
    // The finished safe is stored as data, so the CRLs are covered by the MAC but not encrypted.
    for (ByteString& crl : m_vCrl) {
        RCRLBag crlBag;
        if (crlBag.setCrlId(qx::oid::kX509Crl) != 0) return fail("crlBag", 47, crlBag.getErrorInfo());
        ByteString tlv;
        if (octetTlv(crl, &tlv, &err) != 0) return fail("asnCrl", 50, err);
        crlBag.setCrlValue(tlv);
        RSafeBag bag;
        if (bag.setBagId(qx::oid::kCrlBag) != 0) return fail("safeBagCrl", 51, bag.getErrorInfo());
        ByteString crlBagDer = crlBag.toASN1Object();
        if (crlBag.getErrorCode() != 0) return fail("crlBag", 52, crlBag.getErrorInfo());
        bag.setBagValue(crlBagDer);
        if (crlContents.add(&bag) != 0) return fail("safeContentsCrl", 53, crlContents.getErrorInfo());
    }
    ByteString crlSafe = crlContents.toASN1Object();
    if (crlContents.getErrorCode() != 0) return fail("safeContentsCrl", 54, crlContents.getErrorInfo());
    ByteString tlv;
    if (octetTlv(crlSafe, &tlv, &err) != 0) return fail("asnCrl", 55, err);
    RContentInfo ci;
    if (ci.setContentType(qx::oid::kData) != 0) return fail("authenticatedSafeKey", 56, ci.getErrorInfo());
    ci.setContent(tlv);
    if (pAuthSafe->add(&ci) != 0) return fail("authenticatedSafe", 58, pAuthSafe->getErrorInfo());
    return 0;
}

// The authenticated safe as the PFX's data, and its MAC.
int PPKCS12::sealPFX(RAuthenticatedSafe& authSafe, RPFX* pPfx) {
    RContentInfo authCi;
    if (authCi.setContentType(qx::oid::kData) != 0) return fail("authSafe", 59, authCi.getErrorInfo());
    ByteString authDer = authSafe.toASN1Object();
    if (authSafe.getErrorCode() != 0) return fail("authenticatedSafe", 60, authSafe.getErrorInfo());
    ByteString authTlv;
    ByteString err;
    if (octetTlv(authDer, &authTlv, &err) != 0) return fail("asnAuthenticatedSafe", 61, err);
    authCi.setContent(authTlv);
    if (pPfx->setAuthSafe(&authCi) != 0) return fail("pfx", 63, pPfx->getErrorInfo());
    // The MAC is taken over authDer, the content of the OCTET STRING without its tag and length.
    // For a content element 04 03 30 01 00 that would be 30 01 00. setPKCS12Data checks over the
    // same octets.
    return addMacData(authDer, pPfx);
}

// The PFX's MacData: HMAC-SHA-1 over the authenticated safe under a fresh salt.
int PPKCS12::addMacData(ByteString& bsAuthSafe, RPFX* pPfx) {
    // Records under the caller's name, also after the nested MAC.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    ByteString mac, macSalt;
    if (makeMac(m_bsPassword, m_nMacIterationCount, bsAuthSafe, &mac, &macSalt) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 64, inner);
    }
    funcScope.reenter();
    RMacData macData;
    // The count must match the one given to makeMac, because the reader derives the MAC key from
    // the value stored here.
    macData.setIterations(m_nMacIterationCount);
    RAlgorithmIdentifier macAlg;
    // Names the digest that makeMac used. checkMacFirst chooses hash, MAC algorithm and key length
    // by this OID, so a change in one needs the other.
    if (macAlg.setAlgorithm(qx::oid::kSha1, true) != 0) return fail("algorithmId", 65, macAlg.getErrorInfo());
    RDigestInfo digestInfo;
    if (digestInfo.setDigestAlgorithm(&macAlg) != 0 || digestInfo.setDigest(mac) != 0) {
        return fail("digestInfo", 66, digestInfo.getErrorInfo());
    }
    if (macData.setMac(&digestInfo) != 0 || macData.setMacSalt(macSalt) != 0) {
        return fail("macData", 67, macData.getErrorInfo());
    }
    if (pPfx->setMacData(&macData) != 0) return fail("pfx", 68, pPfx->getErrorInfo());
    return 0;
}

// ---------------------------------------------------------------------------
// Reading

int PPKCS12::decrypt(ByteString& bsAlgorithm, ByteString& bsPassword, ByteString& bsSalt, int nIteration,
                     ByteString& bsCipher, ByteString* pPlain) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decrypt", kLastEntered);
    int cipher = 0, mode = 0, keyLen = 0;
    if (getAlgorithm(bsAlgorithm, &cipher, &mode, &keyLen) != 0) {
        funcScope.reenter();
        ByteString msg;
        msg.format2K("bsAlgorithm(%s) is unknown algorithm.", static_cast<char*>(bsAlgorithm));
        m_bsErrorInfo.empty();
        return fail("getAlgorithm", 1, msg);
    }
    funcScope.reenter();
    // This count comes from the file and sets how often the hash runs, so it is limited before any
    // derivation. Without the lower bound deriveUni would quietly use 1 for 0 or a negative count.
    if (nIteration < 1 || nIteration > PPKCS12::kMaxIterations) {
        ByteString msg;
        msg.format2K("The iteration count(%d) is out of range.", nIteration);
        return fail("nIteration", 5, msg);
    }
    ByteString key, iv, out;
    // The same purpose numbers as in encrypt: 1 for the key, 2 for the 8-octet IV. Any difference
    // between the two methods would make written files unreadable.
    if (keyGenAsc(bsPassword, bsSalt, 1, nIteration, keyLen, &key) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 2, inner);
    }
    if (keyGenAsc(bsPassword, bsSalt, 2, nIteration, 8, &iv) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 3, inner);
    }
    funcScope.reenter();
    QXEncrypt enc;
    const int rc = enc.DecryptData(cipher, mode, key, iv, bsCipher, &out, 2);
    key.erase();
    // The wrong-password code, the same one checkMacFirst gives. decryptPriKey, readEncryptedSafe
    // and fileBag return it unchanged, so it arrives at the caller of setPKCS12Data.
    if (rc != 0) return fail("encrypt->DecryptData", 4104, enc.getErrorInfo());
    if (pPlain) *pPlain = out;
    return 0;
}

int PPKCS12::decryptPriKey(ByteString& bsEnc, ByteString* pPriKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "decryptPriKey", kLastEntered);
    REncryptedPrivateKeyInfo epki;
    if (epki.fromASN1Object(bsEnc.getBuffer(), static_cast<int>(bsEnc.getLength()), false) != 0) {
        return fail("pAlgorithmId", 1, epki.getErrorInfo());
    }
    RAlgorithmIdentifier* alg = epki.getEncryptionAlgorithm();
    ByteString oid = alg->getAlgorithm();
    if (alg->getErrorCode() != 0) return fail("pAlgorithmId", 1, alg->getErrorInfo());
    // PBES2 has its own refusal with code 2; other OIDs go on and are judged by getAlgorithm
    // inside decrypt.
    if (oid == qx::oid::kPbes2) return fail("pAlgorithmId", 2, "Not supported PKCS5.");
    // Remembered so that keys written later use the algorithm of the key just read. It is set
    // before decryption, and setPKCS12Data puts the old value back when the import fails.
    m_bsPkcs8KeyBagEncOID = oid;
    ByteString salt;
    // If the parameters cannot be decoded, the count stays 0 and decrypt refuses it with code 5,
    // so no key is derived from missing values.
    int count = 0;
    RPBEParameter pbe;
    if (pbe.fromASN1Object(alg->getParameters()) == 0) {
        salt = pbe.getSalt();
        count = static_cast<int>(pbe.getIterationCount());
    }
    ByteString cipher = epki.getEncryptedData();
    const int rc = decrypt(oid, m_bsPassword, salt, count, cipher, pPriKeyInfo);
    if (rc != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", rc, inner);
    }
    return 0;
}

int PPKCS12::verifyMacWith(int nHashAlg, int nMacAlg, int nMacLength, ByteString& bsPassword, ByteString& bsSalt,
                           int nIteration, ByteString& bsData, ByteString& bsMac) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifyMac", kLastEntered);
    ByteString key;
    // The derived key is as long as the MAC value: 20 octets with SHA-1, 32 with SHA-256. Purpose
    // 3 matches makeMac.
    if (deriveAsc(nHashAlg, bsPassword, bsSalt, 3, nIteration, nMacLength, &key) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 1, inner);
    }
    funcScope.reenter();
    QXMac hmac;
    if (hmac.VerifyMAC(nMacAlg, key, bsData, bsMac) != 0) return fail("pMac->VerifyMAC", 2, hmac.getErrorInfo());
    return 0;
}

// The SHA-1 form, the counterpart of makeMac. Reading a file goes to verifyMacWith directly, as
// the digest is named there.
int PPKCS12::verifyMac(ByteString& bsPassword, ByteString& bsSalt, int nIteration, ByteString& bsData,
                       ByteString& bsMac) {
    return verifyMacWith(1011, 5030, 20, bsPassword, bsSalt, nIteration, bsData, bsMac);
}

int PPKCS12::entryFor(ByteString& bsId, int* pIndex) {
    // Finds the entry with this id or opens a new one that has only the id. The key and the
    // certificate of a pair may thus arrive in either order and from different safes. The array
    // must exist already, which ProcessData sees to.
    for (int i = 0; i < m_nKeyCount; ++i) {
        if (m_pPKCS12Key[i].bsId == bsId) {
            *pIndex = i;
            return 0;
        }
    }
    // With ten entries in use a known id is still found above; only an eleventh id is refused.
    if (m_nKeyCount >= kMaxKeys) return 1;
    m_pPKCS12Key[m_nKeyCount].bsId = bsId;
    *pIndex = m_nKeyCount++;
    return 0;
}

int PPKCS12::ProcessData(ByteString& bsBagId, ByteString& bsValue, ByteString& bsId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "ProcessData", kLastEntered);
    if (!ensureKeyArray()) return fail("m_pPKCS12Key", 1, kNoMemory);
    const char* kTooMany = "A PFX can hold only 10 certificate and key pairs.";
    if (bsBagId == qx::oid::kKeyBag || bsBagId == qx::oid::kPkcs8ShroudedKeyBag) {
        // A key without an id could not be matched to a certificate, so it is an error, while a
        // certificate without one is accepted further down.
        if (bsId.getLength() == 0) return fail("bsID", 2, "Processing error : PrivateKey (not found id)");
        int idx = 0;
        if (entryFor(bsId, &idx) != 0) return fail("m_nKeyCount", 12, kTooMany);
        // A second key with the same id replaces the first.
        m_pPKCS12Key[idx].bsKey = bsValue;
        return 0;
    }
    if (bsBagId == qx::oid::kCertBag) {
        RCertBag certBag;
        if (certBag.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
            return fail("certBag", 3, certBag.getErrorInfo());
        }
        ByteString certId = certBag.getCertId();
        ByteString cert, err;
        if (octetContent(certBag.getCertValue(), &cert, &err) != 0) return fail("asnCert", 4, err);
        const bool wtls = certId == qx::oid::kSdsiCertificate;
        if (wtls) {
            // WTLS certificates travel as PEM text, so what is kept is the decoded binary form.
            ByteString decoded;
            if (UPEM::PemDecode(kPemWtls, cert, &decoded) != 0) return fail("PemDecode", 5, "PEM Decoding is failed.");
            cert = decoded;
        }
        if (bsId.getLength() > 0) {
            int idx = 0;
            if (entryFor(bsId, &idx) != 0) return fail("m_nKeyCount", 12, kTooMany);
            m_pPKCS12Key[idx].bsCert = cert;
            return 0;
        }
        // setOtherCertificate has recorded its own failure, so only the result is passed on.
        if (certId == qx::oid::kX509Certificate) return setOtherCertificate(cert) == 0 ? 0 : 1;
        if (wtls) {
            ByteString tlv;
            // Stored wrapped in an OCTET STRING, so that the first octet is 04 and not 30.
            // getOtherCertificate uses this to know that it has to unwrap.
            if (octetTlv(cert, &tlv, &err) != 0) {
                funcScope.reenter();
                return fail("asnWtlsCert", 6, err);
            }
            return setOtherCertificate(tlv) == 0 ? 0 : 1;
        }
        ByteString msg;
        msg.format2K("CertType(%s) is unknown type.", static_cast<char*>(certId));
        return fail("bsCertType", 7, msg);
    }
    if (bsBagId == qx::oid::kCrlBag) {
        RCRLBag crlBag;
        if (crlBag.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
            return fail("crlBag", 8, crlBag.getErrorInfo());
        }
        // The X.509 type is the one kind of CRL accepted, as it is the one kind written by
        // addCrlSafe.
        if (crlBag.getCrlId() != qx::oid::kX509Crl) return fail("crlBag", 9, "Unknown CRL Bag type.");
        ByteString crl, err;
        if (octetContent(crlBag.getCrlValue(), &crl, &err) != 0) return fail("asnCrl", 10, err);
        return setCRL(crl) == 0 ? 0 : 1;
    }
    ByteString msg;
    msg.format2K("bsType(%s) is unknown Bag type.", static_cast<char*>(bsBagId));
    return fail("bsType", 11, msg);
}

int PPKCS12::fileBag(ByteString& bsBag, const BagCodes& codes, ByteString* pBagId) {
    // Records under the name setPKCS12Data, so an import reports one function whichever helper
    // failed. The codes come from the caller and tell a plain safe from an encrypted one.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    RSafeBag bag;
    if (bag.fromASN1Object(bsBag.getBuffer(), static_cast<int>(bsBag.getLength()), false) != 0) {
        return fail("safeBag", codes.decode, bag.getErrorInfo());
    }
    ByteString bagId = bag.getBagId();
    if (bag.getErrorCode() != 0) return fail("safeBag", codes.bagId, bag.getErrorInfo());
    if (pBagId) *pBagId = bagId;
    ByteString id;
    for (int i = 0; i < bag.getBagAttributeCount(); ++i) {
        ByteString attrDer = bag.getBagAttributes(i);
        RAttribute attr;
        if (bag.getErrorCode() != 0 || attr.fromASN1Object(attrDer) != 0) {
            return fail("attribute", codes.attribute, attr.getErrorInfo());
        }
        ByteString type = attr.getAttrType();
        if (attr.getErrorCode() != 0) return fail("attribute", codes.attrType, attr.getErrorInfo());
        // Attributes other than the local key id are passed over and do not cause an error.
        if (type != qx::oid::kLocalKeyId) continue;
        ByteString value = attr.getAttrValue(0);
        if (attr.getErrorCode() != 0) return fail("attribute", codes.attrValue, attr.getErrorInfo());
        id = value;
        // With several ids in one bag, a plain safe uses the first and an encrypted safe the last.
        if (!codes.lastIdWins) break;
    }
    ByteString value = bag.getBagValue();
    // With option 1 the key is filed still encrypted, the form setKeyAndCert takes under that
    // option. Otherwise it is decrypted and the plain PrivateKeyInfo is filed; ProcessData treats
    // both key bag types alike.
    if (bagId == qx::oid::kPkcs8ShroudedKeyBag && !(m_ucOption & 1)) {
        ByteString pki;
        const int rc = decryptPriKey(value, &pki);
        funcScope.reenter();
        if (rc != 0) {
            ByteString inner = m_bsErrorInfo;
            // The code of the decryption is returned as it is, so that a wrong password stays
            // recognisable.
            return fail("this", rc, inner);
        }
        if (ProcessData(bagId, pki, id) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", codes.fileKey, inner);
        }
        return 0;
    }
    if (ProcessData(bagId, value, id) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", codes.fileOther, inner);
    }
    return 0;
}

int PPKCS12::readDataSafe(ByteString& bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    ByteString safe, err;
    if (octetContent(bsContent, &safe, &err) != 0) return fail("pAuthSafe", 10, err);
    RSafeContents contents;
    if (contents.fromASN1Object(safe) != 0) return fail("safeContents", 11, contents.getErrorInfo());
    const BagCodes codes = {13, 14, 15, 16, 17, 20, 21, false};
    for (int i = 0; i < contents.count(); ++i) {
        ByteString bag = contents.get(i);
        if (contents.getErrorCode() != 0) return fail("safeContents", 12, contents.getErrorInfo());
        // fileBag has already recorded the failure, so its code is returned without another entry.
        // Bags filed before it are undone by setPKCS12Data.
        const int rc = fileBag(bag, codes, nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

int PPKCS12::readEncryptedSafe(ByteString& bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    REncryptedData encData;
    if (encData.fromASN1Object(bsContent.getBuffer(), static_cast<int>(bsContent.getLength()), false) != 0) {
        return fail("encryptedData", 21, encData.getErrorInfo());
    }
    REncryptedContentInfo* eci = encData.getEncryptedContentInfo();
    RAlgorithmIdentifier* alg = eci->getContentEncryptionAlgorithm();
    ByteString oid = alg->getAlgorithm();
    if (alg->getErrorCode() != 0) return fail("pAlgorithmId", 22, alg->getErrorInfo());
    RPBEParameter pbe;
    // The parameters are required here with a code of their own, while decryptPriKey lets decrypt
    // report their absence.
    if (pbe.fromASN1Object(alg->getParameters()) != 0) return fail("pbeParam", 23, pbe.getErrorInfo());
    ByteString salt = pbe.getSalt();
    const int count = static_cast<int>(pbe.getIterationCount());
    ByteString type = eci->getContentType();
    if (eci->getErrorCode() != 0) return fail("pEncryptedContentInfo", 24, eci->getErrorInfo());
    ByteString cipher = eci->getEncryptedContent();
    if (eci->getErrorCode() != 0) return fail("pEncryptedContentInfo", 25, eci->getErrorInfo());
    ByteString plain;
    const int rc = decrypt(oid, m_bsPassword, salt, count, cipher, &plain);
    funcScope.reenter();
    if (rc != 0) {
        ByteString inner = m_bsErrorInfo;
        return fail("pEncryptedContentInfo", rc, inner);
    }
    RSafeContents contents;
    if (contents.fromASN1Object(plain) != 0) return fail("safeContents", 27, contents.getErrorInfo());
    const BagCodes codes = {29, 29, 30, 30, 31, 30, 31, true};
    for (int i = 0; i < contents.count(); ++i) {
        ByteString bag = contents.get(i);
        if (contents.getErrorCode() != 0) return fail("safeContents", 28, contents.getErrorInfo());
        ByteString bagId;
        const int frc = fileBag(bag, codes, &bagId);
        if (frc != 0) return frc;
        // Changed only when the safe really held a certificate, so an encrypted safe with keys
        // alone does not alter the algorithm for certificates.
        if (bagId == qx::oid::kCertBag) m_bsCertBagEncOID = oid;
    }
    return 0;
}

int PPKCS12::readSafes(ByteString& bsAuthSafe) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    RAuthenticatedSafe authSafe;
    if (authSafe.fromASN1Object(bsAuthSafe) != 0) return fail("authenticatedSafe", 6, authSafe.getErrorInfo());
    // The safes are handled in file order and the first failure ends the reading. An unknown
    // content type is an error with code 33 and is not skipped.
    for (int i = 0; i < authSafe.count(); ++i) {
        funcScope.reenter();
        ByteString ciDer = authSafe.get(i);
        if (authSafe.getErrorCode() != 0) return fail("authenticatedSafe", 7, authSafe.getErrorInfo());
        RContentInfo ci;
        if (ci.fromASN1Object(ciDer) != 0) return fail("subAuthenticatedSafe", 8, ci.getErrorInfo());
        ByteString type = ci.getContentType();
        if (ci.getErrorCode() != 0) return fail("subAuthenticatedSafe", 8, ci.getErrorInfo());
        ByteString content = ci.getContent();
        int rc = 0;
        if (type == qx::oid::kData) {
            rc = readDataSafe(content);
        } else if (type == qx::oid::kEncryptedData) {
            rc = readEncryptedSafe(content);
        } else {
            ByteString msg;
            msg.format2K("bsSafeContentsType(%s) is unknown safe content type.", static_cast<char*>(type));
            fail("bsSafeContentsType", 33, msg);
            rc = 33;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

// The MAC is required and checked before anything is decrypted or filed, with
// the digest the file names (SHA-1 or SHA-256); a MAC that does not verify
// means a wrong password (or a changed file) and gives the wrong-password code.
int PPKCS12::checkMacFirst(RPFX& pfx, ByteString& bsMacInput) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    // Bit 0 of the mask tells that the optional MacData is present. A file without it is refused,
    // because nothing else is checked against the password before decryption.
    if (!(pfx.getBitMask() & 1)) return fail("pfx", 5, "The PFX has no MAC.");
    RMacData* macData = pfx.getMacData();
    RDigestInfo* digestInfo = macData->getMac();
    RAlgorithmIdentifier* alg = digestInfo->getDigestAlgorithm();
    ByteString oid = alg->getAlgorithm();
    if (alg->getErrorCode() != 0) return fail("pMacAlg", 35, alg->getErrorInfo());
    int hashAlg = 0, macAlg = 0, macLen = 0;
    // The three values belong together: hash for the derivation, MAC algorithm, and the length of
    // the MAC key in octets.
    if (oid == qx::oid::kSha1) {
        hashAlg = 1011;
        macAlg = 5030;
        macLen = 20;
    } else if (oid == qx::oid::kSha256) {
        hashAlg = 1012;
        macAlg = 5040;
        macLen = 32;
    } else {
        ByteString msg;
        msg.format2K("The MAC digest algorithm(%s) is not supported.", static_cast<char*>(oid));
        return fail("pMacAlg", 35, msg);
    }
    // The count is optional in a MacData and means 1 when absent, which bit 0 of its mask shows.
    const long iterations = (macData->getBitMask() & 1) ? macData->getIterations() : 1;
    // Tested while still a long, before the cast to int in the call below can change the value.
    if (iterations < 1 || iterations > PPKCS12::kMaxIterations) {
        ByteString msg;
        msg.format2K("The iteration count(%ld) is out of range.", iterations);
        return fail("macData", 37, msg);
    }
    ByteString salt = macData->getMacSalt();
    ByteString expected = digestInfo->getDigest();
    if (verifyMacWith(hashAlg, macAlg, macLen, m_bsPassword, salt, static_cast<int>(iterations), bsMacInput,
                      expected) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        // Any failure inside verifyMacWith, the key derivation included, comes out as this one
        // code.
        return fail("this", 4104, inner);
    }
    return 0;
}

// Adds the content of a file to what the object already holds; it does not clear first. With 4
// pairs held, a file with 7 new ids fails at its last one, since only 6 entries are free, and the
// whole import is then taken back.
int PPKCS12::setPKCS12Data(ByteString& bsPFX) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKCS12Data", kLastEntered);
    // What the object holds now; restored when this reading fails, so that a
    // failed import leaves nothing half-filed.
    const bool hadArray = m_pPKCS12Key != nullptr;
    // All ten entries are copied and not just their number, because entryFor may hand out an
    // existing entry whose key or certificate the import then overwrites.
    PKCS12KeyEntry saved[kMaxKeys];
    if (hadArray)
        for (int i = 0; i < kMaxKeys; ++i) saved[i] = m_pPKCS12Key[i];
    const int savedCount = m_nKeyCount;
    std::vector<ByteString> savedOther = m_vOtherCert, savedCrl = m_vCrl;
    ByteString savedCertOid = m_bsCertBagEncOID, savedKeyOid = m_bsPkcs8KeyBagEncOID;

    int rc = 0;
    {
        RPFX pfx;
        ByteString authSafe;
        if (pfx.fromASN1Object(bsPFX.getBuffer(), static_cast<int>(bsPFX.getLength()), false) != 0) {
            fail("pfx", 1, pfx.getErrorInfo());
            rc = 1;
        } else if (pfx.getVersion() != 3) {
            fail("pfx", 2, "pfx version must be 3.");
            rc = 2;
        }
        if (rc == 0) {
            RContentInfo* ci = pfx.getAuthSafe();
            ByteString type = ci->getContentType();
            ByteString err;
            if (ci->getErrorCode() != 0) {
                fail("pAuthSafe", 3, ci->getErrorInfo());
                rc = 3;
            } else if (type != qx::oid::kData) {
                ByteString msg;
                msg.format2K("The authSafe content type(%s) is not data.", static_cast<char*>(type));
                fail("pAuthSafe", 4, msg);
                rc = 4;
            } else if (octetContent(ci->getContent(), &authSafe, &err) != 0) {
                fail("pAuthSafe", 4, err);
                rc = 4;
            }
        }
        // authSafe holds the content without the OCTET STRING header, the octets the MAC was made
        // over. readSafes follows only when the MAC has been verified.
        if (rc == 0) rc = checkMacFirst(pfx, authSafe);
        if (rc == 0) rc = readSafes(authSafe);
    }
    if (rc == 0) {
        funcScope.reenter();
        // Can only be tested at the end, when every safe has been read, since a pair may be spread
        // over several. The loop covers all entries, those held before the import included.
        for (int i = 0; i < m_nKeyCount; ++i) {
            PKCS12KeyEntry& e = m_pPKCS12Key[i];
            if (e.bsId.getLength() == 0 || e.bsCert.getLength() == 0 || e.bsKey.getLength() == 0) {
                fail("m_pPKCS12Key", 34, "There is a cert and key pair which is not match.");
                rc = 34;
                break;
            }
        }
    }
    if (rc != 0) {
        if (hadArray) {
            for (int i = 0; i < kMaxKeys; ++i) m_pPKCS12Key[i] = saved[i];
        } else {
            // The array was created by this import, so it goes again and getKeyAndCert keeps
            // answering that nothing has been read.
            delete[] m_pPKCS12Key;
            m_pPKCS12Key = nullptr;
        }
        m_nKeyCount = savedCount;
        // Swapping back needs no new memory, so this part of the restoring cannot fail for lack of
        // it.
        m_vOtherCert.swap(savedOther);
        m_vCrl.swap(savedCrl);
        m_bsCertBagEncOID = savedCertOid;
        m_bsPkcs8KeyBagEncOID = savedKeyOid;
    }
    return rc;
}

int PPKCS12::getKeyAndCert(int nIndex, ByteString* pKey, ByteString* pCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKeyAndCert", kLastEntered);
    if (!m_pPKCS12Key) return fail("m_pPKCS12Key", 1, "First, use setPKCS12Data.");
    // Code 2 covers an index outside the held pairs as well as an entry without an id.
    if (nIndex < 0 || nIndex >= m_nKeyCount || m_pPKCS12Key[nIndex].bsId.getLength() == 0) {
        return fail("m_pPKCS12Key", 2, "bsId value is empty.");
    }
    PKCS12KeyEntry& e = m_pPKCS12Key[nIndex];
    if (e.bsCert.getLength() == 0) return fail("m_pPKCS12Key", 3, "bsCert value is empty.");
    if (e.bsKey.getLength() == 0) return fail("m_pPKCS12Key", 4, "bsKey value is empty.");
    // Written only when both halves are there, so the caller never gets a key without its
    // certificate. Either pointer may be null when that half is not wanted.
    if (pKey) *pKey = e.bsKey;
    if (pCert) *pCert = e.bsCert;
    return 0;
}

ByteString& PPKCS12::getOtherCertificate(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOtherCertificate", kLastEntered);
    // Reset first, since a reference is returned and the error code is how a caller tells success
    // from failure. The returned string is not emptied when an error is set.
    m_nErrorCode = 0;
    if (m_vOtherCert.empty()) {
        m_nErrorCode = 1;
        fail("asnCert", 1, "The other certificate is empty.");
        return m_bsOutput;
    }
    if (nIndex < 0 || nIndex >= static_cast<int>(m_vOtherCert.size())) {
        m_nErrorCode = 2;
        fail("m_pASNOtherCert", 2, "The index is out of range.");
        return m_bsOutput;
    }
    ByteString& stored = m_vOtherCert[static_cast<size_t>(nIndex)];
    unsigned char first = 0;
    stored.getAt(0, &first);
    // A stored X.509 certificate begins with 30 and is returned as it is. An imported WTLS
    // certificate was wrapped by ProcessData and has to be unwrapped below.
    if (stored.getLength() > 0 && first == 0x30) {
        m_bsOutput = stored;
        return m_bsOutput;
    }
    ByteString cert, err;
    if (octetContent(stored, &cert, &err) != 0) {
        m_nErrorCode = 3;
        fail("asnCert", 3, err);
        return m_bsOutput;
    }
    m_bsOutput = cert;
    return m_bsOutput;
}

ByteString& PPKCS12::getCrl(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCrl", kLastEntered);
    m_nErrorCode = 0;
    if (m_vCrl.empty()) {
        m_nErrorCode = 1;
        fail("pfx", 1, "There are not CRLs");
        return m_bsOutput;
    }
    if (nIndex < 0 || nIndex >= static_cast<int>(m_vCrl.size())) {
        // With CRLs present, an index out of range gives an empty string and no error, so a caller
        // can count up until nothing comes back. It is emptied each time because callers get a
        // reference they could have written to.
        m_bsEmpty.empty();
        return m_bsEmpty;
    }
    // This is the held CRL itself and not a copy: changing it changes what makePKCS12Data writes,
    // and a later setCRL may move the vector's content and leave the reference dangling.
    return m_vCrl[static_cast<size_t>(nIndex)];
}
