// RC2: published vectors, key expansion edge cases, the mode template and
// OpenSSL (command line, and its library through python for key sizes the
// command line cannot reach) as peers.
#include <gtest/gtest.h>

#include <cstring>

#include "CaseName.h"
#include "Cipher8TestUtil.h"
#include "RC2.h"
#include "RC2_CBC.h"
#include "RC2_CFB.h"
#include "RC2_ECB.h"

using c8test::Bytes;
using c8test::ModePair;
using qxtest::fromHex;
using qxtest::testBytes;

namespace {

// The lambdas keep the raw schedule pointer, so the E_RC2_KEY must outlive the returned pair. Only
// CFB uses seg. The ECB lambdas drop their IV argument, which is why callers may hand them an
// empty buffer or nullptr.
ModePair rc2Mode(const E_RC2_KEY* k, const std::string& m, int32_t seg = 8) {
    if (m == "ECB")
        return {[k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_RC2_ECB_Encrypt(k, o, i, n); },
                [k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t*) { E_RC2_ECB_Decrypt(k, o, i, n); }};
    if (m == "CBC")
        return {[k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_RC2_CBC_Encrypt(k, o, i, n, v); },
                [k](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_RC2_CBC_Decrypt(k, o, i, n, v); }};
    if (m == "CFB")
        return {[k, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_RC2_CFB_Encrypt(k, o, i, n, v, seg); },
                [k, seg](uint8_t* o, const uint8_t* i, int32_t n, uint8_t* v) { E_RC2_CFB_Decrypt(k, o, i, n, v, seg); }};
    // ADD_FAILURE is used because the fatal gtest macros cannot appear in a function that returns
    // a value. The caller gets an empty pair with the failure already recorded.
    ADD_FAILURE() << "no mode " << m;
    return {};
}

}  // namespace

// Each record is run four ways: encrypt and decrypt into a separate buffer, then both again in
// place. ECB records also go through the one-block functions.
TEST(Rc2Vectors, AllRecords) {
    auto all = qxtest::loadVectors("rc2.txt");
    // The exact count stops a truncated or partly parsed vector file from passing with fewer
    // iterations. It has to change together with rc2.txt.
    ASSERT_EQ(all.size(), 44u);
    for (const auto& rec : all) {
        SCOPED_TRACE(rec.str("id"));
        // The loop has no padding step, so a record that asks for padding must stop the test
        // instead of being compared wrongly.
        ASSERT_FALSE(rec.has("padding"));
        Bytes key = rec.bytes("key");
        E_RC2_KEY ks;
        // Effective bits are passed apart from the key length, since RC2 can limit the strength of
        // a long key during expansion.
        E_RC2_GenerateKey(&ks, key.data(), (int32_t)key.size(), (int32_t)rec.num("effective_bits"));
        std::string mode = rec.str("mode");
        ModePair mp = rc2Mode(&ks, mode, rec.has("segment") ? (int32_t)rec.num("segment") : 8);
        Bytes pt = rec.bytes("plaintext"), ct = rec.bytes("ciphertext");
        ASSERT_EQ(pt.size() % 8, 0u);
        Bytes iv0 = mode == "ECB" ? Bytes() : rec.bytes("iv");
        Bytes iv = iv0;
        // The run moves iv on as the mode chains, so iv is copied to ivEnc afterwards and reset to
        // iv0 before every further run.
        EXPECT_EQ(c8test::hex(c8test::run(mp.enc, pt, iv, ct.size())), c8test::hex(ct));
        Bytes ivEnc = iv;
        iv = iv0;
        EXPECT_EQ(c8test::hex(c8test::run(mp.dec, ct, iv, pt.size())), c8test::hex(pt));
        // Both directions must leave the same chaining value, because CBC and CFB feed back
        // ciphertext whichever way they run.
        EXPECT_EQ(iv, ivEnc);
        iv = iv0;
        EXPECT_EQ(c8test::runInPlace(mp.enc, pt, iv, ct.size()), ct);
        iv = iv0;
        EXPECT_EQ(c8test::runInPlace(mp.dec, ct, iv, pt.size()), pt);
        if (mode == "ECB") {
            // The one-block functions on the first block's words.
            uint32_t b[2], p[2], c[2];
            for (int w = 0; w < 2; w++) {
                // Words are little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is cast
                // before its shift because a uint8_t promotes to int, and a value of 0x80 or more
                // shifted by 24 would not fit there.
                p[w] = pt[4 * w] | pt[4 * w + 1] << 8 | pt[4 * w + 2] << 16 | (uint32_t)pt[4 * w + 3] << 24;
                c[w] = ct[4 * w] | ct[4 * w + 1] << 8 | ct[4 * w + 2] << 16 | (uint32_t)ct[4 * w + 3] << 24;
            }
            b[0] = p[0];
            b[1] = p[1];
            E_RC2_Encrypt(&ks, b);
            EXPECT_EQ(b[0], c[0]);
            EXPECT_EQ(b[1], c[1]);
            // b still holds the ciphertext from the call above, as the one-block functions work in
            // place, so decrypting it must bring back p.
            E_RC2_Decrypt(&ks, b);
            EXPECT_EQ(b[0], p[0]);
            EXPECT_EQ(b[1], p[1]);
        }
    }
}

