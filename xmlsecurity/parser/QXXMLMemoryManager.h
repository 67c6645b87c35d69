// The memory manager of the library's parser, its documents and its
// serialiser: every block is wiped before it is released (documents carry
// signed and decrypted content), and large blocks are kept for the next
// document instead of going back to the system, which would make every parse
// fault all its pages in again.
#pragma once
#include <xercesc/framework/MemoryManager.hpp>

#include <cstddef>
#include <mutex>
#include <vector>

class QXXMLMemoryManager : public xercesc::MemoryManager {
public:
    // The process-wide instance (never destroyed: documents may outlive any scope).
    static QXXMLMemoryManager& instance();
    // Frees the kept blocks; called when the library is unloaded, after the
    // parser has let go of everything.
    void releaseCache();

    xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    // Blocks of at least this size are kept for reuse, up to kCacheLimit bytes in all.
    static constexpr size_t kCachedMinimum = 16 * 1024;
    static constexpr size_t kCacheLimit = 64 * 1024 * 1024;

    size_t cachedBytes();

private:
    std::mutex m_lock;
    std::vector<void*> m_cache;  // raw blocks, each with its size header
    size_t m_cachedBytes = 0;
};
