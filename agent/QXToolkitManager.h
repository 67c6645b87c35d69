// CQXToolkitManager: the agent's own toolkit context and the thin operations
// of the end-to-end layer over it (random, RSA decryption, MAC, SEED-CBC, the
// key derivation). One object serves every request: a caller runs a key and
// IV setting with its cipher call, and a failing call with the fetching of
// its error text, as one unit under the agent's command lock.
#pragma once
#include <string>

#include "Binary.h"
#include "QXToolkit.h"

class CQXToolkitManager {
public:
    // The toolkit's codes the agent names; 0 is success.
    static const int kNoContext = 1001;
    static const int kBadArgument = 1004;
    static const int kNoMemory = 1002;
    // The manager's own code, outside the toolkit's range: "edata" holds a
    // character that is no hexadecimal digit (the toolkit is not called).
    static const int kNotHex = -1;
    static const char* const kNotHexText;

    static const int kCipherSeedCbc = 48;
    static const int kMacHmacSha256 = 4;
    static const int kAsymRsaPrivate = 1;

    CQXToolkitManager();
    ~CQXToolkitManager();
    CQXToolkitManager(const CQXToolkitManager&) = delete;
    CQXToolkitManager& operator=(const CQXToolkitManager&) = delete;

    int Init(const char* installPath);
    int Finish();
    void* GetContext();
    int CheckContext();

    // The toolkit's last error text (at most 4095 bytes of the toolkit's code
    // page 949), as UTF-8; valid until the next call.
    const char* GetToolkitLastError();
    int GetToolkitLastError(CBinary& out);

    // The end-to-end MAC key (a setting of the install); "" until set.
    void SetE2EMacKey(const std::string& key);
    const char* GetE2EMacKey() const { return m_strE2EMacKey.c_str(); }

    int FN_QXTK_CRYPT_GenRandom(int count, CBinary& out);
    // keyText and in are Base64 texts (the key a PKCS#8 private key).
    int FN_QXTK_CRYPT_AsymDecrypt(int type, const char* keyText, const char* in, CBinary& out);
    // With decodeFlag 1 the data is Base64-decoded first (when that fails it
    // is used as it is). The MAC key is keyText up to its terminating zero.
    int FN_QXTK_CRYPT_GenMAC(int macID, const char* keyText, int decodeFlag, const unsigned char* data, int len,
                             CBinary& out);
    int FN_QXTK_CRYPT_Encrypt(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen,
                              const unsigned char* in, int inLen, CBinary& out);
    // The same; *out is a new zero-terminated block (delete[]) of *outLen bytes.
    int FN_QXTK_CRYPT_Encrypt(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen,
                              const unsigned char* in, int inLen, unsigned char** out, int* outLen);
    // hexText in either case; an odd last digit is ignored; any other
    // character answers kNotHex.
    int FN_QXTK_CRYPT_Decrypt(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen,
                              const char* hexText, CBinary& out);

    // Session key (out bytes 0..15) and IV (16..31):
    // HMAC-SHA256(macKey, hex(HMAC-SHA256(e2eSessionID, secret))).
    int ZO4VA_KDF(CBinary& secret, const char* macKey, const char* e2eSessionID, CBinary& out);

    int FN_QXTK_PEM_Decode(CBinary& in, CBinary& out);
    int FN_QXTK_BASE64_Encode(CBinary& in, CBinary& out);
    int FN_QXTK_BASE64_Decode(CBinary& in, CBinary& out);
    // Hashes the file's content into out (room for *outLen bytes; on success
    // *outLen is the digest's length).
    int FN_QXTK_CRYPT_Hash(int hashAlg, const char* path, unsigned char* out, int* outLen);

    // Lowercase hex of len bytes.
    static std::string ToHex(const unsigned char* p, int len);

private:
    typedef unsigned int (*Conversion)(void*, BINSTR*, BINSTR*);
    // One toolkit conversion of in into out.
    int convert(Conversion fn, CBinary& in, CBinary& out);
    int setKeyAndIV(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen);
    // Clears the context's key and IV after a successful cipher operation.
    void forgetKey(int rc);

    void* m_pContext;
    char m_szLastError[4096];
    std::string m_strLastError;  // m_szLastError as UTF-8
    std::string m_strE2EMacKey;
};
