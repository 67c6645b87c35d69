// ARIA: published vectors for all key lengths in both directions, the mode
// convention, and the openssl command line as a peer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ARIA.h"
#include "Cipher16TestUtil.h"

using c16test::Bytes;
using qxtest::toHex;

namespace {

// Checks ARIA block, ECB and CBC calls against known answers, a one-block model and the openssl
// tool, running the fixture's tests once per instruction path. makeKey builds a schedule and
// ariaOps wraps it in the callbacks that the shared mode checks drive. The path is chosen by a
// limit held outside the key object, so the fixture sets it before a test body builds its keys and
// lifts it afterwards. The test that compares schedules between paths handles the limit itself.
E_ARIA_KEY makeKey(const Bytes& key) {
    E_ARIA_KEY k;
    // The return value is the round count, (bits + 256) / 32: 128 bits give 384 / 32 = 12, 192
    // give 14 and 256 give 16. A mismatch is recorded without stopping the test, so the key is
    // still returned.
    EXPECT_EQ(E_ARIA_GenerateKey(&k, key.data(), static_cast<int32_t>(key.size() * 8)),
              static_cast<int32_t>(key.size() * 8 + 256) / 32);
    return k;
}

// The callbacks hold k by reference, so the key must outlive the returned object; a temporary key
// would leave them dangling. Note the argument order: the block calls take input first, the mode
// calls take output first.
c16test::ModeOps ariaOps(const E_ARIA_KEY& k) {
    c16test::ModeOps ops;
    ops.blockEnc = [&k](const uint8_t* in, uint8_t* out) { E_ARIA_Encrypt(&k, in, out); };
    ops.blockDec = [&k](const uint8_t* in, uint8_t* out) { E_ARIA_Decrypt(&k, in, out); };
    ops.ecbEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_ARIA_ECB_Encrypt(&k, o, i, n); };
    ops.ecbDec = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_ARIA_ECB_Decrypt(&k, o, i, n); };
    ops.cbcEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_ARIA_CBC_Encrypt(&k, o, i, n, iv); };
    ops.cbcDec = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_ARIA_CBC_Decrypt(&k, o, i, n, iv); };
    ops.partialDecryptReads16 = false;
    ops.partialCbcKeepsLastWhole = false;
    return ops;
}

// Has a side effect: the limit stays lifted on return, so a caller that wants a certain path must
// set its limit after this call.
int availableLevel() {
    E_ARIA_LimitAccel(-1);
    return E_ARIA_AccelLevel();
}

// Param: the path, 0 tables, 1 GFNI on 128-bit vectors, 2 GFNI with AVX-512.
class AriaPath : public ::testing::TestWithParam<int> {
protected:
    // A skip here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        if (GetParam() > availableLevel()) GTEST_SKIP() << "CPU lacks the instructions of this path";
        E_ARIA_LimitAccel(GetParam());
        // Confirms that the limit took effect exactly. Without this a test could pass under the
        // name of one path while running another.
        ASSERT_EQ(E_ARIA_AccelLevel(), GetParam());
    }
    // The limit outlasts the fixture object, so it is lifted here for whichever test runs next.
    void TearDown() override { E_ARIA_LimitAccel(-1); }
};

INSTANTIATE_TEST_SUITE_P(Paths, AriaPath, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& i) {
    return std::string(i.param == 0 ? "Tables" : i.param == 1 ? "Gfni" : "GfniAvx512");
});

