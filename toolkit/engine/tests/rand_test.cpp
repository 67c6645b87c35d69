// Pool and DES random generators, the engine lock: the pool's seeding and
// drawing against a model of the documented construction, bit shapes of
// random integers, the DES feedback against its model, failure of the
// system source, fork safety and concurrent use.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DES.h"
#include "ENUM.h"
#include "RAND.h"
#include "SHA1.h"
#include "TestUtil.h"
#include "ThreadSync.h"
#include "VectorFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
const int32_t POOL = E_RAND_POOL_SIZE;

struct PoolSnapshot {
    Bytes pool = Bytes(POOL);
    Bytes md = Bytes(20);
    int32_t index = -1;
    int32_t num = -1;
};

PoolSnapshot snapshot() {
    PoolSnapshot s;
    E_RAND_GetPoolState(s.pool.data(), s.md.data(), &s.index, &s.num);
    return s;
}

// Deterministic system source for the tests: a counter-based byte stream.
std::atomic<int> g_sourceCalls{0};
int countingSource(unsigned char* buf, int32_t len) {
    static uint8_t next = 1;
    g_sourceCalls++;
    for (int32_t i = 0; i < len; i++) buf[i] = next++;
    return 0;
}
int failingSource(unsigned char*, int32_t) { return -1; }

// Each test starts from the state at load with the real system source.
class RandTest : public testing::Test {
protected:
    void SetUp() override {
        E_RAND_SetSystemSource(nullptr);
        E_RAND_ResetForTest();
    }
    void TearDown() override {
        E_RAND_SetSystemSource(nullptr);
        E_RAND_ResetForTest();
    }
};

// Model of the seeding: md = SHA-1(md || pool bytes at the position || chunk),
// then md XORed into the pool, in chunks of 20.
void modelSeed(PoolSnapshot& m, const Bytes& buf) {
    int32_t pos = m.index % POOL;
    const int64_t end = static_cast<int64_t>(pos) + static_cast<int64_t>(buf.size());
    if (end >= POOL) {
        m.index = static_cast<int32_t>(end % POOL);
        m.num = POOL;
    } else {
        m.index = static_cast<int32_t>(end);
        m.num = std::max(m.num, m.index);
    }
    for (size_t i = 0; i < buf.size(); i += 20) {
        const size_t j = std::min<size_t>(20, buf.size() - i);
        Bytes in(m.md);
        for (size_t k = 0; k < j; k++) in.push_back(m.pool[(pos + k) % POOL]);
        in.insert(in.end(), buf.begin() + static_cast<long>(i), buf.begin() + static_cast<long>(i + j));
        E_SHA1(m.md.data(), in.data(), static_cast<uint32_t>(in.size()));
        for (size_t k = 0; k < j; k++) {
            m.pool[pos] ^= m.md[k];
            pos = (pos + 1) % POOL;
        }
    }
}

TEST_F(RandTest, SeedingFollowsTheModelAndWrapsAt1023) {
    PoolSnapshot m = snapshot();
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(m.num, 0);
    const size_t sizes[] = {45, 1, 20, 700, 400, 1023, 5000};
    uint32_t seed = 1;
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const Bytes buf = qxtest::testBytes(n, seed++);
        E_SHA1_Seed(buf.data(), static_cast<int32_t>(n));
        modelSeed(m, buf);
        const PoolSnapshot got = snapshot();
        EXPECT_EQ(got.index, m.index);
        EXPECT_EQ(got.num, m.num);
        EXPECT_EQ(qxtest::toHex(got.md), qxtest::toHex(m.md));
        EXPECT_EQ(qxtest::toHex(got.pool), qxtest::toHex(m.pool));
        EXPECT_LT(got.index, POOL);
    }
    EXPECT_EQ(m.num, POOL);
    // 45 + 1 + 20 + 700 = 766; + 400 = 1166 -> wraps to 143, num 1023.
}

TEST_F(RandTest, SeedingReachingExactly1023WrapsToZero) {
    const Bytes buf = qxtest::testBytes(1023, 3);
    E_SHA1_Seed(buf.data(), 1023);
    const PoolSnapshot s = snapshot();
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.num, 1023);
}

TEST_F(RandTest, SeedingIgnoresEmptyAndNullInput) {
    E_SHA1_Seed(nullptr, 10);
    const uint8_t b = 1;
    E_SHA1_Seed(&b, 0);
    E_SHA1_Seed(&b, -5);
    const PoolSnapshot s = snapshot();
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.num, 0);
    EXPECT_EQ(s.md, Bytes(20, 0));
}

