// Digests checked against the published vectors and the openssl command line,
// one-shot and streamed in random chunks, on the portable and the
// accelerated compression paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HAS160.h"
#include "MD5.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Uniform view of the five digests.
struct Algo {
    const char* name;        // as in hash.txt
    const char* opensslName;  // "" when openssl has no such digest
    size_t digestLen;
    size_t blockLen;
    Bytes (*oneShot)(const Bytes&);
    // Streams the message through Init / Update (the given chunk sizes) / Final.
    Bytes (*streamed)(const Bytes&, const std::vector<size_t>&);
    int (*setAccel)(int);     // null when the digest has one path only
    int topLevel;             // highest setting of setAccel (0 when none)
};

// The digest calls are template arguments, so each instantiation is an ordinary function with no
// context type in its signature and fits the streamed pointer of Algo.
template <typename CTX, void (*INIT)(CTX*), void (*UPDATE)(CTX*, const unsigned char*, uint32_t),
          void (*FINAL)(CTX*, unsigned char*), size_t N>
Bytes streamImpl(const Bytes& msg, const std::vector<size_t>& chunks) {
    CTX ctx;
    INIT(&ctx);
    size_t off = 0;
    for (size_t c : chunks) {
        // A zero-length chunk goes in with a null pointer, so Update has to accept null when the
        // length is 0.
        UPDATE(&ctx, c ? msg.data() + off : nullptr, static_cast<uint32_t>(c));
        off += c;
    }
    // The chunk sizes must add up to the message length. A smaller sum would hash a prefix, and a
    // larger one would read past the message, because this check runs after the updates.
    EXPECT_EQ(off, msg.size());
    Bytes d(N);
    FINAL(&ctx, d.data());
    return d;
}

template <void (*ONE)(unsigned char*, const unsigned char*, uint32_t), size_t N>
Bytes oneShotImpl(const Bytes& msg) {
    Bytes d(N);
    ONE(d.data(), msg.empty() ? nullptr : msg.data(), static_cast<uint32_t>(msg.size()));
    return d;
}

// setAccel and topLevel go together: a null setter comes with topLevel 0, so such a digest runs on
// one path, while SHA-512 runs at levels 0, 1 and 2.
const Algo kAlgos[] = {
    {"MD5", "md5", 16, 64, oneShotImpl<E_MD5, 16>,
     streamImpl<E_MD5_CTX, E_MD5_Init, E_MD5_Update, E_MD5_Final, 16>, nullptr, 0},
    {"SHA-1", "sha1", 20, 64, oneShotImpl<E_SHA1, 20>,
     streamImpl<E_SHA1_CTX, E_SHA1_Init, E_SHA1_Update, E_SHA1_Final, 20>, E_SHA1_SetAccel, 1},
    {"SHA-256", "sha256", 32, 64, oneShotImpl<E_SHA256, 32>,
     streamImpl<E_SHA256_CTX, E_SHA256_Init, E_SHA256_Update, E_SHA256_Final, 32>,
     E_SHA256_SetAccel, 1},
    {"SHA-512", "sha512", 64, 128, oneShotImpl<E_SHA512, 64>,
     streamImpl<E_SHA512_CTX, E_SHA512_Init, E_SHA512_Update, E_SHA512_Final, 64>,
     E_SHA512_SetAccel, 2},
    {"HAS-160", "", 20, 64, oneShotImpl<E_HAS160, 20>,
     streamImpl<E_HAS160_CTX, E_HAS160_Init, E_HAS160_Update, E_HAS160_Final, 20>, nullptr, 0},
};

// Random chunking of n bytes: zero-length updates, whole blocks, single
// bytes and arbitrary sizes, chosen by the seed.
std::vector<size_t> randomChunks(size_t n, size_t block, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<size_t> out;
    size_t left = n;
    while (left > 0) {
        size_t c;
        switch (rng() % 6) {
            case 0: c = 0; break;
            case 1: c = block; break;
            case 2: c = 1; break;
            // One to three bytes short of a block, 61 to 63 for a 64-byte block, which nearly
            // fills an empty block buffer.
            case 3: c = block - 1 - rng() % 3; break;
            case 4: c = rng() % (3 * block); break;
            default: c = rng() % (block + 1); break;
        }
        if (c > left) c = left;
        out.push_back(c);
        left -= c;
    }
    // An empty update ends the list, and for n = 0 it is the whole list.
    out.push_back(0);
    return out;
}