TEST_P(AriaPath, AllVectorsBothDirections) {
    const auto all = qxtest::loadVectors("aria.txt");
    ASSERT_FALSE(all.empty());
    std::map<std::string, int> seen;
    for (const auto& r : all) {
        SCOPED_TRACE(r.str("id"));
        const Bytes key = r.bytes("key");
        // Ties the label to the key length actually loaded: 16 key bytes must be labelled
        // ARIA-128.
        ASSERT_EQ(r.str("algorithm"), "ARIA-" + std::to_string(key.size() * 8));
        const E_ARIA_KEY k = makeKey(key);
        const Bytes pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
        ASSERT_EQ(pt.size(), ct.size());
        ASSERT_EQ(pt.size() % 16, 0u);
        const int32_t n = static_cast<int32_t>(pt.size());
        Bytes out(pt.size());
        const std::string mode = r.str("mode");
        ++seen[r.str("algorithm") + "/" + mode];
        if (mode == "ECB") {
            E_ARIA_ECB_Encrypt(&k, out.data(), pt.data(), n);
            EXPECT_EQ(toHex(out), toHex(ct));
            E_ARIA_ECB_Decrypt(&k, out.data(), ct.data(), n);
            EXPECT_EQ(toHex(out), toHex(pt));
            // ECB blocks do not depend on one another, so the same vector also checks the
            // single-block calls at each 16-byte offset.
            for (size_t i = 0; i < pt.size(); i += 16) {
                uint8_t blk[16];
                E_ARIA_Encrypt(&k, pt.data() + i, blk);
                EXPECT_EQ(toHex(blk, 16), toHex(ct.data() + i, 16));
                E_ARIA_Decrypt(&k, ct.data() + i, blk);
                EXPECT_EQ(toHex(blk, 16), toHex(pt.data() + i, 16));
            }
        } else if (mode == "CBC") {
            Bytes iv = r.bytes("iv");
            E_ARIA_CBC_Encrypt(&k, out.data(), pt.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(ct));
            // CBC updates the IV buffer in place. After either direction it holds the last
            // ciphertext block, which lets a following call continue the chain.
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
            // The encryption overwrote iv, so decryption needs the starting value loaded again.
            iv = r.bytes("iv");
            E_ARIA_CBC_Decrypt(&k, out.data(), ct.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(pt));
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
        } else {
            ADD_FAILURE() << "unexpected mode " << mode;
        }
    }
    // Exact counts, 1026 vectors together, make a shortened or partly parsed file fail. A missing
    // group reads as 0 from the map and fails as well.
    EXPECT_EQ(seen["ARIA-128/ECB"], 279);
    EXPECT_EQ(seen["ARIA-192/ECB"], 341);
    EXPECT_EQ(seen["ARIA-256/ECB"], 403);
    EXPECT_EQ(seen["ARIA-128/CBC"], 1);
    EXPECT_EQ(seen["ARIA-192/CBC"], 1);
    EXPECT_EQ(seen["ARIA-256/CBC"], 1);
}

TEST_P(AriaPath, RoundCountsAndBadKeyLength) {
    const Bytes key = qxtest::testBytes(32, 5);
    E_ARIA_KEY k;
    EXPECT_EQ(E_ARIA_GenerateKey(&k, key.data(), 128), 12);
    EXPECT_EQ(k.keyBits, 128);
    EXPECT_EQ(E_ARIA_GenerateKey(&k, key.data(), 192), 14);
    EXPECT_EQ(E_ARIA_GenerateKey(&k, key.data(), 256), 16);
    // The first refused length follows a valid 256-bit schedule in the same object, so a refusal
    // must also disable the old round keys, not merely return -1.
    for (int32_t bits : {0, 64, 129, 160, 512, -128}) {
        EXPECT_EQ(E_ARIA_GenerateKey(&k, key.data(), bits), -1) << bits;
        // A refused schedule encrypts nothing.
        Bytes out(32, c16test::kGuard), iv(16, 1);
        const Bytes in = qxtest::testBytes(32, 6);
        // The six calls share one output and one IV, checked once at the end: a write by any of
        // them that alters either buffer shows up there.
        E_ARIA_ECB_Encrypt(&k, out.data(), in.data(), 32);
        E_ARIA_CBC_Encrypt(&k, out.data(), in.data(), 32, iv.data());
        E_ARIA_CBC_Decrypt(&k, out.data(), in.data(), 32, iv.data());
        E_ARIA_ECB_Decrypt(&k, out.data(), in.data(), 32);
        E_ARIA_Encrypt(&k, in.data(), out.data());
        E_ARIA_Decrypt(&k, in.data(), out.data());
        EXPECT_EQ(out, Bytes(32, c16test::kGuard));
        EXPECT_EQ(iv, Bytes(16, 1));
    }
}