TEST(Rc2KeySetup, OutOfRangeArguments) {
    Bytes key = testBytes(200, 21);
    E_RC2_KEY a, b;
    // Effective bits outside 1..1024 behave as 1024.
    E_RC2_GenerateKey(&a, key.data(), 16, 1024);
    for (int32_t bits : {0, -1, 1025, 100000}) {
        E_RC2_GenerateKey(&b, key.data(), 16, bits);
        // Comparing the whole schedule is stricter than comparing ciphertexts: every expanded word
        // must match.
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << bits;
    }
    // 1023 is in range and must give another schedule, which shows that the bits argument is used
    // and not just replaced by 1024 everywhere.
    E_RC2_GenerateKey(&b, key.data(), 16, 1023);
    EXPECT_NE(memcmp(&a, &b, sizeof a), 0);
    // Keys beyond 128 bytes use their first 128.
    E_RC2_GenerateKey(&a, key.data(), 128, 64);
    // The buffer holds 200 bytes, so both lengths are readable and only the cut at 128 can make
    // the schedules equal.
    for (int32_t len : {129, 200}) {
        E_RC2_GenerateKey(&b, key.data(), len, 64);
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << len;
    }
    // An empty key expands deterministically and reads nothing.
    E_RC2_GenerateKey(&a, nullptr, 0, 40);
    // A negative length counts as empty. With a null pointer, reading even one key byte would
    // crash the test.
    E_RC2_GenerateKey(&b, nullptr, -3, 40);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

TEST(Rc2Modes, TemplateEdgeCases) {
    Bytes key = fromHex("88bca90e90875a7f0f79c384627bafb2");
    E_RC2_KEY ks;
    E_RC2_GenerateKey(&ks, key.data(), 16, 128);
    Bytes none, pt = testBytes(20, 22), iv0 = testBytes(8, 23);
    // ECB over 12 bytes writes 16: the last 4 bytes and 4 zero bytes.
    ModePair ecb = rc2Mode(&ks, "ECB");
    Bytes p12(pt.begin(), pt.begin() + 12), p16 = p12;
    // p16 is p12 with the zero padding written out, so equal ciphertexts prove what the mode fills
    // the short block with.
    p16.resize(16, 0);
    Bytes c12 = c8test::run(ecb.enc, p12, none, 16);
    EXPECT_EQ(c12, c8test::run(ecb.enc, p16, none, 16));
    Bytes out(16, 0x5A);
    // The length is 12, but c12 holds both full ciphertext blocks, and the second is needed whole
    // to recover its 4 plaintext bytes. The 0x5A fill then shows that nothing past byte 12 was
    // written.
    ecb.dec(out.data(), c12.data(), 12, nullptr);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), p12);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), Bytes(4, 0x5A));
    // CBC: one call equals two, and the IV buffer ends on the last block.
    ModePair cbc = rc2Mode(&ks, "CBC");
    Bytes ivA = iv0, ivB = iv0;
    Bytes one = c8test::run(cbc.enc, p16, ivA, 16);
    Bytes a = c8test::run(cbc.enc, Bytes(p16.begin(), p16.begin() + 8), ivB, 8);
    // This call continues from the ivB that the previous call left. Starting again from iv0 would
    // break the match with the single call.
    Bytes b = c8test::run(cbc.enc, Bytes(p16.begin() + 8, p16.end()), ivB, 8);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, one);
    EXPECT_EQ(ivA, Bytes(one.begin() + 8, one.end()));
    EXPECT_EQ(ivB, ivA);
    Bytes ivZ = iv0;
    // With length 0 there is no ciphertext block to chain, so the IV must stay as it was.
    cbc.enc(out.data(), pt.data(), 0, ivZ.data());
    EXPECT_EQ(ivZ, iv0);
    // CFB segment 8 over 20 bytes writes 16; segment 9 does nothing.
    ModePair cfb = rc2Mode(&ks, "CFB");
    Bytes ivC = iv0, o(20, 0x44);
    // 20 bytes hold two whole 8-byte segments, and the remaining 4 are left alone. The 0x44 fill
    // makes that visible, and the IV ends as ciphertext bytes 8 to 15.
    cfb.enc(o.data(), pt.data(), 20, ivC.data());
    EXPECT_EQ(Bytes(o.begin() + 16, o.end()), Bytes(4, 0x44));
    EXPECT_EQ(ivC, Bytes(o.begin() + 8, o.begin() + 16));
    Bytes ivD = iv0, back(16);
    cfb.dec(back.data(), o.data(), 16, ivD.data());
    EXPECT_EQ(back, Bytes(pt.begin(), pt.begin() + 16));
    ModePair cfb9 = rc2Mode(&ks, "CFB", 9);
    Bytes ivE = iv0, o9(20, 0x44);
    // A segment cannot be longer than the 8-byte block. The call must leave both the output and
    // the IV unchanged.
    cfb9.enc(o9.data(), pt.data(), 20, ivE.data());
    EXPECT_EQ(o9, Bytes(20, 0x44));
    EXPECT_EQ(ivE, iv0);
    // CFB segment 1 against its own decryption and the segment-8 first byte.
    ModePair cfb1 = rc2Mode(&ks, "CFB", 1);
    Bytes ivF = iv0, ivG = iv0;
    // One-byte segments leave no remainder, so all 20 bytes are processed here.
    Bytes c1 = c8test::run(cfb1.enc, pt, ivF, 20);
    // Both segment sizes mask the first byte with the same byte of the encrypted IV. From the
    // second byte on, the one-byte form has already shifted its register, so only the first byte
    // is compared.
    EXPECT_EQ(c1[0], o[0]);
    EXPECT_EQ(c8test::run(cfb1.dec, c1, ivG, 20), pt);
    EXPECT_EQ(ivF, ivG);
}