struct Param {
    const Algo* algo;
    int level;  // setting of the algorithm's accel switch: 0 forces the portable code
};
// GoogleTest finds this overload through the argument's namespace; otherwise it would dump the raw
// bytes of Param, including a pointer that says nothing in a report.
void PrintTo(const Param& c, std::ostream* os) { *os << c.algo->name << " level " << c.level; }

// GoogleTest allows letters, digits and underscores in these names, and they must be unique within
// the suite. SHA-512 at level 2 becomes SHA512_accel2, SHA-1 at level 0 becomes SHA1_portable, and
// MD5, with no setter, stays MD5.
std::string paramName(const testing::TestParamInfo<Param>& info) {
    std::string s = info.param.algo->name;
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    if (!info.param.algo->setAccel) return s;
    return s + (info.param.level == 0 ? "_portable" : "_accel" + std::to_string(info.param.level));
}

// Every compression path of every digest (paths the processor lacks fall
// back to the next lower one).
std::vector<Param> allParams() {
    std::vector<Param> v;
    // The loop variable must be a reference: Param keeps the address of the table entry, and a
    // copy would be gone after each pass. The table yields 1 + 2 + 2 + 3 + 1 = 9 parameters.
    for (const Algo& a : kAlgos)
        for (int level = 0; level <= a.topLevel; level++) v.push_back({&a, level});
    return v;
}

class DigestTest : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const Algo& a = *GetParam().algo;
        // The accel setting outlives the test and the setter returns the old value, which TearDown
        // puts back so that later tests do not inherit this level.
        if (a.setAccel) m_prevAccel = a.setAccel(GetParam().level);
    }
    void TearDown() override {
        const Algo& a = *GetParam().algo;
        if (a.setAccel) a.setAccel(m_prevAccel);
    }
    const Algo& algo() const { return *GetParam().algo; }

private:
    int m_prevAccel = 1;
};

TEST_P(DigestTest, PublishedVectorsOneShotAndStreamed) {
    const auto recs = qxtest::selectVectors(qxtest::loadVectors("hash.txt"),
                                            {{"algorithm", algo().name}});
    // With no matching record the loop below would check nothing and the test would pass.
    ASSERT_FALSE(recs.empty());
    uint32_t seed = 1;
    for (const auto& r : recs) {
        SCOPED_TRACE(r.str("id"));
        Bytes msg = r.bytes("input");
        if (r.has("repeat")) {
            const Bytes unit = msg;
            msg.clear();
            for (long long i = 0; i < r.num("repeat"); i++) msg.insert(msg.end(), unit.begin(), unit.end());
        }
        const Bytes want = r.bytes("digest");
        ASSERT_EQ(want.size(), algo().digestLen);
        EXPECT_EQ(qxtest::toHex(algo().oneShot(msg)), qxtest::toHex(want));
        EXPECT_EQ(qxtest::toHex(algo().streamed(msg, randomChunks(msg.size(), algo().blockLen, seed++))),
                  qxtest::toHex(want));
    }
}

// Random messages of random lengths (plus every length around the padding
// boundaries) against `openssl dgst`, one-shot and streamed.
TEST_P(DigestTest, AgreesWithOpenssl) {
    if (!*algo().opensslName) GTEST_SKIP() << "no openssl peer for " << algo().name;
    qxtest::TempDir dir;
    const size_t B = algo().blockLen;
    std::vector<size_t> lengths;
    // With 64-byte blocks, 55 bytes is the longest message whose 0x80 byte and 8-byte length still
    // fit in the same block; 56 bytes needs one more. The next loop covers the same step one block
    // later, at 119 and 120.
    for (size_t n = B - 10; n <= B + 2; n++) lengths.push_back(n);            // 54..66 / 118..130
    for (size_t n = 2 * B - 10; n <= 2 * B + 1; n++) lengths.push_back(n);
    // The digest's sizes enter the seed but the accel level does not, so the paths of one digest
    // are compared on identical messages.
    std::mt19937 rng(0x5eed0000u + static_cast<uint32_t>(B) + static_cast<uint32_t>(algo().digestLen));
    for (int i = 0; i < 40; i++) lengths.push_back(rng() % 600);
    for (int i = 0; i < 8; i++) lengths.push_back(rng() % 70000);
    std::vector<Bytes> msgs;
    std::string files;
    for (size_t i = 0; i < lengths.size(); i++) {
        msgs.push_back(qxtest::testBytes(lengths[i], static_cast<uint32_t>(1000 + i)));
        const std::string f = dir.file("m" + std::to_string(i));
        qxtest::writeFile(f, msgs.back());
        files += " " + qxtest::shq(f);
    }
    std::string out;
    // With -r each output line is the hex digest followed by the file name, in argument order, so
    // line i belongs to msgs[i]. The parsing below splits at white space and therefore relies on
    // paths without blanks.
    ASSERT_EQ(qxtest::openssl(std::string("dgst -") + algo().opensslName + " -r" + files, &out), 0) << out;
    std::istringstream lines(out);
    std::string hex, name;
    for (size_t i = 0; i < msgs.size(); i++) {
        ASSERT_TRUE(static_cast<bool>(lines >> hex >> name)) << out;
        SCOPED_TRACE("length " + std::to_string(msgs[i].size()));
        EXPECT_EQ(qxtest::toHex(algo().oneShot(msgs[i])), hex);
        EXPECT_EQ(qxtest::toHex(algo().streamed(msgs[i], randomChunks(msgs[i].size(), B, 77 + i))), hex);
    }
}

