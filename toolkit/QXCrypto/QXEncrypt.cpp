/*
 * Encrypts and decrypts byte strings by translating the toolkit's algorithm, mode and padding
 * codes with changeCode and handing the work to the engine. Three routes exist: RSA with a DER key
 * ends in asymCrypt, symmetric ciphers with a raw key end in symCrypt, and ciphers with a key
 * object made beforehand by GenerateKey go through noGenKey to engineNoGenKey. Each public
 * overload only unpacks its arguments and picks a route, and an encrypt flag lets both directions
 * share the code. A failing step adds an entry to the inherited error info, usually with the
 * deeper entry as its inner text, and returns a nonzero code.
 */
#include "QXEncrypt.h"

#include <string.h>

#include "QREL_API.h"

using B514Q::ByteString;

namespace {

const int kKeyObjectSize = 1200;  // the engine writes at most 1,032
// Ample for RSA: a 2048-bit key gives blocks of 256 bytes.
const int kRsaOutputSize = 2048;

// Pointer and length of a byte string as the engine takes them.
inline unsigned char* bufOf(ByteString& b) { return b.getBuffer(); }
// The engine takes int lengths, so the long length is narrowed here.
inline int lenOf(const ByteString& b) { return (int)b.getLength(); }

}  // namespace

QXEncrypt::QXEncrypt() { m_pszClassName = "QXEncrypt"; }

QXEncrypt::~QXEncrypt() {}

// ---- with an IV (symmetric), or RSA for modes 1 and 2 ----

int QXEncrypt::EncryptData(int algId, int mode, ByteString& key, ByteString& iv, ByteString& in, ByteString* out,
                           int padding) {
    return EncryptData(algId, mode, bufOf(key), lenOf(key), bufOf(iv), lenOf(iv), bufOf(in), lenOf(in), out,
                       padding);
}

// Modes 1 and 2 are RSA operations and branch off before any mapping; iv, ivLen and padding are
// then ignored. On the symmetric route a failed mapping returns 3, a code that _SymEnc does not
// use, so the caller can tell the two apart.
int QXEncrypt::EncryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                           unsigned char* in, int inLen, ByteString* out, int padding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "EncryptData", kLastEntered);
    if (mode == 1 || mode == 2) return EncryptData(algId, mode, key, keyLen, in, inLen, out);
    int ea = 0, em = 0, ep = 0;
    // The label is the same whichever of the three codes was refused; the entry from changeCode,
    // passed on as inner, names the real one.
    if (changeCode(algId, mode, padding, &ea, &em, &ep) != 0) return fail("PaddingType", 3, m_bsErrorInfo);
    return _SymEnc(ea, em, key, keyLen, iv, ivLen, in, inLen, out, ep);
}

int QXEncrypt::DecryptData(int algId, int mode, ByteString& key, ByteString& iv, ByteString& in, ByteString* out,
                           int padding) {
    return DecryptData(algId, mode, bufOf(key), lenOf(key), bufOf(iv), lenOf(iv), bufOf(in), lenOf(in), out,
                       padding);
}

// Mirrors EncryptData, with mode 17 as a further RSA mode that exists only for decryption. A
// failed mapping returns 1 here, which _SymDec does not use.
int QXEncrypt::DecryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                           unsigned char* in, int inLen, ByteString* out, int padding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "DecryptData", kLastEntered);
    if (mode == 1 || mode == 2 || mode == 17) return DecryptData(algId, mode, key, keyLen, in, inLen, out);
    int ea = 0, em = 0, ep = 0;
    if (changeCode(algId, mode, padding, &ea, &em, &ep) != 0) return fail("this", 1, m_bsErrorInfo);
    return _SymDec(ea, em, key, keyLen, iv, ivLen, in, inLen, out, ep);
}

// ---- RSA with a DER key ----

int QXEncrypt::EncryptData(int algId, int mode, ByteString& key, ByteString& in, ByteString* out) {
    return EncryptData(algId, mode, bufOf(key), lenOf(key), bufOf(in), lenOf(in), out);
}

// RSA has no separate padding argument: the engine algorithm and mode settle it, so the short
// changeCode is used. Mapping failures and failures in _AsymEnc both return 1 and differ only in
// the error info.
int QXEncrypt::EncryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                           ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "EncryptData", kLastEntered);
    int ea = 0, em = 0;
    if (changeCode(algId, mode, &ea, &em) != 0) return fail("PaddingType", 1, m_bsErrorInfo);
    return _AsymEnc(ea, em, key, keyLen, in, inLen, out);
}

