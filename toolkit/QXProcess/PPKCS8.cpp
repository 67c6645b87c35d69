/*
 * Encrypts a private key or other data under a password into an EncryptedPrivateKeyInfo, and opens
 * such a structure again. A numbered row of one table gives cipher, sizes and derivation, and
 * setAlgorithm copies it into members that the later steps share. Building needs a password and
 * data first; it then derives key and IV, encrypts, and writes the salt, the count and, for PBES2,
 * the IV into the algorithm identifier. Reading lets the identifier pick the row, so it overwrites
 * the algorithm and iteration count that a later build on the same object would use. The cipher
 * steps drop the key, so a derivation must precede each one.
 */
#include "PPKCS8.h"

#include <string.h>

#include "ASN1OctetString.h"
#include "ObjectIdentifiers.h"
#include "PPKCS12.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXMac.h"
#include "QXRandom.h"
#include "RAlgorithmIdentifier.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RPBEParameter.h"
#include "RPBES2_params.h"
#include "RPBKDF2_params.h"
#include "RPrivateKeyInfo.h"
#include "RRC2_CBC_Parameter.h"

using B514Q::ByteString;

// Sixteen characters used as sixteen IV bytes, one block of the cipher in row 8. The IV is not
// written to the output, so changing this text would garble the first block of data already
// encrypted under that row.
const char PPKCS8::kFixedIV[] = "7305916248370592";

namespace {

// Returned when decryption fails and when the decrypted bytes do not parse as a PrivateKeyInfo.
// Damaged input can give the same code, so it does not prove that the password was wrong.
const int kWrongPassword = 4103;
// Applies to salts drawn for building; reading takes the salt at the length the input gives it.
const int kSaltLength = 8;

// How key and IV come out of the password.
enum Derivation {
    kTailIV,    // PBKDF1, the IV follows the key in T
    kHashedIV,  // PBKDF1, the IV is the hash of T[16 .. 20)
    kFixedIV,   // PBKDF1 key, the fixed IV
    kPKCS12,    // the PKCS #12 derivation
    // One PBKDF2 output holds the key and, behind it, an IV that is used when the input brought
    // none.
    kPBKDF2,
};

// One row holds what setAlgorithm needs for a scheme. The same OID may stand in several rows:
// kSeedCbc is both row 8 and row 24, and GetAlgorithm tells them apart by context.
struct Scheme {
    const char* oid;
    int hash;  // schemes 1-13; the PRF is chosen for 14-31
    int cipher;
    int key;
    // Row 8 lists 16 here, but setAlgorithm overrides that value because its IV is normally the
    // fixed one.
    int iv;
    // Only PBKDF1 looks at this field. PBE_Initialize chooses between the three derivations by
    // scheme number and m_bPKCS12KDF, so changing the entry in a row does not by itself send that
    // scheme to another derivation.
    Derivation kdf;
};

// Row n is scheme n; row 0 is unused.
const Scheme kSchemes[32] = {
    {nullptr, 0, 0, 0, 0, kPBKDF2},
    {qx::oid::kPbeMd2Des, 1000, 3000, 8, 8, kTailIV},
    {qx::oid::kPbeMd2Rc2, 1000, 3050, 5, 8, kTailIV},
    {qx::oid::kPbeMd5Des, 1002, 3000, 8, 8, kTailIV},
    {qx::oid::kPbeMd5Rc2, 1002, 3050, 5, 8, kTailIV},
    {qx::oid::kPbeSha1Des, 1011, 3000, 8, 8, kTailIV},
    {qx::oid::kPbeSha1Rc2, 1011, 3050, 5, 8, kTailIV},
    {qx::oid::kPbeSha1SeedCbc, 1011, 3020, 16, 16, kHashedIV},
    {qx::oid::kSeedCbc, 1011, 3020, 16, 16, kFixedIV},
    {qx::oid::kPbeSha1Neat, 1011, 3130, 16, 16, kPKCS12},
    {qx::oid::kPbeHas160Neat, 1020, 3130, 16, 16, kHashedIV},
    {qx::oid::kPbeSha1Aria128, 1011, 3091, 16, 16, kHashedIV},
    {qx::oid::kPbeHas160Aria128, 1020, 3091, 16, 16, kHashedIV},
    {qx::oid::kPbeSha1Des2Key, 1011, 3010, 16, 8, kPKCS12},
    {qx::oid::kDesCbc, 0, 3000, 8, 8, kPBKDF2},
    {qx::oid::kDesEde3Cbc, 0, 3011, 24, 8, kPBKDF2},
    {qx::oid::kRc2Cbc, 0, 3050, 5, 8, kPBKDF2},
    {qx::oid::kRc2Cbc, 0, 3051, 8, 8, kPBKDF2},
    {qx::oid::kRc2Cbc, 0, 3052, 16, 8, kPBKDF2},
    {qx::oid::kRc2Cbc, 0, 3054, 32, 8, kPBKDF2},
    {qx::oid::kRc5CbcPad, 0, 3070, 16, 8, kPBKDF2},
    {qx::oid::kRc5CbcPad, 0, 3071, 20, 8, kPBKDF2},
    {qx::oid::kRc5CbcPad, 0, 3072, 16, 8, kPBKDF2},
    {qx::oid::kRc5CbcPad, 0, 3073, 20, 8, kPBKDF2},
    {qx::oid::kSeedCbc, 0, 3020, 16, 16, kPBKDF2},
    {qx::oid::kNeatCbc, 0, 3130, 16, 16, kPBKDF2},
    {qx::oid::kAria128Cbc, 0, 3091, 16, 16, kPBKDF2},
    {qx::oid::kAria192Cbc, 0, 3092, 24, 16, kPBKDF2},
    {qx::oid::kAria256Cbc, 0, 3093, 32, 16, kPBKDF2},
    {qx::oid::kAes128Cbc, 0, 3110, 16, 16, kPBKDF2},
    {qx::oid::kAes192Cbc, 0, 3121, 24, 16, kPBKDF2},
    {qx::oid::kAes256Cbc, 0, 3122, 32, 16, kPBKDF2},
};

// Guards the index into kSchemes. The upper bound must follow the table: 32 rows with row 0 unused
// leave 1 to 31.
bool inTable(int n) { return n >= 1 && n <= 31; }

// Digest sizes for the hashes of rows 1 to 13: 1000 and 1002 give 16 bytes, the other two, 1011
// and 1020, give 20.
int hashLength(int hash) { return (hash == 1000 || hash == 1002) ? 16 : 20; }

}  // namespace

