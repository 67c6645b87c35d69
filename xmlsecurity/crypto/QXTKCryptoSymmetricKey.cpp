/*
 * Runs block ciphers as a stream: an init call sets direction, mode and padding, any number of
 * encrypt or decrypt calls pass data, and a finish call settles the last block and clears the
 * state. The engine is called without padding of its own; pad bytes are added and removed here.
 * Both directions share the context, the key schedule, the IV buffer and m_fed, the count of bytes
 * handed to the engine. The key itself outlives an operation, so another init can follow without a
 * new setKey.
 */
#include "QXTKCryptoSymmetricKey.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <algorithm>
#include <cstring>

#include "QREL_API.h"
#include "QREL_Algorithms.h"
#include "QXTKCryptoProviderName.h"
#include "RAND.h"

namespace {

[[noreturn]] void fail(const char* message) { throw XSECCryptoException(XSECCryptoException::SymmetricError, message); }

struct TypeRow {
    int type;
    int engineAlg;
    unsigned int keyLen;
    unsigned int blockLen;
};

// Lengths are in bytes. The constructor refuses a type that has no row, so a further algorithm
// needs its row here first.
const TypeRow kTypes[] = {
    {XSECCryptoSymmetricKey::KEY_3DES_192, qrel::ALG_DES_EDE3, 24, 8},
    {XSECCryptoSymmetricKey::KEY_AES_128, qrel::ALG_AES_128, 16, 16},
    {XSECCryptoSymmetricKey::KEY_AES_192, qrel::ALG_AES_192, 24, 16},
    {XSECCryptoSymmetricKey::KEY_AES_256, qrel::ALG_AES_256, 32, 16},
    {QXTKCryptoSymmetricKey::kKeySEED128, qrel::ALG_SEED, 16, 16},
    {QXTKCryptoSymmetricKey::kKeyARIA128, qrel::ALG_ARIA_128, 16, 16},
};

// Returns null for an unsupported type. Members use rowOf(m_type) without a null check, which
// holds because the constructor has already refused types without a row.
const TypeRow* rowOf(int type) {
    for (const TypeRow& r : kTypes) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

// explicit_bzero is used because the compiler may drop a plain memset on memory that is about to
// be freed.
void wipe(std::vector<unsigned char>& v) {
    if (!v.empty()) explicit_bzero(v.data(), v.size());
}

// The engine takes 32-bit lengths.
const unsigned int kMaxStep = 1u << 30;

}  // namespace

bool QXTKCryptoSymmetricKey::supported(int type) { return rowOf(type) != nullptr; }
unsigned int QXTKCryptoSymmetricKey::keyLength(int type) { return rowOf(type) ? rowOf(type)->keyLen : 0; }
unsigned int QXTKCryptoSymmetricKey::blockLength(int type) { return rowOf(type) ? rowOf(type)->blockLen : 0; }

QXTKCryptoSymmetricKey::QXTKCryptoSymmetricKey(int type) : m_type(type), m_engineAlg(0) {
    const TypeRow* r = rowOf(type);
    if (!r)
        throw XSECCryptoException(XSECCryptoException::UnsupportedError,
                                  "QXTKCryptoSymmetricKey: the algorithm is not supported");
    m_engineAlg = r->engineAlg;
}

// m_key is wiped separately because clearState deliberately leaves it alone.
QXTKCryptoSymmetricKey::~QXTKCryptoSymmetricKey() {
    clearState();
    wipe(m_key);
}

// Ends the current operation and returns to the state before an init. With m_ctx null, encrypt,
// decrypt and the finish calls refuse to run. The buffers are wiped before clear, since clear only
// resets the size and leaves the bytes in memory.
void QXTKCryptoSymmetricKey::clearState() {
    if (m_ctx) {
        QREL_CTX_Free(m_ctx);
        m_ctx = nullptr;
    }
    wipe(m_keyObject);
    m_keyObject.clear();
    wipe(m_iv);
    m_iv.clear();
    wipe(m_partial);
    m_partial.clear();
    m_engineStarted = false;
    m_ivPending = false;
    m_fed = 0;
}

const XMLCh* QXTKCryptoSymmetricKey::getProviderName() const { return QXTKCryptoProviderName::kName; }

// Copies the type and key but not a running operation, so the copy needs its own init call. The
// caller owns it.
XSECCryptoKey* QXTKCryptoSymmetricKey::clone() const {
    QXTKCryptoSymmetricKey* copy = new QXTKCryptoSymmetricKey(m_type);
    copy->m_key = m_key;
    return copy;
}

// Abandons a running operation, whose schedule belongs to the old key. The length is not judged
// here: an empty or short key is stored and then refused by start.
void QXTKCryptoSymmetricKey::setKey(const unsigned char* key, unsigned int keyLen) {
    if (!key && keyLen > 0) fail("QXTKCryptoSymmetricKey: no key");
    clearState();
    wipe(m_key);
    m_key.assign(key, key + keyLen);
}

// Common part of both init calls. The old operation is cleared first, so it is gone even if this
// start fails. Direction and mode must be set before startEngine, which reads them.
void QXTKCryptoSymmetricKey::start(bool encrypting, bool doPad, SymmetricKeyMode mode, const unsigned char* iv) {
    clearState();
    const TypeRow* r = rowOf(m_type);
    if (m_key.size() < r->keyLen) fail("QXTKCryptoSymmetricKey: the key is shorter than the algorithm's");
    if (mode == MODE_CBC)
        m_mode = QREL_MODE_CBC;
    else if (mode == MODE_ECB)
        m_mode = QREL_MODE_ECB;
    else
        fail("QXTKCryptoSymmetricKey: unsupported cipher mode");
    m_encrypting = encrypting;
    m_doPad = doPad;
    // objLen goes in as the room available and comes back as the size used. The buffer is then cut
    // to that size, because its length is what the engine is given as the schedule's length.
    m_keyObject.assign(1024, 0);
    int32_t objLen = static_cast<int32_t>(m_keyObject.size());
    if (QREL_GenerateKey(m_keyObject.data(), &objLen, m_engineAlg, m_key.data(), static_cast<int32_t>(r->keyLen)) != 0 ||
        objLen <= 0 || objLen > static_cast<int32_t>(m_keyObject.size()))
        fail("QXTKCryptoSymmetricKey: the key cannot be set");
    m_keyObject.resize(static_cast<size_t>(objLen));
    m_ctx = QREL_CTX_New();
    if (!m_ctx) throw XSECCryptoException(XSECCryptoException::MemoryError, "QXTKCryptoSymmetricKey: out of memory");
    // ECB has no IV, so nothing is written ahead of the ciphertext or taken from the input;
    // startEngine passes a zero block instead.
    if (m_mode == QREL_MODE_ECB) {
        startEngine(nullptr);
        return;
    }
    if (iv) {
        startEngine(iv);
        // CBC encryption writes its IV ahead of the ciphertext, a given one
        // as well: RFC 3217 key wrapping drops that block itself.
        if (encrypting) {
            m_iv.assign(iv, iv + r->blockLen);
            m_ivPending = true;
        }
    } else if (encrypting) {
        // The drawn IV stays in m_iv after the engine starts, because the first encrypt call, or
        // encryptFinish if there was none, still has to write it out.
        m_iv.assign(r->blockLen, 0);
        if (E_GetRandBytes(m_iv.data(), static_cast<int32_t>(m_iv.size())) != 0) fail("QXTKCryptoSymmetricKey: no random IV");
        startEngine(m_iv.data());
        m_ivPending = true;
    }
    // Decryption without an IV starts once the input's first block is in.
}

// Works on a local copy of the IV and wipes it before checking the result, so the copy is cleared
// on failure too. A null iv becomes a block of zeros.
void QXTKCryptoSymmetricKey::startEngine(const unsigned char* iv) {
    const unsigned int b = rowOf(m_type)->blockLen;
    std::vector<unsigned char> ivCopy(b, 0);
    if (iv) std::memcpy(ivCopy.data(), iv, b);
    const int rc = m_encrypting ? QREL_EncryptDataInit(m_ctx, m_keyObject.data(), static_cast<int32_t>(m_keyObject.size()),
                                                       m_engineAlg, m_mode, ivCopy.data(), static_cast<int32_t>(b))
                                : QREL_DecryptDataInit(m_ctx, m_keyObject.data(), static_cast<int32_t>(m_keyObject.size()),
                                                       m_engineAlg, m_mode, ivCopy.data(), static_cast<int32_t>(b));
    wipe(ivCopy);
    if (rc != 0) fail("QXTKCryptoSymmetricKey: the cipher cannot start");
    m_engineStarted = true;
}

bool QXTKCryptoSymmetricKey::decryptInit(bool doPad, SymmetricKeyMode mode, const unsigned char* iv,
                                         const unsigned char*, unsigned int) {
    start(false, doPad, mode, iv);
    return true;
}

bool QXTKCryptoSymmetricKey::encryptInit(bool doPad, SymmetricKeyMode mode, const unsigned char* iv) {
    start(true, doPad, mode, iv);
    return true;
}

// Goes through three stages: collect a missing IV, complete a held-back block, then feed the
// remaining whole blocks. For example, with 16-byte blocks and no given IV, inputs of 10 and 30
// bytes go as follows: the first call stores 10 IV bytes and returns 0; the second takes 6 more to
// start the engine, feeds 16 and holds back the last 8.
unsigned int QXTKCryptoSymmetricKey::decrypt(const unsigned char* inBuf, unsigned char* plainBuf,
                                             unsigned int inLength, unsigned int maxOutLength) {
    if (!m_ctx || m_encrypting) fail("QXTKCryptoSymmetricKey: decryption not started");
    if (!inBuf && inLength > 0) fail("QXTKCryptoSymmetricKey: no input");
    const unsigned int b = rowOf(m_type)->blockLen;
    if (!m_engineStarted) {
        // The IV is the input's first block.
        const unsigned int take = std::min<unsigned int>(inLength, b - static_cast<unsigned int>(m_iv.size()));
        m_iv.insert(m_iv.end(), inBuf, inBuf + take);
        inBuf += take;
        inLength -= take;
        // IV bytes are not added to m_fed, which counts ciphertext alone.
        if (m_iv.size() < b) return 0;
        startEngine(m_iv.data());
    }
    // The engine's decryption takes whole blocks only: a partial block waits
    // in m_partial for the rest.
    unsigned int produced = 0;
    if (!m_partial.empty()) {
        const unsigned int take = std::min<unsigned int>(inLength, b - static_cast<unsigned int>(m_partial.size()));
        m_partial.insert(m_partial.end(), inBuf, inBuf + take);
        inBuf += take;
        inLength -= take;
        // Still short of a block: the input has been taken in full, and there is no output yet.
        if (m_partial.size() < b) return 0;
        produced += feedDecrypt(m_partial.data(), b, plainBuf, maxOutLength);
        wipe(m_partial);
        m_partial.clear();
    }
    const unsigned int whole = inLength - inLength % b;
    // Rounded down to a multiple of the block length so that a full step ends on a block boundary.
    const unsigned int kStep = kMaxStep - kMaxStep % b;
    for (unsigned int off = 0; off < whole; off += kStep) {
        const unsigned int step = whole - off < kStep ? whole - off : kStep;
        produced += feedDecrypt(inBuf + off, step, plainBuf + produced, maxOutLength - produced);
    }
    m_partial.assign(inBuf + whole, inBuf + inLength);
    return produced;
}

unsigned int QXTKCryptoSymmetricKey::feedDecrypt(const unsigned char* in, unsigned int length, unsigned char* out,
                                                 unsigned int room) {
    // The engine checks the room for what it writes.
    if (!out) fail("QXTKCryptoSymmetricKey: output buffer too small");
    // n carries the room in and the number of bytes written out. Callers add up this reported
    // count, not the input length, because the two need not match.
    int32_t n = static_cast<int32_t>(room);
    if (QREL_DecryptDataUpdate(m_ctx, m_keyObject.data(), m_mode, out, &n, in, static_cast<int32_t>(length)) != 0 ||
        n < 0)
        fail("QXTKCryptoSymmetricKey: decryption failed");
    m_fed += length;
    return static_cast<unsigned int>(n);
}

// Takes the engine's last output into a local buffer, strips the padding there and copies just the
// plaintext. The state is cleared on success and on failure, so another message needs a new init.
unsigned int QXTKCryptoSymmetricKey::decryptFinish(unsigned char* plainBuf, unsigned int maxOutLength) {
    if (!m_ctx || m_encrypting) fail("QXTKCryptoSymmetricKey: decryption not started");
    const unsigned int b = rowOf(m_type)->blockLen;
    // Refuses an incomplete IV, a leftover partial block, and padded data with no block at all,
    // since padding takes at least one byte. Without padding, a complete IV followed by no data
    // passes this check.
    if (!m_engineStarted || !m_partial.empty() || m_fed % b != 0 || (m_doPad && m_fed == 0)) {
        clearState();
        fail("QXTKCryptoSymmetricKey: the ciphertext is not whole blocks");
    }
    std::vector<unsigned char> last(2 * b, 0);
    int32_t n = static_cast<int32_t>(last.size());
    const int rc = QREL_DecryptDataFinal(m_ctx, m_keyObject.data(), m_mode, last.data(), &n, QREL_PAD_NONE);
    unsigned int keep = rc == 0 && n >= 0 ? static_cast<unsigned int>(n) : 0;
    bool ok = rc == 0 && n >= 0;
    if (ok && m_doPad) {
        // XML Encryption padding: the last byte counts the pad bytes (1..b).
        const unsigned int pad = keep > 0 ? last[keep - 1] : 0;
        // With 16-byte blocks and n = 16, a last byte of 5 leaves 11 bytes of plaintext, and 16
        // leaves none. A last byte of 0 or 17 fails. The test against keep stops the subtraction
        // from wrapping.
        ok = keep > 0 && pad >= 1 && pad <= b && pad <= keep;
        keep = ok ? keep - pad : 0;
    }
    // Room is checked after the padding is removed, so the caller needs space for the remaining
    // plaintext only.
    if (ok && (keep > maxOutLength || (!plainBuf && keep > 0))) ok = false;
    if (ok && keep > 0) std::memcpy(plainBuf, last.data(), keep);
    wipe(last);
    clearState();
    // An engine error, bad padding and a small buffer all end in this one message, after the
    // wiping is done.
    if (!ok) fail("QXTKCryptoSymmetricKey: decryption failed");
    return keep;
}

// Writes a pending IV first, so the first CBC call needs a block more room than its data, and even
// a call without input writes it. Unlike decryption, input that is not whole blocks goes straight
// to the engine; m_fed lets encryptFinish work out the remainder.
unsigned int QXTKCryptoSymmetricKey::encrypt(const unsigned char* inBuf, unsigned char* cipherBuf,
                                             unsigned int inLength, unsigned int maxOutLength) {
    if (!m_ctx || !m_encrypting) fail("QXTKCryptoSymmetricKey: encryption not started");
    if (!inBuf && inLength > 0) fail("QXTKCryptoSymmetricKey: no input");
    if (!cipherBuf) fail("QXTKCryptoSymmetricKey: output buffer too small");
    unsigned int produced = 0;
    if (m_ivPending) {
        // Fails before anything is changed, so the IV is still pending. The check also keeps the
        // later subtraction of produced from wrapping.
        if (maxOutLength < m_iv.size()) fail("QXTKCryptoSymmetricKey: output buffer too small");
        std::memcpy(cipherBuf, m_iv.data(), m_iv.size());
        produced = static_cast<unsigned int>(m_iv.size());
        m_ivPending = false;
    }
    while (inLength > 0) {
        const unsigned int step = inLength < kMaxStep ? inLength : kMaxStep;
        int32_t n = static_cast<int32_t>(maxOutLength - produced);
        if (QREL_EncryptDataUpdate(m_ctx, m_keyObject.data(), m_mode, cipherBuf + produced, &n, inBuf,
                                   static_cast<int32_t>(step)) != 0 ||
            n < 0)
            fail("QXTKCryptoSymmetricKey: encryption failed");
        produced += static_cast<unsigned int>(n);
        m_fed += step;
        inBuf += step;
        inLength -= step;
    }
    return produced;
}

// Writes the IV if no encrypt call did, then the padding block. An empty padded CBC message with
// 16-byte blocks thus gives 32 bytes: the IV and one block of padding.
unsigned int QXTKCryptoSymmetricKey::encryptFinish(unsigned char* cipherBuf, unsigned int maxOutLength,
                                                   unsigned int taglen) {
    if (!m_ctx || !m_encrypting) fail("QXTKCryptoSymmetricKey: encryption not started");
    if (taglen != 0) fail("QXTKCryptoSymmetricKey: no authentication tag in this mode");
    const unsigned int b = rowOf(m_type)->blockLen;
    unsigned int produced = 0;
    if (m_ivPending) {
        if (!cipherBuf || maxOutLength < m_iv.size()) fail("QXTKCryptoSymmetricKey: output buffer too small");
        std::memcpy(cipherBuf, m_iv.data(), m_iv.size());
        produced = static_cast<unsigned int>(m_iv.size());
        m_ivPending = false;
    }
    const unsigned int rest = static_cast<unsigned int>(m_fed % b);
    std::vector<unsigned char> tail(2 * b, 0);
    if (m_doPad) {
        // The pad is 1 to b bytes, each holding the count. With 16-byte blocks, 20 bytes fed leave
        // rest 4 and pad 12; 32 bytes fed leave rest 0 and a full block of 16, so that decryption
        // finds a count to read.
        const unsigned int pad = b - rest;
        std::vector<unsigned char> padding(pad, static_cast<unsigned char>(pad));
        int32_t n = static_cast<int32_t>(tail.size());
        // The remainder and the pad together fill exactly one block, so any other output size is
        // treated as an error.
        if (QREL_EncryptDataUpdate(m_ctx, m_keyObject.data(), m_mode, tail.data(), &n, padding.data(),
                                   static_cast<int32_t>(pad)) != 0 ||
            n != static_cast<int32_t>(b)) {
            clearState();
            fail("QXTKCryptoSymmetricKey: encryption failed");
        }
    } else if (rest != 0) {
        clearState();
        fail("QXTKCryptoSymmetricKey: the plaintext is not whole blocks");
    }
    // By now the data is whole blocks, so the final call must produce nothing; m == 0 is checked
    // below.
    int32_t m = static_cast<int32_t>(b);
    unsigned char none[32];
    const int rc = QREL_EncryptDataFinal(m_ctx, m_keyObject.data(), m_mode, none, &m, QREL_PAD_NONE);
    const unsigned int tailLen = m_doPad ? b : 0;
    // A null cipherBuf is acceptable when there is no tail to write, as in ECB without padding.
    const bool ok = rc == 0 && m == 0 && (tailLen == 0 || (cipherBuf && maxOutLength - produced >= tailLen));
    if (ok && tailLen > 0) std::memcpy(cipherBuf + produced, tail.data(), tailLen);
    wipe(tail);
    clearState();
    if (!ok) fail("QXTKCryptoSymmetricKey: encryption failed");
    return produced + tailLen;
}
