// AES: published vectors for all key lengths in both directions, the mode
// convention, and the openssl command line as a peer; every check runs on
// each path the CPU has: tables, AES-NI, AES-NI with VAES.
#include <gtest/gtest.h>

#include <cstring>

#include "AES.h"
#include "Cipher16TestUtil.h"

using c16test::Bytes;
using qxtest::toHex;

namespace {

// Checks the AES block, ECB and CBC functions against published vectors, a one-block model and
// openssl. The AesPath tests run once per path: the fixture caps the acceleration level before the
// body and lifts the cap afterwards, because the cap outlives a test. Keys are expanded by
// makeKey, and aesOps or wrap turns the engine calls into the callbacks that the shared
// 16-byte-block checks take. The last test steps through the levels itself and compares each with
// the table path.
E_AES_KEY makeKey(const Bytes& key) {
    E_AES_KEY k;
    // The round count is the key's length in words plus six: 16 bytes give 10, 24 give 12, 32 give
    // 14.
    EXPECT_EQ(E_AES_GenerateKey(&k, key.data(), static_cast<int32_t>(key.size() * 8)),
              static_cast<int32_t>(key.size() / 4 + 6));
    return k;
}

// The callbacks hold k by reference, so the schedule must outlive the returned ops. Mind the
// argument order: the block functions take the input first, the mode functions the output.
c16test::ModeOps aesOps(const E_AES_KEY& k) {
    c16test::ModeOps ops;
    ops.blockEnc = [&k](const uint8_t* in, uint8_t* out) { E_AES_Encrypt(&k, in, out); };
    ops.blockDec = [&k](const uint8_t* in, uint8_t* out) { E_AES_Decrypt(&k, in, out); };
    ops.ecbEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_AES_ECB_Encrypt(&k, o, i, n); };
    ops.ecbDec = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_AES_ECB_Decrypt(&k, o, i, n); };
    ops.cbcEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_AES_CBC_Encrypt(&k, o, i, n, iv); };
    ops.cbcDec = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_AES_CBC_Decrypt(&k, o, i, n, iv); };
    ops.partialDecryptReads16 = false;
    ops.partialCbcKeepsLastWhole = false;
    return ops;
}

int availableLevel() {
    // Lifts any earlier cap first, so that the level read is the CPU's own. The cap stays lifted
    // on return, so a caller sets its own limit after this call, not before.
    E_AES_LimitAccel(-1);
    return E_AES_AccelLevel();
}

// Param: the path, 0 tables, 1 AES-NI, 2 AES-NI with VAES.
class AesPath : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() > availableLevel()) GTEST_SKIP() << "CPU lacks the instructions of this path";
        E_AES_LimitAccel(GetParam());
        // Confirms that the cap took effect; otherwise the test could pass on another path than
        // the one it is named for.
        ASSERT_EQ(E_AES_AccelLevel(), GetParam());
    }
    // gtest calls this after a skip or a fatal failure in SetUp too, so the cap does not leak into
    // the next test.
    void TearDown() override { E_AES_LimitAccel(-1); }
};

INSTANTIATE_TEST_SUITE_P(Paths, AesPath, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& i) {
    return std::string(i.param == 0 ? "Tables" : i.param == 1 ? "AesNi" : "Vaes");
});

