// The CipherValue of an element encryption, made in one pass: the octets
// written to it are encrypted as they come (one CBC pass, a random IV ahead,
// XML Encryption padding) straight into one ciphertext buffer, and finish()
// writes that ciphertext once, as Base64 in lines of 64 characters each
// ended by a line feed, straight into the data of a new text node of the
// document. The plaintext is only ever held a chunk at a time, by the
// caller; the ciphertext buffer is public content and is kept for the next
// operation of the thread.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMText.hpp>

#include <cstddef>
#include <memory>

#include "QXXMLScratchBuffer.h"

class XSECCryptoSymmetricKey;

class QXXMLCipherValueWriter {
public:
    // Starts the cipher on a copy of key (a fresh random IV). Throws
    // QXXMLException when the cipher cannot start.
    explicit QXXMLCipherValueWriter(const XSECCryptoSymmetricKey& key);
    ~QXXMLCipherValueWriter();
    QXXMLCipherValueWriter(const QXXMLCipherValueWriter&) = delete;
    QXXMLCipherValueWriter& operator=(const QXXMLCipherValueWriter&) = delete;

    // Encrypts length more octets. Throws QXXMLException for a plaintext
    // past the cipher's limit, std::bad_alloc when memory runs out.
    void write(const char* data, size_t length);

    // Pads and encrypts the last block and returns a new text node of doc
    // (not yet in the tree) holding the Base64 text of the ciphertext.
    xercesc::DOMText* finish(xercesc::DOMDocument* doc);

    // The ciphertext so far (the IV first); whole after finish().
    const unsigned char* ciphertext() const { return m_ciphertext.data(); }
    size_t ciphertextLength() const { return m_ciphertext.size(); }

    // A new text node of doc holding the Base64 text of length bytes at
    // data (lines of 64 characters, each ended). A node of the parser's
    // document gets its data sized once and the text written where it
    // stays; any other goes through createTextNode.
    static xercesc::DOMText* base64TextNode(xercesc::DOMDocument* doc, const unsigned char* data, size_t length);

private:
    std::unique_ptr<XSECCryptoSymmetricKey> m_cipher;
    QXXMLScratchBuffer m_ciphertext;
    size_t m_plainTotal = 0;
};
