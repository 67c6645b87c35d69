/*
 * Keeps a process-wide, mutex-guarded map from block address to size, so that a pointer coming
 * back from a caller can be checked, wiped over its full length and freed. Hand fills a block that
 * Reserve has made and registered; Release takes the entry out again.
 */
#include "HandedBlocks.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "SecureWipe.h"

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
struct Entry {
    size_t size;
    bool wipe;
};

// Allocated once and never deleted, so the registry is not torn down with the static objects at
// exit.
std::unordered_map<const void*, Entry>& Blocks() {
    static std::unordered_map<const void*, Entry>* blocks = new std::unordered_map<const void*, Entry>();
    return *blocks;
}

}  // namespace

char* HandedBlocks::Hand(const void* data, int length) {
    char* block = Reserve(length);
    if (!block) return nullptr;
    // Null data yields a block of zeros of the requested length.
    if (data && length > 0)
        memcpy(block, data, static_cast<size_t>(length));
    else
        memset(block, 0, static_cast<size_t>(length));
    return block;
}

char* HandedBlocks::Reserve(int length, bool wipeOnRelease) {
    if (length < 0) return nullptr;
    const size_t size = static_cast<size_t>(length) + 1;
    char* block = new (std::nothrow) char[size];
    if (!block) return nullptr;
    block[length] = '\0';
    // Inserting into the map can throw. An unregistered block could never be released, so it is
    // freed here.
    try {
        std::lock_guard<std::mutex> g(Lock());
        Blocks()[block] = Entry{size, wipeOnRelease};
    } catch (...) {
        secureWipe(block, size);
        delete[] block;
        return nullptr;
    }
    return block;
}

bool HandedBlocks::Release(void* block) {
    if (!block) return false;
    Entry entry{0, true};
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = Blocks().find(block);
        if (it == Blocks().end()) return false;
        entry = it->second;
        // The entry goes before the memory does: a second Release of the pointer is refused, and
        // an address reused by the allocator cannot meet a stale entry.
        Blocks().erase(it);
    }
    if (entry.wipe) secureWipe(block, entry.size);
    delete[] static_cast<char*>(block);
    return true;
}

bool HandedBlocks::Known(const void* block) {
    std::lock_guard<std::mutex> g(Lock());
    return Blocks().count(block) != 0;
}
