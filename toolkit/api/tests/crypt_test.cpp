// ctest-shards: 2
// The symmetric session cipher against `openssl enc` (every API cipher code,
// the three padding types, the change-IV chain), and its edge cases.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;

namespace {

using Bytes = std::vector<uint8_t>;

using qxtest::hexOf;

// The result borrows the vector's memory: the vector must outlive it unresized, and it must not go
// to QXTK_BINSTR_Delete, which is for outputs of the toolkit. The const_cast is there because
// BINSTR holds a non-const pointer. An empty vector gives length 0 and possibly a null data
// pointer.
BINSTR view(const Bytes& b) { return BINSTR{const_cast<unsigned char*>(b.data()), static_cast<int>(b.size())}; }
// Copies the data, so the result stays usable after QXTK_BINSTR_Delete. A null data pointer gives
// an empty vector, whatever the length says.
Bytes bytes(const BINSTR& b) { return b.data ? Bytes(b.data, b.data + b.length) : Bytes(); }

// One row ties an API cipher code to the openssl name that must give the same bytes. Lengths are
// in bytes, and block is also the IV length.
struct Cipher {
    const char* name;
    int api;
    const char* openssl;  // enc cipher name
    bool legacy;
    size_t keyLen, block;
};
// GoogleTest finds this by argument-dependent lookup and prints the name for the parameter instead
// of a raw byte dump.
void PrintTo(const Cipher& c, std::ostream* os) { *os << c.name; }
// The order matters: the Seed tests take the SEED row as kCiphers[2], so new rows belong after it.
const Cipher kCiphers[] = {
    {"des", 16, "des-cbc", true, 8, 8},           {"des3", 32, "des-ede3-cbc", false, 24, 8},
    {"seed", 48, "seed-cbc", true, 16, 16},       {"aria128", 64, "aria-128-cbc", false, 16, 16},
    {"aria192", 65, "aria-192-cbc", false, 24, 16}, {"aria256", 66, "aria-256-cbc", false, 32, 16},
    {"aes128", 80, "aes-128-cbc", false, 16, 16}, {"aes192", 81, "aes-192-cbc", false, 24, 16},
    {"aes256", 82, "aes-256-cbc", false, 32, 16},
};

// openssl enc over data: encrypt or decrypt, with or without its padding.
Bytes opensslEnc(const Cipher& c, const Bytes& key, const Bytes& iv, const Bytes& data, bool decrypt, bool nopad) {
    // Input and output pass through files in a directory of this call's own, so binary data never
    // has to go through the command line; key and IV go there as hex.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("in"), data);
    std::string args = std::string("enc -") + c.openssl + (decrypt ? " -d" : "") + (nopad ? " -nopad" : "") +
                       " -K " + hexOf(key) + " -iv " + hexOf(iv) + " -in " + d.file("in") + " -out " + d.file("out");
    // Naming a provider stops OpenSSL 3 from loading the default one by itself, so both must be
    // named.
    if (c.legacy) args += " -provider legacy -provider default";
    std::string out;
    // Two bytes can't equal a CBC ciphertext here, whose length is a multiple of 8 or 16, so a
    // failed openssl run shows up as a mismatch in the caller's comparison.
    if (qxtest::openssl(args, &out) != 0) return Bytes{0xde, 0xad};  // never a valid result
    return qxtest::readFile(d.file("out"));
}

class SessionCipher : public ::testing::TestWithParam<Cipher> {};

// The key is set once, before the loop. Outside change-IV mode each encryption starts again from
// that IV, which is why each result can be compared with a separate openssl run using the same IV.
TEST_P(SessionCipher, AgreesWithOpensslEnc) {
    const Cipher& c = GetParam();
    Context ctx;
    Bytes key = qxtest::testBytes(c.keyLen, 7), iv = qxtest::testBytes(c.block, 9);
    BINSTR k = view(key), v = view(iv);
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, c.api, &k, &v), 0u) << errorTextUtf8(ctx.h);
    // The sizes sit around the block boundary: for a 16-byte block 0, 1, 15, 16 and 100, so the
    // padding is 16, 15, 1, 16 and 12 bytes.
    for (size_t n : {size_t(0), size_t(1), c.block - 1, c.block, size_t(100)}) {
        Bytes plain = qxtest::testBytes(n, static_cast<uint32_t>(n + 1));
        // Padding type 1: openssl's own padding, both ways.
        ASSERT_EQ(QXTK_CRYPT_SetPaddingType(ctx.h, 1), 0u);
        BINSTR p = view(plain), out{nullptr, 0}, back{nullptr, 0};
        ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 0u) << n;
        EXPECT_EQ(bytes(out), opensslEnc(c, key, iv, plain, false, false)) << n;
        Bytes theirs = opensslEnc(c, key, iv, plain, false, false);
        BINSTR t = view(theirs);
        // Decrypting openssl's output rather than our own keeps a fault shared by Encrypt and
        // Decrypt from cancelling itself out.
        ASSERT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &t, &back), 0u) << n;
        EXPECT_EQ(bytes(back), plain) << n;
        // Types 2 and 3 through -nopad over data the test pads.
        Bytes pad2 = plain;
        // The count runs from 1 to a full block, never 0: with 16-byte blocks, 15 bytes of data
        // get 1 byte and 16 bytes get 16 more.
        size_t count = c.block - plain.size() % c.block;
        // Type 2 pad bytes hold the count less one, where type 1 holds the count itself. One byte
        // of data in a 16-byte block is followed by 15 bytes of value 14.
        pad2.insert(pad2.end(), count, static_cast<uint8_t>(count - 1));
        ASSERT_EQ(QXTK_CRYPT_SetPaddingType(ctx.h, 2), 0u);
        ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 0u) << n;
        EXPECT_EQ(bytes(out), opensslEnc(c, key, iv, pad2, false, true)) << n;
        theirs = opensslEnc(c, key, iv, pad2, false, true);
        // The view has to be taken again, since the assignment to theirs may have moved its
        // buffer.
        t = view(theirs);
        ASSERT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &t, &back), 0u) << n;
        EXPECT_EQ(bytes(back), plain) << n;
        ASSERT_EQ(QXTK_CRYPT_SetPaddingType(ctx.h, 3), 0u);
        BINSTR p2 = view(pad2);
        // Type 3 adds nothing, so the input must already be whole blocks; the data padded by hand
        // for type 2 serves for that, and the openssl result is the same.
        ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p2, &out), 0u) << n;
        EXPECT_EQ(bytes(out), opensslEnc(c, key, iv, pad2, false, true)) << n;
        ASSERT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &out, &back), 0u) << n;
        // Type 3 strips nothing either: the hand-made padding comes back with the data.
        EXPECT_EQ(bytes(back), pad2) << n;
        QXTK_BINSTR_Delete(&out);
        QXTK_BINSTR_Delete(&back);
    }
}

