// The symmetric key objects (3DES, SEED, ARIA, AES) on published CBC vectors
// fed in uneven pieces, and against "openssl enc" both ways with the IV ahead
// of the ciphertext as XML Encryption carries it; XML Encryption padding with
// arbitrary pad bytes; short keys, bad padding and misaligned input refused.
#include <xsec/enc/XSECCryptoException.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoProvider.h"
#include "QXTKCryptoSymmetricKey.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Both parameterized suites build their cases from these rows, so a row added to the table is run
// against the published vectors and against openssl.
struct AlgRow {
    const char* vectorName;  // algorithm field of the vector files
    const char* file;
    // An int because the table mixes constants of XSECCryptoSymmetricKey and
    // QXTKCryptoSymmetricKey; it is cast to the enum only where the provider asks for it.
    int type;
    const char* opensslCipher;
    bool legacy;  // openssl needs the legacy provider
};

const AlgRow kAlgs[] = {
    {"TDES", "des.txt", XSECCryptoSymmetricKey::KEY_3DES_192, "des-ede3-cbc", false},
    {"SEED", "seed.txt", QXTKCryptoSymmetricKey::kKeySEED128, "seed-cbc", true},
    {"ARIA-128", "aria.txt", QXTKCryptoSymmetricKey::kKeyARIA128, "aria-128-cbc", false},
    {"AES-128", "aes.txt", XSECCryptoSymmetricKey::KEY_AES_128, "aes-128-cbc", false},
};

struct VectorCase {
    std::string name;
    int type;
    qxtest::VectorRecord record;
};
// gtest calls this to show the parameter in its messages, so a failure names the vector instead of
// dumping bytes.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

std::vector<VectorCase> vectorCases() {
    std::vector<VectorCase> out;
    for (const AlgRow& a : kAlgs) {
        size_t n = 0;
        for (const qxtest::VectorRecord& r : qxtest::loadVectors(a.file)) {
            // Records with a padding field are left out because the vector test runs with padding
            // off and compares the exact ciphertext.
            if (r.str("algorithm") != a.vectorName || r.str("mode") != "CBC" || r.has("padding")) continue;
            // An empty plaintext would make the piece size pt.size() zero, and the loop in run()
            // would never advance. The test for empty comes first, so only usable records count:
            // the fifth one sees n at 4 and is skipped.
            if (r.bytes("plaintext").empty() || n++ >= 4) continue;
            out.push_back({r.str("id"), a.type, r});
        }
    }
    return out;
}

// Runs the streaming calls over input in pieces of the given size.
Bytes run(QXTKCryptoSymmetricKey& k, bool encrypting, const Bytes& in, size_t piece) {
    // Encrypting can return more than it was given, by an IV and up to one block of padding, at
    // most 32 bytes with 16-byte blocks; 64 spare bytes cover that.
    Bytes out(in.size() + 64);
    unsigned int n = 0;
    // Empty input skips the loop, so all output then comes from the finish call. The piece size
    // must not be zero.
    for (size_t off = 0; off < in.size(); off += piece) {
        const unsigned int take = static_cast<unsigned int>(std::min(piece, in.size() - off));
        // A call may return fewer or more bytes than it took, so the write position follows the
        // returned count and not the input offset.
        n += encrypting ? k.encrypt(in.data() + off, out.data() + n, take, static_cast<unsigned int>(out.size() - n))
                        : k.decrypt(in.data() + off, out.data() + n, take, static_cast<unsigned int>(out.size() - n));
    }
    // Finishing delivers what was held back. Exceptions from here or from the loop pass through to
    // the caller, which the refusal tests rely on.
    n += encrypting ? k.encryptFinish(out.data() + n, static_cast<unsigned int>(out.size() - n))
                    : k.decryptFinish(out.data() + n, static_cast<unsigned int>(out.size() - n));
    out.resize(n);
    return out;
}

class SymmetricVector : public ::testing::TestWithParam<VectorCase> {};

