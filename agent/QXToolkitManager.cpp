/*
 * Runs random, cipher, MAC, hash and decoding operations on one toolkit context that Init creates
 * and Finish releases. A typical operation empties its output, answers kNoContext without a
 * context, passes the caller's bytes as an unowned view, and copies the toolkit's result out only
 * on success. The cipher calls also store key and IV in the shared context, so setting, cipher and
 * clearing belong together. After a failure the error text has to be fetched before the context is
 * used again.
 */
#include "QXToolkitManager.h"

#include <cstring>
#include <new>

#include "Cp949Text.h"
#include "QXToolkit.h"
#include "SecureWipe.h"

// The toolkit is not involved when kNotHex is returned, so GetToolkitLastError has no text for it;
// this one is for callers to use with that code.
const char* const CQXToolkitManager::kNotHexText = "edata holds a character that is not a hexadecimal digit";

namespace {

// A toolkit byte string owned here: the toolkit wipes and frees its bytes.
class OwnedBin {
public:
    // Creating the byte string at once means the destructor can delete it on every return path,
    // whether or not the toolkit ever filled it.
    OwnedBin() { QXTK_BINSTR_Create(&bin); }
    ~OwnedBin() { QXTK_BINSTR_Delete(&bin); }
    OwnedBin(const OwnedBin&) = delete;
    OwnedBin& operator=(const OwnedBin&) = delete;
    BINSTR bin;
};

// A view of caller bytes as an input byte string (the toolkit only reads it).
BINSTR viewOf(const unsigned char* p, int len) {
    BINSTR b;
    // The view borrows the caller's memory: it must not outlive it and must never go to
    // QXTK_BINSTR_Delete. A length of zero or less becomes an empty string with a null pointer.
    b.data = len > 0 ? const_cast<unsigned char*>(p) : nullptr;
    b.length = len > 0 ? len : 0;
    return b;
}

BINSTR viewOf(CBinary& c) {
    // A CBinary without data counts as empty, whatever length it holds.
    return viewOf(reinterpret_cast<const unsigned char*>(c.m_pData), c.m_pData ? c.m_nLength : 0);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CQXToolkitManager::CQXToolkitManager() : m_pContext(nullptr), m_szLastError() {}

CQXToolkitManager::~CQXToolkitManager() {
    // Overwrites the MAC key before the string releases its memory.
    if (!m_strE2EMacKey.empty()) secureWipe(&m_strE2EMacKey[0], m_strE2EMacKey.size());
}

int CQXToolkitManager::Init(const char* installPath) {
    // Ends an earlier context first, so calling Init twice does not leave the first one behind.
    Finish();
    return static_cast<int>(QXTK_API_Init(&m_pContext, const_cast<char*>(installPath)));
}

int CQXToolkitManager::Finish() {
    if (!m_pContext) return 0;
    int rc = static_cast<int>(QXTK_API_Finish(&m_pContext));
    // Cleared even when the toolkit reports an error, so later operations answer kNoContext and a
    // second Finish returns 0 without a call.
    m_pContext = nullptr;
    return rc;
}

void* CQXToolkitManager::GetContext() { return m_pContext; }

int CQXToolkitManager::CheckContext() { return 0; }

const char* CQXToolkitManager::GetToolkitLastError() {
    // Clearing the buffer, offering the toolkit one byte less than its size and setting the last
    // byte to zero together guarantee a terminated text of at most 4095 bytes.
    std::memset(m_szLastError, 0, sizeof m_szLastError);
    QXTK_API_GetErrInfo(m_pContext, static_cast<int>(sizeof m_szLastError) - 1, m_szLastError);
    m_szLastError[sizeof m_szLastError - 1] = 0;
    // Kept in a member because the returned pointer must stay valid after this method ends.
    m_strLastError = Cp949Text::ToUtf8(m_szLastError);
    return m_strLastError.c_str();
}

int CQXToolkitManager::GetToolkitLastError(CBinary& out) {
    const char* text = GetToolkitLastError();
    out.set(const_cast<char*>(text), static_cast<int>(std::strlen(text)));
    return 0;
}

void CQXToolkitManager::SetE2EMacKey(const std::string& key) {
    // The old key is wiped before the assignment, which may move to new memory and leave the old
    // bytes behind. key must therefore not refer to m_strE2EMacKey itself.
    if (!m_strE2EMacKey.empty()) secureWipe(&m_strE2EMacKey[0], m_strE2EMacKey.size());
    m_strE2EMacKey = key;
}

int CQXToolkitManager::FN_QXTK_CRYPT_GenRandom(int count, CBinary& out) {
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    OwnedBin r;
    int rc = static_cast<int>(QXTK_CRYPT_GenRandom(m_pContext, count, &r.bin));
    // out takes the bytes here, before r wipes and frees them at the end of the method. On failure
    // out stays empty.
    if (rc == 0) out = r.bin;
    return rc;
}

int CQXToolkitManager::FN_QXTK_CRYPT_AsymDecrypt(int type, const char* keyText, const char* in, CBinary& out) {
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    // Five steps follow, each run only while rc is 0: load and decode the key, load and decode the
    // input, then decrypt. The first failing code is returned, and the decoded key and plain text
    // are wiped with these objects.
    OwnedBin keyB64, key, inB64, enc, plain;
    const char* k = keyText ? keyText : "";
    const char* i = in ? in : "";
    int rc = static_cast<int>(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(const_cast<char*>(k)),
                                                  static_cast<int>(std::strlen(k)), &keyB64.bin));
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(m_pContext, &keyB64.bin, &key.bin));
    if (rc == 0)
        rc = static_cast<int>(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(const_cast<char*>(i)),
                                                  static_cast<int>(std::strlen(i)), &inB64.bin));
    if (rc == 0) rc = static_cast<int>(QXTK_BASE64_Decode(m_pContext, &inB64.bin, &enc.bin));
    if (rc == 0) rc = static_cast<int>(QXTK_CRYPT_AsymDecrypt(m_pContext, type, &key.bin, &enc.bin, &plain.bin));
    if (rc == 0) out = plain.bin;
    return rc;
}