// Encrypts three messages, each padded on its own, and expects the joined ciphertexts to equal one
// CBC run over the joined padded plaintexts. The third message is encrypted by another context
// that receives just the exported state.
TEST_P(SessionCipher, ChangeIvChainIsOneCbcRun) {
    const Cipher& c = GetParam();
    Bytes key = qxtest::testBytes(c.keyLen, 21), iv = qxtest::testBytes(c.block, 22);
    BINSTR k = view(key), v = view(iv);
    Context a;
    ASSERT_EQ(QXTK_CRYPT_SetEnvChangeIV(a.h), 0u);
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(a.h, c.api, &k, &v), 0u);
    Bytes joinedPlain, joinedCipher;
    // With a 16-byte block the lengths 5, 16 and 51 pad to 16, 32 and 64, so the joined run has
    // 112 bytes and the second context supplies the last 64.
    std::vector<Bytes> messages = {qxtest::testBytes(5, 1), qxtest::testBytes(c.block, 2),
                                   qxtest::testBytes(3 * c.block + 3, 3)};
    for (size_t i = 0; i < 2; ++i) {
        BINSTR p = view(messages[i]), out{nullptr, 0};
        ASSERT_EQ(QXTK_CRYPT_Encrypt(a.h, &p, &out), 0u);
        Bytes padded = messages[i];
        size_t count = c.block - padded.size() % c.block;
        // No padding type was set on this context, so this also relies on type 1 being the
        // default.
        padded.insert(padded.end(), count, static_cast<uint8_t>(count));
        joinedPlain.insert(joinedPlain.end(), padded.begin(), padded.end());
        Bytes cb = bytes(out);
        joinedCipher.insert(joinedCipher.end(), cb.begin(), cb.end());
        QXTK_BINSTR_Delete(&out);
    }
    // The chain state moves into a second context, which goes on with it.
    BINSTR stateKey{nullptr, 0}, stateIv{nullptr, 0};
    // The state has to be read after the last encryption in this context, because the IV moves on
    // with every message.
    ASSERT_EQ(QXTK_CRYPT_GetChangedKeyAndIV(a.h, &stateKey, &stateIv), 0u);
    Context b;
    ASSERT_EQ(QXTK_CRYPT_SetEnvChangeIV(b.h), 0u);
    // The second context never sees the original key or IV. The cipher code must be given again,
    // as the state is passed without it.
    ASSERT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(b.h, c.api, &stateKey, &stateIv), 0u) << errorTextUtf8(b.h);
    BINSTR p = view(messages[2]), out{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_Encrypt(b.h, &p, &out), 0u) << errorTextUtf8(b.h);
    Bytes padded = messages[2];
    size_t count = c.block - padded.size() % c.block;
    padded.insert(padded.end(), count, static_cast<uint8_t>(count));
    joinedPlain.insert(joinedPlain.end(), padded.begin(), padded.end());
    Bytes cb = bytes(out);
    joinedCipher.insert(joinedCipher.end(), cb.begin(), cb.end());
    // The openssl run starts from the original IV and uses -nopad, as every message already
    // carries its padding. A chain restarted at any message would differ from that message's first
    // block on.
    EXPECT_EQ(joinedCipher, opensslEnc(c, key, iv, joinedPlain, false, true));
    QXTK_BINSTR_Delete(&out);
    QXTK_BINSTR_Delete(&stateKey);
    QXTK_BINSTR_Delete(&stateIv);
}
// Both TEST_P bodies run for every row, so a cipher added to kCiphers is covered without further
// changes.
INSTANTIATE_TEST_SUITE_P(Ciphers, SessionCipher, ::testing::ValuesIn(kCiphers), qxtest::ByName());

