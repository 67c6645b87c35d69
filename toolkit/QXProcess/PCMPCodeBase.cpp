/*
 * Holds the names, reference values, certificates and key pairs of a certificate request or
 * update. Private keys are kept encrypted under a key and IV drawn in the constructor: setters and
 * generators go through storeKey, getters through loadKey. Setters for the signing and Km
 * certificates parse them at once and fill the fields derived from them. Further key pairs sit in
 * parallel arrays that setOtherCertCnt must allocate before an indexed call can work. The current
 * and the old signing certificate share m_bsSubject and m_bsIssuer, so the one parsed last decides
 * them.
 */
#include "PCMPCodeBase.h"

#include <new>

#include "PCertUtil2.h"
#include "PGenKeyPair.h"
#include "QXEncrypt.h"
#include "QXRandom.h"

using B514Q::ByteString;

namespace {

// These are the toolkit's own codes. storeKey and loadKey must use the same cipher, mode and
// padding, which is why both take them from here.
const int kSHA1Random = 2020;
const int kSEED = 3020;
const int kCBC = 4;
const int kPKCS5Padding = 2;
const int kSHA1 = 1011;
const int kKcdsaPQG = 15;
const char kIndexText[] = "The index exceed the OtherCertCount.";

// Null and "" both clear the field, so a null argument does not reach ByteString's assignment.
void assign(ByteString& field, const char* text) {
    if (text && *text)
        field = text;
    else
        field.empty();
}

}  // namespace

PCMPCodeBase::PCMPCodeBase()
    : m_nAlgInfo(0),
      m_nKmAlgInfo(0),
      m_nReqCertTemplate(0),
      m_bKmKeyGenUser(true),
      m_bKeyUpdateWithNewKey(true),
      m_bCaBackup(false),
      m_nCAType(0),
      m_bKeyPairByHSM(false),
      m_nOtherCertCnt(0),
      m_nHashAlg(kSHA1) {
    m_pszClassName = "PCMPCodeBase";
    // Should the generator fail, the key stays short and every key setter
    // fails in the cipher: no key is then held at all.
    QXRandom random;
    // SEED takes a 128-bit key and works on 128-bit blocks, hence 16 octets for the key and 16 for
    // the CBC IV. Both must stay unchanged while the object lives, or keys already stored could no
    // longer be decrypted.
    random.GenerateRandom(kSHA1Random, 16, &m_bsMemKey);
    random.GenerateRandom(kSHA1Random, 16, &m_bsMemIV);
}

PCMPCodeBase::~PCMPCodeBase() {}

void PCMPCodeBase::setSenderRecipientDN(ByteString& sender, ByteString& recipient) {
    m_bsSenderDN = sender;
    m_bsRecipientDN = recipient;
}

void PCMPCodeBase::setSenderRecipientDN(const char* sender, const char* recipient) {
    assign(m_bsSenderDN, sender);
    assign(m_bsRecipientDN, recipient);
}

void PCMPCodeBase::setReferenceAuthCode(ByteString& refNum, ByteString& authCode) {
    m_bsRefNum = refNum;
    m_bsAuthCode = authCode;
}

void PCMPCodeBase::setReferenceAuthCode(const char* refNum, const char* authCode) {
    assign(m_bsRefNum, refNum);
    assign(m_bsAuthCode, authCode);
}

// Stores the two values as they are; no encryption happens here.
void PCMPCodeBase::setEncryptedVID(ByteString& idn, ByteString& random) {
    m_bsIDN = idn;
    m_bsRandomNum = random;
}

// ------------------------------------------------------------ key storage

int PCMPCodeBase::storeKey(ByteString& plain, ByteString* field, const char* member, int code) {
    QXEncrypt cipher;
    if (cipher.EncryptData(kSEED, kCBC, m_bsMemKey, m_bsMemIV, plain, field, kPKCS5Padding) > 0) {
        // A failed store also drops the key held before, so a later getter reports that the key is
        // not set instead of returning an outdated one.
        field->empty();
        return fail(member, code, cipher.getErrorInfo());
    }
    return 0;
}

