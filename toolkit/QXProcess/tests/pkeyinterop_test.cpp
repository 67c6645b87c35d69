// The RSA key operations against the openssl command line in both
// directions: signatures of every key size, hash and padding (signed here and
// checked by `openssl dgst -verify`, signed by openssl and checked here, the
// cells the toolkit does not offer refused on both sides), OAEP and PKCS#1
// v1.5 encryption, and the DigestInfo block operations against
// `openssl pkeyutl -sign/-verify` with a digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "KeyOpsTestUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"

namespace {

using namespace qxkeyops;

struct Hash {
    int code;
    const char* name;  // openssl's digest name
    const char* digestInfoPrefix;
};

const Hash kSha1 = {1011, "sha1", "3021300906052b0e03021a05000414"};
const Hash kSha256 = {1012, "sha256", "3031300d060960864801650304020105000420"};
const Hash kSha512 = {1014, "sha512", "3051300d060960864801650304020305000440"};

struct SignCase {
    std::string name;
    int bits;
    Hash hash;
    bool pss;
    bool offered;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

std::vector<SignCase> signCases() {
    std::vector<SignCase> out;
    for (int bits : {1024, 2048})
        for (const Hash& h : {kSha1, kSha256, kSha512})
            for (bool pss : {false, true}) {
                // SHA-512 needs a 2048-bit key and is not offered with PSS.
                const bool offered = h.code != 1014 || (bits == 2048 && !pss);
                out.push_back({"RSA" + std::to_string(bits) + "_" + h.name + (pss ? "_PSS" : "_v15"), bits, h, pss,
                               offered});
            }
    return out;
}

std::string sigopts(const SignCase& c) {
    return c.pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1 -sigopt rsa_mgf1_md:" +
                       std::string(c.hash.name)
                 : "";
}

class RsaSignatureMatrix : public ::testing::TestWithParam<SignCase> {};

TEST_P(RsaSignatureMatrix, SignedHereVerifiedByOpenssl) {
    const SignCase& c = GetParam();
    const RsaKey& key = rsaKey(c.bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> msg = qxtest::testBytes(1000, static_cast<uint32_t>(c.bits + c.hash.code));
    B514Q::ByteString data = bsOf(msg), sig("untouched");
    B514Q::ByteString pkcs8 = key.pkcs8;
    PPrivateKey signer;
    const int rc = signer.genSignature(pkcs8, c.hash.code, data, &sig, nullptr, false, c.pss ? 1 : 0);
    if (!c.offered) {
        EXPECT_EQ(rc, 10);
        EXPECT_TRUE(contains(signer.getErrorInfo(), "genSignature-algUtil(10)")) << str(signer.getErrorInfo());
        EXPECT_EQ(str(sig), "untouched");
        return;
    }
    ASSERT_EQ(rc, 0) << str(signer.getErrorInfo());
    EXPECT_EQ(sig.getLength(), c.bits / 8);
    qxtest::writeFile(dir.file("m"), msg);
    qxtest::writeFile(dir.file("s"), bytes(sig));
    std::string out;
    EXPECT_EQ(qxtest::openssl(std::string("dgst -") + c.hash.name + sigopts(c) + " -verify " + key.pub +
                                  " -signature " + dir.file("s") + " " + dir.file("m"),
                              &out),
              0)
        << out;
    // One changed octet of the message: openssl refuses it too.
    std::vector<uint8_t> other = msg;
    other[500] ^= 1;
    qxtest::writeFile(dir.file("m2"), other);
    EXPECT_NE(qxtest::openssl(std::string("dgst -") + c.hash.name + sigopts(c) + " -verify " + key.pub +
                                  " -signature " + dir.file("s") + " " + dir.file("m2"),
                              &out),
              0);
}

TEST_P(RsaSignatureMatrix, SignedByOpensslVerifiedHere) {
    const SignCase& c = GetParam();
    const RsaKey& key = rsaKey(c.bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> msg = qxtest::testBytes(777, static_cast<uint32_t>(c.bits * 3 + c.hash.code));
    qxtest::writeFile(dir.file("m"), msg);
    std::string out;
    const int signedByOpenssl = qxtest::openssl(std::string("dgst -") + c.hash.name + sigopts(c) + " -sign " +
                                                    key.pem + " -out " + dir.file("s") + " " + dir.file("m"),
                                                &out);
    // openssl cannot fit a PSS block with a 64-octet salt into 1024 bits;
    // a cell not offered is refused before the signature is looked at.
    ASSERT_TRUE(signedByOpenssl == 0 || !c.offered) << out;
    B514Q::ByteString data = bsOf(msg);
    B514Q::ByteString sig = signedByOpenssl == 0 ? bsOf(qxtest::readFile(dir.file("s")))
                                                 : bsOf(std::vector<uint8_t>(c.bits / 8, 0x5a));
    B514Q::ByteString spki = key.spki;
    PPublicKey verifier;
    const int rc = verifier.verifySignature(spki, data, sig, c.hash.code, c.pss ? 1 : 0);
    if (!c.offered) {
        EXPECT_EQ(rc, 5);
        EXPECT_TRUE(contains(verifier.getErrorInfo(), "verifySignature-algUtil(5)")) << str(verifier.getErrorInfo());
        return;
    }
    EXPECT_EQ(rc, 0) << str(verifier.getErrorInfo());
    // The other padding, another hash, another message, a changed signature.
    EXPECT_EQ(verifier.verifySignature(spki, data, sig, c.hash.code, c.pss ? 0 : 1), c.hash.code == 1014 ? 5 : 6);
    const int otherHash = c.hash.code == 1011 ? 1012 : 1011;
    EXPECT_EQ(verifier.verifySignature(spki, data, sig, otherHash, c.pss ? 1 : 0), 6);
    B514Q::ByteString shorter = bsOf(std::vector<uint8_t>(msg.begin(), msg.end() - 1));
    EXPECT_EQ(verifier.verifySignature(spki, shorter, sig, c.hash.code, c.pss ? 1 : 0), 6);
    std::vector<uint8_t> bad = bytes(sig);
    bad[bad.size() / 2] ^= 0x40;
    B514Q::ByteString badSig = bsOf(bad);
    EXPECT_EQ(verifier.verifySignature(spki, data, badSig, c.hash.code, c.pss ? 1 : 0), 6);
    EXPECT_TRUE(contains(verifier.getErrorInfo(), "verifySignature-sign.VerifyData(6)"))
        << str(verifier.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(Cells, RsaSignatureMatrix, ::testing::ValuesIn(signCases()), qxtest::ByName());

// ---------------------------------------------------------------- encryption

struct CryptCase {
    std::string name;
    int bits;
    int oaep;  // 1: OAEP
    Hash hash;
};

void PrintTo(const CryptCase& c, std::ostream* os) { *os << c.name; }

const CryptCase kCryptCases[] = {
    {"RSA1024_OAEP_sha1", 1024, 1, kSha1},   {"RSA2048_OAEP_sha1", 2048, 1, kSha1},
    {"RSA2048_OAEP_sha256", 2048, 1, kSha256}, {"RSA1024_v15", 1024, 0, kSha1},
    {"RSA2048_v15", 2048, 0, kSha1},
};

std::string pkeyopts(const CryptCase& c) {
    if (!c.oaep) return " -pkeyopt rsa_padding_mode:pkcs1";
    return std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + c.hash.name +
           " -pkeyopt rsa_mgf1_md:" + c.hash.name;
}

// The message of a block that is well formed under PKCS#1 v1.5 encryption
// padding: 00 02, at least eight nonzero bytes, 00, the message.
bool v15Payload(const std::vector<uint8_t>& em, std::vector<uint8_t>* msg) {
    if (em.size() < 11 || em[0] != 0x00 || em[1] != 0x02) return false;
    for (size_t i = 2; i < em.size(); ++i) {
        if (em[i] != 0) continue;
        if (i < 10) return false;
        msg->assign(em.begin() + static_cast<long>(i) + 1, em.end());
        return true;
    }
    return false;
}

class RsaEncryption : public ::testing::TestWithParam<CryptCase> {};

TEST_P(RsaEncryption, EncryptedHereDecryptedByOpenssl) {
    const CryptCase& c = GetParam();
    const RsaKey& key = rsaKey(c.bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> plain = qxtest::testBytes(40, static_cast<uint32_t>(c.bits + c.oaep));
    B514Q::ByteString in = bsOf(plain), ct, spki = key.spki;
    PPublicKey enc;
    ASSERT_EQ(enc.encrypt(spki, in, &ct, c.oaep, c.hash.code), 0) << str(enc.getErrorInfo());
    EXPECT_EQ(ct.getLength(), c.bits / 8);
    qxtest::writeFile(dir.file("c"), bytes(ct));
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + key.pem + pkeyopts(c) + " -in " + dir.file("c") +
                                  " -out " + dir.file("p"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::toHex(qxtest::readFile(dir.file("p"))), qxtest::toHex(plain));
    // A second encryption of the same text differs (random padding or seed).
    B514Q::ByteString ct2;
    ASSERT_EQ(enc.encrypt(spki, in, &ct2, c.oaep, c.hash.code), 0);
    EXPECT_NE(hexOf(ct), hexOf(ct2));
}

TEST_P(RsaEncryption, EncryptedByOpensslDecryptedHere) {
    const CryptCase& c = GetParam();
    const RsaKey& key = rsaKey(c.bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> plain = qxtest::testBytes(33, static_cast<uint32_t>(c.bits * 7 + c.oaep));
    qxtest::writeFile(dir.file("p"), plain);
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + key.pub + pkeyopts(c) + " -in " + dir.file("p") +
                                  " -out " + dir.file("c"),
                              &out),
              0)
        << out;
    B514Q::ByteString ct = bsOf(qxtest::readFile(dir.file("c"))), pkcs8 = key.pkcs8, back("untouched");
    PPrivateKey dec;
    ASSERT_EQ(dec.decrypt(pkcs8, ct, &back, c.oaep, c.hash.code), 0) << str(dec.getErrorInfo());
    EXPECT_EQ(hexOf(back), qxtest::toHex(plain));
    // The other padding fails with the one decryption code. An OAEP block is
    // random to the PKCS#1 v1.5 rules, and about one in 260 of them is well
    // formed under those (00 02, eight nonzero bytes, a zero): openssl's raw
    // decryption tells which, and such a block yields the bytes after its zero.
    std::string expected = "untouched";
    int expectedRc = 4107;
    if (c.oaep) {
        ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + key.pem + " -pkeyopt rsa_padding_mode:none -in " +
                                      dir.file("c") + " -out " + dir.file("raw"),
                                  &out),
                  0)
            << out;
        std::vector<uint8_t> tail;
        if (v15Payload(qxtest::readFile(dir.file("raw")), &tail)) {
            expected.assign(tail.begin(), tail.end());
            expectedRc = 0;
        }
    }
    B514Q::ByteString wrong("untouched");
    EXPECT_EQ(dec.decrypt(pkcs8, ct, &wrong, c.oaep ? 0 : 1, 1011), expectedRc);
    EXPECT_EQ(hexOf(wrong), qxtest::toHex(std::vector<uint8_t>(expected.begin(), expected.end())));
}

INSTANTIATE_TEST_SUITE_P(Schemes, RsaEncryption, ::testing::ValuesIn(kCryptCases), qxtest::ByName());

// ------------------------------------------------------- DigestInfo blocks

class DigestInfoBlock : public ::testing::TestWithParam<int> {};

// The caller-built DigestInfo signed with the raw private-key operation is an
// ordinary PKCS#1 v1.5 signature to openssl, and openssl's is taken apart
// here into the same DigestInfo.
TEST_P(DigestInfoBlock, BothWaysWithOpenssl) {
    const int bits = GetParam();
    const RsaKey& key = rsaKey(bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> digest = qxtest::testBytes(32, static_cast<uint32_t>(bits));
    qxtest::writeFile(dir.file("d"), digest);
    B514Q::ByteString digestInfo = bsHex(std::string(kSha256.digestInfoPrefix) + qxtest::toHex(digest));
    B514Q::ByteString pkcs8 = key.pkcs8, spki = key.spki, sig, back;

    PPrivateKey pri;
    ASSERT_EQ(pri.encrypt(pkcs8, digestInfo, &sig), 0) << str(pri.getErrorInfo());
    qxtest::writeFile(dir.file("ours"), bytes(sig));
    std::string out;
    EXPECT_EQ(qxtest::openssl("pkeyutl -verify -pubin -inkey " + key.pub + " -pkeyopt digest:sha256 -in " +
                                  dir.file("d") + " -sigfile " + dir.file("ours"),
                              &out),
              0)
        << out;

    ASSERT_EQ(qxtest::openssl("pkeyutl -sign -inkey " + key.pem + " -pkeyopt digest:sha256 -in " + dir.file("d") +
                                  " -out " + dir.file("theirs"),
                              &out),
              0)
        << out;
    B514Q::ByteString theirs = bsOf(qxtest::readFile(dir.file("theirs")));
    EXPECT_EQ(hexOf(theirs), hexOf(sig));  // type 1 padding is deterministic
    PPublicKey pub;
    ASSERT_EQ(pub.decrypt(spki, theirs, &back), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(hexOf(back), hexOf(digestInfo));
}

INSTANTIATE_TEST_SUITE_P(Bits, DigestInfoBlock, ::testing::Values(1024, 2048),
                         [](const ::testing::TestParamInfo<int>& i) { return "RSA" + std::to_string(i.param); });

}  // namespace
