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
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXXMLErrorCodes.h"
#include "QXXMLException.h"

using namespace xercesc;

namespace {

// The cipher counts in 32-bit lengths.
constexpr size_t kMaxPlain = 0xFFFFFF00u;
// Octets handed to the cipher at once.
constexpr size_t kStep = 1u << 20;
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

// The chunks on their way to the cipher thread: a ring of slots the caller
// fills and the thread empties, in order, each wiped once encrypted. A
// failure of the cipher stays here until the caller asks again.
struct QXXMLCipherValueWriter::Worker {
    static constexpr size_t kSlots = 8;
    static constexpr size_t kSlotBytes = 80 * 1024;

    struct Slot {
        std::unique_ptr<unsigned char[]> bytes{new unsigned char[kSlotBytes]};
        size_t length = 0;
    };

    ~Worker() {
        for (Slot& slot : slots) explicit_bzero(slot.bytes.get(), kSlotBytes);
    }

    Slot slots[kSlots];
    std::mutex lock;
    std::condition_variable changed;
    size_t filled = 0;     // slots handed over, in all
    size_t encrypted = 0;  // slots the thread is done with, in all
    bool closing = false;  // no slot will follow
    bool abandoned = false;  // what is left is only wiped
    std::exception_ptr failure;
    std::thread thread;
};

QXXMLCipherValueWriter::QXXMLCipherValueWriter(const XSECCryptoSymmetricKey& key)
    : m_cipher(static_cast<XSECCryptoSymmetricKey*>(key.clone())), m_ciphertext(QXXMLScratchBuffer::Content::kPublic) {
    m_ciphertext.reserveLargestKept();
    if (!m_cipher->encryptInit(true)) throw QXXMLException(QXXMLCode::kToolkitFailure, "the cipher cannot start");
}

QXXMLCipherValueWriter::~QXXMLCipherValueWriter() { endWorker(true); }

void QXXMLCipherValueWriter::write(const char* data, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    if (length > kMaxPlain || m_plainTotal > kMaxPlain - length)
        throw QXXMLException(QXXMLCode::kToolkitFailure, "the element is too large");
    if (!m_worker && m_plainTotal >= kThreadAfter) startWorker();
    m_plainTotal += length;
    if (m_worker) {
        handOver(p, length);
        return;
    }
    while (length > 0) {
        const size_t step = length < kStep ? length : kStep;
        encryptStep(p, step);
        p += step;
        length -= step;
    }
}

void QXXMLCipherValueWriter::encryptStep(const unsigned char* data, size_t length) {
    m_ciphertext.reserve(m_ciphertext.size() + length + kSlack);
    const size_t at = m_ciphertext.size();
    const unsigned int n = m_cipher->encrypt(data, m_ciphertext.data() + at, static_cast<unsigned int>(length),
                                             static_cast<unsigned int>(length + kSlack));
    m_ciphertext.setSize(at + n);
}

DOMText* QXXMLCipherValueWriter::finish(DOMDocument* doc) {
    const std::exception_ptr failure = endWorker(false);
    if (failure) std::rethrow_exception(failure);
    m_ciphertext.reserve(m_ciphertext.size() + kSlack);
    const size_t at = m_ciphertext.size();
    const unsigned int n = m_cipher->encryptFinish(m_ciphertext.data() + at, static_cast<unsigned int>(kSlack));
    m_ciphertext.setSize(at + n);
    return base64TextNode(doc, m_ciphertext.data(), m_ciphertext.size());
}

// Without a thread (none can be made) the cipher stays here.
void QXXMLCipherValueWriter::startWorker() {
    std::unique_ptr<Worker> worker(new Worker);
    try {
        worker->thread = std::thread(&QXXMLCipherValueWriter::runWorker, this, worker.get());
    } catch (const std::system_error&) {
        return;
    }
    m_worker = std::move(worker);
}

// Copies the octets into free slots, waiting for one where none is free;
// rethrows the thread's failure.
void QXXMLCipherValueWriter::handOver(const unsigned char* data, size_t length) {
    Worker& w = *m_worker;
    while (length > 0) {
        Worker::Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> guard(w.lock);
            // A full ring is waited on until half of it is free: the caller
            // wakes once for many slots.
            if (w.filled - w.encrypted == Worker::kSlots)
                w.changed.wait(guard, [&] { return w.failure || w.filled - w.encrypted <= Worker::kSlots / 2; });
            if (w.failure) std::rethrow_exception(w.failure);
            slot = &w.slots[w.filled % Worker::kSlots];
        }
        // The slot is the caller's until it is counted as filled.
        slot->length = std::min(length, Worker::kSlotBytes);
        std::memcpy(slot->bytes.get(), data, slot->length);
        data += slot->length;
        length -= slot->length;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            ++w.filled;
        }
        w.changed.notify_all();
    }
}

// The cipher thread: encrypts the filled slots in order until the writer
// closes; after a failure, or for a writer given up, it only wipes and
// counts them.
void QXXMLCipherValueWriter::runWorker(Worker* worker) {
    Worker& w = *worker;
    for (;;) {
        Worker::Slot* slot = nullptr;
        bool failed = false;
        {
            std::unique_lock<std::mutex> guard(w.lock);
            w.changed.wait(guard, [&] { return w.closing || w.filled > w.encrypted; });
            if (w.filled == w.encrypted) return;
            slot = &w.slots[w.encrypted % Worker::kSlots];
            failed = w.failure != nullptr || w.abandoned;
        }
        std::exception_ptr failure;
        if (!failed) {
            try {
                encryptStep(slot->bytes.get(), slot->length);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        explicit_bzero(slot->bytes.get(), slot->length);
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            if (failure) w.failure = failure;
            ++w.encrypted;
            // The caller waits on a full ring until half of it is free.
            wake = failure || w.filled - w.encrypted == Worker::kSlots / 2;
        }
        if (wake) w.changed.notify_all();
    }
}

// Lets the thread encrypt what was handed over, or only wipe it for a writer
// given up (abandon), and waits for it; returns its failure.
std::exception_ptr QXXMLCipherValueWriter::endWorker(bool abandon) {
    if (!m_worker) return nullptr;
    {
        std::lock_guard<std::mutex> guard(m_worker->lock);
        m_worker->closing = true;
        m_worker->abandoned = abandon;
    }
    m_worker->changed.notify_all();
    if (m_worker->thread.joinable()) m_worker->thread.join();
    const std::exception_ptr failure = m_worker->failure;
    m_worker.reset();
    return failure;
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