TEST_P(AriaPath, ByteCopyIsAWorkingSchedule) {
    // Pins the object size, since code that stores or copies the key as raw bytes depends on it.
    static_assert(sizeof(E_ARIA_KEY) == 548, "ARIA key object is 548 bytes");
    for (size_t kl : {16u, 24u, 32u}) {
        const E_ARIA_KEY k = makeKey(qxtest::testBytes(kl, 7));
        unsigned char raw[sizeof(E_ARIA_KEY)];
        // Passing through a plain byte array puts the schedule at a new address. The copy can work
        // only if the object holds no pointer that depends on its old location.
        memcpy(raw, &k, sizeof raw);
        E_ARIA_KEY copy;
        memcpy(&copy, raw, sizeof raw);
        const Bytes data = qxtest::testBytes(64, 8);
        Bytes a(64), b(64);
        E_ARIA_ECB_Encrypt(&k, a.data(), data.data(), 64);
        E_ARIA_ECB_Encrypt(&copy, b.data(), data.data(), 64);
        EXPECT_EQ(a, b);
        E_ARIA_ECB_Decrypt(&copy, b.data(), a.data(), 64);
        EXPECT_EQ(b, data);
    }
}

TEST_P(AriaPath, ConventionInPlaceAndChaining) {
    for (size_t kl : {16u, 24u, 32u}) {
        SCOPED_TRACE("key bytes " + std::to_string(kl));
        const E_ARIA_KEY k = makeKey(qxtest::testBytes(kl, 11));
        // Each ariaOps result refers to the k of this pass and is used up within the call, so no
        // callback outlives its key.
        c16test::checkModeConvention(ariaOps(k), 100);
        c16test::checkInPlace(ariaOps(k), 200);
        c16test::checkCbcChaining(ariaOps(k), 300);
    }
}

TEST_P(AriaPath, PartialBlocksOf20Bytes) {
    const E_ARIA_KEY k = makeKey(qxtest::testBytes(16, 14));
    const Bytes in = qxtest::testBytes(32, 15);
    // Encipherment of 20 bytes writes 32: the last 4 bytes with 12 zeros.
    Bytes out(40, c16test::kGuard);
    E_ARIA_ECB_Encrypt(&k, out.data(), in.data(), 20);
    // Builds the expected second block by hand: input bytes 16 to 19 followed by 12 zeros, then
    // encrypted in place.
    uint8_t last[16] = {0};
    memcpy(last, in.data() + 16, 4);
    E_ARIA_Encrypt(&k, last, last);
    EXPECT_EQ(toHex(out.data() + 16, 16), toHex(last, 16));
    EXPECT_EQ(out[32], c16test::kGuard);
    Bytes cbc(40, c16test::kGuard), iv(16, 0);
    E_ARIA_CBC_Encrypt(&k, cbc.data(), in.data(), 20, iv.data());
    EXPECT_EQ(cbc[32], c16test::kGuard);
    // The IV left behind is the padded second ciphertext block, so a short final piece still
    // updates the chain.
    EXPECT_EQ(toHex(iv), toHex(cbc.data() + 16, 16));
    // CBC decipherment of 20 bytes writes exactly 20.
    Bytes dec(40, c16test::kGuard), iv2(16, 0);
    E_ARIA_CBC_Decrypt(&k, dec.data(), cbc.data(), 20, iv2.data());
    EXPECT_EQ(toHex(dec.data(), 16), toHex(in.data(), 16));
    EXPECT_EQ(dec[20], c16test::kGuard);
}