TEST_P(DigestTest, FinalOnFreshRecordIsEmptyDigest) {
    const Bytes empty;
    // The empty list calls Final straight after Init; the list of zeros adds three updates with
    // null data, which must leave the result unchanged.
    EXPECT_EQ(algo().streamed(empty, {}), algo().oneShot(empty));
    EXPECT_EQ(algo().streamed(empty, {0, 0, 0}), algo().oneShot(empty));
}

// Every split point of a message of three blocks gives the one-shot digest.
TEST_P(DigestTest, EverySplitPointAgrees) {
    const size_t B = algo().blockLen;
    const Bytes msg = qxtest::testBytes(3 * B + 5, 42);
    const Bytes want = algo().oneShot(msg);
    // The step of 3 shares no factor with the block length, so over the 3 * B + 5 bytes a takes
    // every remainder modulo B and each possible fill of the block buffer occurs: 66 split points
    // for 64-byte blocks, 130 for 128.
    for (size_t a = 0; a <= msg.size(); a += 3) {
        EXPECT_EQ(algo().streamed(msg, {a, 0, msg.size() - a}), want) << "split at " << a;
        // Here a whole block arrives while a % B bytes are waiting. The condition also keeps the
        // last chunk size, an unsigned value, from wrapping below zero.
        if (a + B <= msg.size()) {
            EXPECT_EQ(algo().streamed(msg, {a, B, msg.size() - a - B}), want) << "block at " << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hash, DigestTest, testing::ValuesIn(allParams()), paramName);

// Messages longer than 2^32 bits: the carry into the higher count words must
// reach the length block. Zero bytes, compared with Python's hashlib.
TEST(HashLongMessage, BitCountBeyond32Bits) {
    const size_t mib = 1u << 20;
    const int chunks = 513;  // 513 MiB = 2^32 + 2^23 bits
    std::string out;
    ASSERT_EQ(qxtest::runCommand(
                  "python3 -c \"import hashlib\nz=bytes(1<<20)\nfor n in ('md5','sha1','sha256','sha512'):\n"
                  "  h=hashlib.new(n)\n  [h.update(z) for _ in range(513)]\n  print(h.hexdigest())\"",
                  &out),
              0);
    std::istringstream lines(out);
    std::string want[4];
    for (auto& w : want) lines >> w;
    const Bytes zero(mib);
    E_MD5_CTX c0;
    E_SHA1_CTX c1;
    E_SHA256_CTX c2;
    E_SHA512_CTX c3;
    E_MD5_Init(&c0);
    E_SHA1_Init(&c1);
    E_SHA256_Init(&c2);
    E_SHA512_Init(&c3);
    for (int i = 0; i < chunks; i++) {
        E_MD5_Update(&c0, zero.data(), mib);
        E_SHA1_Update(&c1, zero.data(), mib);
        E_SHA256_Update(&c2, zero.data(), mib);
        E_SHA512_Update(&c3, zero.data(), mib);
    }
    EXPECT_EQ(c3.count[0], 1u << 23);
    EXPECT_EQ(c3.count[1], 1u);
    EXPECT_EQ(c3.count[2], 0u);
    uint8_t d[64];
    E_MD5_Final(&c0, d);
    EXPECT_EQ(qxtest::toHex(d, 16), want[0]);
    E_SHA1_Final(&c1, d);
    EXPECT_EQ(qxtest::toHex(d, 20), want[1]);
    E_SHA256_Final(&c2, d);
    EXPECT_EQ(qxtest::toHex(d, 32), want[2]);
    E_SHA512_Final(&c3, d);
    EXPECT_EQ(qxtest::toHex(d, 64), want[3]);
}

// A carry out of a full 32-bit count word of SHA-512 goes all the way up.
TEST(HashLongMessage, Sha512CountCarriesThroughAllWords) {
    E_SHA512_CTX c;
    E_SHA512_Init(&c);
    // With count[0] lowest, the words stand for 2^127 - 1024. One 128-byte block adds 1024 bits:
    // word 0 wraps to 0, words 1 and 2 pass the carry on, and word 3 goes from 0x7FFFFFFF to
    // 0x80000000. The clear top bit lets the last carry show as a value.
    c.count[0] = 0xFFFFFC00u;  // 2^128 - 1024 bits: a whole number of blocks
    c.count[1] = c.count[2] = 0xFFFFFFFFu;
    c.count[3] = 0x7FFFFFFFu;
    const Bytes blk(128, 0x61);
    E_SHA512_Update(&c, blk.data(), 128);
    EXPECT_EQ(c.count[0], 0u);
    EXPECT_EQ(c.count[1], 0u);
    EXPECT_EQ(c.count[2], 0u);
    EXPECT_EQ(c.count[3], 0x80000000u);
}

// Records are wiped by Final.
TEST(HashRecord, FinalWipesTheRecord) {
    E_SHA256_CTX c;
    E_SHA256_Init(&c);
    // 100 bytes fill one 64-byte block and leave 36 waiting, so the chaining state, the count and
    // the buffer have been used before Final.
    const Bytes m = qxtest::testBytes(100, 3);
    E_SHA256_Update(&c, m.data(), 100);
    uint8_t d[32];
    E_SHA256_Final(&c, d);
    const E_SHA256_CTX zero{};
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof(c)), 0);
}

