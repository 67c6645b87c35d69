/*
 * Encrypts and decrypts element content for the CBC algorithms that keyTypeOf() maps to a key
 * type, and makes the keys for them. registerAll() hands the handler to the signature library,
 * which then picks it by URI. Encrypting reads the whole plaintext from the transform chain, runs
 * the cipher once and leaves Base64 text in the result; decrypting appends a cipher transform to
 * the chain and reads the chain's end. Both check the key against the URI before any cipher work.
 */
#include "QXTKXENCAlgorithmHandler.h"

#include <xercesc/util/XMLString.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMBase64.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMCipher.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>
#include <xsec/xenc/XENCEncryptionMethod.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLErrorCodes.h"

namespace {

// Failures carry the library's code for toolkit and crypto failures.
const XSECException::XSECExceptionType kFailure = static_cast<XSECException::XSECExceptionType>(QXXMLCode::kToolkitFailure);

// An operation run in the document core's frame gets this exception type back as its error code.
[[noreturn]] void refuse(const char* message) { throw XSECException(kFailure, message); }

// The key must be a symmetric key of the URI's type.
void checkKey(const XMLCh* uri, const XSECCryptoKey* key) {
    const int type = QXTKXENCAlgorithmHandler::keyTypeOf(uri);
    if (type == 0) refuse("QXTKXENCAlgorithmHandler: unknown content algorithm");
    // The order of the tests matters: null is ruled out first, then the general key type, and only
    // then is the downcast to a symmetric key valid.
    if (!key || key->getKeyType() != XSECCryptoKey::KEY_SYMMETRIC ||
        static_cast<const XSECCryptoSymmetricKey*>(key)->getSymmetricKeyType() != type)
        throw XSECException(kFailure, "QXTKXENCAlgorithmHandler: the key does not fit the algorithm");
}

std::vector<XMLCh> wide(const char* s) {
    std::vector<XMLCh> w;
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended where char is
    // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; *s; ++s) w.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
    w.push_back(0);
    return w;
}

// Reads the chain's output into result; returns its length.
unsigned int readAll(TXFMChain* chain, safeBuffer& result) {
    unsigned char buf[4096];
    unsigned int offset = 0;
    unsigned int n;
    while ((n = chain->getLastTxfm()->readBytes(buf, sizeof(buf))) > 0) {
        result.sbMemcpyIn(offset, buf, n);
        offset += n;
    }
    explicit_bzero(buf, sizeof(buf));
    return offset;
}

// Reads the whole chain into plain, which doubles as it grows; every block
// let go of is wiped. Returns the length.
size_t readWhole(TXFMChain* chain, std::vector<unsigned char>& plain) {
    size_t length = 0;
    plain.resize(1 << 16);
    for (;;) {
        // From 65536 bytes the block doubles to 131072 once more than 61440 are filled. Each read
        // is thus offered at least 4096 bytes, and a return of 0 cannot come from a full buffer.
        if (plain.size() - length < 4096) {
            std::vector<unsigned char> grown(plain.size() * 2);
            std::memcpy(grown.data(), plain.data(), length);
            explicit_bzero(plain.data(), plain.size());
            plain.swap(grown);
        }
        // readBytes() takes an unsigned int, so one read is offered 1 GiB at most and the cast
        // cannot cut the room short.
        const size_t room = plain.size() - length;
        const unsigned int n = chain->getLastTxfm()->readBytes(
            plain.data() + length, static_cast<unsigned int>(room < (1u << 30) ? room : (1u << 30)));
        if (n == 0) return length;
        length += n;
    }
}

}  // namespace

int QXTKXENCAlgorithmHandler::keyTypeOf(const XMLCh* uri) {
    switch (QXXMLAlgorithmTable::encryptionFromURI(qxtkAscii(uri).c_str())) {
    case QXXMLAlgorithmTable::kEncSEEDCBC: return QXTKCryptoSymmetricKey::kKeySEED128;
    case QXXMLAlgorithmTable::kEncARIACBC: return QXTKCryptoSymmetricKey::kKeyARIA128;
    case QXXMLAlgorithmTable::kEnc3DESCBC: return XSECCryptoSymmetricKey::KEY_3DES_192;
    default: return 0;
    }
}

void QXTKXENCAlgorithmHandler::registerAll() {
    // A local object is enough: the library's mapper keeps its own clone for each URI, and the
    // handler has no state.
    QXTKXENCAlgorithmHandler handler;
    for (int method : {QXXMLAlgorithmTable::kEncSEEDCBC, QXXMLAlgorithmTable::kEncARIACBC,
                       QXXMLAlgorithmTable::kEnc3DESCBC}) {
        const std::vector<XMLCh> uri = wide(QXXMLAlgorithmTable::encryptionURI(method));
        XSECPlatformUtils::registerAlgorithmHandler(uri.data(), handler);
    }
}