// The defaults repeat what setAlgorithm(24, 5030) would store, for instance m_nDKLength 32 as 16
// key bytes plus 16 IV bytes. If row 24 changes, these values must change with it.
PPKCS8::PPKCS8()
    : m_ucSetFlag(0),
      m_nAlgorithm(24),
      m_nHashAlg(5030),
      m_nEncAlg(3020),
      m_nDKLength(32),
      m_nIVLength(16),
      m_nHashLength(20),
      m_nKeyInfo(0),
      m_nKeyLength(0),
      m_bsAlgOID(qx::oid::kSeedCbc),
      m_nIterationCount(1024),
      m_nFixedIV(0),
      m_bPKCS12KDF(false) {
    m_pszClassName = "PPKCS8";
}

PPKCS8::~PPKCS8() {}

// Selects PRF 5030. A caller that has already read another PRF from the input must use the
// two-argument form, or the choice is lost.
void PPKCS8::setAlgorithm(PKCS8_ALGORITHM nAlgorithm) { setAlgorithm(nAlgorithm, 5030); }

// Copies a row into the members. The result for row 8 also depends on m_bPKCS12KDF, so when
// reading, GetAlgorithm has to run first because it sets that flag.
void PPKCS8::setAlgorithm(PKCS8_ALGORITHM nAlgorithm, int nPRF) {
    m_nAlgorithm = nAlgorithm;
    // No setting of an earlier row survives: outside the table nothing is
    // selected, and only scheme 8 uses the fixed IV.
    m_nFixedIV = 0;
    // There is no error return here; an unknown number shows up later, when getPKCS8Data tests
    // m_nAlgorithm again and refuses to build.
    if (!inTable(nAlgorithm)) {
        m_nEncAlg = 0;
        m_nDKLength = 0;
        m_nIVLength = 0;
        m_bsAlgOID.empty();
        return;
    }
    const Scheme& s = kSchemes[nAlgorithm];
    if (nAlgorithm > 13) {
        if (nPRF == 5030) {
            m_nHashAlg = 5030;
            m_nHashLength = 20;
        } else if (nPRF == 5040) {
            m_nHashAlg = 5040;
            m_nHashLength = 32;
        } else {
            // Zero marks an unsupported PRF. getPKCS8Data checks for it before any key is derived.
            m_nHashAlg = 0;
        }
        // PBKDF2 produces key and IV in one run, so the length covers both: row 31 gives 32 + 16 =
        // 48 and row 15 gives 24 + 8 = 32. In the rows up to 13 the same member means the key
        // alone.
        m_nDKLength = s.key + s.iv;
    } else {
        m_nHashAlg = s.hash;
        m_nHashLength = hashLength(s.hash);
        m_nDKLength = s.key;
    }
    m_nEncAlg = s.cipher;
    m_nIVLength = s.iv;
    m_bsAlgOID = s.oid;
    // This must follow the general assignment of m_nIVLength, which it replaces. With the fixed IV
    // nothing is derived for it, hence 0; under the PKCS #12 derivation 16 IV bytes are requested
    // instead.
    if (nAlgorithm == 8) {
        m_nFixedIV = 1;
        m_nIVLength = m_bPKCS12KDF ? 16 : 0;
    }
}

// Undoes the double meaning of m_nDKLength: scheme 31 gives 48 - 16 = 32, while scheme 13 gives
// its stored 16 unchanged.
int PPKCS8::keyLength() const { return m_nAlgorithm > 13 ? m_nDKLength - m_nIVLength : m_nDKLength; }

void PPKCS8::setIterationCount(int nCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIterationCount", kLastEntered);
    // A count set below 1 is raised to 1, so that it still stands for one round.
    m_nIterationCount = nCount < 1 ? 1 : nCount;
}