int QXEncrypt::DecryptData(int algId, int mode, ByteString& key, ByteString& in, ByteString* out) {
    return DecryptData(algId, mode, bufOf(key), lenOf(key), bufOf(in), lenOf(in), out);
}

// key holds the DER key that fits the mode: the private key for modes 1 and 17, the public key for
// mode 2.
int QXEncrypt::DecryptData(int algId, int mode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                           ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "DecryptData", kLastEntered);
    int ea = 0, em = 0;
    if (changeCode(algId, mode, &ea, &em) != 0) return fail("this", 1, m_bsErrorInfo);
    return _AsymDec(ea, em, key, keyLen, in, inLen, out);
}

int QXEncrypt::_AsymEnc(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                        ByteString* out) {
    return asymCrypt(true, engineAlg, engineMode, key, keyLen, in, inLen, out);
}

int QXEncrypt::_AsymDec(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* in, int inLen,
                        ByteString* out) {
    return asymCrypt(false, engineAlg, engineMode, key, keyLen, in, inLen, out);
}

// Runs one RSA operation into a stack buffer and copies the result to out only on success. Every
// failure returns 1. A null out is noticed only after the engine has run and is reported like a
// failed copy.
int QXEncrypt::asymCrypt(bool encrypt, int engineAlg, int engineMode, unsigned char* key, int keyLen,
                         unsigned char* in, int inLen, ByteString* out) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, encrypt ? "_AsymEnc" : "_AsymDec", kLastEntered);
    unsigned char buf[kRsaOutputSize];
    memset(buf, 0, sizeof buf);
    // Goes in as the capacity of buf and comes back as the number of bytes written.
    int32_t n = kRsaOutputSize;
    // RSA uses no IV; the engine gets a valid address with length 0.
    unsigned char noIv[1] = {0};
    const int rc = encrypt ? QREL_EncryptData(key, keyLen, engineAlg, engineMode, buf, &n, in, inLen, noIv, 0, 0)
                           : QREL_DecryptData(key, keyLen, engineAlg, engineMode, buf, &n, in, inLen, noIv, 0, 0);
    // The outcome is collected in result instead of returned at once, so that every path reaches
    // the wipe of buf, which may hold decrypted plaintext.
    int result = 0;
    if (rc != 0) {
        failFormatted(1, QREL_GetError(rc),
                      encrypt ? "[QREL_EncryptData] nAlgID = %d, nEncMode = %d"
                              : "[QREL_DecryptData] nAlgID = %d, nEncMode = %d",
                      engineAlg, engineMode);
        result = 1;
    } else if (!out || out->setBuffer(buf, n) != 0) {
        fail(encrypt ? "pCipher" : "pPlain", 1, "ByteString setLength()");
        result = 1;
    }
    B514Q::secureZero(buf, sizeof buf);
    return result;
}

// ---- symmetric with a raw key ----

int QXEncrypt::_SymEnc(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                       unsigned char* in, int inLen, ByteString* out, int enginePadding) {
    return symCrypt(true, engineAlg, engineMode, key, keyLen, iv, ivLen, in, inLen, out, enginePadding);
}

int QXEncrypt::_SymDec(int engineAlg, int engineMode, unsigned char* key, int keyLen, unsigned char* iv, int ivLen,
                       unsigned char* in, int inLen, ByteString* out, int enginePadding) {
    return symCrypt(false, engineAlg, engineMode, key, keyLen, iv, ivLen, in, inLen, out, enginePadding);
}