TEST_P(SymmetricVector, CbcWithoutPaddingInPieces) {
    const qxtest::VectorRecord& r = GetParam().record;
    QXTKCryptoProvider p;
    std::unique_ptr<XSECCryptoSymmetricKey> owned(
        p.keySymmetric(static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(GetParam().type)));
    auto& k = static_cast<QXTKCryptoSymmetricKey&>(*owned);
    const Bytes key = r.bytes("key"), iv = r.bytes("iv"), pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
    k.setKey(key.data(), static_cast<unsigned int>(key.size()));
    // Pieces of 1 and 7 bytes cut across the 8 and 16 byte blocks, so partial blocks must be
    // carried between calls. The key is set once and must survive every new init.
    for (size_t piece : {size_t(1), size_t(7), pt.size()}) {
        // The IV given goes ahead of the ciphertext.
        Bytes withIv = iv;
        withIv.insert(withIv.end(), ct.begin(), ct.end());
        k.encryptInit(false, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
        EXPECT_EQ(run(k, true, pt, piece), withIv) << piece;
        // With the IV passed in, the input is the ciphertext alone.
        k.decryptInit(false, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
        EXPECT_EQ(run(k, false, ct, piece), pt) << piece;
        // Without an IV the input's first block is the IV.
        k.decryptInit(false, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
        EXPECT_EQ(run(k, false, withIv, piece), pt) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, SymmetricVector, ::testing::ValuesIn(vectorCases()), qxtest::ByName());

struct AlgCase {
    std::string name;
    AlgRow alg;
};
void PrintTo(const AlgCase& c, std::ostream* os) { *os << c.name; }

std::vector<AlgCase> algCases() {
    std::vector<AlgCase> out;
    for (const AlgRow& a : kAlgs) out.push_back({a.opensslCipher, a});
    return out;
}

class SymmetricOpenssl : public ::testing::TestWithParam<AlgCase> {};

// Passing the key with -K makes openssl write bare ciphertext with no salt header or IV, so the
// callers move the IV themselves. Naming the legacy provider stops the default one from loading by
// itself, hence both are named.
std::string opensslEnc(const AlgRow& a, bool decrypt, const Bytes& key, const Bytes& iv, bool nopad) {
    return std::string("enc ") + (decrypt ? "-d " : "-e ") + "-" + a.opensslCipher + " -K " + qxtest::toHex(key) +
           " -iv " + qxtest::toHex(iv) + (nopad ? " -nopad" : "") +
           (a.legacy ? " -provider legacy -provider default" : "");
}

TEST_P(SymmetricOpenssl, BothWaysWithRandomIvAndPadding) {
    const AlgRow& a = GetParam().alg;
    const unsigned int kl = QXTKCryptoSymmetricKey::keyLength(a.type), b = QXTKCryptoSymmetricKey::blockLength(a.type);
    QXTKCryptoSymmetricKey k(a.type);
    const Bytes key = qxtest::testBytes(kl, 21);
    k.setKey(key.data(), kl);
    qxtest::TempDir dir;
    for (size_t len : {size_t(0), size_t(1), size_t(b), size_t(1000)}) {
        const Bytes pt = qxtest::testBytes(len, static_cast<uint32_t>(len + 3));
        // No IV is passed, so the key object supplies one, which is read back from the front of
        // the output.
        k.encryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
        const Bytes ct = run(k, true, pt, 5);
        // One IV block plus the padded text, where a full last block still gains a whole block of
        // padding. With b = 16, lengths 0 and 1 give 32, 16 gives 48 and 1000 gives 16 + 63 * 16 =
        // 1024. The slices below need at least b bytes, so a mismatch stops the test.
        ASSERT_EQ(ct.size(), b + (len / b + 1) * b) << len;
        const Bytes iv(ct.begin(), ct.begin() + b);
        qxtest::writeFile(dir.file("ct"), Bytes(ct.begin() + b, ct.end()));
        std::string out;
        // openssl checks every pad byte, so this passes only if encryption fills them all with the
        // pad count, which is stricter than what decryption here has to accept.
        ASSERT_EQ(qxtest::openssl(opensslEnc(a, true, key, iv, false) + " -in " + dir.file("ct") + " -out " +
                                      dir.file("pt"),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(qxtest::readFile(dir.file("pt")), pt) << len;
        // openssl's ciphertext, IV put ahead, decrypts here.
        qxtest::writeFile(dir.file("pt"), pt);
        const Bytes theirIv = qxtest::testBytes(b, 99);
        ASSERT_EQ(qxtest::openssl(opensslEnc(a, false, key, theirIv, false) + " -in " + dir.file("pt") + " -out " +
                                  dir.file("ct2")),
                  0);
        Bytes theirs = theirIv;
        const Bytes body = qxtest::readFile(dir.file("ct2"));
        theirs.insert(theirs.end(), body.begin(), body.end());
        k.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
        EXPECT_EQ(run(k, false, theirs, 3), pt) << len;
    }
    // XML Encryption padding: only the last byte counts, the others are arbitrary.
    Bytes padded = qxtest::testBytes(2 * b, 5);
    // The last byte says 3, so three bytes are dropped and 2 * 16 - 3 = 29 remain with 16-byte
    // blocks. Encrypting with -nopad keeps openssl from adding padding of its own.
    padded.back() = 3;
    qxtest::writeFile(dir.file("pt"), padded);
    const Bytes iv = qxtest::testBytes(b, 6);
    ASSERT_EQ(qxtest::openssl(opensslEnc(a, false, key, iv, true) + " -in " + dir.file("pt") + " -out " + dir.file("ct")), 0);
    Bytes ct = iv;
    const Bytes body = qxtest::readFile(dir.file("ct"));
    ct.insert(ct.end(), body.begin(), body.end());
    k.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
    EXPECT_EQ(run(k, false, ct, ct.size()), Bytes(padded.begin(), padded.end() - 3));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SymmetricOpenssl, ::testing::ValuesIn(algCases()), qxtest::ByName());

TEST(SymmetricKey, RefusesBadKeysPaddingAndInput) {
    QXTKCryptoSymmetricKey seed(QXTKCryptoSymmetricKey::kKeySEED128);
    const Bytes shortKey(15, 1);
    seed.setKey(shortKey.data(), 15);
    // setKey takes the 15 bytes without complaint; the refusal is expected when an operation
    // starts.
    EXPECT_THROW(seed.encryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr), XSECCryptoException);
    // A longer key uses its first 16 bytes.
    const Bytes longKey = qxtest::testBytes(32, 4);
    seed.setKey(longKey.data(), 32);
    const Bytes iv(16, 9), pt = qxtest::testBytes(40, 2);
    // The fixed IV makes the two outputs comparable byte for byte.
    seed.encryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
    const Bytes a = run(seed, true, pt, 40);
    seed.setKey(longKey.data(), 16);
    seed.encryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
    EXPECT_EQ(run(seed, true, pt, 40), a);
    EXPECT_THROW(seed.encryptInit(true, XSECCryptoSymmetricKey::MODE_GCM, iv.data()), XSECCryptoException);

    // Pad counts of 0 or beyond the block, and input that is not whole blocks.
    struct Case {
        const char* name;
        Bytes plain;  // encrypted without padding, then decrypted with it
    } cases[] = {{"pad0", Bytes(32, 0)}, {"pad17", Bytes(32, 17)}, {"pad255", Bytes(16, 255)}};
    for (const Case& c : cases) {
        // Padding is off here so that the plaintext's own last byte ends up as the pad count. 17
        // is one more than the block, though the 32 bytes would be long enough to drop that many.
        seed.encryptInit(false, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
        const Bytes ct = run(seed, true, c.plain, 16);
        // The ciphertext still starts with the IV, which is now decrypted as one extra block. The
        // blocks after it chain correctly, so the last byte is still the bad count.
        seed.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
        EXPECT_THROW(run(seed, false, ct, 16), XSECCryptoException) << c.name;
    }
    seed.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
    // 64 bytes less one is 63, which leaves a partial block at the end.
    Bytes cut(a.begin(), a.end() - 1);
    EXPECT_THROW(run(seed, false, cut, 7), XSECCryptoException);
    seed.decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
    EXPECT_THROW(run(seed, false, iv, 16), XSECCryptoException) << "an IV alone is no ciphertext";
    // Without padding, 17 bytes leave one that fills no block.
    seed.encryptInit(false, XSECCryptoSymmetricKey::MODE_CBC, iv.data());
    EXPECT_THROW(run(seed, true, Bytes(17, 1), 17), XSECCryptoException);
    // Streaming calls without a start.
    QXTKCryptoSymmetricKey fresh(QXTKCryptoSymmetricKey::kKeyARIA128);
    unsigned char buf[32];
    EXPECT_THROW(fresh.decrypt(buf, buf, 16, 32), XSECCryptoException);
    EXPECT_THROW(QXTKCryptoSymmetricKey(QXTKCryptoSymmetricKey::kKeyNEAT128), XSECCryptoException);
}

TEST(SymmetricKey, EcbAndClone) {
    // ECB on the first SEED ECB vector.
    for (const qxtest::VectorRecord& r : qxtest::loadVectors("seed.txt")) {
        if (r.str("mode") != "ECB") continue;
        QXTKCryptoSymmetricKey k(QXTKCryptoSymmetricKey::kKeySEED128);
        const Bytes key = r.bytes("key");
        k.setKey(key.data(), static_cast<unsigned int>(key.size()));
        // The key is set before cloning and never on the copy, so a right result shows that the
        // clone carries it.
        std::unique_ptr<XSECCryptoKey> copy(k.clone());
        auto& c = static_cast<QXTKCryptoSymmetricKey&>(*copy);
        // ECB has no IV, so the output is compared with the bare ciphertext, unlike CBC where the
        // IV leads.
        c.encryptInit(false, XSECCryptoSymmetricKey::MODE_ECB, nullptr);
        EXPECT_EQ(run(c, true, r.bytes("plaintext"), 16), r.bytes("ciphertext"));
        EXPECT_EQ(c.getSymmetricKeyType(), QXTKCryptoSymmetricKey::kKeySEED128);
        break;
    }
}

}  // namespace
