/*
 * Moves plaintext from a calling thread to one worker, which encrypts it in order onto the end of
 * the ciphertext buffer. push() fills blocks and handOver() queues them; run() takes them out,
 * encrypts with the lock released and gives them back for refilling. The queues and counters the
 * two threads share are guarded by one mutex. The calls go start(), push(), then expectTotal() and
 * waitFor() where wanted, and drain() last; the cipher's final padding is left to the caller.
 */
#include "QXXMLCipherPipeline.h"

#include <xsec/enc/XSECCryptoSymmetricKey.hpp>

#include "QXXMLWorkerThreads.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// Room past the plaintext handed over that the cipher may write: the IV
// ahead and a block carried from one piece to the next (blocks are at most
// 32 bytes).
constexpr size_t kSlack = 2 * 32;

}  // namespace

QXXMLCipherPipeline::QXXMLCipherPipeline(XSECCryptoSymmetricKey& cipher, QXXMLScratchBuffer& ciphertext)
    : m_cipher(cipher), m_ciphertext(ciphertext), m_done(ciphertext.size()) {}

QXXMLCipherPipeline::~QXXMLCipherPipeline() {
    // The worker has to be out first: from here on the queue and the free blocks are this thread's
    // alone and are wiped without the lock.
    stop();
    wipe(m_filling);
    for (Block& b : m_queue) wipe(b);
    wipeAll(m_free);
}

void QXXMLCipherPipeline::wipe(Block& block) {
    if (block.data) explicit_bzero(block.data.get(), block.used);
    block.data.reset();
    block.used = 0;
}

void QXXMLCipherPipeline::wipeAll(std::vector<Block>& blocks) {
    for (Block& b : blocks) wipe(b);
    blocks.clear();
}

bool QXXMLCipherPipeline::start() {
    // Set before post(), because the worker may already run when post() returns, and it clears the
    // flag itself on leaving.
    m_running = true;
    if (!QXXMLWorkerThreads::post([this] { run(); })) m_running = false;
    return m_running;
}

void QXXMLCipherPipeline::stop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_abandoned = true;
    m_toWorker.notify_one();
    waitForWorkerEnd(lock);
}

void QXXMLCipherPipeline::waitForWorkerEnd(std::unique_lock<std::mutex>& lock) {
    m_toCaller.wait(lock, [this] { return !m_running; });
}

void QXXMLCipherPipeline::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_toWorker.wait(lock, [this] { return m_abandoned || m_stopping || !m_queue.empty(); });
        // With m_stopping alone the worker leaves only once the queue is empty; m_abandoned makes
        // it leave queued blocks behind.
        if (m_abandoned || m_queue.empty()) break;
        Block block = std::move(m_queue.front());
        m_queue.pop_front();
        m_working = true;
        std::exception_ptr failure;
        try {
            growFor(block.length);
        } catch (...) {
            failure = std::current_exception();
        }
        // Taken under the lock but used without it: while the worker runs, it alone grows the
        // buffer and moves m_done, so both values hold during encrypt().
        unsigned char* out = m_ciphertext.data() + m_done;
        const size_t room = m_ciphertext.capacity() - m_done;
        lock.unlock();
        size_t written = 0;
        if (!failure) {
            try {
                written = m_cipher.encrypt(block.data.get(), out, static_cast<unsigned int>(block.length),
                                           static_cast<unsigned int>(room));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        lock.lock();
        m_working = false;
        m_ahead -= block.length;
        try {
            m_free.push_back(std::move(block));
        } catch (...) {
            wipe(block);
        }
        if (failure) {
            m_failure = failure;
        } else {
            m_done += written;
        }
        if (m_callerWaiting) m_toCaller.notify_one();
        if (m_failure) break;
    }
    // The last look at the pipeline: once the lock is let go, the caller may
    // free it.
    m_running = false;
    // Needed whatever m_callerWaiting says, since waitForWorkerEnd() does not set it. The lock is
    // still held, so the waiter cannot return and destroy the condition variable during this call.
    m_toCaller.notify_all();
}

void QXXMLCipherPipeline::rethrowFailure() {
    if (m_failure) std::rethrow_exception(m_failure);
}

void QXXMLCipherPipeline::waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    while (!m_failure && !ready()) {
        m_callerWaiting = true;
        m_toCaller.wait(lock);
        m_callerWaiting = false;
    }
    rethrowFailure();
}

void QXXMLCipherPipeline::growFor(size_t length) {
    // With m_done at 0, a block of 16384 octets asks for 16448; once 1000000 is expected, the same
    // block asks for 1000064, and blocks within that total cause no second move.
    size_t need = m_done + length + kSlack;
    if (need < m_expected + kSlack) need = m_expected + kSlack;
    if (need <= m_ciphertext.capacity()) return;
    m_ciphertext.setSize(m_done);
    m_ciphertext.reserve(need);
}

QXXMLCipherPipeline::Block QXXMLCipherPipeline::takeFree() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts the next block as full, whatever it will hold, so at most 256 full blocks are
        // outstanding.
        waitUntil(lock, [this] { return m_ahead + kBlockSize <= kMaxAhead; });
        if (!m_free.empty()) {
            Block b = std::move(m_free.back());
            m_free.pop_back();
            return b;
        }
    }
    Block b;
    b.data.reset(new unsigned char[kBlockSize]);
    return b;
}

void QXXMLCipherPipeline::push(const unsigned char* data, size_t length) {
    while (length > 0) {
        if (!m_filling.data) {
            m_filling = takeFree();
            m_filling.length = 0;
        }
        const size_t room = m_handOverAt - m_filling.length;
        const size_t take = length < room ? length : room;
        std::memcpy(m_filling.data.get() + m_filling.length, data, take);
        m_filling.length += take;
        if (m_filling.length > m_filling.used) m_filling.used = m_filling.length;
        data += take;
        length -= take;
        if (m_filling.length == m_handOverAt) handOver();
    }
}

void QXXMLCipherPipeline::handOver() {
    if (!m_filling.data || m_filling.length == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rethrowFailure();
        const size_t length = m_filling.length;
        m_queue.push_back(std::move(m_filling));
        m_filling = Block();
        m_ahead += length;
    }
    if (m_handOverAt < kBlockSize) m_handOverAt *= 2;
    m_toWorker.notify_one();
}

void QXXMLCipherPipeline::expectTotal(size_t length) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected = length;
    }
    m_toWorker.notify_one();
}

size_t QXXMLCipherPipeline::waitFor(size_t bytes) {
    std::vector<Block> spent;
    size_t done = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The buffer stays where it is once it has the room for all or the
        // worker is done.
        waitUntil(lock, [this, bytes] {
            // idle() also ends the wait when fewer octets than asked for will come. The last
            // plaintext must therefore be handed over beforehand, and the caller must go by the
            // returned count.
            return idle() || (m_done >= bytes && m_ciphertext.capacity() >= m_expected + kSlack);
        });
        done = m_done;
        // Swapped out under the lock and wiped after it, so that clearing the blocks does not hold
        // up the worker.
        spent.swap(m_free);
    }
    wipeAll(spent);
    return done;
}

void QXXMLCipherPipeline::drain() {
    handOver();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Set only after handOver(): a worker that saw it with an empty queue would leave, and the
        // last block would never be encrypted.
        m_stopping = true;
        m_toWorker.notify_one();
        waitUntil(lock, [this] { return idle(); });
        waitForWorkerEnd(lock);
    }
    m_ciphertext.setSize(m_done);
}
