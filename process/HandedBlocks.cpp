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
std::unordered_map<const void*, size_t>& Blocks() {
    static std::unordered_map<const void*, size_t>* blocks = new std::unordered_map<const void*, size_t>();
    return *blocks;
}

}  // namespace

char* HandedBlocks::Hand(const void* data, int length) {
    char* block = Reserve(length);
    if (!block) return nullptr;
    if (data && length > 0)
        memcpy(block, data, static_cast<size_t>(length));
    else
        memset(block, 0, static_cast<size_t>(length));
    return block;
}

char* HandedBlocks::Reserve(int length) {
    if (length < 0) return nullptr;
    const size_t size = static_cast<size_t>(length) + 1;
    char* block = new (std::nothrow) char[size];
    if (!block) return nullptr;
    block[length] = '\0';
    try {
        std::lock_guard<std::mutex> g(Lock());
        Blocks()[block] = size;
    } catch (...) {
        secureWipe(block, size);
        delete[] block;
        return nullptr;
    }
    return block;
}

bool HandedBlocks::Release(void* block) {
    if (!block) return false;
    size_t size = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = Blocks().find(block);
        if (it == Blocks().end()) return false;
        size = it->second;
        Blocks().erase(it);
    }
    secureWipe(block, size);
    delete[] static_cast<char*>(block);
    return true;
}

bool HandedBlocks::Known(const void* block) {
    std::lock_guard<std::mutex> g(Lock());
    return Blocks().count(block) != 0;
}
