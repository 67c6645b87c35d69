// The raw-key one-shot (qrel::cryptWithRawKey: the key schedule made in the
// engine's own context and used there) against the two exported calls it
// stands for, QREL_GenerateKey then QREL_EncryptData / QREL_DecryptData: the
// same bytes and the same codes for every cipher, mode and padding and for
// the failures of each stage, with the calls of both kinds interleaved on
// the one context they share; the caller's IV is only read.
#include <gtest/gtest.h>

#include <string>

#include "QREL_API.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "qrel_test_util.h"

using qreltest::Bytes;

namespace {

struct Outcome {
    int keyRc = 0;
    int rc = 0;
    Bytes out;
};

Outcome twoCalls(bool encrypt, int32_t algId, int32_t mode, const Bytes& raw, const Bytes& iv, const Bytes& in,
                 int32_t padding) {
    Outcome o;
    const Bytes ko = qreltest::keyObject(algId, raw, &o.keyRc);
    if (o.keyRc != 0) {
        o.rc = 1;
        return o;
    }
    const qreltest::CryptResult r = qreltest::crypt(encrypt, algId, mode, ko, iv, in, padding);
    o.rc = r.rc;
    o.out = r.out;
    return o;
}

Outcome oneCall(bool encrypt, int32_t algId, int32_t mode, const Bytes& raw, const Bytes& iv, const Bytes& in,
                int32_t padding) {
    Outcome o;
    const int32_t capacity = (int32_t)in.size() + 64;
    o.out.assign((size_t)capacity + 16, 0xEE);
    int32_t n = capacity;
    static const uint8_t dummy = 0;
    const Bytes ivBefore = iv;
    o.rc = qrel::cryptWithRawKey(encrypt, raw.empty() ? nullptr : raw.data(), (int32_t)raw.size(), algId, mode,
                                 o.out.data(), &n, in.empty() ? &dummy : in.data(), (int32_t)in.size(),
                                 iv.empty() ? nullptr : iv.data(), (int32_t)iv.size(), padding, &o.keyRc);
    for (size_t i = (size_t)capacity; i < o.out.size(); ++i) EXPECT_EQ(o.out[i], 0xEE) << "wrote past the capacity";
    EXPECT_EQ(iv, ivBefore);
    o.out.resize(o.rc == 0 ? (size_t)n : 0);
    return o;
}

std::string show(const Outcome& o) {
    return "key " + std::to_string(o.keyRc) + " rc " + std::to_string(o.rc) + " out " + qxtest::toHex(o.out);
}

// Every cipher of the table, an unknown id and an RSA id; every mode value
// with one the engine lacks; with and without padding; short and empty keys
// and IVs; empty, partial-block and multi-block inputs; both directions,
// decryption of the two-call path's own ciphertext where there is one.
TEST(QrelRawKey, SameBytesAndCodesAsTheTwoCalls) {
    std::vector<int32_t> ids = {0, qrel::ALG_RSA_1024};
    for (const qrel::Algorithm& a : qrel::kAlgorithms)
        if (a.cls == qrel::AlgClass::Cipher) ids.push_back(a.id);
    int compared = 0, succeeded = 0;
    for (int32_t id : ids) {
        const qrel::Algorithm* a = qrel::find(id);
        const size_t kl = a && a->keyLen > 0 ? (size_t)a->keyLen : 16;
        for (int32_t mode : {QREL_MODE_ECB, QREL_MODE_CBC, QREL_MODE_CFB, QREL_MODE_OFB, 42}) {
            for (int32_t padding : {QREL_PAD_NONE, QREL_PAD_PKCS5}) {
                for (size_t len : {0u, 7u, 16u, 33u}) {
                    for (const Bytes& key : {qxtest::testBytes(kl, 1 + (uint32_t)id), qxtest::testBytes(kl - 1, 2),
                                             Bytes()}) {
                        for (const Bytes& iv : {qxtest::testBytes(16, 3), qxtest::testBytes(4, 4), Bytes()}) {
                            SCOPED_TRACE("id " + std::to_string(id) + " mode " + std::to_string(mode) + " padding " +
                                         std::to_string(padding) + " len " + std::to_string(len) + " key " +
                                         std::to_string(key.size()) + " iv " + std::to_string(iv.size()));
                            const Bytes data = qxtest::testBytes(len, 5);
                            const Outcome e2 = twoCalls(true, id, mode, key, iv, data, padding);
                            const Outcome e1 = oneCall(true, id, mode, key, iv, data, padding);
                            EXPECT_EQ(show(e1), show(e2));
                            const Bytes ct = e2.rc == 0 && !e2.out.empty() ? e2.out : data;
                            const Outcome d2 = twoCalls(false, id, mode, key, iv, ct, padding);
                            const Outcome d1 = oneCall(false, id, mode, key, iv, ct, padding);
                            EXPECT_EQ(show(d1), show(d2));
                            if (e2.rc == 0 && d2.rc == 0 && e2.out != data) {
                                EXPECT_EQ(d1.out, data);
                                ++succeeded;
                            }
                            compared += 2;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(compared, 0);
}

// Direction and key changes between calls on the shared context: a
// decryption first, then keys of other lengths and ciphers, then the first
// key again (SP 800-38A F.2.1 and F.2.5, one block each, no padding).
TEST(QrelRawKey, RekeyingAndDirectionChangesBetweenCalls) {
    const Bytes iv = qxtest::fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes pt = qxtest::fromHex("6bc1bee22e409f96e93d7e117393172a");
    const Bytes k128 = qxtest::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes k256 = qxtest::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes c128 = qxtest::fromHex("7649abac8119b246cee98e9b12e9197d");
    const Bytes c256 = qxtest::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(show(oneCall(false, qrel::ALG_AES_128, QREL_MODE_CBC, k128, iv, c128, QREL_PAD_NONE)),
                  show({0, 0, pt}));
        EXPECT_EQ(show(oneCall(true, qrel::ALG_AES_256, QREL_MODE_CBC, k256, iv, pt, QREL_PAD_NONE)),
                  show({0, 0, c256}));
        // Another cipher in between, then the 256-bit key deciphering.
        const Outcome seed = oneCall(true, qrel::ALG_SEED, QREL_MODE_CBC, k128, iv, pt, QREL_PAD_PKCS5);
        EXPECT_EQ(show(seed), show(twoCalls(true, qrel::ALG_SEED, QREL_MODE_CBC, k128, iv, pt, QREL_PAD_PKCS5)));
        EXPECT_EQ(show(oneCall(false, qrel::ALG_AES_256, QREL_MODE_CBC, k256, iv, c256, QREL_PAD_NONE)),
                  show({0, 0, pt}));
        EXPECT_EQ(show(oneCall(true, qrel::ALG_AES_128, QREL_MODE_CBC, k128, iv, pt, QREL_PAD_NONE)),
                  show({0, 0, c128}));
        // A failed key schedule leaves nothing behind for the next call.
        EXPECT_EQ(oneCall(true, qrel::ALG_AES_128, QREL_MODE_CBC, Bytes(3, 1), iv, pt, QREL_PAD_NONE).keyRc,
                  QREL_INVALID_DATA);
        EXPECT_EQ(show(oneCall(false, qrel::ALG_AES_128, QREL_MODE_ECB, k128, iv, qxtest::fromHex(
                                   "3ad77bb40d7a3660a89ecaf32466ef97"), QREL_PAD_NONE)),
                  show({0, 0, pt}));
    }
}

// The padding check of decryption against a plain model: PKCS#5 (count v,
// every byte v) and length-minus-one (count v + 1, every byte v), within
// the block and the text, for texts shorter than, equal to and longer than
// a block, with one byte spoilt at each place of the run or none.
TEST(QrelRawKey, UnsetPadAgainstAModel) {
    for (int32_t padding : {QREL_PAD_PKCS5, QREL_PAD_LENGTH_MINUS_ONE}) {
        for (size_t n : {1u, 2u, 5u, 15u, 16u, 17u, 32u}) {
            const size_t lim = n < 16 ? n : 16;
            for (int v : {0, 1, 2, 3, 4, 5, 7, 8, 14, 15, 16, 17, 31, 128, 255}) {
                const size_t count = padding == QREL_PAD_PKCS5 ? (size_t)v : (size_t)v + 1;
                for (size_t spoil = 0; spoil <= lim; ++spoil) {  // spoil == lim: none
                    SCOPED_TRACE(std::to_string(padding) + " n " + std::to_string(n) + " v " + std::to_string(v) +
                                 " spoil " + std::to_string(spoil));
                    Bytes b = qxtest::testBytes(n, 9);
                    for (size_t i = 0; i < count && i < n; ++i) b[n - 1 - i] = (uint8_t)v;
                    // Any byte but the last, which names the count.
                    if (spoil < lim && spoil > 0) b[n - 1 - spoil] ^= 0x40;
                    bool ok = count >= 1 && count <= lim;
                    for (size_t i = 0; ok && i < count; ++i) ok = b[n - 1 - i] == (uint8_t)v;
                    int32_t len = (int32_t)n;
                    const int got = UnsetPad(b.data(), &len, 16, padding);
                    EXPECT_EQ(got, ok ? (int)count : -1);
                    EXPECT_EQ((size_t)len, ok ? n - count : n);
                }
            }
        }
    }
}

}  // namespace