TEST_P(AesPath, AllVectorsBothDirections) {
    const auto all = qxtest::loadVectors("aes.txt");
    ASSERT_FALSE(all.empty());
    std::map<std::string, int> seen;
    for (const auto& r : all) {
        SCOPED_TRACE(r.str("id"));
        const Bytes key = r.bytes("key");
        // Ties the record's algorithm name to its real key length, so the counts at the end can be
        // kept by name.
        ASSERT_EQ(r.str("algorithm"), "AES-" + std::to_string(key.size() * 8));
        const E_AES_KEY k = makeKey(key);
        Bytes pt = r.bytes("plaintext");
        const Bytes ct = r.bytes("ciphertext");
        const std::string mode = r.str("mode");
        // Padded records are counted under a name of their own, such as AES-128/CBC/pkcs7.
        ++seen[r.str("algorithm") + "/" + mode + (r.has("padding") ? "/" + r.str("padding") : "")];
        if (r.has("padding")) {
            // PKCS #7 padding added before the mode function, checked after.
            ASSERT_EQ(r.str("padding"), "pkcs7");
            // p runs from 1 to 16: 5 bytes of plaintext get 11 bytes of value 11, while 16 bytes
            // get a whole further block of value 16. Decryption is later compared with this padded
            // text.
            const size_t p = 16 - pt.size() % 16;
            pt.insert(pt.end(), p, static_cast<uint8_t>(p));
        }
        ASSERT_EQ(pt.size(), ct.size());
        ASSERT_EQ(pt.size() % 16, 0u);
        const int32_t n = static_cast<int32_t>(pt.size());
        Bytes out(pt.size());
        if (mode == "ECB") {
            E_AES_ECB_Encrypt(&k, out.data(), pt.data(), n);
            EXPECT_EQ(toHex(out), toHex(ct));
            E_AES_ECB_Decrypt(&k, out.data(), ct.data(), n);
            EXPECT_EQ(toHex(out), toHex(pt));
            // The same blocks once more through the single-block functions, which must agree with
            // ECB.
            for (size_t i = 0; i < pt.size(); i += 16) {
                uint8_t blk[16];
                E_AES_Encrypt(&k, pt.data() + i, blk);
                EXPECT_EQ(toHex(blk, 16), toHex(ct.data() + i, 16));
                E_AES_Decrypt(&k, ct.data() + i, blk);
                EXPECT_EQ(toHex(blk, 16), toHex(pt.data() + i, 16));
            }
        } else if (mode == "CBC") {
            // A copy, because the CBC call overwrites it with the last ciphertext block, ready for
            // a following call. Decryption therefore needs the record's IV loaded again.
            Bytes iv = r.bytes("iv");
            E_AES_CBC_Encrypt(&k, out.data(), pt.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(ct));
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
            iv = r.bytes("iv");
            E_AES_CBC_Decrypt(&k, out.data(), ct.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(pt));
            // Decryption also leaves the last ciphertext block, not the last plaintext block, in
            // the IV.
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
        } else {
            ADD_FAILURE() << "unexpected mode " << mode;
        }
    }
    // Exact counts, so that records lost from the file or skipped by the loader fail the test;
    // adding vectors means changing these numbers. A missing name reads as 0.
    EXPECT_EQ(seen["AES-128/ECB"], 385);
    EXPECT_EQ(seen["AES-192/ECB"], 452);
    EXPECT_EQ(seen["AES-256/ECB"], 516);
    EXPECT_EQ(seen["AES-128/CBC"], 12);
    EXPECT_EQ(seen["AES-128/CBC/pkcs7"], 65);
    EXPECT_EQ(seen["AES-192/CBC"], 1);
    EXPECT_EQ(seen["AES-256/CBC"], 1);
}

TEST_P(AesPath, RoundCountsAndBadKeyLength) {
    // One 32-byte buffer serves the three valid sizes; the bit count alone decides how much of it
    // is the key.
    const Bytes key = qxtest::testBytes(32, 5);
    E_AES_KEY k;
    EXPECT_EQ(E_AES_GenerateKey(&k, key.data(), 128), 10);
    EXPECT_EQ(k.rounds, 10);
    EXPECT_EQ(k.keyBits, 128);
    EXPECT_EQ(E_AES_GenerateKey(&k, key.data(), 192), 12);
    EXPECT_EQ(E_AES_GenerateKey(&k, key.data(), 256), 14);
    EXPECT_EQ(k.keyBits, 256);
    // k still holds a working 256-bit schedule when the first bad length arrives. The rejected
    // call must make it unusable: each mode and block function below then has to leave both the
    // output and the IV as they were.
    for (int32_t bits : {0, 64, 129, 160, 512, -128}) {
        EXPECT_EQ(E_AES_GenerateKey(&k, key.data(), bits), -1) << bits;
        Bytes out(32, c16test::kGuard), iv(16, 1);
        const Bytes in = qxtest::testBytes(32, 6);
        E_AES_ECB_Encrypt(&k, out.data(), in.data(), 32);
        E_AES_CBC_Encrypt(&k, out.data(), in.data(), 32, iv.data());
        E_AES_CBC_Decrypt(&k, out.data(), in.data(), 32, iv.data());
        E_AES_ECB_Decrypt(&k, out.data(), in.data(), 32);
        E_AES_Encrypt(&k, in.data(), out.data());
        E_AES_Decrypt(&k, in.data(), out.data());
        EXPECT_EQ(out, Bytes(32, c16test::kGuard));
        EXPECT_EQ(iv, Bytes(16, 1));
    }
}

