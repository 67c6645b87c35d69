// The CBC of a large element run beside the canonical walk that writes it:
// the plaintext is copied, as it comes, into blocks that a worker thread
// (one of QXXMLWorkerThreads) encrypts in their order, straight onto the end
// of the ciphertext buffer. The first blocks are handed over small, so that
// the worker starts early, and each one after twice the last, up to
// kBlockSize.
// The walk runs ahead of the cipher (up to kMaxAhead octets), so that it is
// over early and the caller can encode the ciphertext into its final place
// while the worker is still at it. The worker grows the ciphertext buffer as
// it needs (its old blocks go with the worker); once the caller has said how
// long the ciphertext will be, waitFor() returns only when the buffer has
// that room, so that it does not move while the caller reads the octets
// waitFor() says are written.
//
// A failure of the cipher on the worker is handed to the caller, rethrown by
// its next push(), waitFor() or drain(). The destructor stops the worker
// whatever state it is in, and waits until it has left the pipeline. Every
// block held plaintext: each is wiped before it is freed.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QXXMLScratchBuffer.h"

class XSECCryptoSymmetricKey;

class QXXMLCipherPipeline {
public:
    // The octets of plaintext a block holds.
    static constexpr size_t kBlockSize = 256 * 1024;
    // The octets of the first block handed over.
    static constexpr size_t kFirstBlock = 16 * 1024;
    // Plaintext handed over and not yet encrypted, at most.
    static constexpr size_t kMaxAhead = 64u << 20;

    // cipher (encryption started) and ciphertext stay the caller's; the
    // worker uses them from start() until drain() or the destructor, and the
    // caller leaves them alone meanwhile except through this class.
    // ciphertext.size() is where the worker starts writing.
    QXXMLCipherPipeline(XSECCryptoSymmetricKey& cipher, QXXMLScratchBuffer& ciphertext);
    ~QXXMLCipherPipeline();
    QXXMLCipherPipeline(const QXXMLCipherPipeline&) = delete;
    QXXMLCipherPipeline& operator=(const QXXMLCipherPipeline&) = delete;

    // Starts the worker; false when no thread can be had (nothing started).
    // Called once.
    bool start();

    // Copies length octets into blocks, handing each full one to the worker.
    // Throws std::bad_alloc when memory runs out.
    void push(const unsigned char* data, size_t length);
    // Hands the block being filled to the worker, even when it is not full.
    void handOver();

    // The length the ciphertext buffer will have (all plaintext handed
    // over); the worker grows the buffer to it at once.
    void expectTotal(size_t length);
    // After expectTotal(): waits until at least bytes octets of the
    // ciphertext buffer are written or the worker has nothing left to do;
    // returns the octets written, which stay where they are until drain().
    // Frees, wiped, the blocks the worker is done with meanwhile.
    size_t waitFor(size_t bytes);

    // Waits for everything handed over to be encrypted, joins the worker and
    // sets the ciphertext buffer's size to what was written. The cipher and
    // the buffer are the caller's again.
    void drain();

private:
    struct Block {
        std::unique_ptr<unsigned char[]> data;
        size_t length = 0;  // octets of this filling
        size_t used = 0;    // the most it has held: what a wipe covers
    };

    void run();
    void rethrowFailure();
    // Waits, the lock held, until ready() or a failure of the worker, which
    // it rethrows.
    void waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    // The worker, the lock held: room in the ciphertext buffer for a block
    // of length octets, or for the expected total.
    void growFor(size_t length);
    // A block to fill: one the worker is done with, or a new one.
    Block takeFree();
    bool idle() const { return m_queue.empty() && !m_working; }
    // Tells the worker to leave what it has not begun, and waits until it
    // has left.
    void stop();
    // Waits, the lock held, until the worker has left run().
    void waitForWorkerEnd(std::unique_lock<std::mutex>& lock);
    static void wipe(Block& block);
    static void wipeAll(std::vector<Block>& blocks);

    XSECCryptoSymmetricKey& m_cipher;
    QXXMLScratchBuffer& m_ciphertext;
    Block m_filling;               // the caller's block being filled
    size_t m_handOverAt = kFirstBlock;  // the filling block's length when handed over

    mutable std::mutex m_mutex;
    std::condition_variable m_toWorker;
    std::condition_variable m_toCaller;
    std::deque<Block> m_queue;     // handed over, in order
    std::vector<Block> m_free;     // encrypted: to be filled again
    size_t m_ahead = 0;            // octets in m_queue and the block at work
    bool m_working = false;        // the worker holds a block
    size_t m_done;                 // ciphertext octets written (the buffer's size at start included)
    size_t m_expected = 0;         // the ciphertext buffer's final length, once known
    bool m_stopping = false;       // drain(): the last block is handed over
    bool m_abandoned = false;      // the destructor: leave the rest
    bool m_callerWaiting = false;
    bool m_running = false;        // the worker is in run()
    std::exception_ptr m_failure;
};