int PCMPCodeBase::loadKey(ByteString& cipherText, ByteString* out, int code) {
    if (!out) return fail("decrypt", code, "The output is null.");
    QXEncrypt cipher;
    // The length is tested first, so an empty field is reported as a missing key and the cipher is
    // not called.
    if (cipherText.getLength() == 0 ||
        cipher.DecryptData(kSEED, kCBC, m_bsMemKey, m_bsMemIV, cipherText, out, kPKCS5Padding) > 0) {
        // Whatever the caller's buffer held before is cleared, so a failed read cannot be mistaken
        // for a key.
        out->empty();
        return fail("decrypt", code,
                    cipherText.getLength() == 0 ? "The private key is not set." : cipher.getErrorInfo());
    }
    return 0;
}

int PCMPCodeBase::parseFailed(int code) {
    // Copies the entry left by the parse step, then wraps it in a new one under the setter's own
    // code. The caller sees 2, and the parse step's own code is found in the error info.
    ByteString inner = m_bsErrorInfo;
    return fail("this", code, inner);
}

int PCMPCodeBase::setSignKeyCert(ByteString& key, ByteString& cert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignKeyCert");
    if (storeKey(key, &m_bsSignPriKeyInfo, "encrypt", 1) != 0) return 1;
    // The new key also becomes the old one. To hold a different old key, call setOldSignKeyCert
    // after this method; in the reverse order this line overwrites it.
    m_bsOldSignPriKeyInfo = m_bsSignPriKeyInfo;
    m_bsSignCert = cert;
    // Key and certificate are already stored when parsing fails, so code 2 leaves them in place
    // with the derived fields only partly renewed.
    return parseSignCert() != 0 ? parseFailed(2) : 0;
}

int PCMPCodeBase::setKmKeyCert(ByteString& key, ByteString& cert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKmKeyCert");
    if (storeKey(key, &m_bsKmPriKeyInfo, "encrypt", 1) != 0) return 1;
    // As with the signing key, a separate old key has to be set after this call.
    m_bsOldKmPriKeyInfo = m_bsKmPriKeyInfo;
    m_bsKmCert = cert;
    return parseKmCert() != 0 ? parseFailed(2) : 0;
}

int PCMPCodeBase::setOldSignKeyCert(ByteString& key, ByteString& cert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOldSignKeyCert");
    if (storeKey(key, &m_bsOldSignPriKeyInfo, "encrypt", 1) != 0) return 1;
    m_bsOldSignCert = cert;
    // Parsing the old certificate also sets m_bsSubject and m_bsIssuer, replacing those taken from
    // the current signing certificate if that was set earlier.
    return parseOldSignCert() != 0 ? parseFailed(2) : 0;
}

int PCMPCodeBase::setOldKmKeyCert(ByteString& key, ByteString& cert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOldKmKeyCert");
    if (storeKey(key, &m_bsOldKmPriKeyInfo, "encrypt", 1) != 0) return 1;
    m_bsOldKmCert = cert;
    return parseOldKmCert() != 0 ? parseFailed(2) : 0;
}

int PCMPCodeBase::setOldOtherKeyCert(int index, ByteString& key, ByteString& cert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOldOtherKeyCert");
    if (!validIndex(index)) return fail("m_nOtherCertCnt", 1, kIndexText);
    if (storeKey(key, &m_pOtherOldPriKeyInfo[index], "m_nOtherCertCnt", 2) != 0) return 2;
    // The certificate is stored without being parsed, so a malformed one is not noticed here.
    m_pOtherOldCert[index] = cert;
    return 0;
}

// Unlike setSignKeyCert, this leaves the old key, the certificate and the fields derived from it
// untouched.
int PCMPCodeBase::setSignKeyPair(ByteString& key, ByteString& pub) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignKeyPair");
    if (storeKey(key, &m_bsSignPriKeyInfo, "encrypt", 1) != 0) return 1;
    m_bsSignPubKeyInfo = pub;
    return 0;
}