// ---- FIPS 186-2 G function ----

class GFunctionTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { m_prev = E_SHA1_SetAccel(GetParam() ? 0 : 1); }
    void TearDown() override { E_SHA1_SetAccel(m_prev); }

private:
    int m_prev = 1;
};

// FIPS 186-2 change notice 1, appendix 3.5 example: XKEY (XSEED = 0) gives
// w0, and the updated XKEY gives w1.
TEST_P(GFunctionTest, Fips186Example) {
    // The second xval is the first plus the first w plus 1, modulo 2^160. In the last 32 bits,
    // eb5a38b6 + 8b260614 + 1 leaves 76803ecb.
    struct {
        const char* xval;
        const char* w;
    } cases[] = {
        {"bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6", "2070b3223dba372fde1c0ffc7b2e3b498b260614"},
        {"dd734ee0bd0bcd3badbaeb27dd1eaa5976803ecb", "3c6c18bacb0f6c55babb13788e20d737a3275116"},
    };
    for (const auto& c : cases) {
        Bytes block(64, 0);
        const Bytes x = qxtest::fromHex(c.xval);
        std::memcpy(block.data(), x.data(), 20);
        uint8_t out[20];
        E_SHA1_G(out, block.data());
        EXPECT_EQ(qxtest::toHex(out, 20), c.w);
        // Input and output overlap here, so E_SHA1_G must have finished with the input bytes it
        // overwrites.
        E_SHA1_G(block.data(), block.data());  // in place
        EXPECT_EQ(qxtest::toHex(block.data(), 20), c.w);
    }
}

