#include "QXXMLCipherValueWriter.h"

#include <xercesc/dom/DOM.hpp>
// Xerces' own text node class and its data store (DOMBuffer, defined in
// DOMStringPool.hpp): the data of a new text node is sized once for the
// whole CipherValue and written in place, where createTextNode would measure
// and copy a finished string of the same tens of megabytes.
#include <xercesc/dom/impl/DOMStringPool.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXXMLCipherPipeline.h"
#include "QXXMLErrorCodes.h"
#include "QXXMLException.h"

using namespace xercesc;

namespace {

// The cipher counts in 32-bit lengths.
constexpr size_t kMaxPlain = 0xFFFFFF00u;
// Octets handed to the cipher at once.
constexpr size_t kStep = 1u << 20;
// Base64 lines: 48 octets become 64 characters and a line feed.
constexpr size_t kLine = 48;
constexpr size_t kLineChars = 65;
// Ciphertext encoded at once while the worker runs.
constexpr size_t kEncodePiece = 1024 * kLine;
// Room past a step's output: an IV and a padding block (blocks are at most
// 32 bytes).
constexpr size_t kSlack = 2 * 32;

// The data store of a text node the parser's document made; null for any
// other node.
DOMBuffer* dataOf(DOMText* text) {
    if (&typeid(*text) != &typeid(DOMTextImpl)) return nullptr;
    return static_cast<DOMTextImpl*>(text)->fCharacterData.fDataBuf;
}

// Grows an empty store to hold length characters and its NUL. The store
// grows to a quarter more than it is asked for: it is asked for four fifths,
// so that no more than the text is taken from the document's heap.
bool reserveChars(DOMBuffer* buffer, size_t length) {
    if (buffer->getLen() != 0) return false;
    if (buffer->getCapacity() < length) buffer->expandCapacity(length / 5 * 4 + 2);
    if (buffer->getCapacity() < length) buffer->expandCapacity(length);
    return buffer->getCapacity() >= length;
}

}  // namespace

QXXMLCipherValueWriter::QXXMLCipherValueWriter(const XSECCryptoSymmetricKey& key)
    : m_cipher(static_cast<XSECCryptoSymmetricKey*>(key.clone())), m_ciphertext(QXXMLScratchBuffer::Content::kPublic) {
    m_ciphertext.reserveLargestKept();
    if (!m_cipher->encryptInit(true)) throw QXXMLException(QXXMLCode::kToolkitFailure, "the cipher cannot start");
    // The length of the ciphertext is known once the plaintext's is from the
    // block (an IV, then the plaintext padded by one to a whole block more).
    m_block = QXTKCryptoSymmetricKey::blockLength(static_cast<int>(m_cipher->getSymmetricKeyType()));
}

QXXMLCipherValueWriter::~QXXMLCipherValueWriter() = default;

void QXXMLCipherValueWriter::write(const char* data, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (m_plainTotal > kMaxPlain || length > kMaxPlain - m_plainTotal)
        throw QXXMLException(QXXMLCode::kToolkitFailure, "the element is too large");
    m_plainTotal += length;
    // Started before the octets that reach the threshold are encrypted, so
    // that the worker wakes while this thread copies them.
    if (!m_pipeline && m_block != 0 && !m_threadless && m_plainTotal >= kPipelineFrom) startPipeline();
    if (m_pipeline) {
        m_pipeline->push(p, length);
        return;
    }
    encryptHere(p, length);
}

void QXXMLCipherValueWriter::startPipeline() {
    std::unique_ptr<QXXMLCipherPipeline> pipeline(new QXXMLCipherPipeline(*m_cipher, m_ciphertext));
    if (pipeline->start())
        m_pipeline = std::move(pipeline);
    else
        m_threadless = true;
}