// Encrypts or decrypts in one call with a raw key. The failing step can be read from the code,
// encryption first: 1 or 2 for the output buffer, 5 or 6 for the key, 6 or 7 for the engine run,
// 17 or 18 for setting the final length. The same number can thus mean different steps in the two
// directions.
int QXEncrypt::symCrypt(bool encrypt, int engineAlg, int engineMode, unsigned char* key, int keyLen,
                        unsigned char* iv, int ivLen, unsigned char* in, int inLen, ByteString* out,
                        int enginePadding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, encrypt ? "_SymEnc" : "_SymDec", kLastEntered);
    const char* outLabel = encrypt ? "ucOut" : "pPlain";
    const int memCode = encrypt ? 1 : 2;
    // The upper limit keeps inLen + 32 within an int, since that sum is passed to the engine as
    // the capacity.
    if (!out || inLen < 0 || inLen > 0x7fffffff - 32) return fail(outLabel, memCode, "Momory allocation is failed.");
    // The result is built aside, so that out may be one of the inputs; the
    // engine writes it whole (nothing past its length is ever read).
    ByteString result;
    // The 32 spare bytes leave room for padding: 16 bytes of AES input with PKCS#5 padding become
    // 32 bytes of output.
    if (result.setRawBuffSize((long)inLen + 32) != 0) return fail(outLabel, memCode, "Momory allocation is failed.");
    // The engine makes the key schedule in its own context and only reads
    // the IV: the caller's IV is never changed here.
    unsigned char k3[24];
    // Only the first 16 key bytes are used, and a longer key is accepted. From here on key, keyLen
    // and engineAlg describe the expanded key, so a later error entry shows 11003 even though the
    // caller's algorithm mapped to 11002.
    if (engineAlg == 11002) {
        // Two-key triple DES K1 K2 runs as the three-key cipher with K1 K2 K1.
        if (!key || keyLen < 16) return fail("QREL_GenerateKey", encrypt ? 5 : 6, QREL_GetError(QREL_INVALID_DATA));
        memcpy(k3, key, 16);
        memcpy(k3 + 16, key, 8);
        key = k3;
        keyLen = 24;
        engineAlg = 11003;
    }
    // Gives the engine a real address when an empty input is passed as null.
    static unsigned char none = 0;
    int32_t n = inLen + 32;
    int keyRc = 0;
    // The call reports key setup through keyRc and the run itself through rc. A missing or empty
    // IV is passed as null with length 0, so pointer and length always agree.
    const int rc = qrel::cryptWithRawKey(encrypt, key, keyLen, engineAlg, engineMode, result.getBuffer(), &n,
                                         in ? in : &none, inLen, iv && ivLen > 0 ? iv : nullptr,
                                         iv && ivLen > 0 ? ivLen : 0, enginePadding, &keyRc);
    // key points at k3 only if the expansion ran. The wipe stands before the error checks because
    // each of them returns.
    if (key == k3) B514Q::secureZero(k3, sizeof k3);
    // Checked before rc so that a bad key is reported as a key failure and not as a failed run.
    if (keyRc != 0) return fail("QREL_GenerateKey", encrypt ? 5 : 6, QREL_GetError(keyRc));
    if (rc != 0) {
        return failFormatted(encrypt ? 6 : 7, QREL_GetError(rc),
                             encrypt ? "[QREL_EncryptData] nAlgID = %d, nEncMode = %d, nPaddintType = %d"
                                     : "[QREL_DecryptData] nAlgID = %d, nEncMode = %d, nPaddintType = %d",
                             engineAlg, engineMode, enginePadding);
    }
    // Cuts the buffer from its capacity down to the n bytes the engine reported.
    if (result.setLength(n) != 0)
        return fail(encrypt ? "pCipher" : "pPlain", encrypt ? 17 : 18, "ByteString setLength()");
    // Reached only on success, so out keeps its former content after any failure.
    out->swap(result);
    return 0;
}

// ---- key objects ----

int QXEncrypt::GenerateKey(int algId, ByteString& rawKey, ByteString* keyObject) {
    // Builds the key object that the _NoGenKey methods take, so that many messages can share one
    // key setup. It returns 1 for an unknown algorithm and 2 for a failure of the engine or of
    // storing the object.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "GenerateKey", kLastEntered);
    unsigned char buf[kKeyObjectSize];
    memset(buf, 0, sizeof buf);
    const int ea = getQREL_AlgID(algId);
    // Leaving without the wipe is fine here, as buf still holds nothing but zeros.
    if (ea < 0) return fail("nAlgID", 1, m_bsErrorInfo);
    int32_t n = kKeyObjectSize;
    const int rc = QREL_GenerateKey(buf, &n, ea, rawKey.getBuffer(), lenOf(rawKey));
    // Kept in a variable, not returned at once, because buf holds key material after the engine
    // call and must be wiped on every path.
    int code = 0;
    if (rc != 0) {
        code = 2;
        fail("QREL_GenerateKey", 2, QREL_GetError(rc));
    } else if (!keyObject || keyObject->setBuffer(buf, n) != 0) {
        code = 2;
        fail("keyObject", 2, "ByteString setBuffer()");
    }
    B514Q::secureZero(buf, sizeof buf);
    return code;
}