// One compression of a block that already carries SHA-1 padding is the
// SHA-1 digest of the message inside it.
TEST_P(GFunctionTest, CompressionOfPaddedBlockIsSha1) {
    // 55 is the last length that fits: 55 + 1 byte of 0x80 + 8 bytes of length = 64. The largest
    // bit count, 440 = 0x1B8, needs two bytes, so bytes 56 to 61 stay 0.
    for (size_t n = 0; n <= 55; n++) {
        const Bytes m = qxtest::testBytes(n, static_cast<uint32_t>(n) + 9);
        Bytes block(64, 0);
        std::copy(m.begin(), m.end(), block.begin());
        block[n] = 0x80;
        const uint64_t bits = 8 * n;
        block[62] = static_cast<uint8_t>(bits >> 8);
        block[63] = static_cast<uint8_t>(bits);
        uint8_t g[20], h[20];
        E_SHA1_G(g, block.data());
        E_SHA1(h, m.data(), static_cast<uint32_t>(n));
        EXPECT_EQ(qxtest::toHex(g, 20), qxtest::toHex(h, 20)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Hash, GFunctionTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "portable" : "default"; });

TEST(HashAccel, SwitchSelectsPath) {
    const int p1 = E_SHA1_SetAccel(0);
    const int p2 = E_SHA256_SetAccel(0);
    const int p3 = E_SHA512_SetAccel(0);
    EXPECT_EQ(E_SHA1_AccelActive(), 0);
    EXPECT_EQ(E_SHA256_AccelActive(), 0);
    EXPECT_EQ(E_SHA512_AccelActive(), 0);
    E_SHA512_SetAccel(1);
    EXPECT_LE(E_SHA512_AccelActive(), 1);
    // The setter returns the setting asked for before, not the path in use: 0 for the first two
    // and 1 for SHA-512, whatever the processor offers. These calls also restore the settings
    // found at the start.
    EXPECT_EQ(E_SHA1_SetAccel(p1), 0);
    EXPECT_EQ(E_SHA256_SetAccel(p2), 0);
    EXPECT_EQ(E_SHA512_SetAccel(p3), 1);
}

// ---- HAS-160 seed expander ----

Bytes has160(const Bytes& m) {
    Bytes d(20);
    E_HAS160(d.data(), m.data(), static_cast<uint32_t>(m.size()));
    return d;
}

Bytes seedBlock(const Bytes& seed, int i) {
    Bytes m = seed;
    // The counter is a single byte appended to the seed, so block numbers run from 0 to 255.
    m.push_back(static_cast<uint8_t>(i));
    return has160(m);
}

TEST(Has160Prng, Exactly160BitsIsHashOfSeedAndZero) {
    const Bytes seed = qxtest::testBytes(20, 5);
    uint8_t out[20];
    EXPECT_EQ(E_HAS160_PRNG(out, 160, seed.data(), 20), 20);
    EXPECT_EQ(qxtest::toHex(out, 20), qxtest::toHex(seedBlock(seed, 0)));
}

TEST(Has160Prng, LayoutAndTopBitMask) {
    const Bytes seed = qxtest::testBytes(33, 6);
    struct {
        int nbits;
        int nbytes;
    } cases[] = {{1, 1}, {7, 1}, {8, 1}, {100, 13}, {159, 20}, {161, 21}, {1020, 128}, {1024, 128}, {2048, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nbits);
        Bytes out(c.nbytes + 4, 0xEE);
        ASSERT_EQ(E_HAS160_PRNG(out.data(), c.nbits, seed.data(), 33), c.nbytes);
        EXPECT_EQ(out[c.nbytes], 0xEE);  // nothing written past the result
        // Expected: the tail of D_(n-1) || ... || D_0.
        const int blocks = (c.nbits + 159) / 160;
        // blocks is nbits / 160 rounded up: 161 gives 2 and 2048 gives 13. Counting down from the
        // highest number puts D_0 at the end.
        Bytes cat;
        for (int i = blocks - 1; i >= 0; i--) {
            const Bytes d = seedBlock(seed, i);
            cat.insert(cat.end(), d.begin(), d.end());
        }
        // For 161 bits this keeps 21 bytes: the last byte of D_1 and the whole of D_0.
        Bytes want(cat.end() - c.nbytes, cat.end());
        // Clears the bits above nbits in the first byte: 100 % 8 = 4 gives 0x0F, 161 % 8 = 1 gives
        // 0x01. The outer % 8 turns the shift of 8 for whole bytes into 0, which keeps 0xFF.
        want[0] &= static_cast<uint8_t>(0xFF >> ((8 - c.nbits % 8) % 8));
        EXPECT_EQ(qxtest::toHex(out.data(), c.nbytes), qxtest::toHex(want));
    }
    uint8_t out[128];
    ASSERT_EQ(E_HAS160_PRNG(out, 1020, seed.data(), 33), 128);
    EXPECT_EQ(out[0] & 0xF0, 0);
}

TEST(Has160Prng, RejectsBadArguments) {
    uint8_t out[4] = {1, 2, 3, 4};
    const uint8_t seed[1] = {0};
    EXPECT_EQ(E_HAS160_PRNG(out, 0, seed, 1), 0);
    EXPECT_EQ(E_HAS160_PRNG(out, -8, seed, 1), 0);
    EXPECT_EQ(E_HAS160_PRNG(out, 8, seed, -1), 0);
    // The refused calls must leave the output as it was.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(E_HAS160_PRNG(out, 8, nullptr, 0), 1);  // empty seed is allowed
}

}  // namespace