void QXXMLCipherValueWriter::encryptHere(const unsigned char* p, size_t length) {
    while (length > 0) {
        const size_t step = length < kStep ? length : kStep;
        m_ciphertext.reserve(m_ciphertext.size() + step + kSlack);
        const size_t at = m_ciphertext.size();
        const unsigned int n = m_cipher->encrypt(p, m_ciphertext.data() + at, static_cast<unsigned int>(step),
                                                 static_cast<unsigned int>(step + kSlack));
        m_ciphertext.setSize(at + n);
        p += step;
        length -= step;
    }
}

void QXXMLCipherValueWriter::finishCipher() {
    m_ciphertext.reserve(m_ciphertext.size() + kSlack);
    const size_t at = m_ciphertext.size();
    const unsigned int n = m_cipher->encryptFinish(m_ciphertext.data() + at, static_cast<unsigned int>(kSlack));
    m_ciphertext.setSize(at + n);
}

DOMText* QXXMLCipherValueWriter::finish(DOMDocument* doc) {
    if (m_pipeline) return finishPipelined(doc);
    finishCipher();
    return base64TextNode(doc, m_ciphertext.data(), m_ciphertext.size());
}

// The text node's store is sized from the plaintext's length, and the
// ciphertext encoded into it in whole lines (48 octets each) as the worker
// writes them; the last lines follow the padded block.
DOMText* QXXMLCipherValueWriter::finishPipelined(DOMDocument* doc) {
    m_pipeline->handOver();
    const size_t total = m_block + (m_plainTotal / m_block + 1) * m_block;
    const size_t body = total - m_block;  // all but the padded block
    const size_t chars = QXTKCryptoBase64::encodedLength(total, true);
    static const XMLCh kNone[] = {0};
    DOMText* text = doc->createTextNode(kNone);
    DOMBuffer* buffer = text ? dataOf(text) : nullptr;
    if (!buffer || !reserveChars(buffer, chars)) {
        if (text) text->release();
        m_pipeline->drain();
        m_pipeline.reset();
        finishCipher();
        return base64TextNode(doc, m_ciphertext.data(), m_ciphertext.size());
    }
    struct Release {
        DOMText* node;
        ~Release() {
            if (node) node->release();
        }
    } guard{text};
    XMLCh* out = const_cast<XMLCh*>(buffer->getRawBuffer());
    m_pipeline->expectTotal(body);
    size_t encoded = 0;  // octets encoded: whole lines
    while (body - encoded >= kLine) {
        const size_t ready = m_pipeline->waitFor(std::min(body, encoded + kEncodePiece)) / kLine * kLine;
        if (ready <= encoded) continue;
        QXTKCryptoBase64::encodeWide(m_ciphertext.data() + encoded, ready - encoded, true, out + encoded / kLine * kLineChars);
        encoded = ready;
    }
    m_pipeline->drain();
    m_pipeline.reset();
    finishCipher();
    if (m_ciphertext.size() != total) throw QXXMLException(QXXMLCode::kToolkitFailure, "the cipher wrote an unexpected length");
    QXTKCryptoBase64::encodeWide(m_ciphertext.data() + encoded, total - encoded, true, out + encoded / kLine * kLineChars);
    buffer->chop(chars);
    guard.node = nullptr;
    return text;
}

DOMText* QXXMLCipherValueWriter::base64TextNode(DOMDocument* doc, const unsigned char* data, size_t length) {
    const size_t chars = QXTKCryptoBase64::encodedLength(length, true);
    static const XMLCh kNone[] = {0};
    DOMText* text = doc->createTextNode(kNone);
    DOMBuffer* buffer = text ? dataOf(text) : nullptr;
    if (buffer && reserveChars(buffer, chars)) {
        // The store's characters are the node's own (getRawBuffer hands them
        // out read-only); chop sets the length and ends them.
        QXTKCryptoBase64::encodeWide(data, length, true, const_cast<XMLCh*>(buffer->getRawBuffer()));
        buffer->chop(chars);
        return text;
    }
    if (text) text->release();
    const std::vector<XMLCh> wide = QXTKCryptoBase64::encodeAllWide(data, length, true);
    return doc->createTextNode(wide.data());
}
