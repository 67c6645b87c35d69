// Shared checks of the 16-byte block ciphers' modes (SEED, ARIA, AES): the
// mode convention (partial blocks, lengths of zero or below, IV write-back,
// in-place operation, chaining over several calls) checked against a plain
// model built on the cipher's one-block functions, and the openssl command
// line as an independent peer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "VectorFile.h"

namespace c16test {

using Bytes = std::vector<uint8_t>;
using qxtest::toHex;

struct ModeOps {
    std::function<void(const uint8_t* in, uint8_t* out)> blockEnc, blockDec;
    std::function<void(uint8_t* out, const uint8_t* in, int32_t len)> ecbEnc, ecbDec;
    std::function<void(uint8_t* out, const uint8_t* in, int32_t len, uint8_t* iv)> cbcEnc, cbcDec;
    // How a partial final block of r bytes is deciphered: true = the 16
    // input bytes at its position (SEED), false = the r bytes followed by
    // zero bytes (ARIA, AES).
    bool partialDecryptReads16 = true;
    // CBC chaining value after a partial final block of a decipherment:
    // true = the last whole ciphertext block (SEED), false = the 16 input
    // bytes at the partial block's position (ARIA, AES).
    bool partialCbcKeepsLastWhole = true;
};

inline Bytes xorBytes(const Bytes& a, const Bytes& b) {
    Bytes r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] ^ b[i];
    return r;
}

// --- models built on the one-block functions --------------------------------

// ECB encipherment: n rounded up to 16 bytes of output.
inline Bytes modelEcbEnc(const ModeOps& ops, const Bytes& in) {
    Bytes padded = in;
    padded.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(padded.size());
    for (size_t i = 0; i < padded.size(); i += 16) ops.blockEnc(&padded[i], &out[i]);
    return out;
}

// ECB / CBC decipherment input: `in` holds n bytes plus the 16 - r bytes
// after the partial block that SEED reads (the caller's holding buffer).
inline Bytes modelEcbDec(const ModeOps& ops, const Bytes& inWithTail, size_t n) {
    Bytes out(n);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) ops.blockDec(&inWithTail[i], &out[i]);
    if (i < n) {
        uint8_t blk[16] = {0}, res[16];
        const size_t r = n - i;
        memcpy(blk, &inWithTail[i], ops.partialDecryptReads16 ? 16 : r);
        ops.blockDec(blk, res);
        memcpy(&out[i], res, r);
    }
    return out;
}

inline Bytes modelCbcEnc(const ModeOps& ops, const Bytes& in, Bytes& iv) {
    Bytes padded = in;
    padded.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(padded.size());
    for (size_t i = 0; i < padded.size(); i += 16) {
        uint8_t x[16];
        for (int j = 0; j < 16; ++j) x[j] = padded[i + j] ^ iv[j];
        ops.blockEnc(x, &out[i]);
        iv.assign(out.begin() + i, out.begin() + i + 16);
    }
    return out;
}

inline Bytes modelCbcDec(const ModeOps& ops, const Bytes& inWithTail, size_t n, Bytes& iv) {
    Bytes out(n);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8_t p[16];
        ops.blockDec(&inWithTail[i], p);
        for (int j = 0; j < 16; ++j) out[i + j] = p[j] ^ iv[j];
        iv.assign(inWithTail.begin() + i, inWithTail.begin() + i + 16);
    }
    if (i < n) {
        const size_t r = n - i;
        uint8_t blk[16] = {0}, p[16];
        memcpy(blk, &inWithTail[i], ops.partialDecryptReads16 ? 16 : r);
        ops.blockDec(blk, p);
        for (size_t j = 0; j < r; ++j) out[i + j] = p[j] ^ iv[j];
        if (!ops.partialCbcKeepsLastWhole) iv.assign(inWithTail.begin() + i, inWithTail.begin() + i + 16);
    }
    return out;
}

// --- checks of the mode convention ------------------------------------------

constexpr uint8_t kGuard = 0xA5;

