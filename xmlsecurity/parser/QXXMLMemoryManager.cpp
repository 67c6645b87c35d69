#include "QXXMLMemoryManager.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <cstdlib>
#include <cstring>
#include <new>

#include "ULargeBlock.h"

namespace {

// The header before each block: its usable size, padded to keep alignment.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

size_t& sizeOf(void* raw) { return *static_cast<size_t*>(raw); }

void wipe(void* p, size_t n) {
    explicit_bzero(p, n);
}

}  // namespace

// In static storage and never destroyed (documents may be released while
// the process's statics go); once its cache is released at unload nothing of
// it is left on the heap.
QXXMLMemoryManager& QXXMLMemoryManager::instance() {
    alignas(QXXMLMemoryManager) static unsigned char storage[sizeof(QXXMLMemoryManager)];
    static QXXMLMemoryManager* manager = new (storage) QXXMLMemoryManager();
    return *manager;
}

void QXXMLMemoryManager::releaseCache() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (void* raw : m_cache) std::free(raw);  // wiped when they were cached
    std::vector<void*>().swap(m_cache);
    m_cachedBytes = 0;
}

void* QXXMLMemoryManager::allocate(XMLSize_t size) {
    if (size >= kCachedMinimum) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = 0; i < m_cache.size(); ++i) {
            if (sizeOf(m_cache[i]) == size) {
                void* raw = m_cache[i];
                m_cache[i] = m_cache.back();
                m_cache.pop_back();
                m_cachedBytes -= size;
                return static_cast<unsigned char*>(raw) + kHeader;
            }
        }
    }
    if (size > static_cast<XMLSize_t>(-1) - kHeader) throw xercesc::OutOfMemoryException();
    void* raw = B514Q::largeBlockAlloc(size + kHeader);
    if (!raw) throw xercesc::OutOfMemoryException();
    sizeOf(raw) = size;
    return static_cast<unsigned char*>(raw) + kHeader;
}

void QXXMLMemoryManager::deallocate(void* p) {
    if (!p) return;
    void* raw = static_cast<unsigned char*>(p) - kHeader;
    const size_t size = sizeOf(raw);
    wipe(p, size);
    if (size >= kCachedMinimum) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_cachedBytes + size <= kCacheLimit) {
            try {
                m_cache.push_back(raw);
                m_cachedBytes += size;
                return;
            } catch (...) {
            }
        }
    }
    std::free(raw);
}

size_t QXXMLMemoryManager::cachedBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cachedBytes;
}
