/*
 * Computes digests, and HMACs built from them, with one engine context held in m_ctx. The
 * constructor starts the context, update() and hash() feed it, and finish() writes the result and
 * leaves the object ready for the next message. An HMAC needs setKey() before any data: it derives
 * the two pads that reset() and finish() then feed, so one key serves many messages. Switches on
 * m_type pick the engine function in init(), feed() and final(), and a new type needs a case in
 * each.
 */
#include "QXTKCryptoHash.h"

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <cstring>

#include "HAS160.h"
#include "MD5.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"

namespace {

// m_ctx is raw storage that init(), feed() and final() cast to the context of the type, so each
// context must fit in its 512 bytes.
static_assert(sizeof(E_MD5_CTX) <= 512 && sizeof(E_SHA1_CTX) <= 512 && sizeof(E_SHA256_CTX) <= 512 &&
                  sizeof(E_SHA512_CTX) <= 512 && sizeof(E_HAS160_CTX) <= 512,
              "hash context buffer too small");

// The engine's update takes 32-bit lengths.
const size_t kStep = 1u << 30;

}  // namespace

bool QXTKCryptoHash::supported(int type) { return digestLength(type) != 0; }

unsigned int QXTKCryptoHash::digestLength(int type) {
    switch (type) {
    case HASH_MD5: return 16;
    case HASH_SHA1: return 20;
    case HASH_SHA256: return 32;
    case HASH_SHA512: return 64;
    case kHashHAS160: return 20;
    default: return 0;
    }
}

// HMAC pads are this long; only SHA-512 works on 128-byte blocks here, the other types on 64.
unsigned int QXTKCryptoHash::blockLength(int type) {
    if (!supported(type)) return 0;
    return type == HASH_SHA512 ? 128 : 64;
}

int QXTKCryptoHash::kcdsaSelector(int type) {
    switch (type) {
    case HASH_SHA1: return 1;
    case HASH_SHA256: return 2;
    case HASH_SHA512: return 3;
    case kHashHAS160: return 4;
    default: return -1;
    }
}

QXTKCryptoHash::QXTKCryptoHash(int type, bool hmac) : m_type(type), m_hmac(hmac) {
    if (!supported(type))
        throw XSECCryptoException(XSECCryptoException::UnsupportedError,
                                  "QXTKCryptoHash: the hash algorithm is not supported");
    init();
}

QXTKCryptoHash::~QXTKCryptoHash() {
    explicit_bzero(m_ctx, sizeof(m_ctx));
    if (!m_opad.empty()) explicit_bzero(m_opad.data(), m_opad.size());
    if (!m_ipad.empty()) explicit_bzero(m_ipad.data(), m_ipad.size());
}

// The default branch can only mean HAS-160, because the constructor refuses unsupported types
// before it calls init().
void QXTKCryptoHash::init() {
    switch (m_type) {
    case HASH_MD5: E_MD5_Init(reinterpret_cast<E_MD5_CTX*>(m_ctx)); break;
    case HASH_SHA1: E_SHA1_Init(reinterpret_cast<E_SHA1_CTX*>(m_ctx)); break;
    case HASH_SHA256: E_SHA256_Init(reinterpret_cast<E_SHA256_CTX*>(m_ctx)); break;
    case HASH_SHA512: E_SHA512_Init(reinterpret_cast<E_SHA512_CTX*>(m_ctx)); break;
    default: E_HAS160_Init(reinterpret_cast<E_HAS160_CTX*>(m_ctx)); break;
    }
}

// Long data goes in steps of at most 2^30 bytes, so the length fits the engine's 32-bit argument;
// a length of 0 makes no engine call.
void QXTKCryptoHash::feed(const unsigned char* data, size_t length) {
    while (length > 0) {
        const uint32_t n = static_cast<uint32_t>(length < kStep ? length : kStep);
        switch (m_type) {
        case HASH_MD5: E_MD5_Update(reinterpret_cast<E_MD5_CTX*>(m_ctx), data, n); break;
        case HASH_SHA1: E_SHA1_Update(reinterpret_cast<E_SHA1_CTX*>(m_ctx), data, n); break;
        case HASH_SHA256: E_SHA256_Update(reinterpret_cast<E_SHA256_CTX*>(m_ctx), data, n); break;
        case HASH_SHA512: E_SHA512_Update(reinterpret_cast<E_SHA512_CTX*>(m_ctx), data, n); break;
        default: E_HAS160_Update(reinterpret_cast<E_HAS160_CTX*>(m_ctx), data, n); break;
        }
        data += n;
        length -= n;
    }
}

