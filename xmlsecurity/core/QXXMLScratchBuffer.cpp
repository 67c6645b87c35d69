/*
 * Backs each buffer with one heap block and recycles blocks through a thread-local pool. To grow,
 * a buffer takes a block from the pool or allocates one, copies its content over and releases the
 * old block, which is wiped unless the content is public. The size never exceeds m_written, nor
 * m_written the capacity, and m_written sets how much is wiped. A block joins the pool of the
 * thread that releases it.
 */
#include "QXXMLScratchBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ULargeBlock.h"

namespace {

const size_t kSmallest = 64 * 1024;

// The calling thread's kept blocks, none holding secret content; freed when
// the thread ends.
struct Pool {
    unsigned char* block[QXXMLScratchBuffer::kPoolBlocks] = {};
    size_t size[QXXMLScratchBuffer::kPoolBlocks] = {};
    size_t total = 0;
    ~Pool() {
        for (unsigned char* b : block) std::free(b);
    }

    // Only an exact size fits. That works because reserve asks for 64 KiB doubled some number of
    // times, so equal needs give equal sizes.
    unsigned char* take(size_t cap) {
        for (size_t i = 0; i < QXXMLScratchBuffer::kPoolBlocks; ++i) {
            if (block[i] && size[i] == cap) {
                unsigned char* b = block[i];
                block[i] = nullptr;
                total -= cap;
                return b;
            }
        }
        return nullptr;
    }

    // The largest block kept, taken out of the pool; null when none.
    unsigned char* takeLargest(size_t* cap) {
        // An index equal to kPoolBlocks means that no slot has been chosen yet.
        size_t best = QXXMLScratchBuffer::kPoolBlocks;
        for (size_t i = 0; i < QXXMLScratchBuffer::kPoolBlocks; ++i) {
            if (block[i] && (best == QXXMLScratchBuffer::kPoolBlocks || size[i] > size[best])) best = i;
        }
        if (best == QXXMLScratchBuffer::kPoolBlocks) return nullptr;
        unsigned char* b = block[best];
        *cap = size[best];
        block[best] = nullptr;
        total -= *cap;
        return b;
    }

    // Keeps b (wiped already, or public) or frees it; a larger block pushes out a
    // smaller one.
    void give(unsigned char* b, size_t cap) {
        // An empty slot is taken first, otherwise the smallest block below cap gives way. With 64,
        // 128, 256 and 512 KiB kept, a 1 MiB block replaces the 64 KiB one, while another 64 KiB
        // block finds nothing smaller and is freed.
        size_t slot = QXXMLScratchBuffer::kPoolBlocks;
        for (size_t i = 0; i < QXXMLScratchBuffer::kPoolBlocks; ++i) {
            if (!block[i]) {
                slot = i;
                break;
            }
            if (size[i] < cap && (slot == QXXMLScratchBuffer::kPoolBlocks || size[i] < size[slot])) slot = i;
        }
        if (slot < QXXMLScratchBuffer::kPoolBlocks) {
            const size_t freed = block[slot] ? size[slot] : 0;
            // The evicted block is counted as gone. With 8, 4, 2 and 1 MiB kept, a further 2 MiB
            // block replaces the 1 MiB one, as 15 - 1 + 2 is exactly 16; a further 4 MiB block
            // would make 18 and is freed.
            if (total - freed + cap <= QXXMLScratchBuffer::kPoolBytes) {
                std::free(block[slot]);
                total -= freed;
                block[slot] = b;
                size[slot] = cap;
                total += cap;
                return;
            }
        }
        std::free(b);
    }
};

Pool& pool() {
    static thread_local Pool p;
    return p;
}

void release(unsigned char* b, size_t cap, size_t written, bool isPublic) {
    if (!b) return;
    // explicit_bzero is used because a plain memset of memory about to be freed may be optimized
    // away.
    if (!isPublic) explicit_bzero(b, written);
    pool().give(b, cap);
}

}  // namespace

size_t QXXMLScratchBuffer::pooledBytes() { return pool().total; }

QXXMLScratchBuffer::~QXXMLScratchBuffer() { release(m_data, m_cap, m_written, m_public); }

void QXXMLScratchBuffer::reserve(size_t capacity) {
    if (capacity <= m_cap) return;
    size_t cap = kSmallest;
    // A request for 100000 bytes passes 65536 and settles at 131072. The test in the loop throws
    // before doubling could wrap around to a small number.
    while (cap < capacity) {
        if (cap > (static_cast<size_t>(-1) >> 2)) throw std::bad_alloc();
        cap *= 2;
    }
    // The old block stays in place until the new one is in hand, so a bad_alloc leaves the buffer
    // and its content unchanged.
    unsigned char* grown = pool().take(cap);
    if (!grown) grown = static_cast<unsigned char*>(B514Q::largeBlockAlloc(cap));
    if (!grown) throw std::bad_alloc();
    if (m_size) std::memcpy(grown, m_data, m_size);
    release(m_data, m_cap, m_written, m_public);
    m_data = grown;
    m_cap = cap;
    // The new block has received only m_size bytes so far, so its wipe mark starts there; the old
    // block was wiped up to its own mark.
    m_written = m_size;
}

void QXXMLScratchBuffer::reserveLargestKept() {
    size_t cap = 0;
    unsigned char* b = pool().takeLargest(&cap);
    if (!b) return;
    if (cap <= m_cap) {
        pool().give(b, cap);
        return;
    }
    if (m_size) std::memcpy(b, m_data, m_size);
    release(m_data, m_cap, m_written, m_public);
    m_data = b;
    m_cap = cap;
    m_written = m_size;
}

void QXXMLScratchBuffer::append(const void* data, size_t length) {
    if (length == 0) return;
    // Written as a subtraction because m_size + length could wrap around; m_size is at most m_cap,
    // so this cannot.
    if (length > m_cap - m_size) {
        if (length > static_cast<size_t>(-1) - m_size) throw std::bad_alloc();
        reserve(m_size + length);
    }
    std::memcpy(m_data + m_size, data, length);
    m_size += length;
    if (m_size > m_written) m_written = m_size;
}

// Shrinking leaves m_written alone: after a size of 100 and then 10, all 100 bytes are still wiped
// on release.
void QXXMLScratchBuffer::setSize(size_t size) {
    if (size > m_cap) throw std::length_error("QXXMLScratchBuffer: past the capacity");
    m_size = size;
    if (m_size > m_written) m_written = m_size;
}