TEST_P(AesPath, ByteCopyIsAWorkingSchedule) {
    // Two schedules of 60 four-byte words take 480 bytes; rounds and keyBits fill the other 8.
    static_assert(sizeof(E_AES_KEY) == 488, "AES key object is 488 bytes");
    for (size_t kl : {16u, 24u, 32u}) {
        const E_AES_KEY k = makeKey(qxtest::testBytes(kl, 7));
        unsigned char raw[sizeof(E_AES_KEY)];
        // Takes the schedule through a plain byte array to an object at another address, so it
        // fails if a schedule depends on where it lies.
        memcpy(raw, &k, sizeof raw);
        E_AES_KEY copy;
        memcpy(&copy, raw, sizeof raw);
        const Bytes data = qxtest::testBytes(160, 8);
        Bytes a(160), b(160);
        E_AES_ECB_Encrypt(&k, a.data(), data.data(), 160);
        E_AES_ECB_Encrypt(&copy, b.data(), data.data(), 160);
        EXPECT_EQ(a, b);
        // The copy decrypts what the original encrypted, so its decryption half is exercised as
        // well.
        E_AES_ECB_Decrypt(&copy, b.data(), a.data(), 160);
        EXPECT_EQ(b, data);
    }
}

TEST_P(AesPath, ConventionInPlaceAndChaining) {
    for (size_t kl : {16u, 24u, 32u}) {
        SCOPED_TRACE("key bytes " + std::to_string(kl));
        const E_AES_KEY k = makeKey(qxtest::testBytes(kl, 11));
        c16test::checkModeConvention(aesOps(k), 100);
        c16test::checkInPlace(aesOps(k), 200);
        c16test::checkCbcChaining(aesOps(k), 300);
    }
}

// Lengths around the batches of the vector paths (8 and 16 blocks).
TEST_P(AesPath, LongInputsAgainstOneBlockModel) {
  for (size_t kl : {16u, 24u, 32u}) {
    const E_AES_KEY k = makeKey(qxtest::testBytes(kl, 17));
    const c16test::ModeOps ops = aesOps(k);
    const Bytes iv0 = qxtest::testBytes(16, 18);
    // Counts on both sides of 8, 16 and 32 blocks reach full batches, remainders and mixtures: 31
    // is 16 + 8 + 7, 33 is 2 * 16 + 1.
    for (size_t nb : {7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 64u}) {
        SCOPED_TRACE("blocks " + std::to_string(nb));
        const Bytes in = qxtest::testBytes(16 * nb, 19 + static_cast<uint32_t>(nb));
        const int32_t n = static_cast<int32_t>(in.size());
        Bytes out(in.size()), iv = iv0, mIv = iv0;
        // Any 16 bytes are a valid block to decrypt, so the test data serves directly as
        // ciphertext.
        E_AES_ECB_Decrypt(&k, out.data(), in.data(), n);
        EXPECT_EQ(toHex(out), toHex(c16test::modelEcbDec(ops, in, in.size())));
        E_AES_ECB_Encrypt(&k, out.data(), in.data(), n);
        EXPECT_EQ(toHex(out), toHex(c16test::modelEcbEnc(ops, in)));
        E_AES_CBC_Decrypt(&k, out.data(), in.data(), n, iv.data());
        // The model starts from its own copy of the IV, so the chaining value left behind can be
        // compared too.
        EXPECT_EQ(toHex(out), toHex(c16test::modelCbcDec(ops, in, in.size(), mIv)));
        EXPECT_EQ(iv, mIv);
    }
  }
}