// Lengths around the batches of the vector paths (4 and 8 blocks).
TEST_P(AriaPath, LongInputsAgainstOneBlockModel) {
    for (size_t kl : {16u, 24u, 32u}) {
        const E_ARIA_KEY k = makeKey(qxtest::testBytes(kl, 17));
        const c16test::ModeOps ops = ariaOps(k);
        const Bytes iv0 = qxtest::testBytes(16, 18);
        // Counts just below, at and above the batch sizes exercise the remainder handling: 17
        // blocks are two batches of 8 and one block over, and 15 are 8 + 4 + 3.
        for (size_t nb : {3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 64u}) {
            SCOPED_TRACE("blocks " + std::to_string(nb));
            const Bytes in = qxtest::testBytes(16 * nb, 19 + static_cast<uint32_t>(nb));
            const int32_t n = static_cast<int32_t>(in.size());
            Bytes out(in.size()), iv = iv0, mIv = iv0;
            // Arbitrary bytes serve as ciphertext here, because a block cipher maps every 16-byte
            // value to some plaintext.
            E_ARIA_ECB_Decrypt(&k, out.data(), in.data(), n);
            EXPECT_EQ(toHex(out), toHex(c16test::modelEcbDec(ops, in, in.size())));
            E_ARIA_ECB_Encrypt(&k, out.data(), in.data(), n);
            EXPECT_EQ(toHex(out), toHex(c16test::modelEcbEnc(ops, in)));
            E_ARIA_CBC_Decrypt(&k, out.data(), in.data(), n, iv.data());
            // The model advances mIv during this call, so the IV comparison has to come after it.
            EXPECT_EQ(toHex(out), toHex(c16test::modelCbcDec(ops, in, in.size(), mIv)));
            EXPECT_EQ(iv, mIv);
        }
    }
}

// Every path builds the same schedule byte for byte.
TEST(AriaPaths, SameScheduleOnEveryPath) {
    // Must come before the limits set below, because it lifts the limit while asking what the CPU
    // offers.
    const int avail = availableLevel();
    for (size_t kl : {16u, 24u, 32u}) {
        const Bytes key = qxtest::testBytes(kl, 70 + static_cast<uint32_t>(kl));
        E_ARIA_LimitAccel(0);
        E_ARIA_KEY ref;
        E_ARIA_GenerateKey(&ref, key.data(), static_cast<int32_t>(kl * 8));
        for (int level = 1; level <= avail; ++level) {
            E_ARIA_LimitAccel(level);
            E_ARIA_KEY k;
            E_ARIA_GenerateKey(&k, key.data(), static_cast<int32_t>(kl * 8));
            // The comparison spans the whole object and both objects start uninitialised. Key
            // generation therefore has to write the bytes a shorter key does not need, or stack
            // leftovers could differ.
            EXPECT_EQ(memcmp(&k, &ref, sizeof k), 0) << "level " << level;
        }
    }
    // A plain TEST has no TearDown to lift the limit, so this is done by hand.
    E_ARIA_LimitAccel(-1);
}

// --- openssl as a peer ------------------------------------------------------

c16test::WholeFn wrap(bool cbc, bool decrypt) {
    // The flags are captured by value because the returned function outlives this call. The
    // schedule is built on each invocation and so follows the path set at that time.
    return [cbc, decrypt](const Bytes& key, const Bytes& iv, const Bytes& in) {
        const E_ARIA_KEY k = makeKey(key);
        // The IV is copied because CBC changes it in place and the caller's value is const; the
        // ECB branch leaves it unused.
        Bytes out(in.size()), v = iv;
        const int32_t n = static_cast<int32_t>(in.size());
        if (cbc)
            (decrypt ? E_ARIA_CBC_Decrypt : E_ARIA_CBC_Encrypt)(&k, out.data(), in.data(), n, v.data());
        else
            (decrypt ? E_ARIA_ECB_Decrypt : E_ARIA_ECB_Encrypt)(&k, out.data(), in.data(), n);
        return out;
    };
}

TEST_P(AriaPath, EcbAndCbcAllKeyLengths) {
    for (int bits : {128, 192, 256}) {
        const std::string b = std::to_string(bits);
        // The two closures are the encrypting and decrypting direction of one mode. The last
        // argument differs for each combination: 1128, 1192 and 1256 for ECB, 2128, 2192 and 2256
        // for CBC.
        c16test::checkAgainstOpenssl("aria-" + b + "-ecb", false, bits / 8, false, wrap(false, false),
                                     wrap(false, true), {16, 1024}, 1000 + bits);
        c16test::checkAgainstOpenssl("aria-" + b + "-cbc", false, bits / 8, true, wrap(true, false),
                                     wrap(true, true), {32, 4096}, 2000 + bits);
    }
}

}  // namespace
