// The list holds decrypted keys, the virtual-ID random and a password once the
// password operations have run: every release of the list (clear, reload,
// destruction) overwrites the whole array first. This executable replaces the
// array allocator so that a released block can be looked at just before it
// is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "LoadDISK.h"

namespace {

bool g_tracking = false;
// One block is remembered at a time. In the reload test the old list is therefore counted only if
// it is released before the new array is allocated.
void* g_block = nullptr;
size_t g_size = 0;
int g_released = 0;
int g_dirty = 0;

}  // namespace

void* operator new[](size_t n) {
    // malloc(0) may return null, but operator new[] must not, so an empty request takes one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // Smaller arrays are ignored by their size. The scan later covers g_size bytes, so an element
    // count stored by the compiler in front of the entries would also be read as dirt.
    if (g_tracking && n >= sizeof(tagCERTINFO)) {
        g_block = p;
        g_size = n;
    }
    return p;
}

// Forwards to the throwing form, so a list allocated with nothrow is tracked too.
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

void operator delete[](void* p) noexcept {
    if (p && p == g_block) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bool clean = true;
        // Looks at the contents before free, since reading them afterwards is undefined.
        for (size_t i = 0; i < g_size; ++i) clean = clean && b[i] == 0;
        ++g_released;
        if (!clean) ++g_dirty;
        // Forgotten here, so a later block at the same address is not counted as the list.
        g_block = nullptr;
    }
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept { operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }

namespace {

void fillSecrets(CLoadDISK& disk) {
    for (int i = 0; i < disk.m_nCertCount; ++i) {
        tagCERTINFO& r = disk.m_pCertList[i];
        std::memset(r.bySignPriKey, 0xA5, sizeof r.bySignPriKey);
        r.nSignPriKeyLen = 1200;
        std::memset(r.byKmPriKey, 0x5A, sizeof r.byKmPriKey);
        r.nKmPriKeyLen = 1200;
        std::memset(r.byRandom, 0x33, sizeof r.byRandom);
        r.nRandomLen = 20;
        std::strcpy(r.szPassword, "user-password");
    }
}

class CertListWipe : public ::testing::Test {
protected:
    void SetUp() override {
        // Counters are reset before tracking starts, so each test begins from zero.
        g_block = nullptr;
        g_released = g_dirty = 0;
        g_tracking = true;
    }
    void TearDown() override { g_tracking = false; }
};

TEST_F(CertListWipe, ClearOverwrites) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(3));
    fillSecrets(disk);
    disk.ClearCertList();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(g_dirty, 0);
}

TEST_F(CertListWipe, ReloadOverwritesThePreviousList) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(2));
    fillSecrets(disk);
    ASSERT_TRUE(disk.AllocCertList(5));
    // The new list is still alive here, so the one release belongs to the old list.
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(g_dirty, 0);
}

TEST_F(CertListWipe, DestructionOverwrites) {
    {
        // The inner block ends before the checks, so the destructor has already run.
        CLoadDISK disk;
        ASSERT_TRUE(disk.AllocCertList(2));
        fillSecrets(disk);
    }
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(g_dirty, 0);
}

TEST_F(CertListWipe, OverwrittenEntryKeepsNoOldSecret) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(1));
    fillSecrets(disk);
    // Plain new does not pass through the replaced array operators, so this record leaves the
    // counters alone.
    tagCERTINFO* src = new tagCERTINFO();
    src->nSignCertLen = 10;
    disk.CopyCertInfo(0, src);
    delete src;
    const tagCERTINFO& r = disk.m_pCertList[0];
    for (unsigned char b : r.bySignPriKey) ASSERT_EQ(b, 0);
    for (unsigned char b : r.byRandom) ASSERT_EQ(b, 0);
    EXPECT_EQ(r.szPassword[0], 0);
}

}  // namespace