int PCMPCodeBase::setKmKeyPair(ByteString& key, ByteString& pub) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKmKeyPair");
    // A failed store is code 2 here, while setSignKeyPair reports it as 1.
    if (storeKey(key, &m_bsKmPriKeyInfo, "encrypt", 2) != 0) return 2;
    m_bsKmPubKeyInfo = pub;
    return 0;
}

// Replaces the private key alone; the public key and certificate stay, so the caller must see that
// they still match.
int PCMPCodeBase::setKmKey(ByteString& key) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKmKey");
    return storeKey(key, &m_bsKmPriKeyInfo, "encrypt", 1);
}

int PCMPCodeBase::setOtherKeyPair(int index, ByteString& key, ByteString& pub) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOtherKeyPair");
    if (!validIndex(index)) return fail("m_pOtherPubKeyInfo", 1, kIndexText);
    if (storeKey(key, &m_pOtherPriKeyInfo[index], "encrypt", 2) != 0) return 2;
    m_pOtherPubKeyInfo[index] = pub;
    return 0;
}

int PCMPCodeBase::getSignPrivateKeyInfo(ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignPrivateKeyInfo");
    return loadKey(m_bsSignPriKeyInfo, out, 1);
}

int PCMPCodeBase::getKmPrivateKeyInfo(ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKmPrivateKeyInfo");
    return loadKey(m_bsKmPriKeyInfo, out, 1);
}

int PCMPCodeBase::getOldSignPrivateKeyInfo(ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOldSignPrivateKeyInfo");
    return loadKey(m_bsOldSignPriKeyInfo, out, 1);
}

int PCMPCodeBase::getOldKmPrivateKeyInfo(ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOldKmPrivateKeyInfo");
    return loadKey(m_bsOldKmPriKeyInfo, out, 1);
}

int PCMPCodeBase::getOtherPrivateKeyInfo(int index, ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOtherPrivateKeyInfo");
    if (!validIndex(index)) {
        // loadKey is not reached for a bad index, so the output is cleared here to match its
        // behaviour on failure.
        if (out) out->empty();
        return fail("m_pOtherPubKeyInfo", 3, "The index is exceed the OtherCertCount.");
    }
    return loadKey(m_pOtherPriKeyInfo[index], out, 1);
}

int PCMPCodeBase::getOldOtherPriKeyInfo(int index, ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOldOtherPriKeyInfo");
    if (!validIndex(index)) {
        if (out) out->empty();
        return fail("m_nOtherCertCnt", 1, kIndexText);
    }
    // Code 1 is taken by the index check, so a key that cannot be read gives 2; in
    // getOtherPrivateKeyInfo the index gives 3 and the key 1.
    return loadKey(m_pOtherOldPriKeyInfo[index], out, 2);
}

// ------------------------------------------------------------------ slots

