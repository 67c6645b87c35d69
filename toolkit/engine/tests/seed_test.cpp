// SEED: published vectors in both directions, the mode convention, CFB with
// every segment size, and the openssl command line as a peer.
#include <gtest/gtest.h>

#include <cstring>

#include "Cipher16TestUtil.h"
#include "SEED.h"

using c16test::Bytes;
using qxtest::toHex;

namespace {

// No length goes to the engine, so the vector must hold all 16 bytes of a SEED key; a shorter one
// would be read past its end. The schedule is returned by value and owns nothing that needs
// freeing here.
E_SEED_KEY makeKey(const Bytes& key) {
    E_SEED_KEY k;
    E_SEED_GenerateKey(&k, key.data());
    return k;
}

// Binds the engine's SEED calls to the table of operations that the shared mode checks drive. The
// lambdas capture k by reference, so the schedule must outlive the returned table; the callers
// keep it in a named local for that reason.
c16test::ModeOps seedOps(const E_SEED_KEY& k) {
    c16test::ModeOps ops;
    // The engine's one-block functions work in place, so the input block is first copied to the
    // output and transformed there.
    ops.blockEnc = [&k](const uint8_t* in, uint8_t* out) {
        memcpy(out, in, 16);
        E_SEED_Encrypt(&k, out);
    };
    ops.blockDec = [&k](const uint8_t* in, uint8_t* out) {
        memcpy(out, in, 16);
        E_SEED_Decrypt(&k, out);
    };
    ops.ecbEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_SEED_ECB_Encrypt(&k, o, i, n); };
    ops.ecbDec = [&k](uint8_t* o, const uint8_t* i, int32_t n) { E_SEED_ECB_Decrypt(&k, o, i, n); };
    ops.cbcEnc = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_SEED_CBC_Encrypt(&k, o, i, n, iv); };
    ops.cbcDec = [&k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* iv) { E_SEED_CBC_Decrypt(&k, o, i, n, iv); };
    ops.partialDecryptReads16 = true;
    ops.partialCbcKeepsLastWhole = true;
    return ops;
}

// CFB of SP 800-38A with segment s, built on the one-block function.
Bytes modelCfb(const E_SEED_KEY& k, const Bytes& in, Bytes& reg, size_t s, bool decrypt) {
    // The segment s must lie in 1 to 16, as one keystream block serves one segment. The register
    // is passed by reference and is left advanced, so a caller can compare it with the iv the
    // engine wrote back.
    Bytes out;
    // Only whole segments are processed: 20 bytes with s = 8 run at i = 0 and i = 8, and the last
    // 4 bytes give no output.
    for (size_t i = 0; i + s <= in.size(); i += s) {
        uint8_t ks[16];
        memcpy(ks, reg.data(), 16);
        // The keystream is the encrypted register in both directions; CFB never uses the block
        // decryption.
        E_SEED_Encrypt(&k, ks);
        Bytes ct(s);
        for (size_t j = 0; j < s; ++j) {
            out.push_back(in[i + j] ^ ks[j]);
            // The feedback is the ciphertext in either direction: the input byte when decrypting,
            // the byte just produced when encrypting.
            ct[j] = decrypt ? in[i + j] : out.back();
        }
        // Drops the s oldest bytes and appends the s ciphertext bytes, so the register stays 16
        // bytes long. With s = 16 it is replaced as a whole.
        reg.erase(reg.begin(), reg.begin() + static_cast<long>(s));
        reg.insert(reg.end(), ct.begin(), ct.end());
    }
    return out;
}