int CQXToolkitManager::FN_QXTK_CRYPT_GenMAC(int macID, const char* keyText, int decodeFlag,
                                            const unsigned char* data, int len, CBinary& out) {
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    BINSTR view = viewOf(data, len);
    OwnedBin decoded, mac;
    BINSTR* input = &view;
    // The result of the decoding is not reported: if it fails, input keeps pointing at the
    // original bytes and the MAC is made over those.
    if (decodeFlag == 1 && view.length > 0 &&
        QXTK_BASE64_Decode(m_pContext, &view, &decoded.bin) == 0)
        input = &decoded.bin;
    // The key goes in without a length, so a key with a zero byte inside would end there.
    int rc = static_cast<int>(
        QXTK_CRYPT_GenMAC(m_pContext, macID, const_cast<char*>(keyText ? keyText : ""), input, &mac.bin));
    if (rc == 0) out = mac.bin;
    return rc;
}

// Changes the shared context, so nothing else may use it between this call and the cipher
// operation that follows.
int CQXToolkitManager::setKeyAndIV(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen) {
    BINSTR k = viewOf(key, keyLen);
    BINSTR v = viewOf(iv, ivLen);
    return static_cast<int>(QXTK_CRYPT_SetKeyAndIV(m_pContext, kCipherSeedCbc, &k, &v));
}

void CQXToolkitManager::forgetKey(int rc) {
    // The shared context keeps no page's key past its operation; after a
    // failure the context's error text is still to be read (the next
    // operation sets its own key first).
    if (rc == 0) QXTK_CRYPT_ClearKeyAndIV(m_pContext);
}

int CQXToolkitManager::FN_QXTK_CRYPT_Encrypt(const unsigned char* key, int keyLen, const unsigned char* iv,
                                             int ivLen, const unsigned char* in, int inLen, CBinary& out) {
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    int rc = setKeyAndIV(key, keyLen, iv, ivLen);
    if (rc != 0) return rc;
    BINSTR plain = viewOf(in, inLen);
    OwnedBin cipher;
    rc = static_cast<int>(QXTK_CRYPT_Encrypt(m_pContext, &plain, &cipher.bin));
    if (rc == 0) out = cipher.bin;
    // Runs after the result has been copied. Its own outcome is not looked at, so rc stays the
    // code of the encryption.
    forgetKey(rc);
    return rc;
}

int CQXToolkitManager::FN_QXTK_CRYPT_Encrypt(const unsigned char* key, int keyLen, const unsigned char* iv,
                                             int ivLen, const unsigned char* in, int inLen, unsigned char** out,
                                             int* outLen) {
    if (out) *out = nullptr;
    if (outLen) *outLen = 0;
    if (!out || !outLen) return kBadArgument;
    CBinary c;
    int rc = FN_QXTK_CRYPT_Encrypt(key, keyLen, iv, ivLen, in, inLen, c);
    if (rc != 0) return rc;
    int n = c.m_pData ? c.m_nLength : 0;
    // One extra zeroed byte gives the terminator, and an empty result still yields a block to
    // delete. With nothrow, lack of memory becomes a return code instead of an exception.
    unsigned char* block = new (std::nothrow) unsigned char[static_cast<size_t>(n) + 1]();
    if (!block) return kNoMemory;
    if (n) std::memcpy(block, c.m_pData, static_cast<size_t>(n));
    *out = block;
    *outLen = n;
    return 0;
}