int PCMPCodeBase::setOtherCertCnt(int count) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOtherCertCnt");
    // Refused before anything is released, so a count out of range leaves the existing slots as
    // they were.
    if (count < 0 || count > kMaxOtherCertCnt) return fail("nCount", 4, "The other certificate count is out of range.");
    // Every accepted call discards the contents of all slots, even when the count does not change,
    // so it belongs before the slot setters.
    m_pOtherGenCert.reset();
    m_pOtherAlgName.reset();
    m_pOtherAlgInfo.reset();
    m_pOtherPriKeyInfo.reset();
    m_pOtherPubKeyInfo.reset();
    m_pOtherCert.reset();
    m_pOtherOldCert.reset();
    m_pOtherOldPriKeyInfo.reset();
    // The count stays 0 until all arrays exist. A failed allocation therefore leaves it at 0, even
    // though some arrays may already be allocated.
    m_nOtherCertCnt = 0;

    // One element more than asked for: a count of 3 allocates 4, and a count of 0 still gives
    // arrays of one element.
    const size_t n = static_cast<size_t>(count) + 1;
    struct Slot {
        std::unique_ptr<ByteString[]>* array;
        const char* text;
        int code;
    };
    m_pOtherGenCert.reset(new (std::nothrow) ByteString[n]);
    if (!m_pOtherGenCert) return fail("m_pOtherGenCert", 1, "The memory(m_pOtherGenCert) allocation is failed.");
    m_pOtherAlgName.reset(new (std::nothrow) ByteString[n]);
    if (!m_pOtherAlgName) return fail("m_pOtherAlgName", 2, "The memory(m_pOtherAlgName) allocation is failed.");
    // The trailing parentheses set the integers to zero; without them they would start with
    // indeterminate values.
    m_pOtherAlgInfo.reset(new (std::nothrow) int32_t[n]());
    if (!m_pOtherAlgInfo) return fail("m_pOtherAlgInfo", 3, "The memory(m_pOtherAlgInfo) allocation is failed.");
    const Slot rest[] = {
        {&m_pOtherPriKeyInfo, "The memory(m_pOtherPriKeyInfo) allocation is failed.", 1},
        {&m_pOtherPubKeyInfo, "The memory(m_pOtherPubKeyInfo) allocation is failed.", 2},
        {&m_pOtherCert, "The memory(m_pOtherCert) allocation is failed.", 2},
        {&m_pOtherOldCert, "The memory(m_pOtherOldCert) allocation is failed.", 2},
        {&m_pOtherOldPriKeyInfo, "The memory(m_pOtherOldPriKeyInfo) allocation is failed.", 2},
    };
    // Codes 1 and 2 are shared with the allocations above, so the message is what identifies the
    // array that failed.
    for (const Slot& s : rest) {
        s.array->reset(new (std::nothrow) ByteString[n]);
        if (!*s.array) return fail("memory", s.code, s.text);
    }
    m_nOtherCertCnt = count;
    return 0;
}

// ------------------------------------------------------------- generation

int PCMPCodeBase::generate(int alg, bool allowPQG, ByteString* pub, ByteString* field, int genCode, int encCode) {
    ByteString params;
    // Stored domain parameters are passed on only for algorithm 15 and only where the caller
    // allows them; otherwise the generator gets an empty value.
    if (allowPQG && alg == kKcdsaPQG && m_bsKCDSA_PQG.getLength() != 0) params = m_bsKCDSA_PQG;
    PGenKeyPair gen;
    ByteString plain;
    if (gen.genKeyPair(static_cast<PGenKeyPair_Algorithm>(alg), params, &plain, pub) != 0) {
        plain.erase();
        return fail("genKeyPair", genCode, gen.getErrorInfo());
    }
    // The result is saved so that the plain key is erased on success and failure alike. The public
    // key has gone straight to the caller's field by now, so if encryption fails it is left beside
    // an empty private key.
    const int rc = storeKey(plain, field, "encrypt", encCode);
    plain.erase();
    return rc;
}

int PCMPCodeBase::generateSignKeyPair(int alg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "generateSignKeyPair");
    return generate(alg, true, &m_bsSignPubKeyInfo, &m_bsSignPriKeyInfo, 1, 2);
}

int PCMPCodeBase::generateKmKeyPair(int alg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "generateKmKeyPair");
    // Parameters from setKCDSA_PQG are not used for this pair, even with algorithm 15.
    return generate(alg, false, &m_bsKmPubKeyInfo, &m_bsKmPriKeyInfo, 1, 2);
}

int PCMPCodeBase::generateOtherKeyPair(int index, int alg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "generateOtherKeyPair");
    if (!validIndex(index)) return fail("m_pOtherPubKeyInfo", 1, kIndexText);
    // Generation and encryption failures move up to 2 and 3 because 1 reports the index.
    return generate(alg, true, &m_pOtherPubKeyInfo[index], &m_pOtherPriKeyInfo[index], 2, 3);
}