// A null pointer counts as an empty password, and the password is still marked as set. In
// m_ucSetFlag, 1 stands for the password, 2 for a parsed PrivateKeyInfo and 4 for unchecked data.
void PPKCS8::setPassword(const char* pszPassword) {
    m_bsPassword = pszPassword ? pszPassword : "";
    m_ucSetFlag |= 1;
}

void PPKCS8::setPassword(ByteString& bsPassword) {
    m_bsPassword = bsPassword;
    m_ucSetFlag |= 1;
}

// Parsing serves only as a check: the caller's bytes are kept as given, not re-encoded. On failure
// the data and flags from earlier calls stay in place.
int PPKCS8::setPrivateKeyInfo(ByteString& bsPriKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPrivateKeyInfo", kLastEntered);
    RPrivateKeyInfo pki;
    if (pki.fromASN1Object(bsPriKeyInfo.getBuffer(), static_cast<int>(bsPriKeyInfo.getLength()), false) != 0) {
        return fail("privateKeyInfo", 1, pki.getErrorInfo());
    }
    m_bsData = bsPriKeyInfo;
    m_ucSetFlag |= 2;
    return 0;
}

// Takes content without parsing it. It shares m_bsData with setPrivateKeyInfo, so whichever of the
// two succeeded last supplies what is encrypted.
int PPKCS8::setData(ByteString& bsData) {
    m_bsData = bsData;
    m_ucSetFlag |= 4;
    return 0;
}

// ---------------------------------------------------------------------------
// Encryption

int PPKCS8::getPKCS8Data(ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPKCS8Data", kLastEntered);
    if (!(m_ucSetFlag & 1)) return fail("Password", 1, "The Password does not setted.");
    // The mask 6 is 2 | 4, so either kind of content will do.
    if (!(m_ucSetFlag & 6)) return fail("PrivateKeyInfo", 2, "The PrivateKeyInfo or Data does not setted.");
    if (!inTable(m_nAlgorithm)) {
        ByteString msg;
        msg.format2K("The algorithm(%d) is not in the scheme table.", m_nAlgorithm);
        return fail("m_nAlgorithm", 3, msg);
    }
    if (m_nAlgorithm > 13 && m_nHashAlg == 0) {
        return fail("HMAC algorithm", 3,
                    "The HMAC algorithm is not supported algorithm that is setted by setAlgorithm().");
    }
    // An earlier read may have left this flag and an IV behind. The flag would divert the
    // derivation to PKCS #12, and PBKDF2 keeps any IV it finds, so a build without this reset
    // could reuse the IV of another input.
    m_bPKCS12KDF = false;
    m_bsIV.empty();
    m_bsKey.empty();
    // The data is passed only for its length: being non-empty, it makes PBE_Initialize draw a new
    // salt.
    if (PBE_Initialize(m_bsData) != 0) {
        funcScope.reenter();
        // Makes a copy, so that fail is not handed the object's own m_bsErrorInfo as its message.
        ByteString inner = m_bsErrorInfo;
        return fail("this", 3, inner);
    }
    // PBKDF1 leaves the IV empty for this scheme, and Encrypt picks its mode by whether an IV is
    // present, so the fixed one has to be in place before that call.
    if (m_nFixedIV == 1) m_bsIV = kFixedIV;
    ByteString cipher;
    if (Encrypt(m_bsData, &cipher) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 4, inner);
    }
    funcScope.reenter();
    RAlgorithmIdentifier alg;
    // These schemes record only salt and iteration count. The reader gets the IV by repeating the
    // derivation or from the fixed constant.
    if (m_nAlgorithm <= 13) {
        RPBEParameter pbe;
        pbe.setSalt(m_bsSalt);
        pbe.setIterationCount(m_nIterationCount);
        ByteString der = pbe.toASN1Object();
        if (pbe.getErrorCode() != 0 || alg.setAlgorithm(m_bsAlgOID, true) != 0) {
            return fail("pbeParameter", 5, pbe.getErrorInfo());
        }
        alg.setParameters(der);
    } else {
        // PBES2 nests two identifiers, one for the derivation and one for the cipher with its IV.
        // Both describe members filled by PBE_Initialize, so they can only be built after it.
        RAlgorithmIdentifier kdf, es;
        if (makeKeyDerivationFunc(&kdf) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", 6, inner);
        }
        if (makeEncryptionScheme(&es) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", 7, inner);
        }
        funcScope.reenter();
        RPBES2_params params;
        if (params.setKeyDerivationFunc(&kdf) != 0) return fail("pbes2Params", 8, params.getErrorInfo());
        if (params.setEncryptionScheme(&es) != 0) return fail("pbes2Params", 9, params.getErrorInfo());
        ByteString der = params.toASN1Object();
        if (params.getErrorCode() != 0 || alg.setAlgorithm(qx::oid::kPbes2, true) != 0) {
            return fail("pbes2Params", 10, params.getErrorInfo());
        }
        alg.setParameters(der);
    }
    REncryptedPrivateKeyInfo epki;
    if (epki.setEncryptionAlgorithm(&alg) != 0 || epki.setEncryptedData(cipher) != 0) {
        return fail("encryptedPrivateKeyInfo", 11, epki.getErrorInfo());
    }
    ByteString& der = epki.toASN1Object();
    // An empty encoding is treated as a failure even if no error code was set, so pOut is written
    // only with real output.
    if (epki.getErrorCode() != 0 || der.getLength() <= 0) {
        return fail("encryptedPrivateKeyInfo", 13, epki.getErrorInfo());
    }
    if (pOut) *pOut = der;
    return 0;
}