// Takes a prepared key object instead of a raw key. keyObject and iv are pointers because the
// engine updates both in place; a caller who wants to start a new message from the same state must
// keep copies.
int QXEncrypt::EncryptData_NoGenKey(int algId, int mode, ByteString* keyObject, ByteString* iv, unsigned char* in,
                                    int inLen, ByteString* out, int padding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "EncryptData_NoGenKey", kLastEntered);
    return noGenKey(true, algId, mode, keyObject, iv, in, inLen, out, padding);
}

int QXEncrypt::EncryptData_NoGenKey(int algId, int mode, ByteString* keyObject, ByteString* iv, ByteString& in,
                                    ByteString* out, int padding) {
    return EncryptData_NoGenKey(algId, mode, keyObject, iv, bufOf(in), lenOf(in), out, padding);
}

// Decrypts with a prepared key object, which is updated in the same way as when encrypting.
int QXEncrypt::DecryptData_NoGenKey(int algId, int mode, ByteString* keyObject, ByteString* iv, unsigned char* in,
                                    int inLen, ByteString* out, int padding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "DecryptData_NoGenKey", kLastEntered);
    return noGenKey(false, algId, mode, keyObject, iv, in, inLen, out, padding);
}

int QXEncrypt::DecryptData_NoGenKey(int algId, int mode, ByteString* keyObject, ByteString* iv, ByteString& in,
                                    ByteString* out, int padding) {
    return DecryptData_NoGenKey(algId, mode, keyObject, iv, bufOf(in), lenOf(in), out, padding);
}

// Shared body of the _NoGenKey methods. It returns 1 for a failed mapping, 2 for the output
// buffer, 3 for the engine run and 4 for the final length. It opens no name scope of its own, so
// entries recorded after a helper has run carry that helper's name.
int QXEncrypt::noGenKey(bool encrypt, int algId, int mode, ByteString* keyObject, ByteString* iv, unsigned char* in,
                        int inLen, ByteString* out, int padding) {
    // Encryption gets 512 spare bytes and decryption 32: an input of 100 bytes gives 612 or 132. A
    // negative length counts as 0 for the capacity only; the engine still receives inLen as given.
    const long capacity = (long)(inLen < 0 ? 0 : inLen) + (encrypt ? 512 : 32);
    int ea = 0, em = 0, ep = 0;
    if (changeCode(algId, mode, padding, &ea, &em, &ep) != 0) return fail("this", 1, m_bsErrorInfo);
    ByteString result;
    if (!out || capacity > 0x7fffffffL || result.setBuffSize(capacity) != 0) {
        return fail("pCipher", 2, "Momory allocation is failed.");
    }
    // Passes the capacity in and is replaced by the written length when the engine succeeds.
    int n = (int)capacity;
    if (engineNoGenKey(encrypt, ea, em, keyObject, iv, in, inLen, result.getBuffer(), &n, ep) != 0) {
        return fail(encrypt ? "PaddingType" : "this", 3, m_bsErrorInfo);
    }
    if (result.setLength(n) != 0) return fail(encrypt ? "pCipher" : "pPlain", 4, "ByteString setLength()");
    // out changes only at this point; keyObject and iv, however, were already handed to the engine
    // for updating.
    out->swap(result);
    return 0;
}

// For callers that supply their own output buffer. *outLen must hold its capacity on entry and
// receives the written length on success.
int QXEncrypt::_EncNoGenKey(int engineAlg, int engineMode, ByteString* keyObject, ByteString* iv, unsigned char* in,
                            int inLen, unsigned char* out, int* outLen, int enginePadding) {
    return engineNoGenKey(true, engineAlg, engineMode, keyObject, iv, in, inLen, out, outLen, enginePadding);
}

int QXEncrypt::_DecNoGenKey(int engineAlg, int engineMode, ByteString* keyObject, ByteString* iv, unsigned char* in,
                            int inLen, unsigned char* out, int* outLen, int enginePadding) {
    return engineNoGenKey(false, engineAlg, engineMode, keyObject, iv, in, inLen, out, outLen, enginePadding);
}