int PCMPCodeBase::setKCDSA_PQG(ByteString& p, ByteString& q, ByteString& g) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKCDSA_PQG");
    PGenKeyPair gen;
    ByteString der = gen.makeKCDSAKeyData(p, q, g);
    // Both the error code and an empty result count as failure, and the member is assigned
    // afterwards, so earlier parameters survive a failed call.
    if (gen.getErrorCode() != 0 || der.getLength() == 0) return fail("genKeyPair", 1, gen.getErrorInfo());
    m_bsKCDSA_PQG = der;
    return 0;
}

// ---------------------------------------------------------------- parsing

namespace {

// Runs one getter step: the value is written, then the code is checked.
bool step(PCertUtil2& util, ByteString& value, ByteString* field) {
    *field = value;
    // The getter ran when the arguments were evaluated, before this body, so the code read here is
    // that getter's outcome.
    return util.getErrorCode() == 0;
}

}  // namespace

int PCMPCodeBase::parseSignCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSignCert");
    PCertUtil2 util;
    // Each step sets code before it runs, and && stops at the first failure, so code names the
    // step that failed. If the serial number is unreadable the result is 3: the public key is
    // already renewed, while subject and issuer keep their earlier values.
    int code = 1;
    if (util.setCertificate(m_bsSignCert) == 0 && (code = 2, step(util, util.getSubjectPublicKeyInfo(),
                                                                 &m_bsSignPubKeyInfo)) &&
        (code = 3, step(util, util.getSerialNo(false), &m_bsSignSerial)) &&
        (code = 4, step(util, util.getSubjectDN(), &m_bsSubject)) &&
        (code = 5, step(util, util.getIssuerDN(), &m_bsIssuer)))
        return 0;
    return fail("certUtil", code, util.getErrorInfo());
}

int PCMPCodeBase::parseKmCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseKmCert");
    PCertUtil2 util;
    int code = 1;
    // No names are read from this certificate; m_bsSubject and m_bsIssuer come from the signing
    // certificates.
    if (util.setCertificate(m_bsKmCert) == 0 &&
        (code = 2, step(util, util.getSubjectPublicKeyInfo(), &m_bsKmPubKeyInfo)) &&
        (code = 3, step(util, util.getSerialNo(false), &m_bsKmSerial)))
        return 0;
    return fail("certUtil", code, util.getErrorInfo());
}

int PCMPCodeBase::parseOldSignCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseOldSignCert");
    PCertUtil2 util;
    int code = 1;
    // Code 1 covers both decoding the certificate and reading its serial number. The old public
    // key is not extracted.
    if (util.setCertificate(m_bsOldSignCert) == 0 && step(util, util.getSerialNo(false), &m_bsOldSignSerial) &&
        (code = 2, util.setCertificate(m_bsOldSignCert) == 0) &&
        (code = 3, step(util, util.getSubjectDN(), &m_bsSubject)) &&
        (code = 4, step(util, util.getIssuerDN(), &m_bsIssuer)))
        return 0;
    return fail("certUtil", code, util.getErrorInfo());
}

int PCMPCodeBase::parseOldKmCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseOldKmCert");
    PCertUtil2 util;
    // The certificate goes directly to the getter, so a decoding failure and an unreadable serial
    // number share code 1.
    if (step(util, util.getSerialNo(m_bsOldKmCert, false), &m_bsOldKmSerial)) return 0;
    return fail("certUtil", 1, util.getErrorInfo());
}

int PCMPCodeBase::parseCaCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCaCert");
    PCertUtil2 util;
    // Reads m_bsCaCert, which must be set before the call, and keeps just its public key.
    if (step(util, util.getSubjectPublicKeyInfo(m_bsCaCert), &m_bsCaPubKeyInfo)) return 0;
    return fail("certUtil", 1, util.getErrorInfo());
}
