// The private-key exports: password protection put on, taken off and
// changed, the key-pair check against a certificate and a key's algorithm
// and size. Keys cross the API as DER; passwords and keys are never logged,
// keys only by length.
#include "QXToolkit_PriKey.h"

#include <cstring>

#include "ObjectIdentifiers.h"
#include "PCryptUtil.h"
#include "PPrivateKeyUtil.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// 0x1007 is 4103, one less than the code the PKCS#12 reader uses for the same case, so the two
// constants cannot be shared.
const int kWrongPassword = 0x1007;
// The one export name that getPbeAlg treats differently; it is compared letter by letter with the
// name the caller passes.
const char kCardWriteKey[] = "QXTK_MEDIA_CARD_WritePriKey";

// Links the algorithm number of the API to the scheme number that PPKCS8::setAlgorithm takes.
struct PbeRow {
    int api;
    PKCS8_ALGORITHM scheme;
};
// A number without a row is refused. QXTK_PRIKEY_Encrypt looks up only the low byte of its
// argument, so a row with an api value above 255 could not be reached from there.
const PbeRow kPbeTable[] = {
    {16, 5},  {32, 15}, {48, 24}, {64, 26}, {65, 27},  {66, 28},
    {80, 29}, {81, 30}, {82, 31}, {224, 25},
};

bool hasText(const char* s) { return s && s[0]; }

// Expects the length in octets and matches exactly: 256 octets are 2048 bits, while 96 or 257 give
// "Unknown". The names must stay shorter than the 20 bytes QXTK_PRIKEY_GetPriKeyInfo clears for
// them.
const char* sizeName(long octets) {
    switch (octets) {
        case 64: return "512 Bits";
        case 128: return "1024 Bits";
        case 256: return "2048 Bits";
        case 512: return "4096 Bits";
        default: return "Unknown";
    }
}

}  // namespace

// Looks the number up in kPbeTable and stores the scheme only when a row is found, so on failure
// *scheme keeps its value. With a null scheme it merely tests whether the number is supported. It
// has no ApiCall, which is why the failure is stored through the context.
unsigned int getPbeAlg(QXTOOLKIT_CTX* ctx, const char* funcName, int symAlg, PKCS8_ALGORITHM* scheme) {
    for (const PbeRow& row : kPbeTable) {
        if (row.api != symAlg) continue;
        PKCS8_ALGORITHM s = row.scheme;
        // The table gives 24 for 48, but the card-writing export gets 7 for the same number. A
        // null funcName skips the exception and takes the table's value.
        if (symAlg == 48 && funcName && std::strcmp(funcName, kCardWriteKey) == 0) s = 7;
        if (scheme) *scheme = s;
        return QXTK_OK;
    }
    return fail(ctx, funcName, __LINE__, QXTK_ERR_UNSUPPORTED_SYM_ALG, kMsgUnsupportedSymAlg);
}

// For callers that need just the plain key: the PPKCS8 object, with the password and the scheme it
// read, goes away on return.
unsigned int decryptKey(ApiCall& call, const char* password, ByteString& encrypted, ByteString* plain) {
    PPKCS8 pkcs8;
    return decryptKey(call, pkcs8, password, encrypted, plain);
}

// Leaves the PPKCS8 object with the caller, so that what it learnt from the old encryption can
// serve for a new one, as in QXTK_PRIKEY_ChangePasswd. The password must be set before the data is
// opened.
unsigned int decryptKey(ApiCall& call, PPKCS8& pkcs8, const char* password, ByteString& encrypted, ByteString* plain) {
    pkcs8.setPassword(password);
    int rc = pkcs8.getPrivateKeyInfo(encrypted, plain);
    // A wrong password gets its own code; any other failure counts as a bad encrypted key and
    // carries the object's error text.
    if (rc == kWrongPassword) return call.fail(__LINE__, QXTK_ERR_WRONG_KEY_PASSWORD, kMsgWrongKeyPassword);
    if (rc != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_ENC_PRIKEY, kMsgBadEncPrivateKey, static_cast<char*>(pkcs8.getErrorInfo()));
    return QXTK_OK;
}