TEST_P(AesPath, PartialBlocksOf20Bytes) {
    const E_AES_KEY k = makeKey(qxtest::testBytes(16, 14));
    const Bytes in = qxtest::testBytes(32, 15);
    Bytes out(40, c16test::kGuard);
    // 20 bytes are one whole block and 4 bytes of a second. Encryption writes two whole blocks, 32
    // bytes, so byte 32 is the first that must keep the guard.
    E_AES_ECB_Encrypt(&k, out.data(), in.data(), 20);
    // The expected second block: the 4 remaining bytes filled up with zeros, then encrypted in
    // place.
    uint8_t last[16] = {0};
    memcpy(last, in.data() + 16, 4);
    E_AES_Encrypt(&k, last, last);
    EXPECT_EQ(toHex(out.data() + 16, 16), toHex(last, 16));
    EXPECT_EQ(out[32], c16test::kGuard);
    Bytes cbc(40, c16test::kGuard), iv(16, 0);
    E_AES_CBC_Encrypt(&k, cbc.data(), in.data(), 20, iv.data());
    EXPECT_EQ(cbc[32], c16test::kGuard);
    Bytes dec(40, c16test::kGuard), iv2(16, 0);
    // With the same length of 20, decryption writes only 20 bytes, so the guard must survive at
    // index 20, not 32.
    E_AES_CBC_Decrypt(&k, dec.data(), cbc.data(), 20, iv2.data());
    EXPECT_EQ(toHex(dec.data(), 16), toHex(in.data(), 16));
    EXPECT_EQ(dec[20], c16test::kGuard);
}

// The flags are captured by value and the key is expanded on each call, so the returned function
// depends on nothing that ends with wrap.
c16test::WholeFn wrap(bool cbc, bool decrypt) {
    return [cbc, decrypt](const Bytes& key, const Bytes& iv, const Bytes& in) {
        const E_AES_KEY k = makeKey(key);
        // The IV parameter is const, and CBC updates its IV, hence the copy v. ECB leaves it
        // unused.
        Bytes out(in.size()), v = iv;
        const int32_t n = static_cast<int32_t>(in.size());
        if (cbc)
            (decrypt ? E_AES_CBC_Decrypt : E_AES_CBC_Encrypt)(&k, out.data(), in.data(), n, v.data());
        else
            (decrypt ? E_AES_ECB_Decrypt : E_AES_ECB_Encrypt)(&k, out.data(), in.data(), n);
        return out;
    };
}

TEST_P(AesPath, OpensslEcbAndCbcAllKeyLengths) {
    // The bit count names the openssl cipher, and bits / 8 gives the key bytes: 192 means
    // aes-192-ecb with 24 bytes.
    for (int bits : {128, 192, 256}) {
        const std::string b = std::to_string(bits);
        c16test::checkAgainstOpenssl("aes-" + b + "-ecb", false, bits / 8, false, wrap(false, false),
                                     wrap(false, true), {16, 1040}, 1000 + bits);
        c16test::checkAgainstOpenssl("aes-" + b + "-cbc", false, bits / 8, true, wrap(true, false),
                                     wrap(true, true), {32, 4112}, 2000 + bits);
    }
}

// FIPS 197 Appendix A: words of the expanded keys, on every path; the
// decipherment keys are the same round keys in reverse order, with
// InvMixColumns (computed here byte by byte) on all but the outer two.
uint8_t xtime(uint8_t b) { return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication with XOR as the addition: a is doubled for each bit of b and added
// where the bit is set. For 0x80 times 3, the doubled value is 0x1b and the result 0x80 ^ 0x1b =
// 0x9b.
uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b; b >>= 1, a = xtime(a))
        if (b & 1) r ^= a;
    return r;
}