// The engine's settings that the openssl command line offers: (16, 128) as
// rc2-*, (5, 40) as rc2-40-cbc and (8, 64) as rc2-64-cbc.
struct Rc2Peer {
    const char* cipher;
    // Key length in bytes and effective bits must be the ones the openssl cipher name implies, or
    // the two sides would expand different schedules.
    int keyLen;
    int bits;
    const char* mode;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Rc2Peer.
void PrintTo(const Rc2Peer& c, std::ostream* os) { *os << c.cipher; }

class Rc2PeerTest : public ::testing::TestWithParam<Rc2Peer> {};

TEST_P(Rc2PeerTest, MatchesOpensslBothWays) {
    const Rc2Peer& pc = GetParam();
    for (uint32_t trial = 0; trial < 2; trial++) {
        // The IV, plaintext and second plaintext use seed + 1 to seed + 3. The step of 11 between
        // trials keeps those seeds apart: 316 and 327 for a 16-byte key.
        uint32_t seed = 300 + trial * 11 + (uint32_t)pc.keyLen;
        Bytes key = testBytes((size_t)pc.keyLen, seed);
        E_RC2_KEY ks;
        E_RC2_GenerateKey(&ks, key.data(), pc.keyLen, pc.bits);
        ModePair mp = rc2Mode(&ks, pc.mode);
        Bytes iv0 = std::string(pc.mode) == "ECB" ? Bytes() : testBytes(8, seed + 1);
        // Trial 0 uses 16 bytes and trial 1 uses 8 * 31 = 248. Both are whole blocks, so no
        // padding rule enters the comparison.
        size_t len = 8 * (2 + trial * 29);
        Bytes pt = testBytes(len, seed + 2);
        Bytes iv = iv0, theirs, plain;
        Bytes ours = c8test::run(mp.enc, pt, iv, len);
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, false, key, iv0, pt, theirs));
        EXPECT_EQ(c8test::hex(ours), c8test::hex(theirs));
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, true, key, iv0, ours, plain));
        EXPECT_EQ(plain, pt);
        // A fresh plaintext encrypted by openssl makes the decryption work on ciphertext that this
        // engine has not produced itself.
        Bytes other = testBytes(len, seed + 3), theirCt;
        ASSERT_TRUE(c8test::opensslEnc(pc.cipher, false, key, iv0, other, theirCt));
        iv = iv0;
        EXPECT_EQ(c8test::run(mp.dec, theirCt, iv, len), other);
    }
}