// Takes the PRF separately from the scheme. Scheme, PRF and password are all set before
// getPKCS8Data encrypts. A key that setPrivateKeyInfo does not accept is reported as a bad private
// key, and only a failure of the encryption itself as QXTK_ERR_KEY_ENCRYPT.
unsigned int encryptKey(ApiCall& call, PKCS8_ALGORITHM scheme, int prf, const char* password, ByteString& priKey,
                        ByteString* encrypted) {
    PPKCS8 pkcs8;
    pkcs8.setAlgorithm(scheme, prf);
    pkcs8.setPassword(password);
    if (pkcs8.setPrivateKeyInfo(priKey) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey);
    if (pkcs8.getPKCS8Data(encrypted) != 0)
        return call.failWith(__LINE__, QXTK_ERR_KEY_ENCRYPT, kMsgKeyEncryptFailed, static_cast<char*>(pkcs8.getErrorInfo()));
    return QXTK_OK;
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;
using qxtk::LogSize;

extern "C" {

unsigned int QXTK_PRIKEY_Decrypt(void* hCtx, char* pszPasswd, BINSTR* pEncPriKey, BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Without a context there is nowhere to store a failure, so the code is returned before an
    // ApiCall exists.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PRIKEY_Decrypt", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPasswd)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPasswordMissing);
    if (!qxtk::hasData(pEncPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyDecryptMissing);
    if (!pPriKey) return call.nullOutput(__LINE__, "pPriKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncPriKey->length, "(IN) EncPriKey");
    ByteString encrypted(pEncPriKey->data, pEncPriKey->length);
    ByteString plain;
    // The plain key stays in a local until decryption has succeeded; pPriKey is not touched on a
    // wrong password or bad data.
    unsigned int rc = qxtk::decryptKey(call, pszPasswd, encrypted, &plain);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, plain, pPriKey, "pPriKey");
    if (rc != QXTK_OK) return rc;
    // Logged after the copy, because setOutput is what fills in the length.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(OUT) PriKey");
    return call.finish(__LINE__);
}

// nSymAlg holds two values: the low byte is the algorithm number, the bits above it choose the
// PRF. For 0x430 the low byte 0x30 is 48, which the table turns into scheme 24, and 0x430 >> 8 is
// 4, which selects HMAC-SHA256.
unsigned int QXTK_PRIKEY_Encrypt(void* hCtx, int nSymAlg, char* pszPasswd, BINSTR* pPriKey, BINSTR* pEncPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PRIKEY_Encrypt", __FILE__, __LINE__);
    if (!qxtk::hasText(pszPasswd)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPasswordMissing);
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyEncryptMissing);
    if (!pEncPriKey) return call.nullOutput(__LINE__, "pEncPriKey");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SymAlg = 0x%X", static_cast<unsigned int>(nSymAlg));
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(IN) PrivateKey");
    PKCS8_ALGORITHM scheme = 0;
    // The algorithm is resolved before the PRF, so if both are unsupported the caller hears about
    // the algorithm.
    unsigned int rc = qxtk::getPbeAlg(ctx, call.func(), nSymAlg & 0xFF, &scheme);
    if (rc != QXTK_OK) return rc;
    int prf = 0;
    // A plain algorithm number such as 0x30 has 0 above the low byte and gets HMAC-SHA1, the same
    // as an explicit 1. Every other value except 4 is refused rather than falling back to a
    // default.
    switch (nSymAlg >> 8) {
        case 0:
        case 1: prf = qxtk::kPrfHmacSha1; break;
        case 4: prf = qxtk::kPrfHmacSha256; break;
        default: return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_MAC, qxtk::kMsgUnsupportedPbeMac);
    }
    ByteString priKey(pPriKey->data, pPriKey->length);
    ByteString encrypted;
    rc = qxtk::encryptKey(call, scheme, prf, pszPasswd, priKey, &encrypted);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, encrypted, pEncPriKey, "pEncPriKey");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncPriKey->length, "(OUT) EncPrikey");
    return call.finish(__LINE__);
}