// Gives each test a new context with a SEED key and IV, not in change-IV mode and with the default
// padding. The key and IV stay in members so that tests can hand the same values to openssl.
class Seed : public ::testing::Test {
protected:
    void SetUp() override {
        key = qxtest::testBytes(16, 1);
        iv = qxtest::testBytes(16, 2);
        BINSTR k = view(key), v = view(iv);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // key.
        ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 48, &k, &v), 0u);
    }
    size_t encryptedLength(size_t n, unsigned int* rc) {
        Bytes plain(n, 0x61);
        BINSTR p = view(plain), out{nullptr, 0};
        *rc = QXTK_CRYPT_Encrypt(ctx.h, &p, &out);
        // The length must be read before the delete. It means something only if rc is 0, so
        // callers check rc first.
        size_t len = static_cast<size_t>(out.length);
        QXTK_BINSTR_Delete(&out);
        return len;
    }
    Context ctx;
    Bytes key, iv;
};

TEST_F(Seed, PaddingLengths) {
    struct {
        int type;
        size_t in, out;
        unsigned int rc;
    } rows[] = {{1, 0, 16, 0},  {1, 16, 32, 0}, {2, 15, 16, 0}, {2, 16, 32, 0},
                {3, 32, 32, 0}, {3, 15, 0, 5005}, {3, 0, 0, 0}};
    // The out column is not compared for rows that expect an error; the 0 beside 5005 is a filler.
    // Type 3 refuses 15 bytes but accepts 0, giving empty output.
    for (const auto& r : rows) {
        ASSERT_EQ(QXTK_CRYPT_SetPaddingType(ctx.h, r.type), 0u);
        unsigned int rc = 0;
        size_t n = encryptedLength(r.in, &rc);
        EXPECT_EQ(rc, r.rc) << r.type << "/" << r.in;
        if (rc == 0) {
            EXPECT_EQ(n, r.out) << r.type << "/" << r.in;
        }
    }
    EXPECT_EQ(QXTK_CRYPT_SetPaddingType(ctx.h, 4), 1004u);
    unsigned int rc = 0;
    // The loop ended on type 3, under which 16 bytes would give 16. Getting 32 shows that the
    // refused type 4 did not leave type 3 in force.
    EXPECT_EQ(encryptedLength(16, &rc), 32u);  // back at type 1
}