// Works on one column, its first byte in the top bits of the word. The factors 14, 11, 13, 9
// rotate with the output row, so 0x01000000 gives 0x0e090d0b.
uint32_t invMixColumnModel(uint32_t w) {
    uint8_t a[4], o[4];
    for (int i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i)
        o[i] = gmul(a[i], 14) ^ gmul(a[(i + 1) % 4], 11) ^ gmul(a[(i + 2) % 4], 13) ^ gmul(a[(i + 3) % 4], 9);
    return (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | o[3];
}

// Each case pins the first derived words, whose index starts at the key's word count (4, 6 or 8),
// and the last round key. An error in between would carry through to the end.
struct ExpansionCase {
    const char* key;
    std::vector<std::pair<int, uint32_t>> words;  // index into w, published value
};

TEST_P(AesPath, PublishedKeyExpansionAndInverseKeys) {
    const ExpansionCase cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         {{4, 0xa0fafe17}, {5, 0x88542cb1}, {6, 0x23a33939}, {7, 0x2a6c7605}, {40, 0xd014f9a8}, {41, 0xc9ee2589},
          {42, 0xe13f0cc8}, {43, 0xb6630ca6}}},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         {{6, 0xfe0c91f7}, {7, 0x2402f5a5}, {48, 0xe98ba06f}, {49, 0x448c773c}, {50, 0x8ecc7204}, {51, 0x01002202}}},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         {{8, 0x9ba35411}, {9, 0x8e6925af}, {10, 0xa51a8b5f}, {11, 0x2067fcde}, {56, 0xfe4890d1}, {57, 0xe6188d0b},
          {58, 0x046df344}, {59, 0x706c631e}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = qxtest::fromHex(c.key);
        const E_AES_KEY k = makeKey(key);
        // The schedule begins with the key itself, read as big-endian words.
        for (size_t i = 0; i < key.size() / 4; ++i)
            EXPECT_EQ(k.encKeys[i], (uint32_t(key[4 * i]) << 24) | (uint32_t(key[4 * i + 1]) << 16) |
                                        (uint32_t(key[4 * i + 2]) << 8) | key[4 * i + 3]);
        for (const auto& [i, w] : c.words) EXPECT_EQ(k.encKeys[i], w) << "w" << i;
        const int R = k.rounds;
        for (int r = 0; r <= R; ++r) {
            for (int j = 0; j < 4; ++j) {
                // Round r of decryption uses round R - r of encryption. For a 128-bit key R is 10,
                // so decKeys[4..7] come from encKeys[36..39].
                const uint32_t w = k.encKeys[4 * (R - r) + j];
                EXPECT_EQ(k.decKeys[4 * r + j], (r == 0 || r == R) ? w : invMixColumnModel(w)) << r << "/" << j;
            }
        }
        // Words past the last round key must be zero: 44 to 59 for a 128-bit key, 52 to 59 for 192
        // bits, none for 256. The comparison of whole key objects in the last test depends on
        // this.
        for (int i = 4 * (R + 1); i < 60; ++i) EXPECT_EQ(k.encKeys[i] | k.decKeys[i], 0u) << i;
    }
}

// Every path builds the same schedule and gives the same bytes.
TEST(AesPaths, SameScheduleAndSameOutputOnEveryPath) {
    const int avail = availableLevel();
    for (size_t kl : {16u, 24u, 32u}) {
        const Bytes key = qxtest::testBytes(kl, 50 + static_cast<uint32_t>(kl));
        // 37 blocks are two batches of 16 and 5 left over.
        const Bytes data = qxtest::testBytes(16 * 37, 60);
        const Bytes iv0 = qxtest::testBytes(16, 61);
        // The table path supplies the reference schedule, ciphertext and final IV; on a CPU with
        // no other path the inner loop does not run.
        E_AES_LimitAccel(0);
        E_AES_KEY ref;
        E_AES_GenerateKey(&ref, key.data(), static_cast<int32_t>(kl * 8));
        Bytes refCt(data.size()), refIv = iv0;
        E_AES_CBC_Encrypt(&ref, refCt.data(), data.data(), static_cast<int32_t>(data.size()), refIv.data());
        for (int level = 1; level <= avail; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            E_AES_LimitAccel(level);
            E_AES_KEY k;
            E_AES_GenerateKey(&k, key.data(), static_cast<int32_t>(kl * 8));
            // Compares the whole object, unused words included. k starts uninitialised, so key
            // generation has to write all of it.
            EXPECT_EQ(memcmp(&k, &ref, sizeof k), 0);
            Bytes ct(data.size()), iv = iv0;
            E_AES_CBC_Encrypt(&k, ct.data(), data.data(), static_cast<int32_t>(data.size()), iv.data());
            EXPECT_EQ(ct, refCt);
            EXPECT_EQ(iv, refIv);
            Bytes back(data.size());
            // Encryption has moved the IV on, so decryption starts again from the original.
            iv = iv0;
            E_AES_CBC_Decrypt(&k, back.data(), ct.data(), static_cast<int32_t>(data.size()), iv.data());
            EXPECT_EQ(back, data);
        }
    }
    // There is no fixture here to lift the cap. The checks above are EXPECTs, which do not return
    // early, so a failed one still leads to this line.
    E_AES_LimitAccel(-1);
}

}  // namespace
