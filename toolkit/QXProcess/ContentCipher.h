// The content encryption of the enveloping builders, written straight into
// the message being assembled: the builder learns the ciphertext's length
// first (lengthOf), has the message assembled around a place of that length
// (DerAssembly::withEncryptedContentPlace) and encrypts into it (into). The
// octets are those of QXEncrypt::EncryptData with the same arguments; where
// this way cannot promise that, lengthOf says so and the builder encrypts
// into a buffer of its own as before.
#pragma once
#include "ByteString.h"

namespace qx {

class ContentCipher {
public:
    ContentCipher(int algorithm, int mode, B514Q::ByteString& key, B514Q::ByteString& iv, int padding)
        : m_nAlgorithm(algorithm), m_nMode(mode), m_key(key), m_iv(iv), m_nPadding(padding) {}

    // The length of the ciphertext of `length` octets, found by encrypting a
    // short text of the same length modulo 64 (the cipher's block length
    // divides 64); -1 when the cipher refuses it or is not one this way
    // serves (RSA modes, two-key triple DES).
    long lengthOf(long length);
    // Encrypts in[0..length) into exactly `room` octets at out; false when
    // the cipher refused or its output did not fill that room.
    bool into(const unsigned char* in, long length, unsigned char* out, long room);

private:
    int m_nAlgorithm;
    int m_nMode;
    B514Q::ByteString& m_key;
    B514Q::ByteString& m_iv;
    int m_nPadding;
};

}  // namespace qx