bool QXTKXENCAlgorithmHandler::encryptToSafeBuffer(TXFMChain* plainText, XENCEncryptionMethod* encryptionMethod,
                                                   const XSECCryptoKey* key, xercesc::DOMDocument*,
                                                   safeBuffer& result) const {
    if (!plainText || !encryptionMethod) refuse("QXTKXENCAlgorithmHandler: nothing to encrypt");
    checkKey(encryptionMethod->getAlgorithm(), key);
    // The whole plaintext first, then one pass of the cipher (random IV
    // written first, padded) and one of Base64 for CipherValue.
    std::vector<unsigned char> plain;
    // Declared after plain, so it is destroyed first and clears the buffer while that still
    // exists, on a throw as well as on a return. It reaches the vector by reference, so it covers
    // the block readWhole() swapped in last.
    struct Wipe {
        std::vector<unsigned char>& v;
        ~Wipe() { explicit_bzero(v.data(), v.size()); }
    } wipe{plain};
    const size_t whole = readWhole(plainText, plain);
    if (whole > 0xFFFFFF00u) refuse("QXTKXENCAlgorithmHandler: the plaintext is too large");
    std::vector<unsigned char> out(encryptedRoom(whole));
    const size_t n = encryptWithIV(*static_cast<const XSECCryptoSymmetricKey*>(key), plain.data(), whole, out.data());
    const std::string text = QXTKCryptoBase64::encodeAll(out.data(), n, true);
    result.sbStrcpyIn(text.c_str());
    return true;
}

size_t QXTKXENCAlgorithmHandler::encryptWithIV(const XSECCryptoSymmetricKey& key, const unsigned char* plain,
                                              size_t length, unsigned char* out) {
    // This entry is public, so the limit is tested here too. It keeps the room within 32 bits:
    // 0xFFFFFF00 + 64 = 0xFFFFFF40, and neither cast below loses anything.
    if (length > 0xFFFFFF00u) refuse("QXTKXENCAlgorithmHandler: the plaintext is too large");
    const unsigned int plainLen = static_cast<unsigned int>(length);
    // Starting and running the cipher changes the key object's state, so the work is done on a
    // clone and the caller's const key can serve another call.
    std::unique_ptr<XSECCryptoSymmetricKey> cipher(static_cast<XSECCryptoSymmetricKey*>(key.clone()));
    // Room for the IV and a block of padding (blocks are at most 32 bytes).
    const unsigned int room = static_cast<unsigned int>(encryptedRoom(plainLen));
    if (!cipher->encryptInit(true)) refuse("QXTKXENCAlgorithmHandler: the cipher cannot start");
    // encryptFinish() writes directly behind what encrypt() reported and gets only the room left.
    // With 16-byte blocks, 20 bytes of plaintext make 16 of IV and 32 of padded ciphertext, 48 in
    // all against a room of 84.
    unsigned int n = cipher->encrypt(plain, out, plainLen, room);
    n += cipher->encryptFinish(out + n, room - n);
    return n;
}

unsigned int QXTKXENCAlgorithmHandler::decryptToSafeBuffer(TXFMChain* cipherText,
                                                           XENCEncryptionMethod* encryptionMethod,
                                                           const XSECCryptoKey* key, xercesc::DOMDocument* doc,
                                                           safeBuffer& result) const {
    // The appended cipher becomes the chain's last transform, which is the one readAll() reads;
    // without it the result would receive the input still encrypted.
    appendDecryptCipherTXFM(cipherText, encryptionMethod, key, doc);
    // Set before the first byte goes in, so that memory the buffer gives up while growing is
    // cleared as well.
    result.isSensitive();
    return readAll(cipherText, result);
}

bool QXTKXENCAlgorithmHandler::appendDecryptCipherTXFM(TXFMChain* cipherText, XENCEncryptionMethod* encryptionMethod,
                                                       const XSECCryptoKey* key, xercesc::DOMDocument* doc) const {
    if (!cipherText || !encryptionMethod) refuse("QXTKXENCAlgorithmHandler: nothing to decrypt");
    checkKey(encryptionMethod->getAlgorithm(), key);
    cipherText->appendTxfm(new TXFMCipher(doc, key, false));
    return true;
}

unsigned int QXTKXENCAlgorithmHandler::signToSafeBuffer(TXFMChain*, const XMLCh*, const XSECCryptoKey*, unsigned int,
                                                        safeBuffer&) const {
    refuse("QXTKXENCAlgorithmHandler: not a signature algorithm");
}

// Throws instead of returning false, which a caller would take for a signature that was checked
// and did not match.
bool QXTKXENCAlgorithmHandler::verifyBase64Signature(TXFMChain*, const XMLCh*, const char*, unsigned int,
                                                     const XSECCryptoKey*) const {
    refuse("QXTKXENCAlgorithmHandler: not a signature algorithm");
}

bool QXTKXENCAlgorithmHandler::appendSignatureHashTxfm(TXFMChain*, const XMLCh*, const XSECCryptoKey*) const {
    refuse("QXTKXENCAlgorithmHandler: not a signature algorithm");
}

bool QXTKXENCAlgorithmHandler::appendHashTxfm(TXFMChain*, const XMLCh*) const {
    refuse("QXTKXENCAlgorithmHandler: not a digest algorithm");
}

XSECCryptoKey* QXTKXENCAlgorithmHandler::createKeyForURI(const XMLCh* uri, const unsigned char* keyBuffer,
                                                         unsigned int keyLen) const {
    const int type = keyTypeOf(uri);
    if (type == 0) refuse("QXTKXENCAlgorithmHandler: unknown content algorithm");
    // An unwrapped key of another length than the algorithm's is refused.
    if (!keyBuffer || keyLen != QXTKCryptoSymmetricKey::keyLength(type))
        throw XSECException(kFailure, "QXTKXENCAlgorithmHandler: the content key has the wrong length");
    std::unique_ptr<XSECCryptoSymmetricKey> key(XSECPlatformUtils::g_cryptoProvider->keySymmetric(
        static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(type)));
    // The unique_ptr frees the key should setKey() throw; after release() the caller owns it.
    key->setKey(keyBuffer, keyLen);
    return key.release();
}