INSTANTIATE_TEST_SUITE_P(Openssl, Rc2PeerTest,
                         ::testing::Values(Rc2Peer{"rc2-ecb", 16, 128, "ECB"}, Rc2Peer{"rc2-cbc", 16, 128, "CBC"},
                                           Rc2Peer{"rc2-cfb", 16, 128, "CFB"}, Rc2Peer{"rc2-40-cbc", 5, 40, "CBC"},
                                           Rc2Peer{"rc2-64-cbc", 8, 64, "CBC"}),
                         [](const ::testing::TestParamInfo<Rc2Peer>& i) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so rc2-40-cbc becomes rc2_40_cbc.
                             std::string n = i.param.cipher;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// Key sizes and effective bits the command line cannot set, among them the
// engine's (24, 192) and (32, 256): OpenSSL's own RC2 key setup and ECB,
// reached from python through libcrypto.
TEST(Rc2Peer, OpensslLibraryOtherKeySizes) {
    std::string probe;
    // Looking up the symbol makes python exit with an error if the library or the function is
    // absent. That turns into a skip, with the python message in it because stderr is merged.
    if (qxtest::runCommand("python3 -c \"import ctypes; ctypes.CDLL('libcrypto.so.3').RC2_set_key\" 2>&1", &probe) != 0)
        GTEST_SKIP() << "libcrypto RC2 not reachable from python: " << probe;
    struct Case {
        int keyLen, bits;
    } cases[] = {{24, 192}, {32, 256}, {1, 8}, {7, 50}, {40, 1024}, {128, 1000}, {16, 1}};
    // One python run for all cases: each input line "key bits plaintext",
    // each output line the ECB ciphertext.
    std::string lines;
    // keys and pts run parallel to cases, so output line i can be checked against index i later.
    std::vector<Bytes> keys, pts;
    for (const Case& c : cases) {
        keys.push_back(testBytes((size_t)c.keyLen, 500 + (uint32_t)c.keyLen));
        pts.push_back(testBytes(64, 600 + (uint32_t)c.bits));
        lines += c8test::hex(keys.back()) + " " + std::to_string(c.bits) + " " + c8test::hex(pts.back()) + "\n";
    }
    // RC2_ecb_encrypt handles one block per call, with 1 meaning encrypt, hence the loop in steps
    // of 8. The script reads o.raw because o.value would stop at the first zero byte. The split
    // needs three non-empty fields, so an empty key could not be sent this way.
    std::string py =
        "import ctypes,sys\n"
        "c=ctypes.CDLL('libcrypto.so.3')\n"
        "for line in open(sys.argv[1]):\n"
        "  h,b,p=line.split();key=bytes.fromhex(h);pt=bytes.fromhex(p)\n"
        "  k=ctypes.create_string_buffer(512)\n"
        "  c.RC2_set_key(k,len(key),key,int(b))\n"
        "  o=ctypes.create_string_buffer(8);r=b''\n"
        "  for i in range(0,len(pt),8):\n"
        "    c.RC2_ecb_encrypt(pt[i:i+8],o,k,1);r+=o.raw\n"
        "  print(r.hex())\n";
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("rc2.py"), py);
    qxtest::writeFile(dir.file("cases"), lines);
    std::string out;
    ASSERT_EQ(qxtest::runCommand("python3 " + qxtest::shq(dir.file("rc2.py")) + " " + qxtest::shq(dir.file("cases")), &out),
              0)
        << out;
    size_t pos = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].keyLen);
        size_t nl = out.find('\n', pos);
        // A missing newline means that python printed fewer lines than there are cases, and the
        // substring below would then be meaningless.
        ASSERT_NE(nl, std::string::npos);
        std::string want = out.substr(pos, nl - pos);
        pos = nl + 1;
        E_RC2_KEY ks;
        E_RC2_GenerateKey(&ks, keys[i].data(), cases[i].keyLen, cases[i].bits);
        c8test::ModePair ecb = rc2Mode(&ks, "ECB");
        Bytes none;
        EXPECT_EQ(c8test::hex(c8test::run(ecb.enc, pts[i], none, 64)), want);
        EXPECT_EQ(c8test::run(ecb.dec, fromHex(want), none, 64), pts[i]);
    }
}
