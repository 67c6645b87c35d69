/*
 * Keeps a growable run of bytes in blocks from QXXMLMemoryManager, with append growing through
 * reserve as needed.
 */
#include "QXXMLScratchBuffer.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <cstring>
#include <new>
#include <stdexcept>

#include "QXXMLMemoryManager.h"

namespace {

const size_t kSmallest = 64 * 1024;

}  // namespace

QXXMLScratchBuffer::~QXXMLScratchBuffer() {
    // The manager wipes the block.
    if (m_data) QXXMLMemoryManager::instance().deallocate(m_data);
}

void QXXMLScratchBuffer::reserve(size_t capacity) {
    if (capacity <= m_cap) return;
    // Doubles from 64 KiB, so 200000 bytes get 262144.
    size_t cap = kSmallest;
    while (cap < capacity) {
        if (cap > (static_cast<size_t>(-1) >> 2)) throw std::bad_alloc();
        cap *= 2;
    }
    // The new block is obtained first, so a failed allocation leaves the old contents intact.
    unsigned char* grown = nullptr;
    try {
        grown = static_cast<unsigned char*>(QXXMLMemoryManager::instance().allocate(cap));
    } catch (const xercesc::OutOfMemoryException&) {
        throw std::bad_alloc();
    }
    if (m_size) std::memcpy(grown, m_data, m_size);
    if (m_data) QXXMLMemoryManager::instance().deallocate(m_data);
    m_data = grown;
    m_cap = cap;
}

// The data must not lie in this buffer, since growing releases the old block before the copy.
void QXXMLScratchBuffer::append(const void* data, size_t length) {
    if (length == 0) return;
    if (length > m_cap - m_size) {
        if (length > static_cast<size_t>(-1) - m_size) throw std::bad_alloc();
        reserve(m_size + length);
    }
    std::memcpy(m_data + m_size, data, length);
    m_size += length;
}

// Bytes exposed by a larger size are not initialised here.
void QXXMLScratchBuffer::setSize(size_t size) {
    if (size > m_cap) throw std::length_error("QXXMLScratchBuffer: past the capacity");
    m_size = size;
}