// Describes the derivation just done, so that a reader can repeat it from salt, count, PRF and,
// where needed, key length.
int PPKCS8::makeKeyDerivationFunc(RAlgorithmIdentifier* pKDF) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKeyDerivationFunc", kLastEntered);
    if (!pKDF) return fail("pKDF", 1, "The argument is NULL pointer.");
    RPBKDF2_params params;
    params.setSpecified(m_bsSalt);
    if (params.setIterationCount(m_nIterationCount) != 0) return fail("pbkdf2Params", 4, params.getErrorInfo());
    // These ciphers take keys of varying size, so the OID alone does not settle the length. The
    // value is the key without the IV: scheme 16 derives 5 + 8 = 13 bytes but records 5, which
    // GetAlgorithm accepts when reading.
    if (m_bsAlgOID == qx::oid::kRc2Cbc || m_bsAlgOID == qx::oid::kRc5CbcPad) {
        if (params.setKeyLength(keyLength()) != 0) return fail("pbkdf2Params", 4, params.getErrorInfo());
    }
    // HMAC with SHA-1 is the default PRF of PBKDF2 and is left out of the encoding; only the
    // SHA-256 variant has to be named.
    if (m_nHashAlg == 5040) {
        RAlgorithmIdentifier prf;
        if (prf.setAlgorithm(qx::oid::kHmacSha256, true) != 0 || params.setPRF(&prf) != 0) {
            return fail("prf", 2, params.getErrorInfo());
        }
    } else if (m_nHashAlg != 5030) {
        ByteString msg;
        msg.format2K("The hmac algorithm(%d) is not supported.", m_nHashAlg);
        return fail("pbkdf2Params_prf", 3, msg);
    }
    ByteString der = params.toASN1Object();
    if (params.getErrorCode() != 0) return fail("pbkdf2Params", 5, params.getErrorInfo());
    if (pKDF->setAlgorithm(qx::oid::kPbkdf2, true) != 0) return fail("pKDF", 1, pKDF->getErrorInfo());
    pKDF->setParameters(der);
    return 0;
}

// Writes the IV in the form the cipher's OID calls for: RC2 has a structure of its own, the other
// supported ciphers use a bare OCTET STRING.
int PPKCS8::makeEncryptionScheme(RAlgorithmIdentifier* pES) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeEncryptionScheme", kLastEntered);
    if (!pES || pES->setAlgorithm(m_bsAlgOID, true) != 0) {
        return fail("pES", 1, pES ? pES->getErrorInfo() : "The argument is NULL pointer.");
    }
    ByteString der;
    if (m_bsAlgOID == qx::oid::kRc2Cbc) {
        RRC2_CBC_Parameter rc2;
        // Version 160 is how RC2 parameters denote a 40-bit key, the 5 bytes of row 16;
        // GetAlgorithm maps 160 back to that row.
        if (m_nEncAlg == 3050) rc2.setVersion(160);
        if (rc2.setIV(m_bsIV) != 0) return fail("rc2CBCParam", 2, rc2.getErrorInfo());
        der = rc2.toASN1Object();
        if (rc2.getErrorCode() != 0) return fail("pES", 3, rc2.getErrorInfo());
    } else if (m_bsAlgOID == qx::oid::kRc5CbcPad) {
        // Rows 20 to 23 can be selected, but no build with them gets past this point;
        // parseEncryptionScheme refuses the same OID.
        return fail("RC5", 4, "The RC5 algorithm is not supported.");
    } else {
        ASN1OctetString iv;
        iv.setValue(m_bsIV);
        der = iv.toASN1Object();
        if (iv.getErrorCode() != 0) return fail("asnOctetString", 5, iv.getErrorInfo());
    }
    pES->setParameters(der);
    return 0;
}

// ---------------------------------------------------------------------------
// Decryption

