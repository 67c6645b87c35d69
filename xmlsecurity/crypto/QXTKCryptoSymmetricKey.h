// A symmetric key over the toolkit's engine: 3DES (type 1, 24 bytes), AES
// (types 2 to 4), and beside the stock types SEED (5) and ARIA (7), 16 bytes
// each; ECB or CBC. A key longer than the algorithm's uses its first bytes; a
// shorter one is refused when a cipher starts.
//
// The streaming follows the signature library's contract: CBC encryption
// writes its IV ahead of the ciphertext (without an IV it draws a random
// one), and decryption without an IV takes it from the first block of the
// input. With padding,
// encryption pads as PKCS#5 (a valid XML Encryption padding) and decryption
// removes what the last byte names, as XML Encryption asks (the other pad
// bytes are arbitrary). Failures throw XSECCryptoException (SymmetricError).
// The key, the engine's key schedule and held-back blocks are wiped.
#pragma once
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>

#include <vector>

struct QREL_CTX_st;

class QXTKCryptoSymmetricKey : public XSECCryptoSymmetricKey {
public:
    // The extension's types beside the stock ones.
    static constexpr int kKeySEED128 = 5;
    static constexpr int kKeyNEAT128 = 6;  // no cipher in the engine: never made
    static constexpr int kKeyARIA128 = 7;

    // Throws (UnsupportedError) for a type the engine lacks.
    explicit QXTKCryptoSymmetricKey(int type);
    ~QXTKCryptoSymmetricKey() override;
    QXTKCryptoSymmetricKey(const QXTKCryptoSymmetricKey&) = delete;
    QXTKCryptoSymmetricKey& operator=(const QXTKCryptoSymmetricKey&) = delete;

    static bool supported(int type);
    // Key and block lengths of a supported type (0 for others).
    static unsigned int keyLength(int type);
    static unsigned int blockLength(int type);

    const XMLCh* getProviderName() const override;
    XSECCryptoKey* clone() const override;
    SymmetricKeyType getSymmetricKeyType() const override { return static_cast<SymmetricKeyType>(m_type); }
    void setKey(const unsigned char* key, unsigned int keyLen) override;
    // GCM is refused; a tag is never taken.
    bool decryptInit(bool doPad = true, SymmetricKeyMode mode = MODE_CBC, const unsigned char* iv = nullptr,
                     const unsigned char* tag = nullptr, unsigned int taglen = 0) override;
    unsigned int decrypt(const unsigned char* inBuf, unsigned char* plainBuf, unsigned int inLength,
                         unsigned int maxOutLength) override;
    unsigned int decryptFinish(unsigned char* plainBuf, unsigned int maxOutLength) override;
    bool encryptInit(bool doPad = true, SymmetricKeyMode mode = MODE_CBC, const unsigned char* iv = nullptr) override;
    unsigned int encrypt(const unsigned char* inBuf, unsigned char* cipherBuf, unsigned int inLength,
                         unsigned int maxOutLength) override;
    unsigned int encryptFinish(unsigned char* cipherBuf, unsigned int maxOutLength, unsigned int taglen = 0) override;

private:
    void start(bool encrypting, bool doPad, SymmetricKeyMode mode, const unsigned char* iv);
    void startEngine(const unsigned char* iv);
    void clearState();
    // Hands whole blocks to the engine's decryption; returns what it wrote.
    unsigned int feedDecrypt(const unsigned char* in, unsigned int length, unsigned char* out, unsigned int room);

    int m_type;
    int m_engineAlg;
    std::vector<unsigned char> m_key;
    std::vector<unsigned char> m_keyObject;  // the engine's key schedule
    QREL_CTX_st* m_ctx = nullptr;
    bool m_encrypting = false;
    bool m_doPad = true;
    int m_mode = 0;            // the engine's mode number
    bool m_engineStarted = false;
    bool m_ivPending = false;  // encryption: the drawn IV still to be written
    std::vector<unsigned char> m_iv;  // drawn IV, or the IV collected from the input
    std::vector<unsigned char> m_partial;  // decryption: a partial block waiting for its rest
    unsigned long long m_fed = 0;      // bytes handed to the engine
};
