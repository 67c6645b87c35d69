// The CipherValue of an element encryption, made in one pass: the octets
// written to it are encrypted as they come (one CBC pass, a random IV ahead,
// XML Encryption padding) straight into one ciphertext buffer, and finish()
// writes that ciphertext once, as Base64 in lines of 64 characters each
// ended by a line feed, straight into the data of a new text node of the
// document. The ciphertext buffer is public content and is kept for the next
// operation of the thread.
//
// A large element is encrypted beside its writing: from kPipelineFrom octets
// of plaintext on, a QXXMLCipherPipeline runs the cipher on a worker thread
// while the caller writes on, and finish() encodes the ciphertext the worker
// has done while it does the rest. A smaller one stays on the caller's
// thread, encrypted as it comes. Plaintext handed to the worker waits in its
// blocks, which are wiped.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMText.hpp>

#include <cstddef>
#include <memory>

#include "QXXMLScratchBuffer.h"

class QXXMLCipherPipeline;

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

    // Plaintext a worker takes over from: the writing that reaches it goes
    // to the worker whole. The canonical walk writes in chunks of 64 KB, so a
    // smaller element comes in one writing, with nothing to overlap its
    // cipher: waking a thread would only add to it.
    static constexpr size_t kPipelineFrom = 64u << 10;

private:
    // Encrypts on the calling thread.
    void encryptHere(const unsigned char* data, size_t length);
    // Pads and encrypts the last block on the calling thread.
    void finishCipher();
    // Starts the worker for what comes next; when no thread can be had, all
    // stays on this thread.
    void startPipeline();
    xercesc::DOMText* finishPipelined(xercesc::DOMDocument* doc);

    std::unique_ptr<XSECCryptoSymmetricKey> m_cipher;
    QXXMLScratchBuffer m_ciphertext;
    // Declared after the cipher and the buffers it uses: gone before them.
    std::unique_ptr<QXXMLCipherPipeline> m_pipeline;
    size_t m_plainTotal = 0;
    size_t m_block = 0;        // the cipher's block; 0: never a worker
    bool m_threadless = false;  // no worker could be had: all on this thread
};