// Runs each record through its mode in both directions, always starting from the published text,
// so an error in one direction cannot be cancelled by the same error in the other.
TEST(SeedVectors, AllRecordsBothDirections) {
    const auto all = qxtest::loadVectors("seed.txt");
    ASSERT_FALSE(all.empty());
    int ecb = 0, cbc = 0, cfb = 0;
    for (const auto& r : all) {
        SCOPED_TRACE(r.str("id"));
        const E_SEED_KEY k = makeKey(r.bytes("key"));
        const Bytes pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
        // One length n serves both directions, so the two texts must be equally long before any
        // buffer is used.
        ASSERT_EQ(pt.size(), ct.size());
        const int32_t n = static_cast<int32_t>(pt.size());
        Bytes out(pt.size());
        const std::string mode = r.str("mode");
        if (mode == "ECB") {
            ++ecb;
            E_SEED_ECB_Encrypt(&k, out.data(), pt.data(), n);
            EXPECT_EQ(toHex(out), toHex(ct));
            E_SEED_ECB_Decrypt(&k, out.data(), ct.data(), n);
            EXPECT_EQ(toHex(out), toHex(pt));
            // The one-block functions on the first block.
            uint8_t blk[16];
            // Needs at least 16 bytes in each ECB record. The same buffer is encrypted and then
            // decrypted, so the second check also shows that the round trip returns to the
            // plaintext.
            memcpy(blk, pt.data(), 16);
            E_SEED_Encrypt(&k, blk);
            EXPECT_EQ(toHex(blk, 16), toHex(ct.data(), 16));
            E_SEED_Decrypt(&k, blk);
            EXPECT_EQ(toHex(blk, 16), toHex(pt.data(), 16));
        } else if (mode == "CBC") {
            ++cbc;
            Bytes iv = r.bytes("iv");
            E_SEED_CBC_Encrypt(&k, out.data(), pt.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(ct));
            // The call leaves the last ciphertext block in the iv buffer, which is the chaining
            // value a following call would need.
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
            // The encryption overwrote the iv, so it is loaded afresh before decrypting.
            iv = r.bytes("iv");
            E_SEED_CBC_Decrypt(&k, out.data(), ct.data(), n, iv.data());
            EXPECT_EQ(toHex(out), toHex(pt));
            // Decryption too must leave the last ciphertext block, which is its input here, and
            // not the last plaintext block.
            EXPECT_EQ(toHex(iv), toHex(ct.data() + ct.size() - 16, 16));
        } else if (mode == "CFB") {
            ++cfb;
            // The segment is counted in bytes and goes to the engine as it stands.
            const int32_t seg = static_cast<int32_t>(r.num("segment"));
            Bytes iv = r.bytes("iv");
            E_SEED_CFB_Encrypt(&k, out.data(), pt.data(), n, iv.data(), seg);
            EXPECT_EQ(toHex(out), toHex(ct));
            iv = r.bytes("iv");
            E_SEED_CFB_Decrypt(&k, out.data(), ct.data(), n, iv.data(), seg);
            EXPECT_EQ(toHex(out), toHex(pt));
        } else {
            ADD_FAILURE() << "unexpected mode " << mode;
        }
    }
    // Fixed counts make the test fail if records are lost or not read; they must be changed
    // together with the vector file.
    EXPECT_EQ(ecb, 277);
    EXPECT_EQ(cbc, 2);
    EXPECT_EQ(cfb, 5);
}

// A schedule moved as plain bytes must still work, which rules out pointers into the original
// object. The copy first encrypts like the original and then decrypts what the original encrypted.
TEST(SeedSchedule, ByteCopyIsAWorkingSchedule) {
    static_assert(sizeof(E_SEED_KEY) == 128, "SEED key object is 128 bytes");
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 7));
    unsigned char raw[sizeof(E_SEED_KEY)];
    memcpy(raw, &k, sizeof raw);
    E_SEED_KEY copy;
    memcpy(&copy, raw, sizeof raw);
    const Bytes data = qxtest::testBytes(64, 8);
    Bytes a(64), b(64);
    E_SEED_ECB_Encrypt(&k, a.data(), data.data(), 64);
    E_SEED_ECB_Encrypt(&copy, b.data(), data.data(), 64);
    EXPECT_EQ(a, b);
    E_SEED_ECB_Decrypt(&copy, b.data(), a.data(), 64);
    EXPECT_EQ(b, data);
}

TEST(SeedModes, Convention) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 11));
    c16test::checkModeConvention(seedOps(k), 100);
}

TEST(SeedModes, InPlace) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 12));
    c16test::checkInPlace(seedOps(k), 200);
}

TEST(SeedModes, CbcChainingOverCalls) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 13));
    c16test::checkCbcChaining(seedOps(k), 300);
}

// ECB encryption fills a short last block with zeros: 20 bytes of input give 32 of output, the
// second block being 4 input bytes and 12 zeros, encrypted. The guard at offset 32 shows that
// nothing follows it.
TEST(SeedModes, EcbPartialBlockOf20Bytes) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 14));
    const Bytes in = qxtest::testBytes(20, 15);
    Bytes out(40, c16test::kGuard);
    E_SEED_ECB_Encrypt(&k, out.data(), in.data(), 20);
    uint8_t last[16] = {0};
    memcpy(last, in.data() + 16, 4);
    E_SEED_Encrypt(&k, last);
    EXPECT_EQ(toHex(out.data() + 16, 16), toHex(last, 16));
    EXPECT_EQ(out[32], c16test::kGuard);
}