// Runs every mode function over lengths 0..70 (and a few negative ones) with
// guard bytes around the output, against the models above.
inline void checkModeConvention(const ModeOps& ops, uint32_t seed) {
    const Bytes iv0 = qxtest::testBytes(16, seed + 1);
    for (int len : {-16, -1, 0, 1, 4, 15, 16, 17, 20, 31, 32, 33, 47, 48, 64, 70}) {
        SCOPED_TRACE("length " + std::to_string(len));
        const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
        const size_t up = (n + 15) / 16 * 16;
        // Input with the tail after a partial block readable (holding buffer).
        const Bytes in = qxtest::testBytes(up + 16, seed + 2 + static_cast<uint32_t>(n));
        const Bytes plain(in.begin(), in.begin() + static_cast<long>(n));

        // ECB encipherment: exactly `up` bytes written.
        {
            Bytes out(up + 8, kGuard);
            ops.ecbEnc(out.data(), in.data(), len);
            const Bytes want = modelEcbEnc(ops, plain);
            EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(up))), toHex(want));
            for (size_t i = up; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "ECB encrypt wrote past " << up;
        }
        // ECB decipherment: exactly n bytes written.
        {
            Bytes out(up + 8, kGuard);
            ops.ecbDec(out.data(), in.data(), len);
            const Bytes want = modelEcbDec(ops, in, n);
            EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(n))), toHex(want));
            for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "ECB decrypt wrote past " << n;
        }
        // CBC encipherment with IV write-back.
        {
            Bytes out(up + 8, kGuard), iv = iv0, mIv = iv0;
            ops.cbcEnc(out.data(), in.data(), len, iv.data());
            const Bytes want = modelCbcEnc(ops, plain, mIv);
            EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(up))), toHex(want));
            EXPECT_EQ(toHex(iv), toHex(mIv));
            for (size_t i = up; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard);
        }
        // CBC decipherment with IV write-back.
        {
            Bytes out(up + 8, kGuard), iv = iv0, mIv = iv0;
            ops.cbcDec(out.data(), in.data(), len, iv.data());
            const Bytes want = modelCbcDec(ops, in, n, mIv);
            EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(n))), toHex(want));
            EXPECT_EQ(toHex(iv), toHex(mIv));
            for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard);
        }
        if (len <= 0) {
            // Nothing written, the IV buffer keeps its value.
            Bytes out(32, kGuard), iv = iv0;
            ops.cbcEnc(out.data(), in.data(), len, iv.data());
            ops.cbcDec(out.data(), in.data(), len, iv.data());
            ops.ecbEnc(out.data(), in.data(), len);
            ops.ecbDec(out.data(), in.data(), len);
            EXPECT_EQ(out, Bytes(32, kGuard));
            EXPECT_EQ(iv, iv0);
        }
    }
}

// In-place operation (out == in) gives what separate buffers give, in every
// mode, over whole blocks and with a partial final block.
inline void checkInPlace(const ModeOps& ops, uint32_t seed) {
    const Bytes iv0 = qxtest::testBytes(16, seed);
    for (size_t n : {16u, 48u, 96u, 100u}) {
        SCOPED_TRACE("length " + std::to_string(n));
        const size_t up = (n + 15) / 16 * 16;
        const Bytes in = qxtest::testBytes(up, seed + static_cast<uint32_t>(n));
        const int32_t len = static_cast<int32_t>(n);
        using Fn = std::function<void(uint8_t*, const uint8_t*, int32_t, uint8_t*)>;
        const std::vector<std::pair<const char*, Fn>> fns = {
            {"ECB enc", [&](uint8_t* o, const uint8_t* i, int32_t l, uint8_t*) { ops.ecbEnc(o, i, l); }},
            {"ECB dec", [&](uint8_t* o, const uint8_t* i, int32_t l, uint8_t*) { ops.ecbDec(o, i, l); }},
            {"CBC enc", ops.cbcEnc},
            {"CBC dec", ops.cbcDec},
        };
        for (const auto& f : fns) {
            SCOPED_TRACE(f.first);
            Bytes sep(up, 0), ivA = iv0, ivB = iv0;
            f.second(sep.data(), in.data(), len, ivA.data());
            Bytes inplace = in;
            f.second(inplace.data(), inplace.data(), len, ivB.data());
            const size_t written = (std::string(f.first).find("enc") != std::string::npos) ? up : n;
            EXPECT_EQ(toHex(Bytes(inplace.begin(), inplace.begin() + static_cast<long>(written))),
                      toHex(Bytes(sep.begin(), sep.begin() + static_cast<long>(written))));
            EXPECT_EQ(ivA, ivB);
        }
    }
}