TEST_F(Seed, DecryptRefusals) {
    Bytes twelve(12, 1), twentyFour(24, 1);
    BINSTR a = view(twelve), b = view(twentyFour), out{nullptr, 0};
    // 12 bytes is less than one block and gets its own code and text; 24 bytes, a block and a
    // half, gets the general decryption failure.
    EXPECT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &a, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Decrypt] 복호화 할 메시지가 잘못 되었습니다.(길이 오류)");
    EXPECT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &b, &out), 5006u);
    // Kept as a copy, because the context reports the text of its latest error and later calls
    // replace it.
    std::string lengthFault = errorTextUtf8(ctx.h);
    EXPECT_EQ(lengthFault, "[QXTK_CRYPT_Decrypt] 데이터를 복호화하는데 실패하였습니다.");
    // A bad padding reads exactly like any other failure.
    Bytes block(32, 0x33);
    // 32 bytes is two whole blocks, so the length can't be the cause and the failure comes from
    // the padding found after decryption.
    BINSTR c = view(block);
    EXPECT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &c, &out), 5006u);
    EXPECT_EQ(errorTextUtf8(ctx.h), lengthFault);
    EXPECT_EQ(QXTK_CRYPT_Decrypt(ctx.h, nullptr, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Decrypt] 복호화할 데이터를 지정하세요.");
    Bytes ok(16, 0);
    // One whole block, so the null output pointer is the sole fault in the calls below.
    BINSTR d = view(ok);
    EXPECT_EQ(QXTK_CRYPT_Decrypt(ctx.h, &d, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Decrypt] pPlainText의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &d, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Encrypt] pCipherText의 포인터가 NULL입니다.");
}

TEST_F(Seed, PlainModeRepeatsChangeIvModeChains) {
    Bytes plain(20, 0x41);
    BINSTR p = view(plain), first{nullptr, 0}, second{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &first), 0u);
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &second), 0u);
    EXPECT_EQ(bytes(first), bytes(second));
    // Switching mode after two encryptions still starts the chain at the IV from SetUp; the
    // openssl comparison below depends on that.
    ASSERT_EQ(QXTK_CRYPT_SetEnvChangeIV(ctx.h), 0u);
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &first), 0u);
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &second), 0u);
    EXPECT_NE(bytes(first), bytes(second));
    // The second is the CBC continuation of the first.
    Bytes padded = plain;
    // 20 bytes leave 4 in the last block, so type 1 padding adds 12 bytes of value 12, making 32.
    padded.insert(padded.end(), 12, 12);
    Bytes joined = padded;
    joined.insert(joined.end(), padded.begin(), padded.end());
    Bytes cbc = opensslEnc(kCiphers[2], key, iv, joined, false, true);
    Bytes ours = bytes(first);
    Bytes b2 = bytes(second);
    ours.insert(ours.end(), b2.begin(), b2.end());
    EXPECT_EQ(ours, cbc);
    QXTK_BINSTR_Delete(&first);
    QXTK_BINSTR_Delete(&second);
}

TEST_F(Seed, NewKeyInChangeIvModeStartsAFreshChain) {
    ASSERT_EQ(QXTK_CRYPT_SetEnvChangeIV(ctx.h), 0u);
    Bytes plain(16, 0x42);
    BINSTR p = view(plain), out{nullptr, 0};
    // Without this call there would be no old key state or moved IV, and the test could not notice
    // either one surviving the new key.
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 0u);  // builds the key state of the first key
    Bytes key2 = qxtest::testBytes(16, 50), iv2 = qxtest::testBytes(16, 51);
    BINSTR k = view(key2), v = view(iv2);
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 48, &k, &v), 0u);
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 0u);
    // The 16-byte message gains a full padding block, so both sides have 32 bytes. A leftover key
    // or IV from the first chain would change them.
    EXPECT_EQ(bytes(out), opensslEnc(kCiphers[2], key2, iv2, plain, false, false));
    QXTK_BINSTR_Delete(&out);
}