// First use seeds from the system (256 bytes), pid, uid, thread id and the
// time: 272 bytes. A draw of 0 bytes does only that.
TEST_F(RandTest, ZeroByteDrawSeedsOnceAndLeavesIndex) {
    E_RAND_SetSystemSource(countingSource);
    g_sourceCalls = 0;
    uint8_t out[1] = {0x77};
    EXPECT_EQ(E_GetRandBytes(out, 0), 0);
    EXPECT_EQ(g_sourceCalls.load(), 1);
    EXPECT_EQ(out[0], 0x77);
    const PoolSnapshot a = snapshot();
    EXPECT_EQ(a.num, 256 + 4 + 4 + 4 + 4);
    EXPECT_EQ(a.index, a.num);
    EXPECT_EQ(E_GetRandBytes(nullptr, 0), 0);
    const PoolSnapshot b = snapshot();
    EXPECT_EQ(g_sourceCalls.load(), 1);
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.pool, a.pool);
}

// A draw XORs exactly its output bytes into the pool from the index on,
// wrapping at the seeded size, and the last digest is kept as md.
TEST_F(RandTest, DrawXorsOutputIntoPool) {
    ASSERT_EQ(E_GetRandBytes(nullptr, 0), 0);  // seed
    for (int32_t num : {45, 20, 1, 300, 700}) {
        SCOPED_TRACE(num);
        const PoolSnapshot before = snapshot();
        Bytes out(static_cast<size_t>(num), 0);
        ASSERT_EQ(E_GetRandBytes(out.data(), num), 0);
        const PoolSnapshot after = snapshot();
        const int32_t n = before.num;
        Bytes want = before.pool;
        int32_t idx = before.index;
        for (int32_t i = 0; i < num; i++) {
            if (idx >= n) idx = 0;
            want[static_cast<size_t>(idx++)] ^= out[static_cast<size_t>(i)];
        }
        EXPECT_EQ(qxtest::toHex(after.pool), qxtest::toHex(want));
        int64_t next = static_cast<int64_t>(before.index) + num;
        if (next > n) next %= n;
        EXPECT_EQ(after.index, next);
        EXPECT_EQ(after.num, n);
        const size_t lastLen = num % 20 ? static_cast<size_t>(num % 20) : 20;
        EXPECT_EQ(qxtest::toHex(after.md.data(), lastLen),
                  qxtest::toHex(out.data() + out.size() - lastLen, lastLen));
    }
}

TEST_F(RandTest, DrawsDifferAndCallerContributionIsHashed) {
    std::set<Bytes> seen;
    for (int i = 0; i < 200; i++) {
        Bytes out(32, 0);
        ASSERT_EQ(E_GetRandBytes(out.data(), 32), 0);
        EXPECT_TRUE(seen.insert(out).second);
    }
    // Rough balance of bits over 64 KiB.
    Bytes big(65536, 0);
    ASSERT_EQ(E_GetRandBytes(big.data(), static_cast<int32_t>(big.size())), 0);
    size_t ones = 0;
    for (uint8_t b : big) ones += static_cast<size_t>(__builtin_popcount(b));
    EXPECT_NEAR(static_cast<double>(ones) / (8.0 * big.size()), 0.5, 0.01);
}

TEST_F(RandTest, RejectsInvalidArguments) {
    EXPECT_EQ(E_GetRandBytes(nullptr, 5), -1);
    uint8_t b[4];
    EXPECT_EQ(E_GetRandBytes(b, -1), -1);
    EXPECT_EQ(E_DES_Random(nullptr, 5), -1);
    EXPECT_EQ(ENUM_Random(nullptr, 10, 0, 0), 0);
}

// ---- failure of the system source ----

