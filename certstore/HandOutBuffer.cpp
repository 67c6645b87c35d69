/*
 * Keeps a map from each handed-out address to its data length, guarded by one mutex. Make enters
 * the buffer before returning it; Release takes the entry out under the lock and only then wipes
 * and frees, so two threads cannot both free one buffer.
 */
#include "HandOutBuffer.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "SecureWipe.h"

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

// Never deleted, so the map still exists for a release that runs during static destruction.
std::map<const void*, int>& lengths() {
    static std::map<const void*, int>* m = new std::map<const void*, int>();
    return *m;
}

}  // namespace

char* CHandOutBuffer::Make(const void* data, int n) {
    if (n < 0) return nullptr;
    char* p = new (std::nothrow) char[static_cast<size_t>(n) + 1]();
    if (!p) return nullptr;
    if (n > 0 && data) std::memcpy(p, data, static_cast<size_t>(n));
    // The insertion can throw; an unregistered buffer could never be released, so it is wiped and
    // freed here.
    try {
        std::lock_guard<std::mutex> g(lock());
        lengths()[p] = n;
    } catch (...) {
        secureWipe(p, static_cast<size_t>(n) + 1);
        delete[] p;
        return nullptr;
    }
    return p;
}

bool CHandOutBuffer::Release(void** buffer) {
    if (!buffer || !*buffer) return false;
    int n = 0;
    {
        std::lock_guard<std::mutex> g(lock());
        auto it = lengths().find(*buffer);
        if (it == lengths().end()) return false;
        n = it->second;
        lengths().erase(it);
    }
    char* p = static_cast<char*>(*buffer);
    secureWipe(p, static_cast<size_t>(n) + 1);
    delete[] p;
    *buffer = nullptr;
    return true;
}

int CHandOutBuffer::Outstanding() {
    std::lock_guard<std::mutex> g(lock());
    return static_cast<int>(lengths().size());
}
