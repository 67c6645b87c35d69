// The crypto provider's decoders of outside input on arbitrary bytes: the
// first byte picks Base64 (streamed in pieces and at once, which must agree),
// an X.509 certificate (DER or Base64) with its key object, an RSA or KCDSA
// PKCS#8 key, or a padded SEED/3DES ciphertext under a fixed key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xsec/enc/XSECCryptoException.hpp>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXTKCryptoX509.h"

namespace {

// Decodes the same bytes in one call and in pieces. Both ways must agree on whether the text is
// accepted and, if it is, on the bytes. Accepted bytes must also survive encoding and decoding
// again.
void base64(const uint8_t* data, size_t size) {
    std::vector<unsigned char> whole;
    bool wholeOk = true;
    try {
        whole = QXTKCryptoBase64::decodeAll(reinterpret_cast<const char*>(data), size);
    } catch (const XSECCryptoException&) {
        wholeOk = false;
    }
    QXTKCryptoBase64 b;
    b.decodeInit();
    // Four characters give at most three bytes, and the extra 3 covers an unfinished group: 10
    // characters get 2 * 3 + 3 = 9 bytes. It also keeps the buffer non-empty for empty input.
    std::vector<unsigned char> out(size / 4 * 3 + 3);
    unsigned int n = 0;
    bool ok = true;
    try {
        // Pieces of three never line up with Base64's groups of four, so the decoder has to carry
        // characters over between calls: 8 bytes arrive as 3, 3 and 2.
        for (size_t off = 0; off < size; off += 3) {
            const unsigned int take = static_cast<unsigned int>(size - off < 3 ? size - off : 3);
            n += b.decode(data + off, take, out.data() + n, static_cast<unsigned int>(out.size() - n));
        }
        n += b.decodeFinish(out.data() + n, static_cast<unsigned int>(out.size() - n));
    } catch (const XSECCryptoException&) {
        ok = false;
    }
    if (ok != wholeOk) std::abort();
    if (ok && std::vector<unsigned char>(out.begin(), out.begin() + n) != whole) std::abort();
    if (ok) {
        // The decoded bytes are compared, not the text, since the input may be laid out
        // differently from what the encoder writes.
        const std::string again = QXTKCryptoBase64::encodeAll(whole.data(), whole.size(), true);
        if (QXTKCryptoBase64::decodeAll(again.data(), again.size()) != whole) std::abort();
    }
}

// A refused certificate leaves by exception, so the key steps run only after a load that returned.
void certificate(const uint8_t* data, size_t size, bool b64) {
    QXTKCryptoX509 x;
    if (b64)
        x.loadX509Base64Bin(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size));
    else
        x.loadX509DER(data, static_cast<unsigned int>(size));
    x.getPublicKeyType();
    std::unique_ptr<XSECCryptoKey> key(x.clonePublicKey());
    // The cast gives null for a missing key or one of another type, which skips the RSA calls.
    if (auto* rsa = dynamic_cast<QXTKCryptoKeyRSA*>(key.get())) {
        rsa->getModulus();
        unsigned char digest[32] = {};
        // The answer is ignored: the made-up digest and signature only drive the verification path
        // with the certificate's key.
        rsa->verifySHA1PKCS1Base64Signature(digest, 32, "AAAA", 4, XSECCryptoHash::HASH_SHA256);
    }
}

void privateKey(const uint8_t* data, size_t size, bool kcdsa) {
    if (kcdsa) {
        QXTKCryptoKeyKCDSA k;
        k.loadPrivateKey(data, static_cast<unsigned int>(size));
        return;
    }
    QXTKCryptoKeyRSA k;
    k.loadPrivateKey(data, static_cast<unsigned int>(size));
    k.getModulus();
}

// Both ciphers are given all 24 key bytes, whatever the type.
void ciphertext(const uint8_t* data, size_t size, int type) {
    QXTKCryptoSymmetricKey k(type);
    static const unsigned char key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    k.setKey(key, sizeof(key));
    k.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
    std::vector<unsigned char> out(size + 32);
    unsigned int n = k.decrypt(data, out.data(), static_cast<unsigned int>(size), static_cast<unsigned int>(out.size()));
    n += k.decryptFinish(out.data() + n, static_cast<unsigned int>(out.size() - n));
    // Removing padding can only shorten the data, so more plain text than ciphertext is an error.
    if (n > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const size_t len = size - 1;
    // A refusal by XSECCryptoException is an ordinary outcome; an exception of another type
    // escapes and ends the run.
    try {
        // The remainder runs from 0 to 6, with 6 taking the default: a first byte of 9 gives 2,
        // the Base64 certificate.
        switch (data[0] % 7) {
        case 0: base64(body, len); break;
        case 1: certificate(body, len, false); break;
        case 2: certificate(body, len, true); break;
        case 3: privateKey(body, len, false); break;
        case 4: privateKey(body, len, true); break;
        case 5: ciphertext(body, len, QXTKCryptoSymmetricKey::kKeySEED128); break;
        default: ciphertext(body, len, XSECCryptoSymmetricKey::KEY_3DES_192); break;
        }
    } catch (const XSECCryptoException&) {
    }
    return 0;
}
