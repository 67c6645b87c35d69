// Engine API, symmetric ciphers: published vectors through the one-shot calls,
// the openssl command line as a peer in both directions, padding, chaining of
// key object and IV across calls, the staged calls and their return codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CaseName.h"
#include "QREL_API.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "qrel_test_util.h"
#include "PythonView.h"

using qreltest::Bytes;
using qreltest::crypt;
using qreltest::keyObject;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

struct VecCase {
    int32_t algId = 0;
    int32_t mode = 0;
    int32_t padding = 0;
    Bytes key;
};

// Maps a vector record to the engine's id, mode and padding; false when the
// engine API has no such combination (other segment sizes, RC2 with an
// effective key size that no id carries, ...).
bool mapRecord(const qxtest::VectorRecord& r, VecCase* c) {
    const std::string alg = r.str("algorithm"), mode = r.str("mode");
    c->key = r.bytes("key");
    const size_t kl = c->key.size();
    c->algId = 0;
    if (alg == "TDES") {
        c->algId = qrel::ALG_DES_EDE3;
        if (kl == 16) c->key.insert(c->key.end(), c->key.begin(), c->key.begin() + 8);  // K1 K2 K1
    } else if (alg == "RC2") {
        // The RC2 entry whose key length is the record's and the effective size.
        if (r.num("effective_bits") != (long long)(8 * kl)) return false;
        for (const qrel::Algorithm& a : qrel::kAlgorithms)
            if (a.setup == qrel::setupRC2 && a.keyLen == (int32_t)kl) c->algId = a.id;
    } else {
        // The table's names are the vector files' with '_' for '-'.
        std::string name = alg;
        std::replace(name.begin(), name.end(), '-', '_');
        const int32_t id = qrel::idOf(name.c_str());
        if (id != 0 && qrel::find(id)->cls == qrel::AlgClass::Cipher) c->algId = id;
    }
    if (c->algId == 0) return false;
    if (mode == "ECB") c->mode = QREL_MODE_ECB;
    else if (mode == "CBC") c->mode = QREL_MODE_CBC;
    else if (mode == "CFB") c->mode = QREL_MODE_CFB;
    else if (mode == "OFB") c->mode = QREL_MODE_OFB;
    else if (mode == "stream") c->mode = QREL_MODE_CBC;  // RC4 takes any mode value
    else return false;
    if ((c->mode == QREL_MODE_CFB || c->mode == QREL_MODE_OFB) && r.num("segment") != 8) return false;
    const std::string pad = r.str("padding");
    if (pad.empty()) c->padding = QREL_PAD_NONE;
    else if (pad == "pkcs7") c->padding = QREL_PAD_PKCS5;
    else if (pad == "one-and-zeros") c->padding = QREL_PAD_ONE_AND_ZEROS;
    else return false;
    return true;
}

class CipherVectors : public ::testing::TestWithParam<const char*> {};