int CQXToolkitManager::FN_QXTK_CRYPT_Decrypt(const unsigned char* key, int keyLen, const unsigned char* iv,
                                             int ivLen, const char* hexText, CBinary& out) {
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    const char* h = hexText ? hexText : "";
    // Integer division drops an odd last digit: "abc" gives n = 1 and the single byte 0xAB.
    size_t n = std::strlen(h) / 2;
    // Keeps n, and n + 1 for the block below, within the range of int, the length type of the
    // toolkit.
    if (n > 0x7ffffffe) return kBadArgument;
    unsigned char* bytes = new (std::nothrow) unsigned char[n + 1]();
    if (!bytes) return kNoMemory;
    int rc = 0;
    for (size_t i = 0; i < n; ++i) {
        int hi = hexValue(h[2 * i]), lo = hexValue(h[2 * i + 1]);
        // A bad character stops the work before a key is set, so the context is untouched in that
        // case. For "41" the values are 4 and 1, giving 4 * 16 + 1 = 65.
        if (hi < 0 || lo < 0) {
            rc = kNotHex;
            break;
        }
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    if (rc == 0) rc = setKeyAndIV(key, keyLen, iv, ivLen);
    if (rc == 0) {
        BINSTR cipher = viewOf(bytes, static_cast<int>(n));
        OwnedBin plain;
        rc = static_cast<int>(QXTK_CRYPT_Decrypt(m_pContext, &cipher, &plain.bin));
        if (rc == 0) out = plain.bin;
        forgetKey(rc);
    }
    // Every path after the allocation comes through here, so the block is wiped and freed after
    // failures too.
    secureWipe(bytes, n + 1);
    delete[] bytes;
    return rc;
}

int CQXToolkitManager::ZO4VA_KDF(CBinary& secret, const char* macKey, const char* e2eSessionID, CBinary& out) {
    out.zeroEmpty();
    CBinary h1;
    // The session ID is the MAC key here and the secret is the data, not the other way round.
    // secret and out must be different objects, as out has already been emptied.
    int rc = FN_QXTK_CRYPT_GenMAC(kMacHmacSha256, e2eSessionID, 0, reinterpret_cast<unsigned char*>(secret.m_pData),
                                  secret.m_pData ? secret.m_nLength : 0, h1);
    if (rc != 0) return rc;
    // The second MAC runs over the lowercase hex characters: 32 bytes become 64 characters.
    // Uppercase or raw bytes would give another key, and the two sides would no longer match.
    std::string hex = ToHex(reinterpret_cast<unsigned char*>(h1.m_pData), h1.m_nLength);
    h1.zeroEmpty();
    rc = FN_QXTK_CRYPT_GenMAC(kMacHmacSha256, macKey, 0, reinterpret_cast<const unsigned char*>(hex.data()),
                              static_cast<int>(hex.size()), out);
    secureWipe(&hex[0], hex.size());
    // Key and IV together need 32 bytes. A shorter result is emptied and refused, so that no
    // caller reads past its end.
    if (rc == 0 && out.m_nLength < 32) {
        out.zeroEmpty();
        rc = kBadArgument;
    }
    return rc;
}

int CQXToolkitManager::convert(Conversion fn, CBinary& in, CBinary& out) {
    // in and out must be different objects, because out is emptied before in is read. The PEM and
    // Base64 methods below share this path and differ only in the toolkit function they pass.
    out.zeroEmpty();
    if (!m_pContext) return kNoContext;
    BINSTR view = viewOf(in);
    OwnedBin r;
    int rc = static_cast<int>(fn(m_pContext, &view, &r.bin));
    if (rc == 0) out = r.bin;
    return rc;
}

int CQXToolkitManager::FN_QXTK_PEM_Decode(CBinary& in, CBinary& out) { return convert(QXTK_PEM_Decode, in, out); }

int CQXToolkitManager::FN_QXTK_BASE64_Encode(CBinary& in, CBinary& out) {
    return convert(QXTK_BASE64_Encode, in, out);
}

int CQXToolkitManager::FN_QXTK_BASE64_Decode(CBinary& in, CBinary& out) {
    return convert(QXTK_BASE64_Decode, in, out);
}

int CQXToolkitManager::FN_QXTK_CRYPT_Hash(int hashAlg, const char* path, unsigned char* out, int* outLen) {
    if (!m_pContext) return kNoContext;
    // *outLen is read as the room in out before it is written as the result, so the caller has to
    // set it before each call.
    if (!path || !out || !outLen || *outLen <= 0) return kBadArgument;
    OwnedBin content, digest;
    // The whole file is loaded into memory before hashing, so memory use grows with its size.
    int rc = static_cast<int>(QXTK_MEDIA_DISK_ReadFile(m_pContext, const_cast<char*>(path), &content.bin));
    if (rc == 0) rc = static_cast<int>(QXTK_CRYPT_Hash(m_pContext, hashAlg, &content.bin, &digest.bin));
    if (rc != 0) return rc;
    // A 32-byte digest with room for 20 is refused, not cut, and neither out nor *outLen has been
    // changed at that point.
    if (digest.bin.length > *outLen) return kBadArgument;
    std::memcpy(out, digest.bin.data, static_cast<size_t>(digest.bin.length));
    *outLen = digest.bin.length;
    return 0;
}

std::string CQXToolkitManager::ToHex(const unsigned char* p, int len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    if (!p || len <= 0) return s;
    // Converted before doubling, so the multiplication is done in size_t and not in int.
    s.resize(static_cast<size_t>(len) * 2);
    for (int i = 0; i < len; ++i) {
        // The high half comes first: 0x3F becomes "3f".
        s[2 * i] = kDigits[p[i] >> 4];
        s[2 * i + 1] = kDigits[p[i] & 15];
    }
    return s;
}