TEST_F(RandTest, FailingSystemSourceFailsEveryGenerator) {
    E_RAND_SetSystemSource(failingSource);
    Bytes out(40, 0xAB);
    EXPECT_EQ(E_GetRandBytes(out.data(), 40), -1);
    EXPECT_EQ(out, Bytes(40, 0));  // nothing usable left behind
    EXPECT_EQ(AddExtraSeed(), -1);
    const PoolSnapshot s = snapshot();
    EXPECT_EQ(s.num, 0);  // nothing of pid, uid, time alone went in

    ENUM r;
    EXPECT_EQ(ENUM_Random(&r, 160, 1, 1), 0);
    uint8_t v[4];
    ASSERT_EQ(ENUMToU8(v, &r), 1);
    EXPECT_EQ(v[0], 1);

    Bytes d(20, 0xCD);
    EXPECT_EQ(E_DES_Random(d.data(), 20), -1);
    EXPECT_EQ(d, Bytes(20, 0));
    EXPECT_EQ(E_DES_Seed(), -1);
    EXPECT_EQ(E_RAND_GetDesState(nullptr, nullptr, nullptr, nullptr), 0);

    // With the source back, both generators seed themselves and work.
    E_RAND_SetSystemSource(nullptr);
    EXPECT_EQ(E_GetRandBytes(out.data(), 40), 0);
    EXPECT_NE(out, Bytes(40, 0));
    EXPECT_EQ(E_DES_Random(d.data(), 20), 0);
    EXPECT_EQ(E_RAND_GetDesState(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ENUM_Random(&r, 160, 1, 1), 1);
}

TEST_F(RandTest, SourceReplacementIsReported) {
    EXPECT_EQ(E_RAND_SetSystemSource(countingSource), nullptr);
    EXPECT_EQ(E_RAND_SetSystemSource(nullptr), &countingSource);
}

// ---- random integers ----

Bytes enumBytes(const ENUM& e) {
    Bytes b(ENUM_MAX_BYTES);
    const int n = ENUMToU8(b.data(), &e);
    b.resize(static_cast<size_t>(n));
    return b;
}

TEST_F(RandTest, RandomIntegerShapes) {
    struct Case {
        int32_t bits;
        int top, bottom;
    } cases[] = {{160, 1, 0}, {160, 1, 1}, {160, 0, 0}, {9, 1, 0}, {9, 0, 1}, {8, 1, 1}, {17, 1, 0},
                 {1, 0, 0},   {1, 1, 0},   {2, 1, 0},   {1024, 1, 1}, {101, 1, 1}, {6400, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " top " + std::to_string(c.top) + " bottom " +
                     std::to_string(c.bottom));
        bool lowSeenZero = false, lowSeenOne = false;
        for (int it = 0; it < 40; it++) {
            ENUM r;
            ASSERT_EQ(ENUM_Random(&r, c.bits, c.top, c.bottom), 1);
            EXPECT_EQ(r.sign, 0u);
            const Bytes b = enumBytes(r);
            ASSERT_EQ(b.size(), static_cast<size_t>((c.bits + 7) / 8));
            const int hi = (c.bits - 1) % 8;
            EXPECT_EQ(b[0] >> hi, 1) << "highest bit is bit bits-1";
            EXPECT_TRUE(ENUM_IsBitSet(&r, c.bits - 1));
            if (c.top && c.bits > 1) {
                EXPECT_TRUE(ENUM_IsBitSet(&r, c.bits - 2));
            }
            if (c.bottom) {
                EXPECT_EQ(b.back() & 1, 1);
            }
            (b.back() & 1 ? lowSeenOne : lowSeenZero) = true;
        }
        if (!c.bottom && c.bits > 2) {
            EXPECT_TRUE(lowSeenZero && lowSeenOne);
        }
    }
}

TEST_F(RandTest, RandomIntegerOfNineBitsWithTop) {
    for (int it = 0; it < 20; it++) {
        ENUM r;
        ASSERT_EQ(ENUM_Random(&r, 9, 1, 0), 1);
        const Bytes b = enumBytes(r);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[1] & 0x80, 0x80);
    }
}

TEST_F(RandTest, RandomIntegerEdgeBitCounts) {
    ENUM r;
    ASSERT_EQ(ENUM_Random(&r, 1, 1, 1), 1);
    EXPECT_EQ(qxtest::toHex(enumBytes(r)), "01");
    ASSERT_EQ(ENUM_Random(&r, 0, 1, 1), 1);
    EXPECT_TRUE(enumBytes(r).empty());
    EXPECT_EQ(ENUM_Random(&r, -3, 0, 0), 0);
    EXPECT_EQ(ENUM_Random(&r, ENUM_MAX_BITS + 1, 0, 0), 0);
}

// Each random integer first adds 8 bytes of time to the pool.
TEST_F(RandTest, RandomIntegerSeedsTimeFirst) {
    ASSERT_EQ(E_GetRandBytes(nullptr, 0), 0);
    const PoolSnapshot a = snapshot();
    ENUM r;
    ASSERT_EQ(ENUM_Random(&r, 64, 0, 0), 1);
    const PoolSnapshot b = snapshot();
    // 8 seeded bytes then 8 drawn bytes, both from the same start.
    int64_t want = static_cast<int64_t>(a.index) + 8;
    want = want >= POOL ? want % POOL : want;
    int64_t n = std::max<int64_t>(a.num, want);
    want += 8;
    if (want > n) want %= n;
    EXPECT_EQ(b.index, want);
}

