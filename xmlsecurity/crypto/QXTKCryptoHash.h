// Digests and HMACs over the toolkit's engine for the signature library.
// Hash types are the signature library's numbers plus 7 for HAS-160: MD5 (2),
// SHA-1 (1), SHA-256 (4), SHA-512 (6), HAS-160 (7). The engine has no SHA-224
// or SHA-384. An HMAC takes its key from an HMAC key object of any provider
// (any length, zero bytes included); keyed pads are wiped on reset and release.
#pragma once
#include <xsec/enc/XSECCryptoHash.hpp>

#include <vector>

class QXTKCryptoHash : public XSECCryptoHash {
public:
    // HAS-160 beside the stock hash types.
    static constexpr int kHashHAS160 = 7;

    // Throws XSECCryptoException (UnsupportedError) for a type the engine lacks.
    QXTKCryptoHash(int type, bool hmac);
    ~QXTKCryptoHash() override;
    QXTKCryptoHash(const QXTKCryptoHash&) = delete;
    QXTKCryptoHash& operator=(const QXTKCryptoHash&) = delete;

    static bool supported(int type);
    // Digest length and block length of a supported type (0 for others).
    static unsigned int digestLength(int type);
    static unsigned int blockLength(int type);
    // The engine's hash selector of KCDSA for a type; -1 for none.
    static int kcdsaSelector(int type);

    void reset() override;
    void hash(unsigned char* data, unsigned int length) override;
    // Writes at most maxLength bytes and returns their count.
    unsigned int finish(unsigned char* hash, unsigned int maxLength) override;
    HashType getHashType() const override { return static_cast<HashType>(m_type); }
    // HMAC only: the key of an HMAC key object; throws for other keys.
    void setKey(const XSECCryptoKey* key) override;

    // A const form of hash() for callers holding read-only data.
    void update(const unsigned char* data, size_t length);

private:
    void init();
    void feed(const unsigned char* data, size_t length);
    unsigned int final(unsigned char* out);  // digestLength() bytes

    int m_type;
    bool m_hmac;
    bool m_keyed = false;
    std::vector<unsigned char> m_opad;  // key xor 0x5c, one block
    std::vector<unsigned char> m_ipad;  // key xor 0x36, one block
    alignas(16) unsigned char m_ctx[512];
};