// Compares engine and model for each segment size from 1 to 16, with lengths below, at and between
// segment boundaries. The input is arbitrary in both directions, since CFB can decrypt any bytes.
TEST(SeedCfb, EverySegmentAgainstModel) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 21));
    const Bytes iv0 = qxtest::testBytes(16, 22);
    for (int s = 1; s <= 16; ++s) {
        for (size_t n : {0u, 1u, 7u, 8u, 16u, 20u, 33u, 64u, 100u}) {
            SCOPED_TRACE("segment " + std::to_string(s) + " length " + std::to_string(n));
            const Bytes in = qxtest::testBytes(n, 23 + static_cast<uint32_t>(n));
            // Length rounded down to whole segments: 20 with s = 8 gives 16, 33 with s = 16 gives
            // 32, and any n below s gives 0.
            const size_t whole = n / static_cast<size_t>(s) * static_cast<size_t>(s);
            for (bool dec : {false, true}) {
                // Model and engine start from separate copies of the same register, because each
                // advances its own.
                Bytes reg = iv0, iv = iv0;
                const Bytes want = modelCfb(k, in, reg, static_cast<size_t>(s), dec);
                Bytes out(n + 4, c16test::kGuard);
                if (dec)
                    E_SEED_CFB_Decrypt(&k, out.data(), in.data(), static_cast<int32_t>(n), iv.data(), s);
                else
                    E_SEED_CFB_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(n), iv.data(), s);
                EXPECT_EQ(toHex(out.data(), whole), toHex(want));
                // A tail shorter than one segment is left untouched.
                for (size_t i = whole; i < out.size(); ++i) ASSERT_EQ(out[i], c16test::kGuard);
                EXPECT_EQ(toHex(iv), toHex(reg));
                // In place gives the same.
                Bytes inplace = in, iv2 = iv0;
                // In-place decryption is the delicate case: the ciphertext needed for the register
                // is overwritten by the plaintext, so it has to be kept first.
                if (dec)
                    E_SEED_CFB_Decrypt(&k, inplace.data(), inplace.data(), static_cast<int32_t>(n), iv2.data(), s);
                else
                    E_SEED_CFB_Encrypt(&k, inplace.data(), inplace.data(), static_cast<int32_t>(n), iv2.data(), s);
                EXPECT_EQ(toHex(inplace.data(), whole), toHex(want));
                EXPECT_EQ(iv2, iv);
            }
        }
    }
}

TEST(SeedCfb, Segment8Over20BytesWrites16) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 31));
    const Bytes iv0 = qxtest::testBytes(16, 32);
    const Bytes in = qxtest::testBytes(20, 33);
    Bytes out(20, c16test::kGuard), iv = iv0;
    E_SEED_CFB_Encrypt(&k, out.data(), in.data(), 20, iv.data(), 8);
    // By hand: two segments, each from the first half of E(register).
    uint8_t r[16];
    memcpy(r, iv0.data(), 16);
    E_SEED_Encrypt(&k, r);
    Bytes c1(8), c2(8);
    for (int i = 0; i < 8; ++i) c1[i] = in[i] ^ r[i];
    uint8_t r2[16];
    // The second register is the last 8 bytes of the iv followed by the first ciphertext segment.
    memcpy(r2, iv0.data() + 8, 8);
    memcpy(r2 + 8, c1.data(), 8);
    uint8_t e2[16];
    memcpy(e2, r2, 16);
    E_SEED_Encrypt(&k, e2);
    for (int i = 0; i < 8; ++i) c2[i] = in[8 + i] ^ e2[i];
    EXPECT_EQ(toHex(out.data(), 8), toHex(c1));
    EXPECT_EQ(toHex(out.data() + 8, 8), toHex(c2));
    // The 4 bytes left over from 20 do not fill a segment and keep their guard value.
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), Bytes(4, c16test::kGuard));
    // The register after two segments: c1 || c2.
    EXPECT_EQ(toHex(iv), toHex(c1) + toHex(c2));
}

// Sizes above the 16-byte block, zero and negative ones must leave both output and iv as they
// were. A size of 0 matters in particular, as a loop stepping by it would never advance.
TEST(SeedCfb, SegmentOutOfRangeDoesNothing) {
    const E_SEED_KEY k = makeKey(qxtest::testBytes(16, 41));
    const Bytes iv0 = qxtest::testBytes(16, 42);
    const Bytes in = qxtest::testBytes(64, 43);
    for (int32_t seg : {17, 32, 0, -8}) {
        for (bool dec : {false, true}) {
            Bytes out(64, c16test::kGuard), iv = iv0;
            if (dec)
                E_SEED_CFB_Decrypt(&k, out.data(), in.data(), 64, iv.data(), seg);
            else
                E_SEED_CFB_Encrypt(&k, out.data(), in.data(), 64, iv.data(), seg);
            EXPECT_EQ(out, Bytes(64, c16test::kGuard)) << seg;
            EXPECT_EQ(iv, iv0) << seg;
        }
    }
}

