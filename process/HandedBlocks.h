// HandedBlocks: the blocks this library hands to its callers (results of the
// CTP_ and KVP_ exports). Each block is length + 1 zeroed bytes with the
// content copied in; the registry keeps its length, so releasing it wipes
// the whole block first. A pointer that this library did not hand out is
// refused instead of being freed.
#pragma once
#include <cstddef>

class HandedBlocks {
public:
    // A new block holding a copy of the bytes (length >= 0), or null when it
    // cannot be allocated.
    static char* Hand(const void* data, int length);
    // A new block of length + 1 bytes for the caller to fill, its last byte
    // zero; null when it cannot be allocated. A block that will only ever
    // hold public bytes (cipher text) may skip the wipe on release.
    static char* Reserve(int length, bool wipeOnRelease = true);
    // Wipes and frees a block handed out here; false (nothing freed) for a
    // null or unknown pointer.
    static bool Release(void* block);
    // Whether the block is one of ours and not released yet.
    static bool Known(const void* block);
};