int PPKCS8::getData(ByteString& bsEnc, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getData", kLastEntered);
    if (!(m_ucSetFlag & 1)) return fail("Password", 1, "Password is not found.");
    REncryptedPrivateKeyInfo epki;
    if (epki.fromASN1Object(bsEnc.getBuffer(), static_cast<int>(bsEnc.getLength()), false) != 0) {
        return fail("encryptedPrivateKeyInfo", 2, epki.getErrorInfo());
    }
    RAlgorithmIdentifier* alg = epki.getEncryptionAlgorithm();
    ByteString oid = alg->getAlgorithm();
    if (alg->getErrorCode() != 0) return fail("pAlgorithmId", 3, alg->getErrorInfo());
    // Nothing of an earlier input carries over into this one.
    m_bsIV.empty();
    m_bsSalt.empty();
    m_bsKey.empty();
    // GetAlgorithm decides by these two values. A 2 left over from a PBES2 input would make a
    // plain kSeedCbc resolve to scheme 24 instead of 8.
    m_nKeyInfo = 0;
    m_nKeyLength = 0;
    m_bPKCS12KDF = false;
    if (oid != qx::oid::kPbes2) {
        PKCS8_ALGORITHM n = 0;
        if (GetAlgorithm(oid, &n) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", 8, inner);
        }
        funcScope.reenter();
        // Must come after GetAlgorithm, which may have set m_bPKCS12KDF, because the IV length of
        // scheme 8 depends on it.
        setAlgorithm(n);
        RPBEParameter pbe;
        if (!(alg->getBitMask() & 1) || pbe.fromASN1Object(alg->getParameters()) != 0) {
            return fail("pbeParameter", 9, pbe.getErrorInfo());
        }
        m_bsSalt = pbe.getSalt();
        const long count = pbe.getIterationCount();
        // A count too large for int becomes 0, which the range check below rejects. With a 64-bit
        // long, a bare cast could turn 4294967297 into an acceptable 1.
        m_nIterationCount = count > 0x7fffffffL ? 0 : static_cast<int>(count);
    } else {
        ByteString& params = alg->getParameters();
        if (alg->getErrorCode() != 0 || params.getLength() == 0) return fail("pAlgorithmId", 4, alg->getErrorInfo());
        RPBES2_params pbes2;
        if (pbes2.fromASN1Object(params) != 0) return fail("pbes2Params", 5, pbes2.getErrorInfo());
        // The derivation part goes first, since parseEncryptionScheme uses the PRF and the key
        // length found here.
        if (parseKeyDerivationFunc(pbes2.getKeyDerivationFunc()) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", 6, inner);
        }
        if (parseEncryptionScheme(pbes2.getEncryptionScheme()) != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("this", 7, inner);
        }
        funcScope.reenter();
        // The IV a file carries must be one cipher block.
        if (m_bsIV.getLength() != 0 && m_bsIV.getLength() != m_nIVLength) {
            ByteString msg;
            msg.format2K("The IV length(%ld) is not the cipher's block length(%d).", m_bsIV.getLength(),
                         m_nIVLength);
            return fail("m_bsIV", 13, msg);
        }
    }
    // A crafted count must not hold the caller.
    if (m_nIterationCount < 1 || m_nIterationCount > PPKCS12::kMaxIterations) {
        ByteString msg;
        msg.format2K("The iteration count(%d) is out of range.", m_nIterationCount);
        return fail("m_nIterationCount", 12, msg);
    }
    // An empty trigger makes PBE_Initialize keep the salt taken from the input; a new one would
    // yield a different key.
    ByteString empty;
    if (PBE_Initialize(empty) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 10, inner);
    }
    // Scheme 8 sets m_nFixedIV under both of its derivations. When PKCS #12 supplied the IV, that
    // one must stand.
    if (m_nFixedIV == 1 && !m_bPKCS12KDF) m_bsIV = kFixedIV;
    ByteString cipher = epki.getEncryptedData();
    ByteString plain;
    if (Decrypt(cipher, &plain) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("Decrypt", kWrongPassword, inner);
    }
    funcScope.reenter();
    if (plain.getLength() == 0) return fail("bsDecryptedData", 11, "Decrypted data length zero.");
    if (pOut) *pOut = plain;
    return 0;
}

// Decrypts through getData and then requires a PrivateKeyInfo. The caller receives the encoding of
// the parsed object rather than the raw decrypted bytes.
int PPKCS8::getPrivateKeyInfo(ByteString& bsEnc, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPrivateKeyInfo", kLastEntered);
    m_bPKCS12KDF = false;
    ByteString plain;
    const int rc = getData(bsEnc, &plain);
    if (rc != 0) {
        ByteString inner = m_bsErrorInfo;
        // Passes the code of getData on unchanged, so kWrongPassword stays recognisable to the
        // caller.
        return fail("this", rc, inner);
    }
    funcScope.reenter();
    RPrivateKeyInfo pki;
    if (pki.fromASN1Object(plain.getBuffer(), static_cast<int>(plain.getLength()), false) != 0) {
        // A wrong key can by chance leave padding that looks valid, so decryption succeeds with
        // garbage; this parse is what catches that case.
        return fail("privateKeyInfo", kWrongPassword, pki.getErrorInfo());
    }
    ByteString& der = pki.toASN1Object();
    if (pki.getErrorCode() != 0) return fail("privateKeyInfo", kWrongPassword, pki.getErrorInfo());
    if (pOut) *pOut = der;
    return 0;
}