// ---- DES generator ----

struct DesModel {
    E_DES_KEY k1, k2;
    uint32_t d1[2], d2[2];

    void load() {
        uint8_t key1[8], key2[8];
        ASSERT_EQ(E_RAND_GetDesState(key1, key2, d1, d2), 1);
        ASSERT_EQ(E_DES_GenerateKey(&k1, key1), 1);
        ASSERT_EQ(E_DES_GenerateKey(&k2, key2), 1);
    }
    // One feedback step: d1 ^= d2; d1 = E1(d1); d2 = E2(d2) ^ d1.
    void step() {
        d1[0] ^= d2[0];
        d1[1] ^= d2[1];
        E_DES_Encrypt(&k1, d1);
        E_DES_Encrypt(&k2, d2);
        d2[0] ^= d1[0];
        d2[1] ^= d1[1];
    }
    static void put(uint8_t* p, const uint32_t w[2]) {
        for (int i = 0; i < 4; i++) {
            p[i] = static_cast<uint8_t>(w[0] >> (8 * i));
            p[4 + i] = static_cast<uint8_t>(w[1] >> (8 * i));
        }
    }
    Bytes run(int32_t len) {
        Bytes out;
        while (len > 8) {
            const uint32_t save[2] = {d2[0], d2[1]};
            step();
            uint8_t b[8];
            put(b, d2);
            out.insert(out.end(), b, b + 8);
            d2[0] = d1[0];
            d2[1] = d1[1];
            d1[0] = save[0];
            d1[1] = save[1];
            len -= 8;
        }
        if (len > 0) {
            step();
            uint8_t b[8];
            put(b, d2);
            out.insert(out.end(), b, b + len);
        }
        return out;
    }
};

TEST_F(RandTest, DesGeneratorFollowsTheFeedbackModel) {
    uint8_t first[3];
    ASSERT_EQ(E_DES_Random(first, 3), 0);  // seeds
    DesModel m;
    m.load();
    for (int32_t len : {8, 16, 20, 1, 0, -4, 64, 9}) {
        SCOPED_TRACE(len);
        Bytes got(static_cast<size_t>(std::max(len, 0)) + 1, 0xEE);
        ASSERT_EQ(E_DES_Random(got.data(), len), 0);
        EXPECT_EQ(got.back(), 0xEE);  // nothing past len
        got.pop_back();
        EXPECT_EQ(qxtest::toHex(got), qxtest::toHex(m.run(len)));
        DesModel now;
        now.load();
        EXPECT_EQ(std::memcmp(now.d1, m.d1, 8), 0);
        EXPECT_EQ(std::memcmp(now.d2, m.d2, 8), 0);
    }
}

TEST_F(RandTest, DesGeneratorKeysComeFromTheSystemSource) {
    E_RAND_SetSystemSource(countingSource);
    uint8_t b[8];
    ASSERT_EQ(E_DES_Random(b, 8), 0);
    uint8_t k1[8], k2[8];
    ASSERT_EQ(E_RAND_GetDesState(k1, k2, nullptr, nullptr), 1);
    // The counting source delivers consecutive bytes: the keys are its first 16.
    for (int i = 1; i < 8; i++) EXPECT_EQ(static_cast<uint8_t>(k1[i] - k1[i - 1]), 1);
    EXPECT_EQ(static_cast<uint8_t>(k2[0] - k1[7]), 1);
}

// ---- fork ----

// Draws n bytes in a child process created by forkFn and returns them.
template <typename Draw>
Bytes drawInChild(pid_t (*forkFn)(), Draw draw, size_t n, int* childStatus) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = forkFn();
    if (pid == 0) {
        close(fds[0]);
        Bytes out(n, 0);
        const int rc = draw(out.data(), static_cast<int32_t>(n));
        if (rc != 0) out.assign(n, 0);
        ssize_t w = write(fds[1], out.data(), n);
        _exit(w == static_cast<ssize_t>(n) && rc == 0 ? 0 : 3);
    }
    close(fds[1]);
    Bytes got(n, 0);
    size_t off = 0;
    while (off < n) {
        const ssize_t r = read(fds[0], got.data() + off, n - off);
        if (r <= 0) break;
        off += static_cast<size_t>(r);
    }
    close(fds[0]);
    waitpid(pid, childStatus, 0);
    got.resize(off);
    return got;
}