// Runs the engine once on a prepared key object, returning 0 or 2. Engine codes are expected here,
// not toolkit codes, so changeCode must have run first.
int QXEncrypt::engineNoGenKey(bool encrypt, int engineAlg, int engineMode, ByteString* keyObject, ByteString* iv,
                              unsigned char* in, int inLen, unsigned char* out, int* outLen, int enginePadding) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, encrypt ? "_EncNoGenKey" : "_DecNoGenKey", kLastEntered);
    // The engine writes the advanced key object and chaining value back into
    // these buffers; an empty one is never written (the engine refuses it).
    unsigned char* ko = keyObject && keyObject->getLength() > 0 ? keyObject->getBuffer() : nullptr;
    // A missing or empty key object arrives as null with length 0, and the same holds for the IV
    // below.
    const int koLen = keyObject ? lenOf(*keyObject) : 0;
    unsigned char* ivp = iv && iv->getLength() > 0 ? iv->getBuffer() : nullptr;
    const int ivLen = iv ? lenOf(*iv) : 0;
    static unsigned char none = 0;
    // Without outLen the engine is told that the output has no room.
    int32_t n = outLen ? *outLen : 0;
    const int rc =
        encrypt ? QREL_EncryptData(ko, koLen, engineAlg, engineMode, out, &n, in ? in : &none, inLen, ivp, ivLen,
                                   enginePadding)
                : QREL_DecryptData(ko, koLen, engineAlg, engineMode, out, &n, in ? in : &none, inLen, ivp, ivLen,
                                   enginePadding);
    if (rc != 0) {
        return failFormatted(2, QREL_GetError(rc),
                             encrypt ? "[QREL_EncryptData] nAlgID = %d, nEncMode = %d, nPaddintType = %d"
                                     : "[QREL_DecryptData] nAlgID = %d, nEncMode = %d, nPaddingType = %d",
                             engineAlg, engineMode, enginePadding);
    }
    // Written only on success; after a failure the caller still finds the capacity there.
    if (outLen) *outLen = n;
    return 0;
}

// ---- mapping ----

int QXEncrypt::changeCode(int algId, int mode, int padding, int* engineAlg, int* engineMode, int* enginePadding) {
    // Maps in a fixed order and stops at the first refusal: 1 for the algorithm, 2 for the mode, 7
    // for the padding. For example, algorithm 3110, mode 4 and padding 2 become 11728, 3 and 8.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "changeCode", kLastEntered);
    const int ea = getQREL_AlgID(algId);
    // The output is stored before the test, so a refused code leaves -1 in it and the later
    // outputs untouched. Callers must go by the return value.
    if (engineAlg) *engineAlg = ea;
    if (ea < 0) return fail("AlgorithmID", 1, m_bsErrorInfo);
    const int em = getQREL_EncMode(mode);
    if (engineMode) *engineMode = em;
    if (em < 0) return fail("Mode", 2, m_bsErrorInfo);
    // A null enginePadding skips the padding step altogether, which is how the RSA form avoids it.
    if (enginePadding) {
        const int ep = getQREL_Padding(padding);
        *enginePadding = ep;
        if (ep < 0) return fail("PaddingType", 7, m_bsErrorInfo);
    }
    return 0;
}

int QXEncrypt::changeCode(int algId, int mode, int* engineAlg, int* engineMode) {
    // The 0 for padding is never looked at, because the null pointer turns that step off.
    return changeCode(algId, mode, 0, engineAlg, engineMode, nullptr);
}

// ---- staged operations: not provided ----

int QXEncrypt::EncryptData_Init(int, int, unsigned char*, int, unsigned char*, int, int) {
    // The staged methods ignore their arguments and return 1 with a "NOT SUPPORTED" entry under
    // the given name. Data has to be passed whole to EncryptData or DecryptData.
    return notSupported("EncryptData_Init");
}
int QXEncrypt::EncryptData_Init(int, int, ByteString&, ByteString&, int) {
    return notSupported("EncryptData_Init");
}
int QXEncrypt::EncryptData_Update(unsigned char*, int, ByteString*) {
    return notSupported("EncryptData_Update");
}
int QXEncrypt::EncryptData_Update(ByteString&, ByteString*) {
    return notSupported("EncryptData_Update");
}
int QXEncrypt::EncryptData_Final(ByteString*) { return notSupported("EncryptData_Final"); }
int QXEncrypt::DecryptData_Init(int, int, unsigned char*, int, unsigned char*, int, int) {
    return notSupported("DecryptData_Init");
}
int QXEncrypt::DecryptData_Init(int, int, ByteString&, ByteString&, int) {
    return notSupported("DecryptData_Init");
}
int QXEncrypt::DecryptData_Update(unsigned char*, int, ByteString*) {
    return notSupported("DecryptData_Update");
}
int QXEncrypt::DecryptData_Update(ByteString&, ByteString*) {
    return notSupported("DecryptData_Update");
}
// Leaves the output untouched, like the other staged calls, so a caller must check the code before
// using it.
int QXEncrypt::DecryptData_Final(ByteString*) { return notSupported("DecryptData_Final"); }
