/*
 * Makes and checks signature values and digests, choosing the engine by the kind of key. KCDSA
 * goes to a provider key built for the call, RSA with a key object is signed by that object, and
 * HMAC and other RSA work go to the toolkit. Checking an HMAC runs back through sign(), so both
 * directions share one computation. Hash methods arrive in the library's numbering and
 * toolkitHash() turns them into the toolkit's, with 0 for none. Toolkit buffers belong to a
 * session local to the call, so results are copied into vectors before returning.
 */
#include "XMLDSIGKey.h"

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstring>
#include <memory>

#include "QXXMLAlgorithmTable.h"
#include "QXXMLException.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoKeyFactory.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "XMLDSIGBase64.h"
#include "QXXMLToolkitSession.h"
#include "QXXMLErrorCodes.h"

namespace {

void wipe(std::vector<unsigned char>& v) {
    // The wipe must come before clear(), which forgets the size but leaves the octets in memory. A
    // plain memset here could be dropped by the optimiser as a dead store.
    if (!v.empty()) explicit_bzero(v.data(), v.size());
    v.clear();
}

// A null pointer or a length of zero or less gives an empty vector; verify() relies on that to
// recognise a key without a certificate.
std::vector<unsigned char> copyOf(const unsigned char* p, int len) {
    if (!p || len <= 0) return {};
    return std::vector<unsigned char>(p, p + len);
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

int sizeOf(const std::string& s) {
    // The toolkit takes lengths as int, so 0x7fffffff octets is the most that can be passed; one
    // more would turn negative in the cast.
    if (s.size() > 0x7fffffffu) throw QXXMLException(QXXMLCode::kToolkitFailure, "the data is too long");
    return static_cast<int>(s.size());
}

// KCDSA runs on the provider's key object: the toolkit's own signing takes no
// HAS-160 with KCDSA. Its failures become the library's crypto error.
std::unique_ptr<QXTKCryptoKeyKCDSA> kcdsaKey(const std::vector<unsigned char>& cert,
                                             const std::vector<unsigned char>& key) {
    // The factory's raw pointer is owned from here on. An empty key vector is passed with length
    // 0, which is how verify() asks for a key that only checks.
    return std::unique_ptr<QXTKCryptoKeyKCDSA>(QXTKCryptoKeyFactory::createKCDSAKey(
        cert.data(), static_cast<int>(cert.size()), key.data(), static_cast<int>(key.size())));
}

std::vector<unsigned char> kcdsaDigest(const QXTKCryptoKeyKCDSA& key, int hashMethod, const std::string& data) {
    // The hash object is made by the key itself, and both sign() and verify() come through here,
    // so the two sides digest the data the same way.
    std::unique_ptr<QXTKCryptoHash> hash(key.createHash(hashMethod));
    hash->hash(const_cast<unsigned char*>(bytesOf(data)), static_cast<unsigned int>(sizeOf(data)));
    unsigned char out[128];
    const unsigned int n = hash->finish(out, sizeof(out));
    return std::vector<unsigned char>(out, out + n);
}

// Being noreturn lets the catch blocks of sign() and verify() end without a return value.
[[noreturn]] void cryptoFailure(const XSECCryptoException& e) {
    throw XSECException(XSECException::CryptoProviderError, e.getMsg());
}

}  // namespace

XMLDSIGKey::XMLDSIGKey(Kind kind, const unsigned char* cert, int certLen, const unsigned char* key, int keyLen)
    : m_kind(kind), m_cert(copyOf(cert, certLen)), m_secret(copyOf(key, keyLen)) {}

// m_secret stays empty because the private key is inside the key object, so signing depends on
// m_rsaKey being set.
XMLDSIGKey::XMLDSIGKey(std::unique_ptr<QXTKCryptoKeyRSA> rsaKey, const unsigned char* cert, int certLen)
    : m_kind(kRSA), m_cert(copyOf(cert, certLen)), m_rsaKey(std::move(rsaKey)) {}

XMLDSIGKey::~XMLDSIGKey() {
    wipe(m_cert);
    wipe(m_secret);
}

int XMLDSIGKey::toolkitHash(int hashMethod) {
    switch (hashMethod) {
        case QXXMLAlgorithmTable::kHashSHA1:
            return 1;
        case QXXMLAlgorithmTable::kHashHAS160:
            return 3;
        case QXXMLAlgorithmTable::kHashSHA256:
            return 4;
        default:
            return 0;
    }
}

std::vector<unsigned char> XMLDSIGKey::digest(int hashMethod, const std::string& data) {
    const int alg = toolkitHash(hashMethod);
    // Zero is no toolkit algorithm, so it is refused before the call.
    if (alg == 0) throw QXXMLException(QXXMLCode::kToolkitFailure, "unsupported digest");
    QXXMLToolkitSession tk;
    BINSTR* in = tk.bytes(bytesOf(data), sizeOf(data));
    BINSTR* out = tk.bytes(nullptr, 0);
    tk.check(QXTK_CRYPT_Hash(tk.context(), alg, in, out));
    return std::vector<unsigned char>(out->data, out->data + out->length);
}

std::vector<unsigned char> XMLDSIGKey::sign(int hashMethod, const std::string& data) const {
    QXXMLToolkitSession tk;
    BINSTR* in = tk.bytes(bytesOf(data), sizeOf(data));
    BINSTR* out = tk.bytes(nullptr, 0);
    BINSTR* secret = tk.bytes(m_secret.data(), static_cast<int>(m_secret.size()));
    if (m_kind == kKCDSA) {
        try {
            std::unique_ptr<QXTKCryptoKeyKCDSA> key = kcdsaKey(m_cert, m_secret);
            const std::vector<unsigned char> digest = kcdsaDigest(*key, hashMethod, data);
            return key->signDigest(digest.data(), static_cast<unsigned int>(digest.size()), hashMethod);
        } catch (const XSECCryptoException& e) {
            cryptoFailure(e);
        }
    }
    // An RSA key made from raw key octets has no key object and falls through to the toolkit's
    // signing at the end.
    if (m_kind == kRSA && m_rsaKey) {
        // The digest must be known both to the toolkit's table and to the provider's hash class.
        if (toolkitHash(hashMethod) == 0 || !QXTKCryptoHash::supported(hashMethod))
            throw QXXMLException(QXXMLCode::kToolkitFailure, "unsupported digest");
        try {
            QXTKCryptoHash hash(hashMethod, false);
            hash.update(bytesOf(data), static_cast<size_t>(sizeOf(data)));
            unsigned char digestValue[128];
            const unsigned int n = hash.finish(digestValue, sizeof(digestValue));
            // Base64 needs four characters for three octets. With a length of 256 the buffer holds
            // 528 characters and the signature takes 344, which leaves room for line breaks.
            std::vector<char> b64(2 * m_rsaKey->getLength() + 16);
            // Despite SHA1 in the method's name, the digest type is the last argument and follows
            // hashMethod.
            const unsigned int len = m_rsaKey->signSHA1PKCS1Base64Signature(
                digestValue, n, b64.data(), static_cast<unsigned int>(b64.size()),
                static_cast<XSECCryptoHash::HashType>(hashMethod));
            // The provider answers in base64; decoding it makes this branch return raw octets like
            // the others.
            return XMLDSIGBase64::decode(std::string(b64.data(), len));
        } catch (const XSECCryptoException& e) {
            cryptoFailure(e);
        }
    }
    if (m_kind == kHMAC) {
        // HMAC is accepted with SHA-1 alone. An HMAC verify() with another hash method ends in
        // this exception too, not in false.
        if (hashMethod != QXXMLAlgorithmTable::kHashSHA1) throw QXXMLException(QXXMLCode::kToolkitFailure, "unsupported MAC");
        tk.check(QXTK_CRYPT_GenMAC2(tk.context(), 1, secret, in, out));
    } else {
        const int alg = toolkitHash(hashMethod);
        if (alg == 0) throw QXXMLException(QXXMLCode::kToolkitFailure, "unsupported digest");
        BINSTR* cert = tk.bytes(m_cert.data(), static_cast<int>(m_cert.size()));
        tk.check(QXTK_CRYPT_Sign(tk.context(), cert, secret, alg, in, out));
    }
    return std::vector<unsigned char>(out->data, out->data + out->length);
}

bool XMLDSIGKey::verify(int hashMethod, const std::string& data, const std::vector<unsigned char>& value) const {
    if (m_kind == kHMAC) {
        const std::vector<unsigned char> mac = sign(hashMethod, data);
        // A shortened MAC is refused: 19 matching octets of a 20-octet MAC do not pass.
        if (mac.size() != value.size()) return false;
        unsigned char diff = 0;
        // Differences are gathered over the whole MAC so that the running time does not show where
        // the first mismatch is. 0x5A against 0x5B leaves bit 0x01 set in diff to the end.
        for (size_t i = 0; i < mac.size(); ++i) diff |= static_cast<unsigned char>(mac[i] ^ value[i]);
        return diff == 0;
    }
    if (m_cert.empty() || value.empty()) return false;
    if (m_kind == kKCDSA) {
        try {
            std::unique_ptr<QXTKCryptoKeyKCDSA> key = kcdsaKey(m_cert, std::vector<unsigned char>());
            const std::vector<unsigned char> digest = kcdsaDigest(*key, hashMethod, data);
            return key->verifyDigest(digest.data(), static_cast<unsigned int>(digest.size()), value.data(),
                                     static_cast<unsigned int>(value.size()), hashMethod);
        } catch (const XSECCryptoException& e) {
            cryptoFailure(e);
        }
    }
    const int alg = toolkitHash(hashMethod);
    // An unsupported digest counts as not verified here, whereas sign() raises for it.
    if (alg == 0) return false;
    QXXMLToolkitSession tk;
    BINSTR* in = tk.bytes(bytesOf(data), sizeOf(data));
    BINSTR* cert = tk.bytes(m_cert.data(), static_cast<int>(m_cert.size()));
    BINSTR* sig = tk.bytes(value.data(), static_cast<int>(value.size()));
    // The return code is compared and not passed to tk.check(), so a toolkit error also reads as
    // not verified.
    return QXTK_CRYPT_Verify(tk.context(), cert, alg, in, sig) == 0;
}