pid_t libcFork() { return fork(); }
pid_t rawFork() { return static_cast<pid_t>(syscall(SYS_fork)); }  // no fork handlers run

TEST_F(RandTest, ChildAfterForkDoesNotRepeatParent) {
    struct Gen {
        const char* name;
        int (*draw)(unsigned char*, int32_t);
    } gens[] = {{"pool", E_GetRandBytes}, {"des", E_DES_Random}};
    struct ForkKind {
        const char* name;
        pid_t (*fn)();
    } forks[] = {{"fork", libcFork}, {"raw fork syscall", rawFork}};
    for (const Gen& g : gens) {
        for (const ForkKind& f : forks) {
            SCOPED_TRACE(std::string(g.name) + " / " + f.name);
            Bytes warm(16, 0);
            ASSERT_EQ(g.draw(warm.data(), 16), 0);  // the state to be inherited
            int status = -1;
            // The child must go back to the system source before its first
            // output (the noise alone would make the outputs differ too, but
            // only by guessable values).
            auto draw = g.draw;
            const Bytes child = drawInChild(
                f.fn,
                [draw](unsigned char* out, int32_t n) {
                    E_RAND_SetSystemSource(countingSource);
                    g_sourceCalls = 0;
                    const int rc = draw(out, n);
                    return rc == 0 && g_sourceCalls.load() == 1 ? 0 : 1;
                },
                32, &status);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ASSERT_EQ(child.size(), 32u);
            Bytes parent(32, 0);
            ASSERT_EQ(g.draw(parent.data(), 32), 0);
            EXPECT_NE(qxtest::toHex(child), qxtest::toHex(parent));
        }
    }
}

// A child that cannot reach the system source fails instead of going on
// with the parent's state.
TEST_F(RandTest, ChildWithoutSystemSourceFails) {
    Bytes warm(16, 0);
    ASSERT_EQ(E_GetRandBytes(warm.data(), 16), 0);
    ASSERT_EQ(E_DES_Random(warm.data(), 16), 0);
    for (auto draw : {E_GetRandBytes, E_DES_Random}) {
        int status = -1;
        drawInChild(
            libcFork,
            [draw](unsigned char* out, int32_t n) {
                E_RAND_SetSystemSource(failingSource);
                return draw(out, n) == -1 ? 0 : 1;
            },
            8, &status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// ---- threads and the lock ----

TEST_F(RandTest, ConcurrentDrawsAreDistinct) {
    const int threads = 8, per = 150;
    std::vector<std::vector<Bytes>> results(threads);
    std::vector<std::thread> ts;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; t++) {
        ts.emplace_back([t, &results, &failures] {
            for (int i = 0; i < per; i++) {
                Bytes b(24, 0);
                int rc;
                switch (i % 3) {
                    case 0: rc = E_GetRandBytes(b.data(), 24); break;
                    case 1: rc = E_DES_Random(b.data(), 24); break;
                    default: {
                        ENUM r;
                        rc = ENUM_Random(&r, 190, 1, 0) == 1 ? 0 : -1;
                        ENUMToU82(b.data(), &r, 24);
                        break;
                    }
                }
                if (rc != 0) failures++;
                results[static_cast<size_t>(t)].push_back(b);
            }
        });
    }
    for (auto& th : ts) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<Bytes> all;
    for (const auto& v : results)
        for (const auto& b : v) EXPECT_TRUE(all.insert(b).second);
}

TEST(ThreadSync, LockAndUtilities) {
    EXPECT_EQ(InitMutex(), 0);
    EXPECT_EQ(MutexLock(), 0);
    EXPECT_EQ(MutexUnlock(), 0);
    CloseMutex();

    // The lock excludes: a second thread cannot take it while it is held.
    ASSERT_EQ(MutexLock(), 0);
    std::atomic<bool> got{false};
    std::thread t([&got] {
        MutexLock();
        got = true;
        MutexUnlock();
    });
    Sleep(50);
    EXPECT_FALSE(got.load());
    EXPECT_EQ(MutexUnlock(), 0);
    t.join();
    EXPECT_TRUE(got.load());

    const auto start = std::chrono::steady_clock::now();
    Sleep(30);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 29);
    Sleep(0);
    Sleep(-1);

    const uint64_t self = GetThreadid();
    EXPECT_EQ(GetThreadid(), self);
    uint64_t other = self;
    std::thread u([&other] { other = GetThreadid(); });
    u.join();
    EXPECT_NE(other, self);
}

}  // namespace