unsigned int QXTKCryptoHash::final(unsigned char* out) {
    switch (m_type) {
    case HASH_MD5: E_MD5_Final(reinterpret_cast<E_MD5_CTX*>(m_ctx), out); break;
    case HASH_SHA1: E_SHA1_Final(reinterpret_cast<E_SHA1_CTX*>(m_ctx), out); break;
    case HASH_SHA256: E_SHA256_Final(reinterpret_cast<E_SHA256_CTX*>(m_ctx), out); break;
    case HASH_SHA512: E_SHA512_Final(reinterpret_cast<E_SHA512_CTX*>(m_ctx), out); break;
    default: E_HAS160_Final(reinterpret_cast<E_HAS160_CTX*>(m_ctx), out); break;
    }
    return digestLength(m_type);
}

void QXTKCryptoHash::reset() {
    init();
    // Between messages a keyed HMAC context has already taken in the inner pad, so update() only
    // adds message bytes.
    if (m_hmac && m_keyed) feed(m_ipad.data(), m_ipad.size());
}

void QXTKCryptoHash::hash(unsigned char* data, unsigned int length) { update(data, length); }

void QXTKCryptoHash::update(const unsigned char* data, size_t length) {
    if (!data && length > 0) throw XSECCryptoException(XSECCryptoException::MDError, "QXTKCryptoHash: no data");
    if (m_hmac && !m_keyed) throw XSECCryptoException(XSECCryptoException::MDError, "QXTKCryptoHash: HMAC without key");
    feed(data, length);
}

unsigned int QXTKCryptoHash::finish(unsigned char* out, unsigned int maxLength) {
    if (m_hmac && !m_keyed) throw XSECCryptoException(XSECCryptoException::MDError, "QXTKCryptoHash: HMAC without key");
    unsigned char digest[64];
    unsigned int n = final(digest);
    // The inner digest is hashed again behind the outer pad: H(opad, H(ipad, message)). The
    // context can be reused because final() has already taken the inner result out of it.
    if (m_hmac) {
        init();
        feed(m_opad.data(), m_opad.size());
        feed(digest, n);
        n = final(digest);
    }
    // Shorter output is the leading part of the result: with maxLength 12, SHA-1 gives the first
    // 12 of its 20 bytes.
    const unsigned int take = n < maxLength ? n : maxLength;
    if (take > 0) std::memcpy(out, digest, take);
    explicit_bzero(digest, sizeof(digest));
    reset();
    return take;
}

void QXTKCryptoHash::setKey(const XSECCryptoKey* key) {
    if (!m_hmac) throw XSECCryptoException(XSECCryptoException::MDError, "QXTKCryptoHash: a digest takes no key");
    if (!key || key->getKeyType() != XSECCryptoKey::KEY_HMAC)
        throw XSECCryptoException(XSECCryptoException::MDError, "QXTKCryptoHash: HMAC needs an HMAC key");
    safeBuffer raw;
    raw.isSensitive();
    const unsigned int len = static_cast<const XSECCryptoKeyHMAC*>(key)->getKey(raw);
    const unsigned int block = blockLength(m_type);
    std::vector<unsigned char> k(block, 0);
    // A key longer than a block is replaced by its digest; a shorter one keeps the zero fill
    // behind it. With SHA-256, 65 bytes become a 32-byte digest and 32 zeros, while 64 bytes are
    // used as they are.
    if (len > block) {
        init();
        feed(raw.rawBuffer(), len);
        final(k.data());
    } else if (len > 0) {
        std::memcpy(k.data(), raw.rawBuffer(), len);
    }
    if (!m_ipad.empty()) explicit_bzero(m_ipad.data(), m_ipad.size());
    if (!m_opad.empty()) explicit_bzero(m_opad.data(), m_opad.size());
    m_ipad.assign(block, 0);
    m_opad.assign(block, 0);
    for (unsigned int i = 0; i < block; ++i) {
        m_ipad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
        m_opad[i] = static_cast<unsigned char>(k[i] ^ 0x5c);
    }
    explicit_bzero(k.data(), k.size());
    // Set before reset(), which feeds the inner pad only when a key is present. A message in
    // progress is dropped.
    m_keyed = true;
    reset();
}