TEST_P(CipherVectors, OneShotBothWays) {
    const auto all = qxtest::loadVectors(GetParam());
    ASSERT_FALSE(all.empty());
    int used = 0;
    for (const auto& r : all) {
        VecCase c;
        if (!mapRecord(r, &c)) continue;
        SCOPED_TRACE(r.str("id"));
        int rc = 0;
        const Bytes ko = keyObject(c.algId, c.key, &rc);
        if (r.has("des_weak_key")) {  // a weak DES key is refused, not used
            EXPECT_EQ(rc, 107);
            continue;
        }
        ASSERT_EQ(rc, 0);
        Bytes iv = r.bytes("iv");
        if (iv.empty()) iv.assign((size_t)qrel::find(c.algId)->ecbIvLen, 0);  // AES takes an IV in ECB too
        const Bytes pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");

        auto enc = crypt(true, c.algId, c.mode, ko, iv, pt, c.padding);
        ASSERT_EQ(enc.rc, 0);
        EXPECT_EQ(toHex(enc.out), toHex(ct));
        auto dec = crypt(false, c.algId, c.mode, ko, iv, ct, c.padding);
        ASSERT_EQ(dec.rc, 0);
        EXPECT_EQ(toHex(dec.out), toHex(pt));
        // CBC hands the last ciphertext block back as the next IV.
        if (c.mode == QREL_MODE_CBC && c.algId != qrel::ALG_RC4 && ct.size() >= iv.size()) {
            EXPECT_EQ(toHex(enc.iv), toHex(Bytes(ct.end() - (long)iv.size(), ct.end())));
            EXPECT_EQ(toHex(dec.iv), toHex(enc.iv));
        }
        ++used;
    }
    EXPECT_GT(used, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, CipherVectors,
                         ::testing::Values("seed.txt", "aes.txt", "aria.txt", "des.txt", "rc2.txt", "rc4.txt"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return qxtest::nameOf(i.param); });

// ---- openssl as a peer ----

struct PeerCase {
    const char* name;  // openssl cipher
    int32_t algId;
    int32_t mode;
    size_t keyLen, ivLen;
    int32_t padding;
    size_t dataLen;
    bool legacy;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name << " " << c.dataLen << " bytes"; }

class OpensslPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(OpensslPeer, BothDirections) {
    const PeerCase& p = GetParam();
    qxtest::TempDir dir;
    const Bytes key = qxtest::testBytes(p.keyLen, 11), iv = qxtest::testBytes(p.ivLen, 12);
    const Bytes data = qxtest::testBytes(p.dataLen, 13);
    const Bytes ko = keyObject(p.algId, key);
    ASSERT_FALSE(ko.empty());
    const std::string common = std::string("enc -") + p.name + " -K " + toHex(key) +
                               (p.ivLen ? " -iv " + toHex(iv) : std::string()) +
                               (p.padding == QREL_PAD_NONE ? " -nopad" : "") +
                               (p.legacy ? " -provider legacy -provider default" : "");

    // ours -> openssl
    auto enc = crypt(true, p.algId, p.mode, ko, iv, data, p.padding);
    ASSERT_EQ(enc.rc, 0);
    qxtest::writeFile(dir.file("ours.bin"), enc.out);
    std::string log;
    ASSERT_EQ(qxtest::openssl(common + " -d -in " + dir.file("ours.bin") + " -out " + dir.file("plain.bin"), &log), 0)
        << log;
    EXPECT_EQ(toHex(qxtest::readFile(dir.file("plain.bin"))), toHex(data));

    // openssl -> ours
    qxtest::writeFile(dir.file("data.bin"), data);
    ASSERT_EQ(qxtest::openssl(common + " -in " + dir.file("data.bin") + " -out " + dir.file("theirs.bin"), &log), 0)
        << log;
    const Bytes theirs = qxtest::readFile(dir.file("theirs.bin"));
    EXPECT_EQ(toHex(theirs), toHex(enc.out));
    auto dec = crypt(false, p.algId, p.mode, ko, iv, theirs, p.padding);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(toHex(dec.out), toHex(data));
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, OpensslPeer,
    ::testing::Values(PeerCase{"seed-cbc", qrel::ALG_SEED, QREL_MODE_CBC, 16, 16, QREL_PAD_PKCS5, 1000, true},
                      PeerCase{"seed-cbc", qrel::ALG_SEED, QREL_MODE_CBC, 16, 16, QREL_PAD_PKCS5, 0, true},
                      PeerCase{"seed-ecb", qrel::ALG_SEED, QREL_MODE_ECB, 16, 0, QREL_PAD_PKCS5, 33, true},
                      PeerCase{"aes-128-cbc", qrel::ALG_AES_128, QREL_MODE_CBC, 16, 16, QREL_PAD_PKCS5, 8192, false},
                      PeerCase{"aes-256-cbc", qrel::ALG_AES_256, QREL_MODE_CBC, 32, 16, QREL_PAD_PKCS5, 47, false},
                      PeerCase{"aria-192-cbc", qrel::ALG_ARIA_192, QREL_MODE_CBC, 24, 16, QREL_PAD_PKCS5, 100, false},
                      PeerCase{"des-ede3-cbc", qrel::ALG_DES_EDE3, QREL_MODE_CBC, 24, 8, QREL_PAD_PKCS5, 77, false},
                      // CFB and OFB whose last segment is partial: 13 = 8 + 5 bytes
                      PeerCase{"des-cfb", qrel::ALG_DES, QREL_MODE_CFB, 8, 8, QREL_PAD_NONE, 13, true},
                      PeerCase{"des-ofb", qrel::ALG_DES, QREL_MODE_OFB, 8, 8, QREL_PAD_NONE, 13, true},
                      PeerCase{"des-ede3-cfb", qrel::ALG_DES_EDE3, QREL_MODE_CFB, 24, 8, QREL_PAD_NONE, 21, false},
                      PeerCase{"rc2-cfb", qrel::ALG_RC2_128, QREL_MODE_CFB, 16, 8, QREL_PAD_NONE, 30, true},
                      PeerCase{"rc4", qrel::ALG_RC4, QREL_MODE_CBC, 16, 0, QREL_PAD_NONE, 300, true}),
    [](const ::testing::TestParamInfo<PeerCase>& i) {
        std::string n = std::string(i.param.name) + "_" + std::to_string(i.param.dataLen);
        for (char& ch : n) {
            if (ch == '-') ch = '_';
        }
        return n;
    });

// SEED in CFB mode runs with 8-byte segments: compared with a CFB-64 built by
// Python over SEED-ECB, including a partial last segment.
TEST(QrelCipher, SeedCfbUsesEightByteSegments) {
    const Bytes key = qxtest::testBytes(16, 21), iv = qxtest::testBytes(16, 22), data = qxtest::testBytes(45, 23);
    const std::string py =
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "k=bytes.fromhex('" + toHex(key) + "');reg=bytes.fromhex('" + toHex(iv) + "');d=bytes.fromhex('" +
        toHex(data) + "')\n"
        "e=Cipher(algorithms.SEED(k),modes.ECB()).encryptor()\n"
        "o=b''\n"
        "for i in range(0,len(d),8):\n"
        "  s=d[i:i+8];ks=e.update(reg)[:len(s)];c=bytes(a^b for a,b in zip(s,ks));o+=c\n"
        "  reg=reg[8:]+c if len(c)==8 else reg\n"
        "print(o.hex())\n";
    std::string out;
    ASSERT_EQ(qxtest::runPython(py, {}, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();

    const Bytes ko = keyObject(qrel::ALG_SEED, key);
    auto enc = crypt(true, qrel::ALG_SEED, QREL_MODE_CFB, ko, iv, data, QREL_PAD_NONE);
    ASSERT_EQ(enc.rc, 0);
    EXPECT_EQ(toHex(enc.out), out);
    auto dec = crypt(false, qrel::ALG_SEED, QREL_MODE_CFB, ko, iv, enc.out, QREL_PAD_NONE);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(toHex(dec.out), toHex(data));
}

// A CFB or OFB step writes every byte it reports, also for a partial segment.
TEST(QrelCipher, StreamStepWritesEveryReportedByte) {
    struct Step {
        int32_t algId, mode;
        QREL_CRYPTSTEP_FN enc, dec;
    };
    const Step steps[] = {{qrel::ALG_DES, QREL_MODE_CFB, DES_CFB_Encrypt, DES_CFB_Decrypt},
                          {qrel::ALG_DES, QREL_MODE_OFB, DES_OFB_Encrypt, DES_OFB_Decrypt},
                          {qrel::ALG_DES_EDE3, QREL_MODE_CFB, DES3_CFB_Encrypt, DES3_CFB_Decrypt},
                          {qrel::ALG_RC2_128, QREL_MODE_CFB, RC2_CFB_Encrypt, RC2_CFB_Decrypt},
                          {qrel::ALG_SEED, QREL_MODE_CFB, SEED_CFB_Encrypt, SEED_CFB_Decrypt}};
    for (const Step& s : steps) {
        for (int32_t len : {1, 5, 7, 9, 15, 23}) {
            SCOPED_TRACE(std::to_string(s.algId) + "/" + std::to_string(len));
            QREL_CTX* ctx = QREL_CTX_New();
            ASSERT_NE(ctx, nullptr);
            ASSERT_EQ(GetEncContext(ctx, s.algId, s.mode), 0);
            const Bytes ko = keyObject(s.algId, qxtest::testBytes((size_t)ctx->keyLen, 31));
            ASSERT_EQ(ctx->GetKey(ctx, ctx->keyArea.bytes, ko.data()), 0);
            const Bytes iv = qxtest::testBytes((size_t)ctx->ivLen, 32), in = qxtest::testBytes((size_t)len, 33);
            Bytes sentinelA((size_t)len, 0x00), sentinelB((size_t)len, 0xFF);
            int32_t na = -1, nb = -1;
            memcpy(ctx->iv, iv.data(), iv.size());
            ASSERT_EQ(s.enc(ctx, ctx->keyArea.bytes, s.mode, sentinelA.data(), &na, in.data(), len), 0);
            memcpy(ctx->iv, iv.data(), iv.size());
            ASSERT_EQ(s.enc(ctx, ctx->keyArea.bytes, s.mode, sentinelB.data(), &nb, in.data(), len), 0);
            EXPECT_EQ(na, len);
            EXPECT_EQ(nb, len);
            // Two different fillings agree only when every byte was written.
            EXPECT_EQ(toHex(sentinelA), toHex(sentinelB));
            Bytes back((size_t)len, 0xAA);
            int32_t nc = -1;
            memcpy(ctx->iv, iv.data(), iv.size());
            ASSERT_EQ(s.dec(ctx, ctx->keyArea.bytes, s.mode, back.data(), &nc, sentinelA.data(), len), 0);
            EXPECT_EQ(nc, len);
            EXPECT_EQ(toHex(back), toHex(in));
            QREL_CTX_Free(ctx);
        }
    }
}

// ---- padding ----

TEST(QrelCipher, PaddingOfAnEightByteCipher) {
    const Bytes ko = keyObject(qrel::ALG_DES, fromHex("133457799bbcdff1"));
    const Bytes data = qxtest::testBytes(16, 41);
    struct Row {
        int32_t padding;
        size_t outLen;
        int fill;  // expected bytes of the last block, -1: not checked
    };
    const Row rows[] = {{QREL_PAD_PKCS5, 24, 0x08}, {QREL_PAD_PKCS7, 24, 0x08}, {QREL_PAD_ZERO, 24, 0x00},
                        {QREL_PAD_55, 24, 0x55},    {QREL_PAD_FF, 24, 0xFF},    {QREL_PAD_LENGTH_MINUS_ONE, 24, 0x07},
                        {QREL_PAD_NONE, 16, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.padding);
        auto enc = crypt(true, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, data, row.padding);
        ASSERT_EQ(enc.rc, 0);
        ASSERT_EQ(enc.out.size(), row.outLen);
        auto raw = crypt(false, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, enc.out, QREL_PAD_NONE);
        ASSERT_EQ(raw.rc, 0);
        EXPECT_EQ(toHex(Bytes(raw.out.begin(), raw.out.begin() + 16)), toHex(data));
        if (row.fill >= 0) {
            EXPECT_EQ(toHex(Bytes(raw.out.begin() + 16, raw.out.end())), toHex(Bytes(8, (uint8_t)row.fill)));
        }
    }
    // One-and-zeros: 0x80 then seven zero bytes, and it is stripped again.
    auto enc = crypt(true, qrel::ALG_DES, QREL_MODE_CBC, ko, Bytes(8, 1), Bytes(3, 0x33), QREL_PAD_ONE_AND_ZEROS);
    ASSERT_EQ(enc.rc, 0);
    auto raw = crypt(false, qrel::ALG_DES, QREL_MODE_CBC, ko, Bytes(8, 1), enc.out, QREL_PAD_NONE);
    EXPECT_EQ(toHex(raw.out), "33333380" "00000000");
    auto dec = crypt(false, qrel::ALG_DES, QREL_MODE_CBC, ko, Bytes(8, 1), enc.out, QREL_PAD_ONE_AND_ZEROS);
    EXPECT_EQ(toHex(dec.out), "333333");
    // Random padding: a whole block of something, left in place on decryption.
    auto rnd = crypt(true, qrel::ALG_SEED, QREL_MODE_CBC, keyObject(qrel::ALG_SEED, Bytes(16, 7)), Bytes(16, 0),
                     Bytes(16, 1), QREL_PAD_RANDOM);
    ASSERT_EQ(rnd.rc, 0);
    EXPECT_EQ(rnd.out.size(), 32u);
    // Zero padding is added on encryption and left in place on decryption.
    auto zero = crypt(true, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, Bytes(5, 0x44), QREL_PAD_ZERO);
    auto zback = crypt(false, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, zero.out, QREL_PAD_ZERO);
    EXPECT_EQ(toHex(zback.out), "4444444444000000");
    // Nothing to encrypt with PKCS#5 still gives one whole padding block.
    auto empty = crypt(true, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, {}, QREL_PAD_PKCS5);
    ASSERT_EQ(empty.rc, 0);
    auto eraw = crypt(false, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, empty.out, QREL_PAD_NONE);
    EXPECT_EQ(toHex(eraw.out), "0808080808080808");
    auto eback = crypt(false, qrel::ALG_DES, QREL_MODE_ECB, ko, {}, empty.out, QREL_PAD_PKCS5);
    ASSERT_EQ(eback.rc, 0);
    EXPECT_TRUE(eback.out.empty());
}

TEST(QrelCipher, UnsetPadTable) {
    struct Row {
        const char* data;
        int32_t padding;
        int expect;
        const char* left;
    };
    const Row rows[] = {
        {"4142430505050505", 8, 5, "414243"},
        {"0808080808080808", 8, 8, ""},
        {"4142434445464700", 8, -1, nullptr},   // last byte 0
        {"4142434445464709", 8, -1, nullptr},   // larger than the block
        {"4142434445050405", 8, -1, nullptr},   // inconsistent bytes: the same answer as any other fault
        {"4142434405050505", 8, -1, nullptr},   // one bad byte at the start of the run
        {"0101010101010102", 10, -1, nullptr},  // count 3, one byte differs
        {"4142434403030303", 10, 4, "41424344"},
        {"4142434445464708", 10, -1, nullptr},  // would strip more than the block
        {"4142434445464700", 10, 1, "41424344454647"},
        {"4142800000000000", 4, 6, "4142"},
        {"8000000000000000", 4, 8, ""},
        {"4142434445464748", 4, -1, nullptr},
        {"0000000000000000", 4, -1, nullptr},   // never past the start
        {"4142434445464703", 3, 3, "4142434445464703"},
        {"4142434445464703", 0, 0, "4142434445464703"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.data) + "/" + std::to_string(r.padding));
        Bytes b = fromHex(r.data);
        int32_t n = (int32_t)b.size();
        EXPECT_EQ(UnsetPad(b.data(), &n, 8, r.padding), r.expect);
        if (r.left) {
            EXPECT_EQ(toHex(b.data(), (size_t)n), r.left);
            EXPECT_TRUE(qreltest::allZero(b.data() + n, b.size() - (size_t)n));  // removed bytes are cleared
        }
    }
}

// ---- chaining across calls ----

TEST(QrelCipher, KeyObjectAndIvCarryOver) {
    // CBC: whole blocks without padding, then the rest with PKCS#5, equals one call.
    const Bytes ko = keyObject(qrel::ALG_SEED, qxtest::testBytes(16, 51)), iv = qxtest::testBytes(16, 52);
    const Bytes msg = qxtest::testBytes(70, 53);
    auto whole = crypt(true, qrel::ALG_SEED, QREL_MODE_CBC, ko, iv, msg, QREL_PAD_PKCS5);
    ASSERT_EQ(whole.rc, 0);
    auto first =
        crypt(true, qrel::ALG_SEED, QREL_MODE_CBC, ko, iv, Bytes(msg.begin(), msg.begin() + 64), QREL_PAD_NONE);
    ASSERT_EQ(first.rc, 0);
    auto second =
        crypt(true, qrel::ALG_SEED, QREL_MODE_CBC, ko, first.iv, Bytes(msg.begin() + 64, msg.end()), QREL_PAD_PKCS5);
    ASSERT_EQ(second.rc, 0);
    Bytes joined = first.out;
    joined.insert(joined.end(), second.out.begin(), second.out.end());
    EXPECT_EQ(toHex(joined), toHex(whole.out));

    // RC4: the key object's state carries the keystream on.
    const Bytes rk = keyObject(qrel::ALG_RC4, fromHex("0123456789abcdef"));
    const Bytes zeros(16, 0);
    auto a = crypt(true, qrel::ALG_RC4, QREL_MODE_ECB, rk, {}, Bytes(zeros.begin(), zeros.begin() + 8), QREL_PAD_NONE);
    auto b =
        crypt(true, qrel::ALG_RC4, QREL_MODE_ECB, a.key, {}, Bytes(zeros.begin(), zeros.begin() + 8), QREL_PAD_NONE);
    auto ab = crypt(true, qrel::ALG_RC4, QREL_MODE_ECB, rk, {}, zeros, QREL_PAD_NONE);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(toHex(a.out) + toHex(b.out), toHex(ab.out));
    EXPECT_EQ(toHex(a.out), "7494c2e7104b0879");  // published RC4 keystream
}

// ---- staged calls ----

TEST(QrelCipher, StagedChunksMatchOneShot) {
    const Bytes ko = keyObject(qrel::ALG_AES_128, qxtest::testBytes(16, 61)), iv = qxtest::testBytes(16, 62);
    const Bytes msg = qxtest::testBytes(203, 63);
    auto one = crypt(true, qrel::ALG_AES_128, QREL_MODE_CBC, ko, iv, msg, QREL_PAD_PKCS5);
    ASSERT_EQ(one.rc, 0);
    for (size_t chunk : {1u, 5u, 16u, 17u, 100u}) {
        SCOPED_TRACE(chunk);
        // The context's memory starts as a used one would (not zero, in any
        // build), so the wipe is checked over every byte an operation may use.
        QREL_CTX ctx;
        memset(&ctx, 0x5A, sizeof ctx);
        Bytes key = ko, ivc = iv, out;
        ASSERT_EQ(QREL_EncryptDataInit(&ctx, key.data(), (int32_t)key.size(), qrel::ALG_AES_128, QREL_MODE_CBC,
                                       ivc.data(), 16),
                  0);
        for (size_t pos = 0; pos < msg.size(); pos += chunk) {
            const size_t n = std::min(chunk, msg.size() - pos);
            uint8_t buf[256];
            int32_t outLen = (int32_t)sizeof buf;
            ASSERT_EQ(QREL_EncryptDataUpdate(&ctx, key.data(), QREL_MODE_CBC, buf, &outLen, msg.data() + pos, (int32_t)n),
                      0);
            out.insert(out.end(), buf, buf + outLen);
        }
        uint8_t buf[32];
        int32_t outLen = (int32_t)sizeof buf;
        ASSERT_EQ(QREL_EncryptDataFinal(&ctx, key.data(), QREL_MODE_CBC, buf, &outLen, QREL_PAD_PKCS5), 0);
        out.insert(out.end(), buf, buf + outLen);
        EXPECT_EQ(toHex(out), toHex(one.out));
        // The staged Final leaves no key schedule or held-back data behind.
        EXPECT_TRUE(qreltest::allZero(ctx.keyArea.bytes, (size_t)ctx.keyObjectLen));
        EXPECT_TRUE(qreltest::allZero(ctx.buffer, sizeof ctx.buffer));
    }
    // Staged decryption in block-sized steps.
    QREL_CTX ctx;
    Bytes key = ko, out;
    Bytes ivc = iv;
    ASSERT_EQ(
        QREL_DecryptDataInit(&ctx, key.data(), (int32_t)key.size(), qrel::ALG_AES_128, QREL_MODE_CBC, ivc.data(), 16),
        0);
    for (size_t pos = 0; pos < one.out.size(); pos += 32) {
        uint8_t buf[64];
        int32_t outLen = (int32_t)sizeof buf;
        const int32_t len = (int32_t)std::min<size_t>(32, one.out.size() - pos);
        ASSERT_EQ(QREL_DecryptDataUpdate(&ctx, key.data(), QREL_MODE_CBC, buf, &outLen, one.out.data() + pos, len), 0);
        out.insert(out.end(), buf, buf + outLen);
    }
    uint8_t buf[32];
    int32_t outLen = (int32_t)sizeof buf;
    ASSERT_EQ(QREL_DecryptDataFinal(&ctx, key.data(), QREL_MODE_CBC, buf, &outLen, QREL_PAD_PKCS5), 0);
    out.insert(out.end(), buf, buf + outLen);
    EXPECT_EQ(toHex(out), toHex(msg));
}

// A staged Update whose held-back bytes complete a block writes more than its
// input: the capacity is checked against what is really written.
TEST(QrelCipher, StagedCapacityCoversHeldBackBytes) {
    const Bytes ko = keyObject(qrel::ALG_SEED, qxtest::testBytes(16, 71)), iv(16, 0);
    QREL_CTX ctx;
    Bytes key = ko, ivc = iv;
    ASSERT_EQ(
        QREL_EncryptDataInit(&ctx, key.data(), (int32_t)key.size(), qrel::ALG_SEED, QREL_MODE_CBC, ivc.data(), 16), 0);
    uint8_t out[64];
    memset(out, 0xEE, sizeof out);
    int32_t n = 16;
    const Bytes ten = qxtest::testBytes(10, 72), six = qxtest::testBytes(6, 73);
    ASSERT_EQ(QREL_EncryptDataUpdate(&ctx, key.data(), QREL_MODE_CBC, out, &n, ten.data(), 10), 0);
    EXPECT_EQ(n, 0);
    n = 6;  // as large as the input, smaller than the block it completes
    EXPECT_EQ(QREL_EncryptDataUpdate(&ctx, key.data(), QREL_MODE_CBC, out, &n, six.data(), 6), 1);
    EXPECT_EQ(ctx.errorCode, (uint32_t)QREL_NOT_ENOUGH_BUFFER);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0xEE);

    // Decryption Final of CFB data keeps up to two blocks back.
    QREL_CTX d;
    ivc = iv;
    ASSERT_EQ(QREL_DecryptDataInit(&d, key.data(), (int32_t)key.size(), qrel::ALG_SEED, QREL_MODE_CFB, ivc.data(), 16),
              0);
    const Bytes ct = qxtest::testBytes(20, 74);
    n = 20;
    ASSERT_EQ(QREL_DecryptDataUpdate(&d, key.data(), QREL_MODE_CFB, out, &n, ct.data(), 20), 0);
    EXPECT_EQ(n, 0);
    n = 16;
    EXPECT_EQ(QREL_DecryptDataFinal(&d, key.data(), QREL_MODE_CFB, out, &n, QREL_PAD_NONE), 1);
    EXPECT_EQ(d.errorCode, (uint32_t)QREL_NOT_ENOUGH_BUFFER);
    n = 20;
    EXPECT_EQ(QREL_DecryptDataFinal(&d, key.data(), QREL_MODE_CFB, out, &n, QREL_PAD_NONE), 0);
    EXPECT_EQ(n, 20);
}

// A staged Final without any Update installs the key itself.
TEST(QrelCipher, StagedFinalWithoutUpdate) {
    const Bytes ko = keyObject(qrel::ALG_AES_128, qxtest::testBytes(16, 81)), iv(16, 3);
    QREL_CTX ctx;
    memset(&ctx, 0x5A, sizeof ctx);  // an uninitialised caller record
    Bytes key = ko, ivc = iv;
    ASSERT_EQ(
        QREL_EncryptDataInit(&ctx, key.data(), (int32_t)key.size(), qrel::ALG_AES_128, QREL_MODE_CBC, ivc.data(), 16),
        0);
    uint8_t out[16];
    int32_t n = 16;
    ASSERT_EQ(QREL_EncryptDataFinal(&ctx, key.data(), QREL_MODE_CBC, out, &n, QREL_PAD_PKCS5), 0);
    auto one = crypt(true, qrel::ALG_AES_128, QREL_MODE_CBC, ko, iv, {}, QREL_PAD_PKCS5);
    EXPECT_EQ(toHex(out, (size_t)n), toHex(one.out));
}

// With padding, a ciphertext holds at least the padding block: an empty one
// fails like a bad padding, one-shot (3114) and staged (Final records 114),
// for every cipher and mode that takes padding. Without padding an empty
// ciphertext is an empty plaintext.
struct EmptyCase {
    const char* name;
    int32_t algId;
    int32_t mode;
    int32_t keyLen;
    int32_t ivLen;
};

const EmptyCase kEmptyCases[] = {
    {"DES_ECB", qrel::ALG_DES, QREL_MODE_ECB, 8, 0},
    {"DES_CBC", qrel::ALG_DES, QREL_MODE_CBC, 8, 8},
    {"DES_CFB", qrel::ALG_DES, QREL_MODE_CFB, 8, 8},
    {"TDES_CBC", qrel::ALG_DES_EDE3, QREL_MODE_CBC, 24, 8},
    {"SEED_CBC", qrel::ALG_SEED, QREL_MODE_CBC, 16, 16},
    {"AES128_CBC", qrel::ALG_AES_128, QREL_MODE_CBC, 16, 16},
    {"AES256_ECB", qrel::ALG_AES_256, QREL_MODE_ECB, 32, 16},
    {"ARIA128_CBC", qrel::ALG_ARIA_128, QREL_MODE_CBC, 16, 16},
    {"RC2_CBC", qrel::ALG_RC2_128, QREL_MODE_CBC, 16, 8},
    {"RC4", qrel::ALG_RC4, QREL_MODE_CBC, 16, 0},
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class EmptyCiphertext : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyCiphertext, FailsWithPadding) {
    const EmptyCase& c = GetParam();
    const Bytes ko = keyObject(c.algId, qxtest::testBytes((size_t)c.keyLen, 91));
    ASSERT_FALSE(ko.empty());
    const Bytes iv(c.ivLen > 0 ? (size_t)c.ivLen : 0, 0x24);
    for (int32_t pad : {QREL_PAD_PKCS5, QREL_PAD_PKCS7}) {
        SCOPED_TRACE(pad);
        EXPECT_EQ(crypt(false, c.algId, c.mode, ko, iv, {}, pad).rc, 3114);
        // Staged: Init, an empty Update, Final; and Init straight to Final.
        for (bool withUpdate : {true, false}) {
            QREL_CTX* ctx = QREL_CTX_New();
            ASSERT_NE(ctx, nullptr);
            Bytes key = ko, ivc = iv;
            ASSERT_EQ(QREL_DecryptDataInit(ctx, key.data(), (int32_t)key.size(), c.algId, c.mode,
                                           ivc.empty() ? nullptr : ivc.data(), (int32_t)ivc.size()),
                      0);
            uint8_t out[64];
            int32_t n = 64;
            if (withUpdate) {
                static const uint8_t none = 0;
                ASSERT_EQ(QREL_DecryptDataUpdate(ctx, key.data(), c.mode, out, &n, &none, 0), 0);
                EXPECT_EQ(n, 0);
                n = 64;
            }
            EXPECT_EQ(QREL_DecryptDataFinal(ctx, key.data(), c.mode, out, &n, pad), 1);
            EXPECT_EQ(ctx->errorCode, (uint32_t)QREL_INVALID_ENCRYPTED_DATA);
            QREL_CTX_Free(ctx);
        }
    }
    // The padding block made by encrypting nothing still decrypts to nothing.
    const auto enc = crypt(true, c.algId, c.mode, ko, iv, {}, QREL_PAD_PKCS5);
    ASSERT_EQ(enc.rc, 0);
    EXPECT_FALSE(enc.out.empty());
    const auto dec = crypt(false, c.algId, c.mode, ko, iv, enc.out, QREL_PAD_PKCS5);
    EXPECT_EQ(dec.rc, 0);
    EXPECT_TRUE(dec.out.empty());
    // No padding: empty in, empty out.
    const auto raw = crypt(false, c.algId, c.mode, ko, iv, {}, QREL_PAD_NONE);
    EXPECT_EQ(raw.rc, 0);
    EXPECT_TRUE(raw.out.empty());
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EmptyCiphertext, ::testing::ValuesIn(kEmptyCases),
                         [](const ::testing::TestParamInfo<EmptyCase>& i) { return std::string(i.param.name); });

// ---- return codes ----

TEST(QrelCipher, ReturnCodes) {
    const Bytes des = keyObject(qrel::ALG_DES, fromHex("133457799bbcdff1"));
    const Bytes aes = keyObject(qrel::ALG_AES_128, Bytes(16, 1));
    const Bytes aria = keyObject(qrel::ALG_ARIA_128, Bytes(16, 1));
    const Bytes aes256 = keyObject(qrel::ALG_AES_256, Bytes(32, 1));
    const Bytes data16(16, 0x61), data20(20, 0x61);
    struct Row {
        const char* what;
        int rc;
    };
    std::vector<Row> rows;
    auto add = [&](const char* what, const qreltest::CryptResult& r) { rows.push_back({what, r.rc}); };

    add("1105 two-key triple DES id", crypt(true, 11002, QREL_MODE_CBC, des, Bytes(8, 0), data16, 8));
    add("1105 unknown id", crypt(true, 12345, QREL_MODE_CBC, des, Bytes(8, 0), data16, 8));
    add("1104 SEED has no OFB",
        crypt(true, qrel::ALG_SEED, QREL_MODE_OFB, keyObject(qrel::ALG_SEED, Bytes(16, 2)), Bytes(16, 0), data16, 8));
    add("1104 triple DES has no OFB",
        crypt(true, qrel::ALG_DES_EDE3, QREL_MODE_OFB, keyObject(qrel::ALG_DES_EDE3, qxtest::testBytes(24, 3)),
              Bytes(8, 0), data16, 8));
    add("1104 AES has no CFB", crypt(true, qrel::ALG_AES_128, QREL_MODE_CFB, aes, Bytes(16, 0), data16, 8));
    add("1109 AES ECB without IV", crypt(true, qrel::ALG_AES_128, QREL_MODE_ECB, aes, {}, data16, 8));
    add("1109 CBC IV too short", crypt(true, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(7, 0), data16, 8));
    add("1107 key object too short",
        crypt(true, qrel::ALG_DES, QREL_MODE_CBC, Bytes(des.begin(), des.end() - 1), Bytes(8, 0), data16, 8));
    add("2103 output smaller than input", crypt(true, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(8, 0), data16, 8, 15));
    add("2107 AES-256 key object for AES-128",
        crypt(true, qrel::ALG_AES_128, QREL_MODE_CBC, aes256, Bytes(16, 0), data16, 8));
    add("3110 CBC without padding, 20 bytes", crypt(true, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(8, 0), data20, 0));
    add("3110 triple DES CBC without padding, 20 bytes",
        crypt(true, qrel::ALG_DES_EDE3, QREL_MODE_CBC, keyObject(qrel::ALG_DES_EDE3, qxtest::testBytes(24, 3)),
              Bytes(8, 0), data20, 0));
    add("3103 no room for the padding block",
        crypt(true, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(8, 0), data16, 8, 16));
    add("3101 undefined padding id", crypt(true, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(8, 0), data16, 7));
    add("3114 misaligned ciphertext", crypt(false, qrel::ALG_DES, QREL_MODE_CBC, des, Bytes(8, 0), data20, 8));
    {
        Bytes bad = crypt(true, qrel::ALG_DES, QREL_MODE_ECB, des, {}, fromHex("4142434445464700"), QREL_PAD_NONE).out;
        add("3114 padding byte 0", crypt(false, qrel::ALG_DES, QREL_MODE_ECB, des, {}, bad, QREL_PAD_PKCS5));
        bad = crypt(true, qrel::ALG_DES, QREL_MODE_ECB, des, {}, fromHex("4142434445464709"), QREL_PAD_NONE).out;
        add("3114 padding byte above the block",
            crypt(false, qrel::ALG_DES, QREL_MODE_ECB, des, {}, bad, QREL_PAD_PKCS5));
    }
    const int expect[] = {1105, 1105, 1104, 1104, 1104, 1109, 1109, 1107, 2103, 2107,
                          3110, 3110, 3103, 3101, 3114, 3114, 3114};
    ASSERT_EQ(rows.size(), sizeof expect / sizeof expect[0]);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rc, expect[i]) << rows[i].what;

    // ARIA in ECB mode needs no IV; RC4 takes every mode value.
    EXPECT_EQ(crypt(true, qrel::ALG_ARIA_128, QREL_MODE_ECB, aria, {}, data16, 0).rc, 0);
    const Bytes rc4 = keyObject(qrel::ALG_RC4, Bytes(5, 9));
    for (int32_t mode : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 99})
        EXPECT_EQ(crypt(true, qrel::ALG_RC4, mode, rc4, {}, data20, 0).rc, 0);
    // Null pointers.
    int32_t n = 16;
    uint8_t out[32];
    EXPECT_EQ(QREL_EncryptData(nullptr, 128, qrel::ALG_DES, QREL_MODE_ECB, out, &n, data16.data(), 16, nullptr, 0, 0),
              1106);
    Bytes key = des;
    EXPECT_EQ(
        QREL_EncryptData(key.data(), 128, qrel::ALG_DES, QREL_MODE_ECB, nullptr, &n, data16.data(), 16, nullptr, 0, 0),
        2108);
    EXPECT_EQ(QREL_EncryptData(key.data(), 128, qrel::ALG_DES, QREL_MODE_ECB, out, &n, nullptr, 16, nullptr, 0, 0),
              2108);
    EXPECT_EQ(
        QREL_EncryptData(key.data(), 128, qrel::ALG_DES, QREL_MODE_ECB, out, nullptr, data16.data(), 16, nullptr, 0, 0),
        2108);
}