// Several CBC calls over whole blocks equal one call over the concatenation.
inline void checkCbcChaining(const ModeOps& ops, uint32_t seed) {
    const Bytes iv0 = qxtest::testBytes(16, seed);
    const Bytes data = qxtest::testBytes(160, seed + 1);
    for (bool enc : {true, false}) {
        const auto& fn = enc ? ops.cbcEnc : ops.cbcDec;
        Bytes one(160), ivOne = iv0;
        fn(one.data(), data.data(), 160, ivOne.data());
        for (const std::vector<int>& split : {std::vector<int>{32, 32, 96}, std::vector<int>{16, 0, 144},
                                              std::vector<int>{80, 80}, std::vector<int>{48, 16, 96}}) {
            Bytes many(160), iv = iv0;
            int off = 0;
            for (int part : split) {
                fn(many.data() + off, data.data() + off, part, iv.data());
                off += part;
            }
            EXPECT_EQ(toHex(many), toHex(one)) << (enc ? "encrypt" : "decrypt");
            EXPECT_EQ(toHex(iv), toHex(ivOne));
        }
        // The IV buffer ends holding the last ciphertext block.
        const Bytes& ct = enc ? one : data;
        EXPECT_EQ(toHex(ivOne), toHex(Bytes(ct.end() - 16, ct.end())));
    }
}

// --- openssl as a peer -----------------------------------------------------

// Runs `openssl enc` over data (no padding); empty iv means none.
inline bool opensslEnc(const std::string& cipher, bool decrypt, const Bytes& key, const Bytes& iv, const Bytes& data,
                       bool legacy, Bytes* out) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), data);
    std::string args = "enc -" + cipher + (decrypt ? " -d" : " -e") + " -nopad -K " + toHex(key);
    if (!iv.empty()) args += " -iv " + toHex(iv);
    args += " -in " + qxtest::shq(dir.file("in")) + " -out " + qxtest::shq(dir.file("out"));
    if (legacy) args += " -provider legacy -provider default";
    std::string msg;
    if (qxtest::openssl(args, &msg) != 0) {
        ADD_FAILURE() << "openssl " << args << ": " << msg;
        return false;
    }
    *out = qxtest::readFile(dir.file("out"));
    return true;
}

// Cipher mode functions in the form the openssl checks use: whole input in,
// whole output out, the IV (if any) passed by value.
using WholeFn = std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& in)>;

// For each case: we encrypt and openssl decrypts back, openssl encrypts and
// we decrypt back, and both ciphertexts agree.
inline void checkAgainstOpenssl(const std::string& cipher, bool legacy, size_t keyLen, bool hasIv, const WholeFn& enc,
                                const WholeFn& dec, const std::vector<size_t>& lengths, uint32_t seed) {
    for (size_t n : lengths) {
        SCOPED_TRACE(cipher + " length " + std::to_string(n));
        const Bytes key = qxtest::testBytes(keyLen, seed + 3 * static_cast<uint32_t>(n));
        const Bytes iv = hasIv ? qxtest::testBytes(16, seed + 3 * static_cast<uint32_t>(n) + 1) : Bytes();
        const Bytes data = qxtest::testBytes(n, seed + 3 * static_cast<uint32_t>(n) + 2);
        const Bytes ours = enc(key, iv, data);
        Bytes theirs, back;
        ASSERT_TRUE(opensslEnc(cipher, false, key, iv, data, legacy, &theirs));
        EXPECT_EQ(toHex(ours), toHex(theirs));
        ASSERT_TRUE(opensslEnc(cipher, true, key, iv, ours, legacy, &back));
        EXPECT_EQ(toHex(back), toHex(data));
        EXPECT_EQ(toHex(dec(key, iv, theirs)), toHex(data));
    }
}

}  // namespace c16test
