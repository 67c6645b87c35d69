// CGenKey: the session-key derivation object of a process context. From the
// content key and IV of an envelope made for the web server (the secret S =
// K || IV) and the envelope's DER bytes it derives a 128-byte key block of
// four SHA-256(SHA-1(S || SHA-1(salt || S || SHA-1(envelope)))) pieces, one
// per salt "A", "BB", "CCC", "DDDD", and splits it into the session record's
// two key/IV pairs. It owns a toolkit binding of its own for the hashes.
#pragma once

class CBinary;
struct tagSESSIONINFO;

class CGenKey {
public:
    CGenKey(int bindingType, int symAlg, int hashAlg, const char* path);
    virtual ~CGenKey();
    CGenKey(const CGenKey&) = delete;
    CGenKey& operator=(const CGenKey&) = delete;

    // Binds the toolkit unless bound; 1007 on any failure.
    int Init();
    void UnInit();

    // Key and IV sizes of a session pair for a symmetric algorithm code.
    static void PairSizes(int alg, int* keyLen, int* ivLen);

    // The 128-byte block for secret and random; 0 or the toolkit's hash code
    // (out untouched then).
    int MakeKeyBlock(int alg, const CBinary& secret, const CBinary& random, CBinary& out);
    // The block of a session: R = SHA-1(random), secret = key || iv; 1001
    // when any input is empty.
    int MakeKDF(int alg, const CBinary& random, const CBinary& key, const CBinary& iv, CBinary& out);
    // The same with R hashed by m_nHashAlg, the block's first four 16-byte
    // pieces written into A key, A IV, B key, B IV without their lengths;
    // 1006 for algorithms 32 and 240 (after writing).
    int MakeKDF(int alg, const CBinary& random, const CBinary& key, const CBinary& iv, tagSESSIONINFO& session);
    // Splits the block into the session's pairs; 0, or 1001 for a block too
    // short for the algorithm's sizes.
    int GetSessionKey(int alg, const CBinary& block, tagSESSIONINFO& session);
    // The block's 16-byte pieces at 0, 16, 32, 48; 1006 for 32 and 240.
    int GetKDFKeyIV(int alg, const CBinary& block, CBinary& p1, CBinary& p2, CBinary& p3, CBinary& p4);
    // Data encrypted under a key and IV derived from a password, as Base64
    // text, and the inverse.
    int EncKeyIV(int alg, const CBinary& password, const CBinary& data, CBinary& out);
    int DecKeyIV(int alg, const CBinary& password, const CBinary& text, CBinary& out);

    // The toolkit's digest (hash id 1 SHA-1, 4 SHA-256, ...) of the bytes.
    int Hash(int hashId, const void* data, int length, CBinary& out);

    // Error text the toolkit gave for the last failure of the functions
    // above (empty when none).
    const char* LastError() const { return m_szLastError; }

    void* m_hToolkit;
    char m_szInstallPath[260];
    int m_nBindingType;
    int m_nSymAlg;
    int m_nHashAlg;

private:
    int Fail(int code);
    // The key and IV of EncKeyIV/DecKeyIV.
    int PasswordKeyIV(int alg, const CBinary& password, CBinary& key, CBinary& iv);

    char m_szLastError[512];
};
