// Every block that CBinary releases (content or cache) has been overwritten
// with zero bytes first. This executable replaces the array allocator so that
// the bytes of each released block can be looked at just before it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Binary.h"

namespace {

struct Tracked {
    void* p;
    size_t n;
};

bool g_tracking = false;
Tracked g_blocks[1024];
int g_released = 0;  // tracked blocks released
int g_dirty = 0;     // of which still held a non-zero byte

void remember(void* p, size_t n) {
    if (!g_tracking) return;
    for (Tracked& t : g_blocks)
        if (!t.p) {
            t = {p, n};
            return;
        }
}

void check(void* p) {
    for (Tracked& t : g_blocks)
        if (t.p == p) {
            const unsigned char* b = static_cast<const unsigned char*>(p);
            bool clean = true;
            for (size_t i = 0; i < t.n; ++i) clean = clean && b[i] == 0;
            ++g_released;
            if (!clean) ++g_dirty;
            t = {nullptr, 0};
            return;
        }
}

}  // namespace

void* operator new[](size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    remember(p, n);
    return p;
}

void operator delete[](void* p) noexcept {
    if (!p) return;
    check(p);
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

class BinaryWipe : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_blocks, 0, sizeof g_blocks);
        g_released = g_dirty = 0;
        g_tracking = true;
    }
    void TearDown() override { g_tracking = false; }
};

TEST_F(BinaryWipe, EveryReleaseOverwrites) {
    {
        CBinary b(txt("secret-key-bytes"), 16);
        b.toString();
        b.toHexString();
        b.toString();  // rebuilding releases the previous cache
        b = txt("other secret");   // assignment releases the old content
        b += txt(" appended");     // an append releases the old block
        CBinary c(txt("more"), 4);
        b += c;
        b.set(txt("set anew"), 8);  // set releases content and caches
        b.toHexString();
        b.fromHexString(txt("0011aabb"));
        b.toString();
        b.empty();
        b = txt("kept until destruction");
        b.toString();
        CBinary d(b);
        d = c;
    }
    g_tracking = false;
    EXPECT_GT(g_released, 10);
    EXPECT_EQ(g_dirty, 0) << g_dirty << " of " << g_released << " released blocks still held content";
}

TEST_F(BinaryWipe, CacheKeptPastAssignmentIsWipedInFull) {
    {
        CBinary b(txt("a longer secret text"), 20);
        b.toString();
        b = txt("x");  // the cache still shows the 20 bytes
    }
    g_tracking = false;
    EXPECT_EQ(g_dirty, 0);
}

}  // namespace