// Fills salt, count, key length and PRF from the input. The count is only stored here; getData
// checks its range for both kinds of identifier.
int PPKCS8::parseKeyDerivationFunc(RAlgorithmIdentifier* pKDF) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKeyDerivationFunc", kLastEntered);
    if (!pKDF || !(pKDF->getBitMask() & 1)) return fail("pKDF", 1, "The key derivation function has no parameters.");
    RPBKDF2_params params;
    if (params.fromASN1Object(pKDF->getParameters()) != 0) return fail("pbkdf2Params", 2, params.getErrorInfo());
    if (params.getBitMask() & 1) {
        m_bsSalt = params.getSpecified();
        if (params.getErrorCode() != 0) return fail("pbkdf2Params", 3, params.getErrorInfo());
    } else {
        m_bsSalt.empty();
    }
    const long count = params.getIterationCount();
    m_nIterationCount = count > 0x7fffffffL ? 0 : static_cast<int>(count);
    if (params.getBitMask() & 4) {
        const long len = params.getKeyLength();
        // An out-of-range length becomes -1 instead of being truncated. The RC2 branch of
        // GetAlgorithm reads it and refuses anything but 5, while 0 means that no length was
        // given.
        m_nKeyLength = (len < 0 || len > 0xffff) ? -1 : static_cast<int>(len);
    }
    ByteString prf = params.getPRF()->getAlgorithm();
    if (prf == qx::oid::kHmacSha1) {
        m_nHashAlg = 5030;
    } else if (prf == qx::oid::kHmacSha256) {
        m_nHashAlg = 5040;
    } else {
        ByteString msg;
        msg.format2K("The %s algorithm is not supported.", static_cast<char*>(prf));
        return fail("pbkdf2Param_prf", 4, msg);
    }
    return 0;
}

// Finds IV and scheme from the cipher identifier. It relies on parseKeyDerivationFunc having
// already set m_nHashAlg and, for RC2, m_nKeyLength.
int PPKCS8::parseEncryptionScheme(RAlgorithmIdentifier* pES) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseEncryptionScheme", kLastEntered);
    ByteString oid = pES ? pES->getAlgorithm() : ByteString();
    if (!pES || pES->getErrorCode() != 0) {
        return fail("pES", 1, pES ? pES->getErrorInfo() : "The argument is NULL pointer.");
    }
    if (oid == qx::oid::kRc2Cbc) {
        if (!(pES->getBitMask() & 1)) return fail("pES", 1, "The RC2 parameters are missing.");
        RRC2_CBC_Parameter rc2;
        if (rc2.fromASN1Object(pES->getParameters()) != 0) return fail("rc2CBCParameter", 2, rc2.getErrorInfo());
        if (rc2.getBitMask() & 1) {
            const long v = rc2.getVersion();
            // A version that does not fit becomes -1, which GetAlgorithm rejects as unsupported; 0
            // would instead make it fall back on the key length.
            m_nKeyInfo = (v < 0 || v > 0xffff) ? -1 : static_cast<int>(v);
        }
        m_bsIV = rc2.getIV();
        if (rc2.getErrorCode() != 0) return fail("rc2CBCParameter", 3, rc2.getErrorInfo());
    } else if (oid == qx::oid::kRc5CbcPad) {
        return fail("rc5CBCParameters", 3, "The RC5 algorithm is not supported.");
    } else {
        ByteString params = pES->getParameters();
        if (pES->getErrorCode() != 0) return fail("this", 8, pES->getErrorInfo());
        // Without parameters m_bsIV stays empty, and PBKDF2 then takes the IV from its own output.
        if (params.getLength() != 0) {
            ASN1OctetString iv;
            if (iv.fromASN1Object(params.getBuffer(), static_cast<int>(params.getLength()), false) != 0) {
                return fail("this", 9, iv.getErrorInfo());
            }
            m_bsIV = iv.getValue();
        }
        // The value 2 tells GetAlgorithm that the OID came from inside PBES2, which turns kSeedCbc
        // into scheme 24 rather than the PBKDF1 scheme 8.
        m_nKeyInfo = 2;
    }
    PKCS8_ALGORITHM n = 0;
    if (GetAlgorithm(oid, &n) != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("this", 10, inner);
    }
    // Hands the parsed PRF on, because the one-argument form would reset it to 5030.
    setAlgorithm(n, m_nHashAlg);
    return 0;
}

