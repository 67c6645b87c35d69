// The engine's base random generators: the SHA-1 pool generator and the DES
// feedback generator.
#include "RAND.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "DES.h"
#include "HashCommon.h"
#include "ThreadSync.h"

namespace {

const int32_t POOL = E_RAND_POOL_SIZE;
const int32_t SYSTEM_SEED_BYTES = 256;

// ---- process-wide state (guarded by the engine lock) ----

struct PoolState {
    uint8_t state[E_RAND_POOL_SIZE];
    uint8_t md[20];
    int32_t index;    // where the next draw or seeding starts
    int32_t num;      // pool bytes seeded so far, up to POOL
    bool firstUse;    // seeding from the system is still due
    pid_t pid;        // process that seeded the pool
    unsigned forkGen; // fork generation at that time
};
PoolState g_pool = {{0}, {0}, 0, 0, true, 0, 0};

struct DesState {
    uint32_t desin1[2];
    uint32_t desin2[2];
    E_DES_KEY key1;
    E_DES_KEY key2;
    uint8_t rawKey1[8];
    uint8_t rawKey2[8];
    bool firstUse;
    pid_t pid;
    unsigned forkGen;
};
DesState g_des = {{0, 0}, {0, 0}, {{0}}, {{0}}, {0}, {0}, true, 0, 0};

// Whitening words of the DES generator's seeding.
const uint32_t DES_WHITEN1 = 0x5a3c96e1u;
const uint32_t DES_WHITEN2 = 0xc3a5f00fu;

// Bumped in every child process created by fork(): a generator seeded in an
// earlier generation seeds itself again before its next output.
std::atomic<unsigned> g_forkGen{0};
void on_fork_child() { g_forkGen.fetch_add(1, std::memory_order_relaxed); }
struct ForkWatch {
    ForkWatch() { pthread_atfork(nullptr, nullptr, on_fork_child); }
};
const ForkWatch g_forkWatch;

// ---- the system source ----

int read_urandom(unsigned char* buf, int32_t len) {
    int fd;
    do {
        fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int32_t off = 0;
    while (off < len) {
        const ssize_t n = read(fd, buf + off, static_cast<size_t>(len - off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<int32_t>(n);
    }
    close(fd);
    return off == len ? 0 : -1;
}

int system_source(unsigned char* buf, int32_t len) {
    int32_t off = 0;
    while (off < len) {
        const ssize_t n = getrandom(buf + off, static_cast<size_t>(len - off), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS) return read_urandom(buf + off, len - off);
            return -1;
        }
        off += static_cast<int32_t>(n);
    }
    return 0;
}

std::atomic<E_RAND_SYSTEM_SOURCE> g_sourceOverride{nullptr};

int draw_system(unsigned char* buf, int32_t len) {
    const E_RAND_SYSTEM_SOURCE src = g_sourceOverride.load();
    return (src ? src : system_source)(buf, len) == 0 ? 0 : -1;
}

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void seed_u32(uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    E_SHA1_Seed(b, 4);
}

// The steps of AddExtraSeed; the caller holds the lock or is alone.
int add_extra_seed() {
    uint8_t buf[SYSTEM_SEED_BYTES];
    if (draw_system(buf, SYSTEM_SEED_BYTES) != 0) {
        qx_hash::wipe(buf, sizeof(buf));
        return -1;
    }
    E_SHA1_Seed(buf, SYSTEM_SEED_BYTES);
    seed_u32(static_cast<uint32_t>(getpid()));
    seed_u32(static_cast<uint32_t>(getuid()));
    seed_u32(static_cast<uint32_t>(GetThreadid()));
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    srandom(now);
    // The C library's generator is seeded with a byte of the system input,
    // not of the pool, so that rand() output reveals nothing of the pool.
    srand(now + buf[0]);
    qx_hash::wipe(buf, sizeof(buf));
    g_pool.pid = getpid();
    g_pool.forkGen = g_forkGen.load(std::memory_order_relaxed);
    return 0;
}

bool pool_needs_seeding() {
    return g_pool.firstUse || g_pool.pid != getpid() ||
           g_pool.forkGen != g_forkGen.load(std::memory_order_relaxed);
}

bool des_needs_seeding() {
    return g_des.firstUse || g_des.pid != getpid() ||
           g_des.forkGen != g_forkGen.load(std::memory_order_relaxed);
}

// Pool bytes [pos, pos + len) into a running SHA-1, wrapping at `wrap`.
void hash_pool(E_SHA1_CTX* ctx, int32_t pos, int32_t len, int32_t wrap) {
    if (pos >= wrap) pos = 0;
    if (pos + len > wrap) {
        E_SHA1_Update(ctx, g_pool.state + pos, static_cast<uint32_t>(wrap - pos));
        E_SHA1_Update(ctx, g_pool.state, static_cast<uint32_t>(len - (wrap - pos)));
    } else {
        E_SHA1_Update(ctx, g_pool.state + pos, static_cast<uint32_t>(len));
    }
}

}  // namespace

extern "C" {

void E_SHA1_Seed(const unsigned char* buf, int32_t num) {
    if (buf == nullptr || num <= 0) return;
    // A draw may leave the index at POOL; seeding then starts at 0.
    int32_t pos = g_pool.index % POOL;
    const int64_t end = static_cast<int64_t>(pos) + num;
    if (end >= POOL) {
        g_pool.index = static_cast<int32_t>(end % POOL);
        g_pool.num = POOL;
    } else {
        g_pool.index = static_cast<int32_t>(end);
        if (g_pool.num < g_pool.index) g_pool.num = g_pool.index;
    }
    E_SHA1_CTX ctx;
    for (int32_t i = 0; i < num; i += 20) {
        const int32_t j = num - i < 20 ? num - i : 20;
        E_SHA1_Init(&ctx);
        E_SHA1_Update(&ctx, g_pool.md, 20);
        hash_pool(&ctx, pos, j, POOL);
        E_SHA1_Update(&ctx, buf + i, static_cast<uint32_t>(j));
        E_SHA1_Final(&ctx, g_pool.md);
        for (int32_t k = 0; k < j; k++) {
            g_pool.state[pos] ^= g_pool.md[k];
            if (++pos >= POOL) pos = 0;
        }
    }
    qx_hash::wipe(&ctx, sizeof(ctx));
}

void AddNoise(E_SHA1_CTX* sha1ctx) {
    if (sha1ctx == nullptr) return;
    uint8_t b[16];
    put_le32(b, static_cast<uint32_t>(time(nullptr)));
    put_le32(b + 4, static_cast<uint32_t>(clock()));
    put_le32(b + 8, static_cast<uint32_t>(rand()));
    put_le32(b + 12, static_cast<uint32_t>(random()));
    E_SHA1_Update(sha1ctx, b, 16);
}

int AddExtraSeed(void) { return add_extra_seed(); }

int E_GetRandBytes(unsigned char* out, int32_t num) {
    if (num < 0 || (num > 0 && out == nullptr)) return -1;
    MutexLock();
    if (pool_needs_seeding()) {
        if (add_extra_seed() != 0) {
            MutexUnlock();
            if (num > 0) memset(out, 0, static_cast<size_t>(num));
            return -1;
        }
        seed_u32(static_cast<uint32_t>(time(nullptr)));
        g_pool.firstUse = false;
    }
    int32_t idx = g_pool.index;
    const int32_t n = g_pool.num;
    int64_t next = static_cast<int64_t>(g_pool.index) + num;
    if (next > n) next %= n;
    g_pool.index = static_cast<int32_t>(next);

    E_SHA1_CTX ctx;
    int32_t left = num;
    while (left > 0) {
        const int32_t j = left < 20 ? left : 20;
        E_SHA1_Init(&ctx);
        E_SHA1_Update(&ctx, g_pool.md + 10, 10);
        E_SHA1_Update(&ctx, out, static_cast<uint32_t>(j));
        AddNoise(&ctx);
        hash_pool(&ctx, idx, j, n);
        E_SHA1_Final(&ctx, g_pool.md);
        for (int32_t i = 0; i < j; i++) {
            if (idx >= n) idx = 0;
            g_pool.state[idx++] ^= g_pool.md[i];
            out[i] = g_pool.md[i];
        }
        out += j;
        left -= j;
    }
    qx_hash::wipe(&ctx, sizeof(ctx));
    MutexUnlock();
    return 0;
}

int ENUM_Random(ENUM* out, int32_t bits, int top, int bottom) {
    if (out == nullptr) return 0;
    if (bits < 0 || bits > ENUM_MAX_BITS) {
        U8ToENUM(out, nullptr, 0);
        return 0;
    }
    if (bits == 0) {
        U8ToENUM(out, nullptr, 0);
        return 1;
    }
    const int32_t nbytes = (bits + 7) / 8;
    MutexLock();
    uint8_t* buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(nbytes)));
    if (buf == nullptr) {
        U32ToENUM(out, 1);
        MutexUnlock();
        return 0;
    }
    {
        const uint64_t now = static_cast<uint64_t>(time(nullptr));
        uint8_t t[8];
        for (int i = 0; i < 8; i++) t[i] = static_cast<uint8_t>(now >> (8 * i));
        E_SHA1_Seed(t, 8);
    }
    MutexUnlock();

    memset(buf, 0, static_cast<size_t>(nbytes));
    if (E_GetRandBytes(buf, nbytes) != 0) {
        free(buf);
        U32ToENUM(out, 1);
        return 0;
    }
    const int r = (bits - 1) % 8;  // position of the highest bit in buf[0]
    const uint8_t below = static_cast<uint8_t>(0xFFu >> (7 - r));  // bits 0..r
    if (top != 0 && r > 0) {
        buf[0] = static_cast<uint8_t>((buf[0] & below) | (3u << (r - 1)));
    } else if (top != 0 && nbytes > 1) {
        buf[0] = 1;
        buf[1] |= 0x80;
    } else {
        // top == 0, or a single bit in all (bits = 1)
        buf[0] = static_cast<uint8_t>((buf[0] & below) | (1u << r));
    }
    if (bottom != 0) buf[nbytes - 1] |= 1;
    U8ToENUM(out, buf, nbytes);
    qx_hash::wipe(buf, static_cast<size_t>(nbytes));
    free(buf);
    return 1;
}

int E_DES_Seed(void) {
    uint8_t buf[32];
    if (draw_system(buf, sizeof(buf)) != 0) {
        qx_hash::wipe(buf, sizeof(buf));
        return -1;
    }
    // Two secret keys; a (vanishingly unlikely) weak key is changed and tried again.
    for (int k = 0; k < 2; k++) {
        uint8_t* key = buf + 8 * k;
        E_DES_KEY* sched = k == 0 ? &g_des.key1 : &g_des.key2;
        int tries = 0;
        while (E_DES_GenerateKey(sched, key) != 1) {
            if (++tries > 4) {
                qx_hash::wipe(buf, sizeof(buf));
                return -1;
            }
            key[tries] ^= 0x5a;
        }
        memcpy(k == 0 ? g_des.rawKey1 : g_des.rawKey2, key, 8);
    }
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    g_des.desin1[0] = (now ^ DES_WHITEN1) ^ get_le32(buf + 16);
    g_des.desin1[1] = (now ^ DES_WHITEN2) ^ get_le32(buf + 20);
    g_des.desin2[0] = static_cast<uint32_t>(getpid()) ^ get_le32(buf + 24);
    g_des.desin2[1] = static_cast<uint32_t>(clock()) ^ get_le32(buf + 28);
    qx_hash::wipe(buf, sizeof(buf));
    g_des.pid = getpid();
    g_des.forkGen = g_forkGen.load(std::memory_order_relaxed);
    return 0;
}

int E_DES_Random(unsigned char* out, int32_t len) {
    if (len > 0 && out == nullptr) return -1;
    MutexLock();
    if (des_needs_seeding()) {
        if (E_DES_Seed() != 0) {
            MutexUnlock();
            if (len > 0) memset(out, 0, static_cast<size_t>(len));
            return -1;
        }
        g_des.firstUse = false;
    }
    uint32_t* d1 = g_des.desin1;
    uint32_t* d2 = g_des.desin2;
    while (len > 8) {
        const uint32_t save[2] = {d2[0], d2[1]};
        d1[0] ^= d2[0];
        d1[1] ^= d2[1];
        E_DES_Encrypt(&g_des.key1, d1);
        E_DES_Encrypt(&g_des.key2, d2);
        d2[0] ^= d1[0];
        d2[1] ^= d1[1];
        put_le32(out, d2[0]);
        put_le32(out + 4, d2[1]);
        d2[0] = d1[0];
        d2[1] = d1[1];
        d1[0] = save[0];
        d1[1] = save[1];
        out += 8;
        len -= 8;
    }
    if (len > 0) {
        d1[0] ^= d2[0];
        d1[1] ^= d2[1];
        E_DES_Encrypt(&g_des.key1, d1);
        E_DES_Encrypt(&g_des.key2, d2);
        d2[0] ^= d1[0];
        d2[1] ^= d1[1];
        uint8_t last[8];
        put_le32(last, d2[0]);
        put_le32(last + 4, d2[1]);
        memcpy(out, last, static_cast<size_t>(len));
        qx_hash::wipe(last, sizeof(last));
    }
    MutexUnlock();
    return 0;
}

E_RAND_SYSTEM_SOURCE E_RAND_SetSystemSource(E_RAND_SYSTEM_SOURCE src) {
    return g_sourceOverride.exchange(src);
}

void E_RAND_ResetForTest(void) {
    MutexLock();
    qx_hash::wipe(&g_pool, sizeof(g_pool));
    g_pool.firstUse = true;
    qx_hash::wipe(&g_des, sizeof(g_des));
    g_des.firstUse = true;
    MutexUnlock();
}

void E_RAND_GetPoolState(unsigned char* pool, unsigned char* md, int32_t* index, int32_t* num) {
    MutexLock();
    if (pool) memcpy(pool, g_pool.state, sizeof(g_pool.state));
    if (md) memcpy(md, g_pool.md, sizeof(g_pool.md));
    if (index) *index = g_pool.index;
    if (num) *num = g_pool.num;
    MutexUnlock();
}

int E_RAND_GetDesState(unsigned char* key1, unsigned char* key2, uint32_t* desin1, uint32_t* desin2) {
    MutexLock();
    if (key1) memcpy(key1, g_des.rawKey1, 8);
    if (key2) memcpy(key2, g_des.rawKey2, 8);
    if (desin1) memcpy(desin1, g_des.desin1, 8);
    if (desin2) memcpy(desin2, g_des.desin2, 8);
    const int seeded = g_des.firstUse ? 0 : 1;
    MutexUnlock();
    return seeded;
}

}  // extern "C"