// Decrypts under the old password and encrypts again under the new one, without giving the plain
// key to the caller. pNewPriKey is written only after both steps have succeeded.
unsigned int QXTK_PRIKEY_ChangePasswd(void* hCtx, char* pszOldPasswd, char* pszNewPasswd, BINSTR* pEncPriKey,
                                      BINSTR* pNewPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PRIKEY_ChangePasswd", __FILE__, __LINE__);
    if (!qxtk::hasText(pszOldPasswd)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgOldPasswordMissing);
    if (!qxtk::hasText(pszNewPasswd)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgNewPasswordMissing);
    if (!qxtk::hasData(pEncPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgChangeKeyMissing);
    if (!pNewPriKey) return call.nullOutput(__LINE__, "pNewPriKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncPriKey->length, "(IN) EncPriKey");
    ByteString encrypted(pEncPriKey->data, pEncPriKey->length);
    ByteString plain;
    // One object: the new key keeps the old one's scheme, PRF and iteration
    // count; its salt is drawn afresh by the encryption.
    PPKCS8 pkcs8;
    unsigned int rc = qxtk::decryptKey(call, pkcs8, pszOldPasswd, encrypted, &plain);
    if (rc != QXTK_OK) return rc;
    // The new password may replace the old one only after decryption, since the object holds one
    // password at a time and the old key opens with the old one.
    pkcs8.setPassword(pszNewPasswd);
    if (pkcs8.setPrivateKeyInfo(plain) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey);
    ByteString again;
    if (pkcs8.getPKCS8Data(&again) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_KEY_ENCRYPT, qxtk::kMsgKeyEncryptFailed, static_cast<char*>(pkcs8.getErrorInfo()));
    rc = call.setOutput(__LINE__, again, pNewPriKey, "priKey");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pNewPriKey->length, "(OUT) NewPriKey");
    return call.finish(__LINE__);
}

// Needs the key unencrypted, as there is no password argument. Success means the pair matches;
// there is no separate output for the answer.
unsigned int QXTK_PRIKEY_CheckKeyPair(void* hCtx, BINSTR* pCert, BINSTR* pPriKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PRIKEY_CheckKeyPair", __FILE__, __LINE__);
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyMissing);
    // The certificate's bytes go to the log, the key is logged by length alone.
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(IN) Cert");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(IN) PrivateKey");
    ByteString cert(pCert->data, pCert->length);
    ByteString priKey(pPriKey->data, pPriKey->length);
    PCryptUtil crypt;
    // Any non-zero result is reported as a mismatch, including input the check could not read; the
    // error text attached tells the cases apart.
    if (crypt.verifyKeyPairsWithCert(cert, priKey) != 0)
        return call.failWith(__LINE__, qxtk::QXTK_ERR_KEY_PAIR_MISMATCH, qxtk::kMsgKeyPairMismatch, static_cast<char*>(crypt.getErrorInfo()));
    return call.finish(__LINE__);
}

// Reads the algorithm identifier of an unencrypted key and derives the size from the numbers in
// it. pszAlg must have room for 128 bytes and pszKeyLen for 20, since that much is cleared
// whatever the length of the text.
unsigned int QXTK_PRIKEY_GetPriKeyInfo(void* hCtx, BINSTR* pPriKey, char* pszAlg, char* pszKeyLen) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_PRIKEY_GetPriKeyInfo", __FILE__, __LINE__);
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgPriKeyMissing);
    if (!pszAlg) return call.nullOutput(__LINE__, "pszAlg");
    if (!pszKeyLen) return call.nullOutput(__LINE__, "pszKeyLen");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(IN) PrivateKey");
    ByteString priKey(pPriKey->data, pPriKey->length);
    PPrivateKeyUtil keyUtil;
    if (keyUtil.parsePriKeyInfo(priKey) != 0) return call.fail(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey);
    ByteString oid, params, octets;
    if (keyUtil.getAlgorithm(&oid, &params) != 0 || keyUtil.getPriKey(&octets) != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyUtil.getErrorInfo()));
    // An algorithm that none of the branches below knows is not an error: both texts stay
    // "Unknown" and the call succeeds.
    const char* alg = "Unknown";
    const char* size = "Unknown";
    if (oid == qx::oid::kRsaEncryption) {
        if (keyUtil.parseRSAPriKey(octets) != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyUtil.getErrorInfo()));
        alg = "RSA";
        // The size is that of the modulus, so the key octets have to be parsed first; 256 octets
        // give "2048 Bits".
        size = qxtk::sizeName(keyUtil.getModulus().getLength());
    } else if (oid == qx::oid::kEcPublicKey || oid == qx::oid::kEcPublicKeyNational) {
        ByteString out;
        keyUtil.parseECCParam(params, &out);
        return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyUtil.getErrorInfo()));
    } else if (oid == qx::oid::kKcdsa || oid == qx::oid::kKcdsa1) {
        // Here the size comes from the prime p in the algorithm parameters, so the private key
        // octets are not parsed.
        ByteString p, q, g;
        if (keyUtil.parseKCDSAParam(params, &p, &q, &g) != 0)
            return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, qxtk::kMsgBadPrivateKey, static_cast<char*>(keyUtil.getErrorInfo()));
        alg = "KCDSA";
        size = qxtk::sizeName(p.getLength());
    }
    // Clearing comes before copying because memcpy takes strlen bytes without the terminator; the
    // zeros left behind end both strings. Nothing has been written to the caller's buffers up to
    // here, so a failed call leaves them unchanged.
    std::memset(pszAlg, 0, 128);
    std::memset(pszKeyLen, 0, 20);
    std::memcpy(pszAlg, alg, std::strlen(alg));
    std::memcpy(pszKeyLen, size, std::strlen(size));
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) Alg = %s, KeyLen = %s", pszAlg, pszKeyLen);
    return call.finish(__LINE__);
}

}  // extern "C"