// Turns an OID into a scheme number. It is more than a lookup: it reads m_nKeyInfo and
// m_nKeyLength, which must be set first, and it switches m_bPKCS12KDF on for some OIDs, which
// setAlgorithm and PBE_Initialize then act on.
int PPKCS8::GetAlgorithm(ByteString& bsOID, PKCS8_ALGORITHM* pAlgorithm) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GetAlgorithm", kLastEntered);
    struct Map {
        const char* oid;
        int scheme;
    };
    // Holds the OIDs that need no context. Several may lead to one scheme, as the three spellings
    // of ARIA-128 CBC all give 26.
    static const Map kMap[] = {
        {qx::oid::kPbeSha1SeedCbc, 7},
        {qx::oid::kPbeMd5Des, 3},
        {qx::oid::kPbeMd5Rc2, 4},
        {qx::oid::kPbeSha1Des, 5},
        {qx::oid::kPbeSha1Rc2, 6},
        {qx::oid::kAes128Cbc, 29},
        {qx::oid::kAria128Cbc, 26},
        {qx::oid::kAria128CbcStd, 26},
        {qx::oid::kAria128CbcAlt, 26},
        {qx::oid::kPbeSha1Aria128, 11},
        {qx::oid::kPbeSha1Aria128Alt, 11},
        {qx::oid::kPbeHas160Aria128, 12},
        {qx::oid::kPbeHas160Aria128Alt, 12},
        {qx::oid::kAria192Cbc, 27},
        {qx::oid::kAria256Cbc, 28},
        {qx::oid::kAes192Cbc, 30},
        {qx::oid::kAes256Cbc, 31},
        {qx::oid::kPbeSha1Des2Key, 13},
        {qx::oid::kDesCbc, 14},
        {qx::oid::kDesEde3Cbc, 15},
    };
    int n = 0;
    if (bsOID == qx::oid::kSeedCbc) {
        n = m_nKeyInfo == 2 ? 24 : 8;
    } else if (bsOID == qx::oid::kPbeSeedCbc) {
        if (m_nKeyInfo == 2) {
            n = 24;
        } else {
            n = 8;
            m_bPKCS12KDF = true;
        }
    } else if (bsOID == qx::oid::kPbeSha1Des3Key) {
        // Row 15 is borrowed for its cipher and its sizes, 24 key and 8 IV bytes. The flag
        // replaces that row's PBKDF2 by the PKCS #12 derivation.
        n = 15;
        m_bPKCS12KDF = true;
    } else if (bsOID == qx::oid::kRc2Cbc) {
        // An explicit version decides alone. Only when it is 0 does the key length from the PBKDF2
        // parameters count, and then just 5 bytes are accepted.
        if (m_nKeyInfo == 160) {
            n = 16;
        } else if (m_nKeyInfo != 0) {
            ByteString msg;
            msg.format2K("RC2ParameterVersion(%d) is not supported.", m_nKeyInfo);
            return fail("m_nKeyInfo", 2, msg);
        } else if (m_nKeyLength == 5) {
            n = 16;
        } else if (m_nKeyLength == 0) {
            return fail("m_nKeyInfo & m_nKeyLength", 1, "Key information does not enough.");
        } else {
            ByteString msg;
            msg.format2K("RC2KeyLength(%d) is not supported.", m_nKeyLength);
            return fail("m_nKeyLength", 3, msg);
        }
    } else {
        for (const Map& m : kMap) {
            if (bsOID == m.oid) {
                n = m.scheme;
                break;
            }
        }
    }
    if (n == 0) {
        ByteString msg;
        msg.format2K("bsOID(%s) is unknown OID.", static_cast<char*>(bsOID));
        return fail("bsOID", 1, msg);
    }
    if (pAlgorithm) *pAlgorithm = n;
    return 0;
}

// ---------------------------------------------------------------------------
// Key derivation

int PPKCS8::PBE_Initialize(ByteString& bsTrigger) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PBE_Initialize", kLastEntered);
    if (bsTrigger.getLength() != 0) {
        QXRandom rnd;
        ByteString salt;
        if (rnd.GenerateRandom(2020, kSaltLength, &salt) != 0 || salt.getLength() != kSaltLength) {
            return fail("salt", 1, rnd.getErrorInfo());
        }
        m_bsSalt = salt;
    }
    // Tested before the scheme number, because triple DES from a PKCS #12 OID runs as scheme 15
    // and would otherwise go to PBKDF2.
    if (m_bPKCS12KDF || m_nAlgorithm == 9 || m_nAlgorithm == 13) {
        PPKCS12 pkcs12;
        ByteString key, iv;
        // Id 1 yields the key and id 2 the IV, from the same password, salt and count. For scheme
        // 15 that is 24 and then 8 bytes; both are stored only once both calls have succeeded.
        if (pkcs12.keyGenAsc(m_bsPassword, m_bsSalt, 1, m_nIterationCount, keyLength(), &key) != 0) {
            return fail("pkcs12", 4, pkcs12.getErrorInfo());
        }
        if (pkcs12.keyGenAsc(m_bsPassword, m_bsSalt, 2, m_nIterationCount, m_nIVLength, &iv) != 0) {
            return fail("pkcs12", 5, pkcs12.getErrorInfo());
        }
        m_bsKey = key;
        m_bsIV = iv;
        return 0;
    }
    if (m_nAlgorithm > 13) {
        if (PBKDF2() != 0) {
            funcScope.reenter();
            ByteString inner = m_bsErrorInfo;
            return fail("PBKDF2", 7, inner);
        }
        return 0;
    }
    if (PBKDF1() != 0) {
        funcScope.reenter();
        ByteString inner = m_bsErrorInfo;
        return fail("PBKDF1", 6, inner);
    }
    return 0;
}