TEST_F(Seed, KeyChecksAndKeyRoundTrip) {
    Bytes k15(15, 1), k16(16, 1), iv16(16, 2), k24(24, 3);
    BINSTR a = view(k15), b = view(k16), v = view(iv16), c = view(k24);
    // The codes separate the causes: 5002 for a key length, 5003 for an IV length, 5000 for an
    // unknown algorithm and 1004 for a missing argument.
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 48, &a, &v), 5002u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] SEED 알고리즘은 16바이트의 Key가 필요합니다.");
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 48, &b, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] 대칭키 암복호화에 사용될 IV(pIV)를 지정하세요.");
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 48, nullptr, &v), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] 대칭키 암복호화에 사용될 key(pKey)를 지정하세요.");
    Bytes iv8(8, 1);
    BINSTR v8 = view(iv8);
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 82, &c, &v), 5002u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] AES 256 알고리즘은 32바이트의 Key가 필요합니다.");
    // The 24-byte key is right for code 65, which leaves the 8-byte IV as the one fault.
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 65, &c, &v8), 5003u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] ARIA 알고리즘은 16바이트의 IV가 필요합니다.");
    EXPECT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 99, &b, &v), 5000u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_SetKeyAndIV] 지원하지 않는 대칭키 알고리즘입니다.");

    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 81, &c, &v), 0u);
    int code = 0;
    BINSTR gk{nullptr, 0}, gv{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(ctx.h, &code, &gk, &gv), 0u);
    EXPECT_EQ(code, 81);
    EXPECT_EQ(bytes(gk), k24);
    EXPECT_EQ(bytes(gv), iv16);
    EXPECT_EQ(QXTK_CRYPT_GetKeyAndIV(ctx.h, nullptr, &gk, &gv), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GetKeyAndIV] pSymAlg의 포인터가 NULL입니다.");

    // RC4: a key without IV is accepted; there is no cipher behind it.
    ASSERT_EQ(QXTK_CRYPT_SetKeyAndIV(ctx.h, 128, &b, nullptr), 0u);
    Bytes plain(4, 1);
    BINSTR p = view(plain), out{nullptr, 0};
    // The code is 5005 and not 5004: a key is set, but encryption with it fails.
    EXPECT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 5005u);

    // Generated keys read back with the lengths of the algorithm.
    ASSERT_EQ(QXTK_CRYPT_GenKeyAndIV(ctx.h, 32), 0u);
    ASSERT_EQ(QXTK_CRYPT_GetKeyAndIV(ctx.h, &code, &gk, &gv), 0u);
    EXPECT_EQ(code, 32);
    EXPECT_EQ(gk.length, 24);
    EXPECT_EQ(gv.length, 8);
    EXPECT_EQ(QXTK_CRYPT_GenKeyAndIV(ctx.h, 7), 5000u);

    ASSERT_EQ(QXTK_CRYPT_ClearKeyAndIV(ctx.h), 0u);
    // After clearing, both Encrypt and GetKeyAndIV report 5004, the code for no key being set.
    EXPECT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 5004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Encrypt] 대칭키 알고리즘의 Key와 IV가 설정되지 않았습니다.");
    EXPECT_EQ(QXTK_CRYPT_GetKeyAndIV(ctx.h, &code, &gk, &gv), 5004u);
    QXTK_BINSTR_Delete(&gk);
    QXTK_BINSTR_Delete(&gv);
}

TEST_F(Seed, ChainStateChecks) {
    BINSTR k{nullptr, 0}, v{nullptr, 0};
    EXPECT_EQ(QXTK_CRYPT_GetChangedKeyAndIV(ctx.h, &k, &v), 5004u);  // no state yet (plain mode)
    ASSERT_EQ(QXTK_CRYPT_SetEnvChangeIV(ctx.h), 0u);
    Bytes plain(3, 1);
    BINSTR p = view(plain), out{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_Encrypt(ctx.h, &p, &out), 0u);
    ASSERT_EQ(QXTK_CRYPT_GetChangedKeyAndIV(ctx.h, &k, &v), 0u);
    EXPECT_EQ(v.length, 16);
    // Three bytes pad to a single block, so here the last block is the whole ciphertext.
    EXPECT_EQ(bytes(v), Bytes(out.data + out.length - 16, out.data + out.length));  // the last ciphertext block
    // A state of the wrong size for the algorithm is refused before use.
    Bytes shortState(k.data, k.data + k.length - 1), shortIv(8, 0);
    // The short state is cut from the exported one by a single byte, so the test needs no fixed
    // state size.
    BINSTR s = view(shortState), si = view(shortIv);
    EXPECT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(ctx.h, 48, &s, &v), 1004u);
    EXPECT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(ctx.h, 48, &k, &si), 1004u);
    EXPECT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(ctx.h, 80, &k, &v), 1004u);  // an AES state is of another size
    EXPECT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(ctx.h, 99, &k, &v), 5000u);
    // The unchanged pair is accepted with its own code, so the refusals above came from the one
    // argument altered in each.
    EXPECT_EQ(QXTK_CRYPT_SetChangedKeyAndIV(ctx.h, 48, &k, &v), 0u);
    QXTK_BINSTR_Delete(&k);
    QXTK_BINSTR_Delete(&v);
    QXTK_BINSTR_Delete(&out);
}

}  // namespace