// --- openssl as a peer ------------------------------------------------------

Bytes ecbEnc(const Bytes& key, const Bytes&, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    // The output is exactly as long as the input, so these adapters need whole blocks; a partial
    // one would make ECB encryption write past the vector.
    Bytes out(in.size());
    E_SEED_ECB_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()));
    return out;
}
Bytes ecbDec(const Bytes& key, const Bytes&, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    Bytes out(in.size());
    E_SEED_ECB_Decrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()));
    return out;
}
// The engine writes the chaining value back, so it works on a copy and the caller's iv stays
// usable for the peer.
Bytes cbcEnc(const Bytes& key, const Bytes& iv, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    Bytes out(in.size()), v = iv;
    E_SEED_CBC_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), v.data());
    return out;
}
Bytes cbcDec(const Bytes& key, const Bytes& iv, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    Bytes out(in.size()), v = iv;
    E_SEED_CBC_Decrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), v.data());
    return out;
}
// A 16-byte segment is full-block CFB, the mode openssl offers as seed-cfb.
Bytes cfb16Enc(const Bytes& key, const Bytes& iv, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    Bytes out(in.size()), v = iv;
    E_SEED_CFB_Encrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), v.data(), 16);
    return out;
}
Bytes cfb16Dec(const Bytes& key, const Bytes& iv, const Bytes& in) {
    const E_SEED_KEY k = makeKey(key);
    Bytes out(in.size()), v = iv;
    E_SEED_CFB_Decrypt(&k, out.data(), in.data(), static_cast<int32_t>(in.size()), v.data(), 16);
    return out;
}

TEST(SeedOpenssl, Ecb) {
    c16test::checkAgainstOpenssl("seed-ecb", true, 16, false, ecbEnc, ecbDec, {16, 48, 1024}, 1000);
}

TEST(SeedOpenssl, Cbc) {
    c16test::checkAgainstOpenssl("seed-cbc", true, 16, true, cbcEnc, cbcDec, {16, 64, 4096}, 2000);
}

// The lengths are multiples of 16 because the engine leaves a short tail unprocessed, whereas
// openssl would encrypt it.
TEST(SeedOpenssl, Cfb128) {
    c16test::checkAgainstOpenssl("seed-cfb", true, 16, true, cfb16Enc, cfb16Dec, {32, 256}, 3000);
}

// openssl has no 64-bit SEED CFB: compose it from openssl's SEED-ECB, one
// call per segment (each register depends on the previous ciphertext).
TEST(SeedOpenssl, Cfb64ComposedFromOpensslEcb) {
    const Bytes key = qxtest::testBytes(16, 4001), iv0 = qxtest::testBytes(16, 4002);
    const Bytes pt = qxtest::testBytes(40, 4003);  // 5 segments
    Bytes reg = iv0, want;
    for (size_t i = 0; i + 8 <= pt.size(); i += 8) {
        Bytes ks;
        ASSERT_TRUE(c16test::opensslEnc("seed-ecb", false, key, Bytes(), reg, true, &ks));
        // Exactly one block must come back; with padding added there would be two.
        ASSERT_EQ(ks.size(), 16u);
        Bytes c(8);
        // Only the first 8 of the 16 keystream bytes are used for a segment.
        for (int j = 0; j < 8; ++j) c[j] = pt[i + j] ^ ks[j];
        want.insert(want.end(), c.begin(), c.end());
        reg.erase(reg.begin(), reg.begin() + 8);
        reg.insert(reg.end(), c.begin(), c.end());
    }
    const E_SEED_KEY k = makeKey(key);
    Bytes out(pt.size()), iv = iv0;
    E_SEED_CFB_Encrypt(&k, out.data(), pt.data(), static_cast<int32_t>(pt.size()), iv.data(), 8);
    EXPECT_EQ(toHex(out), toHex(want));
    EXPECT_EQ(toHex(iv), toHex(reg));
    Bytes back(pt.size());
    iv = iv0;
    // Decrypts the ciphertext composed from openssl's output rather than the engine's own, so this
    // direction is checked independently.
    E_SEED_CFB_Decrypt(&k, back.data(), want.data(), static_cast<int32_t>(want.size()), iv.data(), 8);
    EXPECT_EQ(toHex(back), toHex(pt));
    EXPECT_EQ(toHex(iv), toHex(reg));
}

}  // namespace