// Hashes password and salt, repeats the hash up to the iteration count, and cuts the key from the
// start of the result T. Where the IV comes from depends on the row's kdf.
int PPKCS8::PBKDF1() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PBKDF1", kLastEntered);
    ByteString in = m_bsPassword;
    in += m_bsSalt;
    ByteString T;
    QXHash hash;
    // Schemes 1 to 6 also take 8 IV bytes from T. Scheme 5 needs 8 + 8 = 16 of the 20 bytes that
    // SHA-1 gives; scheme 3 uses up all 16 of its hash.
    const int need = m_nDKLength + (m_nAlgorithm <= 6 ? 8 : 0);
    if (hash.DigestData(m_nHashAlg, in, &T, m_nIterationCount <= 1 ? 1 : m_nIterationCount) != 0 ||
        T.getLength() < need || T.getLength() < 16) {
        return fail("hash", 1, hash.getErrorInfo());
    }
    in.empty();
    m_bsKey.setBuffer(T.getBuffer(), m_nDKLength);
    const Derivation kdf = kSchemes[m_nAlgorithm].kdf;
    if (kdf == kTailIV) {
        // For the DES rows this is T[8 .. 16), right behind the 8-byte key.
        m_bsIV.setBuffer(T.getBuffer() + m_nDKLength, 8);
    } else if (kdf == kHashedIV) {
        ByteString h;
        // The 16-byte key ends at T[16], so four bytes of a 20-byte digest remain. They are hashed
        // once more and the first 16 bytes of that digest become the IV.
        if (T.getLength() < 20 || hash.DigestData(m_nHashAlg, T.getBuffer() + 16, 4, &h, 1) != 0 ||
            h.getLength() < 16) {
            return fail("hash", 2, hash.getErrorInfo());
        }
        m_bsIV.setBuffer(h.getBuffer(), 16);
    }
    return 0;
}

int PPKCS8::PBKDF2_F(int nBlock, ByteString* pBlock) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PBKDF2_F", kLastEntered);
    ByteString in = m_bsSalt;
    const unsigned char idx[4] = {static_cast<unsigned char>((nBlock + 1) >> 24),
                                  static_cast<unsigned char>((nBlock + 1) >> 16),
                                  static_cast<unsigned char>((nBlock + 1) >> 8),
                                  static_cast<unsigned char>(nBlock + 1)};
    ByteString idxBytes(idx, 4);
    in += idxBytes;
    QXMac mac;
    ByteString U, F;
    if (mac.GenerateMAC(m_nHashAlg, m_bsPassword, in, &U) != 0) return fail("mac", 1, mac.getErrorInfo());
    F = U;
    for (int j = 2; j <= m_nIterationCount; ++j) {
        ByteString next;
        if (mac.GenerateMAC(m_nHashAlg, m_bsPassword, U, &next) != 0 || next.getLength() != F.getLength()) {
            return fail("mac", 2, mac.getErrorInfo());
        }
        U = next;
        unsigned char* f = F.getBuffer();
        const unsigned char* u = U.getBuffer();
        for (long k = 0; k < F.getLength(); ++k) f[k] ^= u[k];
    }
    if (pBlock) *pBlock = F;
    return 0;
}

// Derives m_nDKLength bytes and splits them, key first. Scheme 31 asks for 48: bytes 0 to 31 are
// the key and 32 to 47 the IV.
int PPKCS8::PBKDF2() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "PBKDF2", kLastEntered);
    // The whole derivation in one call: the keyed HMAC pads are hashed once
    // for every iteration of every block.
    ByteString dk;
    QXMac mac;
    if (mac.PBKDF2(m_nHashAlg, m_bsPassword.getBuffer(), static_cast<int>(m_bsPassword.getLength()),
                   m_bsSalt.getBuffer(), static_cast<int>(m_bsSalt.getLength()), m_nIterationCount, m_nDKLength,
                   &dk) != 0) {
        return fail("mac", 1, mac.getErrorInfo());
    }
    const int keyLen = m_nDKLength - m_nIVLength;
    m_bsKey.setBuffer(dk.getBuffer(), keyLen);
    // An IV read from the input takes precedence over the derived tail. When building, m_bsIV was
    // emptied beforehand, so the tail is used and then written into the parameters.
    if (m_bsIV.getLength() == 0) m_bsIV.setBuffer(dk.getBuffer() + keyLen, m_nIVLength);
    return 0;
}

// ---------------------------------------------------------------------------
// Cipher steps

int PPKCS8::Encrypt(ByteString& bsIn, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "Encrypt", kLastEntered);
    QXEncrypt enc;
    const int mode = m_bsIV.getLength() > 0 ? 4 : 0;
    const int rc = enc.EncryptData(m_nEncAlg, mode, m_bsKey, m_bsIV, bsIn, pOut, 2);
    // The key is dropped whether or not the call succeeded, so another run needs a new derivation.
    m_bsKey.empty();
    if (rc != 0) return fail("encrypt.EncryptData()", 1, enc.getErrorInfo());
    return 0;
}

// The mode choice and the final argument must match Encrypt, or data written by this class could
// not be read back. A wrong password usually surfaces here as an error, which getData reports as
// kWrongPassword.
int PPKCS8::Decrypt(ByteString& bsIn, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "Decrypt", kLastEntered);
    QXEncrypt enc;
    const int mode = m_bsIV.getLength() > 0 ? 4 : 0;
    const int rc = enc.DecryptData(m_nEncAlg, mode, m_bsKey, m_bsIV, bsIn, pOut, 2);
    m_bsKey.empty();
    if (rc != 0) return fail("encrypt.DecryptData()", 1, enc.getErrorInfo());
    return 0;
}
