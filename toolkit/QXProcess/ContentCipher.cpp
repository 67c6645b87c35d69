#include "ContentCipher.h"

#include <climits>

#include "QXEncrypt.h"

namespace qx {

namespace {

const int kTwoKeyTripleDes = 11002;  // the engine's code; QXEncrypt runs it as K1 K2 K1
const long kProbeUnit = 64;

}  // namespace

long ContentCipher::lengthOf(long length) {
    if (length < 0 || length > INT_MAX - 64 || m_nMode == 1 || m_nMode == 2) return -1;
    QXEncrypt encrypt;
    int engineAlg = 0, engineMode = 0, enginePadding = 0;
    if (encrypt.changeCode(m_nAlgorithm, m_nMode, m_nPadding, &engineAlg, &engineMode, &enginePadding) != 0 ||
        engineAlg == kTwoKeyTripleDes) {
        return -1;
    }
    const long probe = length < kProbeUnit ? length : kProbeUnit + length % kProbeUnit;
    B514Q::ByteString text, cipher;
    if (probe > 0 && (text.setBuffSize(probe) != 0 || text.setLength(probe) != 0)) return -1;
    if (encrypt.EncryptData(m_nAlgorithm, m_nMode, m_key, m_iv, text, &cipher, m_nPadding) != 0) return -1;
    return length - probe + cipher.getLength();
}

bool ContentCipher::into(const unsigned char* in, long length, unsigned char* out, long room) {
    if (!out || length < 0 || length > INT_MAX - 64 || room < 0 || room > INT_MAX) return false;
    QXEncrypt encrypt;
    int engineAlg = 0, engineMode = 0, enginePadding = 0;
    if (encrypt.changeCode(m_nAlgorithm, m_nMode, m_nPadding, &engineAlg, &engineMode, &enginePadding) != 0 ||
        engineAlg == kTwoKeyTripleDes) {
        return false;
    }
    // The engine advances the key object and IV it is given: both are copies.
    B514Q::ByteString keyObject, iv(m_iv);
    if (encrypt.GenerateKey(m_nAlgorithm, m_key, &keyObject) != 0) return false;
    static unsigned char none = 0;
    int n = static_cast<int>(room);
    if (encrypt._EncNoGenKey(engineAlg, engineMode, &keyObject, &iv, const_cast<unsigned char*>(in ? in : &none),
                             static_cast<int>(length), out, &n, enginePadding) != 0) {
        return false;
    }
    return n == room;
}

}  // namespace qx