TEST(QrelCipher, GenerateKeyCodes) {
    uint8_t ko[1200];
    int32_t n = sizeof ko;
    const Bytes raw = qxtest::testBytes(32, 91);
    EXPECT_EQ(QREL_GenerateKey(ko, &n, 11002, raw.data(), 16), 105);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_DES, fromHex("0101010101010101").data(), 8), 107);  // weak DES key
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_DES_EDE3,
                               fromHex("0101010101010101fefefefefefefefe0101010101010101").data(), 24),
              107);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(nullptr, &n, qrel::ALG_DES, raw.data(), 8), 106);
    n = 127;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_DES, raw.data(), 8), 103);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_SEED, nullptr, 16), 108);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_SEED, raw.data(), 15), 101);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_RC4, raw.data(), 0), 101);
    n = sizeof ko;
    EXPECT_EQ(QREL_GenerateKey(ko, &n, qrel::ALG_SHA256, raw.data(), 16), 105);  // a digest id
    // Sizes of the key objects.
    const struct {
        int32_t id, raw, size;
    } sizes[] = {{qrel::ALG_DES, 8, 128},       {qrel::ALG_DES_EDE3, 24, 384}, {qrel::ALG_SEED, 16, 128},
                 {qrel::ALG_RC2_128, 16, 128},  {qrel::ALG_RC2_40, 5, 128},    {qrel::ALG_RC2_256, 32, 128},
                 {qrel::ALG_RC2_64, 8, 128},    {qrel::ALG_RC2_192, 24, 128},  {qrel::ALG_RC4, 7, 1032},
                 {qrel::ALG_AES_128, 16, 488},  {qrel::ALG_AES_192, 24, 488},  {qrel::ALG_AES_256, 32, 488},
                 {qrel::ALG_ARIA_128, 16, 548}, {qrel::ALG_ARIA_192, 24, 548}, {qrel::ALG_ARIA_256, 32, 548}};
    for (const auto& s : sizes) {
        n = sizeof ko;
        EXPECT_EQ(QREL_GenerateKey(ko, &n, s.id, raw.data(), s.raw), 0) << s.id;
        EXPECT_EQ(n, s.size) << s.id;
    }
    // Only the first keyLen bytes of a longer raw key are used.
    EXPECT_EQ(toHex(keyObject(qrel::ALG_SEED, raw)),
              toHex(keyObject(qrel::ALG_SEED, Bytes(raw.begin(), raw.begin() + 16))));
}

}  // namespace
