// Public-key operations: the checks of each operation and its error chain,
// a PKCS#1 v1.5 signature accepted only over the exact DER DigestInfo (blocks
// made by openssl's raw private-key operation), the SubjectPublicKeyInfo of
// a certificate against `openssl x509 -pubkey`, and the issuer check on a
// chain made by openssl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "KeyOpsTestUtil.h"
#include "OpensslCa.h"
#include "PPublicKey.h"
#include "ULog.h"

namespace {

using namespace qxkeyops;

// These are the DER octets that stand before a SHA-256 digest in a DigestInfo. They end with 0420,
// the header of an OCTET STRING of 32 octets, so appending exactly 64 hex digits of digest
// completes the structure: 19 octets here plus 32 make 51.
const char kSha256Prefix[] = "3031300d060960864801650304020105000420";

// The expected digest comes from the openssl command and not from the toolkit, so a wrong hash in
// the toolkit cannot agree with itself. EXPECT is used because the fatal ASSERT macros need a
// function that returns void.
std::vector<uint8_t> sha256(const std::vector<uint8_t>& data) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), data);
    std::string out;
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + dir.file("d") + " " + dir.file("in"), &out), 0) << out;
    return qxtest::readFile(dir.file("d"));
}

// openssl's private-key operation with PKCS#1 type 1 padding over a block.
B514Q::ByteString rawSign(const RsaKey& key, const std::string& blockHex) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("b"), qxtest::fromHex(blockHex));
    std::string out;
    // Without a digest option pkeyutl pads the input exactly as given and adds no DigestInfo of
    // its own. That is what lets a test sign a malformed block.
    EXPECT_EQ(qxtest::openssl("pkeyutl -sign -inkey " + key.pem + " -in " + dir.file("b") + " -out " + dir.file("s"),
                              &out),
              0)
        << out;
    return bsOf(qxtest::readFile(dir.file("s")));
}

// An RSA SubjectPublicKeyInfo with a modulus of `octets` octets.
B514Q::ByteString rsaSpkiOfSize(int octets) {
    std::vector<uint8_t> modulus(static_cast<size_t>(octets), 0x5b);
    // The first octet has its top bit set, so the bit length is exactly eight times the octet
    // count: 512 octets make a 4096-bit modulus. No private key belongs to it; it serves for
    // checks on the size.
    modulus[0] = 0xc1;
    PPublicKeyUtil u;
    B514Q::ByteString m = bsOf(modulus), out;
    u.setRSAAlgorithm();
    EXPECT_EQ(u.setRSAPubKey(m, 65537L), 0);
    EXPECT_EQ(u.makePublicKeyInfo(&out), 0);
    return out;
}

// -------------------------------------------------------- DigestInfo exactness

struct BlockCase {
    // The name goes into SCOPED_TRACE, so a failure inside the loop tells which block it belongs
    // to.
    const char* name;
    std::string block;  // hex of what the signer put inside the type 1 padding
    bool valid;
};

// The parameter is the RSA key size in bits.
class DigestInfoExact : public ::testing::TestWithParam<int> {};

// Only the DER DigestInfo of the data's SHA-256 digest verifies; the bare
// digest, a DigestInfo without NULL parameters, with a trailing octet, with
// a long-form length or naming another hash are all refused, though each is
// a well-formed type 1 block that the raw public-key operation returns.
TEST_P(DigestInfoExact, OnlyTheDerDigestInfoVerifies) {
    const RsaKey& key = rsaKey(GetParam());
    const std::vector<uint8_t> msg = qxtest::testBytes(300, 9);
    const std::string d = qxtest::toHex(sha256(msg));
    // Each refused row departs from the "der" row in one way. "no_null" drops the two octets 0500,
    // so its lengths fall from 31 and 0d to 2f and 0b. "long_length" writes the same length 49 as
    // 81 31. "trailing_octet" keeps the outer length 31, so the added 00 lies outside the
    // SEQUENCE. "sha512_oid" alters the last octet of the identifier and keeps the 32-octet
    // digest.
    const BlockCase cases[] = {
        {"der", kSha256Prefix + d, true},
        {"bare_digest", d, false},
        {"no_null", "302f300b0609608648016503040201" "0420" + d, false},
        {"trailing_octet", kSha256Prefix + d + "00", false},
        {"long_length", "308131300d060960864801650304020105000420" + d, false},
        {"sha512_oid", "3031300d060960864801650304020305000420" + d, false},
        {"other_digest", std::string(kSha256Prefix) + std::string(64, '0'), false},
    };
    B514Q::ByteString spki = key.spki, data = bsOf(msg);
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        B514Q::ByteString sig = rawSign(key, c.block);
        PPublicKey pub;
        // Hash 1012 is SHA-256 and the final 0 selects PKCS#1 v1.5; a 1 there selects PSS. All
        // refused rows share code 6, so callers cannot tell from the code how the block was wrong.
        EXPECT_EQ(pub.verifySignature(spki, data, sig, 1012, 0), c.valid ? 0 : 6) << str(pub.getErrorInfo());
        if (!c.valid) {
            // noLines puts L where the source line number would be, so the expected text survives
            // edits to PPublicKey.cpp. This entry has no nested entry behind it, because the raw
            // operation succeeded and the comparison of the block failed.
            EXPECT_EQ(noLines(pub.getErrorInfo()),
                      "[PPublicKey.cpp:L]PPublicKey::verifySignature-sign.VerifyData(6),"
                      "The signature does not hold the DigestInfo of the data.");
        }
        // The raw operation must give back the very block that was signed, for refused rows too.
        // This shows that the refusal above comes from the content of the block and not from a
        // damaged signature or the wrong key.
        B514Q::ByteString block;
        ASSERT_EQ(pub.decrypt(spki, sig, &block), 0) << str(pub.getErrorInfo());
        EXPECT_EQ(hexOf(block), c.block);
    }
}

// The suffix makes the test names read RSA1024 and RSA2048 in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Bits, DigestInfoExact, ::testing::Values(1024, 2048),
                         [](const ::testing::TestParamInfo<int>& i) { return "RSA" + std::to_string(i.param); });

// Hash 0 stands for SHA-1.
TEST(PPublicKey, HashZeroIsSha1) {
    const RsaKey& key = rsaKey(2048);
    qxtest::TempDir dir;
    const std::vector<uint8_t> msg = qxtest::testBytes(64, 3);
    qxtest::writeFile(dir.file("m"), msg);
    std::string out;
    // Here openssl hashes the message and builds the DigestInfo itself, so the signature is an
    // ordinary SHA-1 one, unlike the hand-made blocks of rawSign.
    ASSERT_EQ(qxtest::openssl("dgst -sha1 -sign " + key.pem + " -out " + dir.file("s") + " " + dir.file("m"), &out),
              0);
    B514Q::ByteString spki = key.spki, data = bsOf(msg), sig = bsOf(qxtest::readFile(dir.file("s")));
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 0, 0), 0) << str(pub.getErrorInfo());
    // The same signature fails under 1012, so hash 0 selects one particular hash and does not mean
    // that any will do.
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1012, 0), 6);
}

// ------------------------------------------------------------- PSS salt length

struct PssCase {
    // The name becomes the test name through qxtest::ByName, so it has to be unique in the table
    // and made of characters GoogleTest accepts in a name.
    const char* name;
    int bits;
    // The openssl name and the toolkit's number in the next field must mean the same hash: "sha1"
    // goes with 1011 and "sha256" with 1012.
    const char* md;
    int hash;
    int salt;  // the salt length openssl signs with
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const PssCase& c, std::ostream* os) { *os << c.name; }

// openssl signs with a given salt length; the signature verifies with that
// length only, and verifySignature (the digest length) takes it only when the
// two agree.
class PssSalt : public ::testing::TestWithParam<PssCase> {};

TEST_P(PssSalt, VerifiesWithItsOwnSaltLength) {
    const PssCase& c = GetParam();
    const RsaKey& key = rsaKey(c.bits);
    qxtest::TempDir dir;
    const std::vector<uint8_t> msg = qxtest::testBytes(300, static_cast<uint32_t>(c.salt + c.bits));
    qxtest::writeFile(dir.file("m"), msg);
    std::string out;
    ASSERT_EQ(qxtest::openssl(std::string("dgst -") + c.md + " -sign " + key.pem +
                                  " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + std::to_string(c.salt) +
                                  " -out " + dir.file("s") + " " + dir.file("m"),
                              &out),
              0)
        << out;
    B514Q::ByteString spki = key.spki, data = bsOf(msg), sig = bsOf(qxtest::readFile(dir.file("s")));
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, c.hash, c.salt), 0) << str(pub.getErrorInfo());
    // In the rows with the largest salt, one more octet is already beyond what the key has room
    // for; in the others the length merely disagrees with the signature. Both end in code 6.
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, c.hash, c.salt + 1), 6);
    // With a salt of 0 the shorter length would be -1, which is no length at all; PssSaltChecks
    // covers that value.
    if (c.salt > 0) {
        EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, c.hash, c.salt - 1), 6);
    }
    // The table uses two hashes, so anything other than 1011 (SHA-1, 20 octets) is SHA-256 with 32
    // octets.
    const int digestLength = c.hash == 1011 ? 20 : 32;
    // verifySignature has no salt argument and expects a salt as long as the digest. Two rows pass
    // here: rsa1024_sha1_salt20 and rsa2048_sha256_salt32. The row rsa2048_sha256_salt20 gives 6,
    // since 20 is the SHA-1 length and its hash is SHA-256.
    EXPECT_EQ(pub.verifySignature(spki, data, sig, c.hash, 1), c.salt == digestLength ? 0 : 6);
    std::vector<uint8_t> changed = msg;
    // One flipped bit in the message, with the correct salt length, must be enough for a refusal.
    changed[7] ^= 0x20;
    B514Q::ByteString other = bsOf(changed);
    EXPECT_EQ(pub.verifySignaturePSS(spki, other, sig, c.hash, c.salt), 6);
}

// The "max" rows use the largest salt PSS can hold: the key's octets less the digest and two fixed
// octets. For 1024 bits with SHA-256 that is 128 - 32 - 2 = 94, and for 2048 bits it is 222 with
// SHA-256 and 234 with SHA-1.
INSTANTIATE_TEST_SUITE_P(Table, PssSalt,
                         ::testing::Values(PssCase{"rsa1024_sha1_salt20", 1024, "sha1", 1011, 20},
                                           PssCase{"rsa1024_sha1_salt0", 1024, "sha1", 1011, 0},
                                           PssCase{"rsa1024_sha256_max", 1024, "sha256", 1012, 128 - 32 - 2},
                                           PssCase{"rsa2048_sha256_salt32", 2048, "sha256", 1012, 32},
                                           PssCase{"rsa2048_sha256_salt20", 2048, "sha256", 1012, 20},
                                           PssCase{"rsa2048_sha256_max", 2048, "sha256", 1012, 256 - 32 - 2},
                                           PssCase{"rsa2048_sha1_max", 2048, "sha1", 1011, 256 - 20 - 2}),
                         qxtest::ByName());

TEST(PPublicKey, PssSaltChecks) {
    const RsaKey& key = rsaKey(2048);
    // The dummy signature has 256 octets, the size of a 2048-bit modulus, so its length gives no
    // reason for a refusal.
    B514Q::ByteString spki = key.spki, data("data"), sig = bsOf(std::vector<uint8_t>(256, 1)), empty;
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, empty, 1012, 32), 1);
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, 1002, 16), 5);  // no MD5 PSS
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, 1012, -1), 6);
    // The limit for this key and hash is 256 - 32 - 2 = 222, so 223 is the first length that
    // cannot fit.
    EXPECT_EQ(pub.verifySignaturePSS(spki, data, sig, 1012, 223), 6);  // longer than the key allows
}

// ------------------------------------------------------------------ failures

TEST(PPublicKey, VerifySignatureChecks) {
    const RsaKey& key = rsaKey(1024);
    // The dummy signature is 128 octets long to match the 1024-bit key.
    B514Q::ByteString spki = key.spki, data("data"), sig = bsOf(std::vector<uint8_t>(128, 1)), empty;
    // This is well-formed DER, an OCTET STRING of three octets, but it is not the SEQUENCE that a
    // SubjectPublicKeyInfo starts with.
    B514Q::ByteString garbage = bsHex("0403010203");
    PPublicKey pub;
    // The key and the signature are both bad here, and code 1 wins. The signature length is
    // therefore reported before the key is looked at; the next call, with a non-empty signature,
    // reaches the key and gives 2.
    EXPECT_EQ(pub.verifySignature(garbage, data, empty, 1011, 0), 1);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::verifySignature-bsSignature(1),"
                                           "signature length error.");
    EXPECT_EQ(pub.verifySignature(garbage, data, sig, 1011, 0), 2);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "verifySignature-subjectPublicKeyInfo(2),")) << str(pub.getErrorInfo());

    B514Q::ByteString big = rsaSpkiOfSize(512);
    // 512 octets are 4096 bits, a size that is refused. The error text starts with the outer
    // entry, whose code 4 is the one returned, and goes inwards to the entry that gives the
    // reason.
    EXPECT_EQ(pub.verifySignature(big, data, sig, 1011, 0), 4);
    EXPECT_EQ(noLines(pub.getErrorInfo()),
              "[PPublicKey.cpp:L]PPublicKey::GetPublicKeyAlgorithm-this(4),"
              "[PPublicKey.cpp:L]PPublicKey::GetPublicKeyAlgorithm-nPrivateKey(2),"
              "nLen(4096) is not proper RSA public key length.");
    // The 1024-bit key has been accepted by now, so code 5 belongs to the hash: 1014 is refused
    // even with PKCS#1 v1.5.
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1014, 0), 5);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "verifySignature-algUtil(5),[PAlgorithmUtil.cpp:"));
    EXPECT_EQ(pub.verifySignature(spki, data, sig, 1002, 1), 5);  // no MD5 PSS

    // An unknown key algorithm (an EC key from openssl).
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir.file("ec.pem"),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("ec.pem") + " -pubout -outform DER -out " + dir.file("ec.der"),
                              &out),
              0);
    // The EC key is a valid SubjectPublicKeyInfo, so it parses and gets past code 2. It then fails
    // on its algorithm identifier with 4, the same code as an RSA key of a wrong size; the nested
    // entry tells the two apart.
    B514Q::ByteString ec = bsOf(qxtest::readFile(dir.file("ec.der")));
    EXPECT_EQ(pub.verifySignature(ec, data, sig, 1011, 0), 4);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "bsPublicKeyAlgorithm(36),"
                                             "bsPublicKeyAlgorithm(1 2 840 10045 2 1) is unknwon algorithm."));
}

TEST(PPublicKey, KcdsaHashAndSizeChecks) {
    const auto recs = kcdsaVectors({{"p_bits", "1024"}});
    // The loop of reasons starts from recs[0], so an empty selection has to stop the test before
    // that access.
    ASSERT_FALSE(recs.empty());
    KcdsaKey k = kcdsaKey(recs[0]);
    // The octets are a SEQUENCE around an empty BIT STRING. It has the shape of a signature but
    // holds no value that could match.
    B514Q::ByteString data("data"), sig = bsHex("3003030100");
    PPublicKey pub;
    // Whether a hash is allowed depends on the key size. For a 1024-bit KCDSA key both 1012 and
    // 1020 end in code 4, with a different nested code and text, while 1011 below gets through to
    // the verification.
    EXPECT_EQ(pub.verifySignature(k.spki, data, sig, 1012, 0), 4);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "nPrivateKey(6),The SHA256 with KCDSA 1024bit is not supported."))
        << str(pub.getErrorInfo());
    EXPECT_EQ(pub.verifySignature(k.spki, data, sig, 1020, 0), 4);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "nHashAlgorithm(9),The 1020 with KCDSA 1024 bits is not supported."))
        << str(pub.getErrorInfo());
    // A well-formed but wrong signature ends at the crypto object.
    EXPECT_EQ(pub.verifySignature(k.spki, data, sig, 1011, 0), 6);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "verifySignature-sign.VerifyData(6),[QXSign.cpp:"));
    // Encryption with a KCDSA key passes the key step and ends at the engine.
    B514Q::ByteString ct;
    // Codes 8 and 6 are the ones an RSA key gives when the encrypt or decrypt step itself fails,
    // as EncryptAndDecryptChecks shows. They mean that parsing the key and naming its algorithm
    // went well.
    EXPECT_EQ(pub.encrypt(k.spki, data, &ct, 0, 0), 8);
    EXPECT_EQ(pub.decrypt(k.spki, data, &ct), 6);
}

TEST(PPublicKey, EncryptAndDecryptChecks) {
    B514Q::ByteString spki1024 = rsaKey(1024).spki, spki2048 = rsaKey(2048).spki;
    // The output starts with a known text so that the test can show that a refused call leaves it
    // alone.
    B514Q::ByteString data("data"), empty, garbage = bsHex("300100"), out("untouched");
    PPublicKey pub;
    // The key is malformed and the data empty, and the data is reported first. With data present,
    // the same key gives 2.
    EXPECT_EQ(pub.encrypt(garbage, empty, &out, 0, 0), 1);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::encrypt-bsData(1),data length error");
    EXPECT_EQ(pub.encrypt(garbage, data, &out, 0, 0), 2);
    // The 1 selects OAEP, and the hashes it accepts depend on the key size. A 1024-bit key takes
    // SHA-1 alone, so 1012 gives 5; a 2048-bit key also takes SHA-256, and 1014 gives 6 there.
    EXPECT_EQ(pub.encrypt(spki1024, data, &out, 1, 1012), 5);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::encrypt-this(5),"
                                           "The other(not SHA1) hashWithRSAOAEP 1024 is not supported.");
    EXPECT_EQ(pub.encrypt(spki2048, data, &out, 1, 1014), 6);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "The other(not SHA1 or SHA256) hashWithRSAOAEP 2048 is not supported."));
    // Longer than PKCS#1 v1.5 allows (k - 11).
    B514Q::ByteString tooLong = bsOf(std::vector<uint8_t>(118, 7));
    EXPECT_EQ(pub.encrypt(spki1024, tooLong, &out, 0, 0), 8);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "encrypt-encrypt.EncryptData(8),[QXEncrypt.cpp:"));
    EXPECT_EQ(str(out), "untouched");

    EXPECT_EQ(pub.decrypt(garbage, empty, &out), 1);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::decrypt-bsData(1),Data length error.");
    // A type 2 (encryption) block and a block of the wrong length are no signature blocks.
    B514Q::ByteString ct;
    // The ciphertext goes to its own variable so that out still holds its text for the last check.
    // The operation named decrypt uses the public key and expects signature padding, so it does
    // not undo encrypt.
    ASSERT_EQ(pub.encrypt(spki1024, data, &ct, 0, 0), 0);
    EXPECT_EQ(pub.decrypt(spki1024, ct, &out), 6);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "decrypt-encrypt.DecryptData(6),[QXEncrypt.cpp:"));
    // One octet less than the 128 of the modulus.
    B514Q::ByteString shortBlock = bsOf(std::vector<uint8_t>(127, 1));
    EXPECT_EQ(pub.decrypt(spki1024, shortBlock, &out), 6);
    EXPECT_EQ(str(out), "untouched");
}

// ------------------------------------------------------------- certificates

struct Chain {
    // The order of the members matters: they are built as declared and destroyed in reverse, so
    // each directory exists before the CA that uses it and outlives it.
    qxtest::TempDir dir;
    qxtest::OpensslCa ca{dir, "rsa:2048", "/C=KR/O=Test/CN=Test Root"};
    qxtest::TempDir otherDir;
    // The second root repeats the subject name of the first in a directory of its own. A check
    // that compared names alone would take one for the other.
    qxtest::OpensslCa other{otherDir, "rsa:2048", "/C=KR/O=Test/CN=Test Root"};
    B514Q::ByteString caDer, leafDer, otherDer;
    // The constructor uses EXPECT because the fatal ASSERT macros cannot be used in a constructor.
    // After a failure here the tests still run, so the first reported error is the one to look at.
    Chain() {
        EXPECT_TRUE(ca.ok()) << ca.error();
        EXPECT_TRUE(other.ok()) << other.error();
        EXPECT_TRUE(ca.issue("leaf", "rsa:1024", "/C=KR/O=Test/CN=Leaf", "7")) << ca.error();
        caDer = bsOf(qxtest::readFile(ca.derFile()));
        leafDer = bsOf(qxtest::readFile(dir.file("leaf.der")));
        otherDer = bsOf(qxtest::readFile(other.derFile()));
    }
    // A certificate for the leaf key signed by the CA with extra x509 options.
    B514Q::ByteString reissue(const std::string& name, const std::string& options) {
        std::string out;
        // The request file leaf.csr comes from the earlier issue call, so the new certificate
        // carries the same leaf key. The options go into the command unquoted, which lets one
        // string carry several of them.
        EXPECT_EQ(qxtest::openssl("x509 -req -in " + dir.file("leaf.csr") + " -CA " + ca.certFile() + " -CAkey " +
                                      ca.keyFile() + " -set_serial 9 -days 3 " + options + " -outform DER -out " +
                                      dir.file(name),
                                  &out),
                  0)
            << out;
        return bsOf(qxtest::readFile(dir.file(name)));
    }
};

Chain& chain() {
    // The chain is built on the first call and shared by the certificate tests, since making RSA
    // keys is slow. Tests add files to its directory but must not change the ones already there.
    static Chain c;
    return c;
}

TEST(PPublicKeyCert, PublicKeyInfoEqualsOpenssl) {
    Chain& c = chain();
    std::string out;
    // openssl writes the key as PEM, so a second command turns it into DER before the octets can
    // be compared.
    ASSERT_EQ(qxtest::openssl("x509 -in " + c.dir.file("leaf.pem") + " -noout -pubkey -out " + c.dir.file("lp.pem"),
                              &out),
              0);
    ASSERT_EQ(qxtest::openssl("pkey -pubin -in " + c.dir.file("lp.pem") + " -outform DER -out " +
                                  c.dir.file("lp.der"),
                              &out),
              0);
    PPublicKey pub;
    B514Q::ByteString spki;
    ASSERT_EQ(pub.getPublicKeyInfoFromCert(c.leafDer, &spki), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(hexOf(spki), qxtest::toHex(qxtest::readFile(c.dir.file("lp.der"))));

    B514Q::ByteString wtls = bsHex("0102"), pem("-----BEGIN CERTIFICATE-----"), empty, notCert = bsHex("3000");
    B514Q::ByteString keep("untouched");
    // The code tells the kind of input: data starting with 01 counts as a WTLS certificate and
    // gives 5, PEM text and empty input are of unknown kind and give 6, and an empty SEQUENCE
    // gives 1 because it is no X.509 certificate.
    EXPECT_EQ(pub.getPublicKeyInfoFromCert(wtls, &keep), 5);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "WCertUtil(5),The WCertUtil class dose not suppot."));
    EXPECT_EQ(pub.getPublicKeyInfoFromCert(pem, &keep), 6);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "unCertKind(6),Unknown certificate type."));
    EXPECT_EQ(pub.getPublicKeyInfoFromCert(empty, &keep), 6);
    EXPECT_EQ(pub.getPublicKeyInfoFromCert(notCert, &keep), 1);
    EXPECT_EQ(str(keep), "untouched");
}

TEST(PPublicKeyCert, WithCertForms) {
    Chain& c = chain();
    qxtest::TempDir dir;
    std::string out;
    // Encrypted to the leaf's certificate, decrypted by openssl with its key.
    PPublicKey pub;
    B514Q::ByteString data("secret"), ct, back;
    // Hash 1011 is SHA-1, which is also openssl's default for OAEP, so the decrypt command needs
    // no digest option. It is the one OAEP hash that the leaf's 1024-bit key accepts.
    ASSERT_EQ(pub.encryptWithCert(c.leafDer, data, &ct, 1, 1011), 0) << str(pub.getErrorInfo());
    qxtest::writeFile(dir.file("c"), bytes(ct));
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + c.dir.file("leaf.key") +
                                  " -pkeyopt rsa_padding_mode:oaep -in " + dir.file("c") + " -out " + dir.file("p"),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::toHex(qxtest::readFile(dir.file("p"))), hexOf(data));
    // openssl's signature checked against the certificate, and its block read back.
    const std::vector<uint8_t> msg = qxtest::testBytes(90, 4);
    qxtest::writeFile(dir.file("m"), msg);
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + c.dir.file("leaf.key") + " -out " + dir.file("s") + " " +
                                  dir.file("m"),
                              &out),
              0);
    B514Q::ByteString m = bsOf(msg), sig = bsOf(qxtest::readFile(dir.file("s")));
    EXPECT_EQ(pub.verifySignatureWithCert(c.leafDer, m, sig, 1012, 0), 0) << str(pub.getErrorInfo());
    // The CA key has 2048 bits and the signature 128 octets, so the raw operation fails and the
    // chain goes on into QXEncrypt.cpp. Searching with rfind from position 0 can match only at the
    // start, so the comparison below is a prefix test.
    EXPECT_EQ(pub.verifySignatureWithCert(c.caDer, m, sig, 1012, 0), 2);
    // The outer entry names the inner operation that failed.
    EXPECT_EQ(noLines(pub.getErrorInfo())
                  .rfind("[PPublicKey.cpp:L]PPublicKey::verifySignature-this(2),"
                         "[PPublicKey.cpp:L]PPublicKey::verifySignature-sign.VerifyData(6),[QXEncrypt.cpp:L]",
                         0),
              0u)
        << str(pub.getErrorInfo());
    // Decrypting a signature with the certificate gives the DigestInfo with the padding removed,
    // the same structure the DigestInfoExact cases build by hand.
    ASSERT_EQ(pub.decryptWithCert(c.leafDer, sig, &back), 0);
    EXPECT_EQ(hexOf(back), kSha256Prefix + qxtest::toHex(sha256(msg)));

    B514Q::ByteString empty, wtls = bsHex("01");
    // The codes are not the same across the WithCert forms: for decryptWithCert, empty data is 1
    // and a bad certificate 2, while encryptWithCert has them the other way round.
    EXPECT_EQ(pub.decryptWithCert(c.leafDer, empty, &back), 1);
    EXPECT_EQ(pub.decryptWithCert(wtls, sig, &back), 2);
    EXPECT_EQ(pub.encryptWithCert(wtls, data, &ct, 0, 0), 1);
    EXPECT_EQ(pub.encryptWithCert(c.leafDer, empty, &ct, 0, 0), 2);
    EXPECT_EQ(pub.verifySignatureWithCert(wtls, m, sig, 1012, 0), 1);
}

TEST(PPublicKeyCert, IssuerCheck) {
    Chain& c = chain();
    PPublicKey pub;
    B514Q::ByteString caSpki, leafSpki;
    ASSERT_EQ(pub.getPublicKeyInfoFromCert(c.caDer, &caSpki), 0);
    ASSERT_EQ(pub.getPublicKeyInfoFromCert(c.leafDer, &leafSpki), 0);

    // The last argument tells what the first one is: false for a certificate, true for a bare
    // SubjectPublicKeyInfo.
    EXPECT_EQ(pub.isIssuerCert(c.caDer, c.leafDer, false), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(pub.isIssuerCert(caSpki, c.leafDer, true), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(pub.isIssuerCert(c.caDer, c.caDer, false), 0);  // self-signed
    // The wrong way round, and an unrelated root with the same name.
    EXPECT_EQ(pub.isIssuerCert(c.leafDer, c.caDer, false), 10);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "verifySignature-this(10),[PPublicKey.cpp:")) << str(pub.getErrorInfo());
    // A signature that does not verify gives 9 when the issuer is passed as a key and 10 when it
    // is passed as a certificate, so callers have to allow for both.
    EXPECT_EQ(pub.isIssuerCert(leafSpki, c.caDer, true), 9);
    EXPECT_EQ(pub.isIssuerCert(c.otherDer, c.leafDer, false), 10);
    EXPECT_EQ(pub.isIssuerCert(c.caDer, c.otherDer, false), 10);

    // Other hashes verify; one changed octet of the signed part does not.
    for (const char* md : {"-sha1", "-sha512"}) {
        // The string md serves twice, as part of the file name (leaf-sha1.der) and as the digest
        // option of openssl.
        B514Q::ByteString cert = c.reissue(std::string("leaf") + md + ".der", md);
        EXPECT_EQ(pub.isIssuerCert(c.caDer, cert, false), 0) << md << str(pub.getErrorInfo());
    }
    std::vector<uint8_t> tampered = bytes(c.leafDer);
    // Octet 40 lies behind the headers of the certificate and of its signed part. The outcome is
    // 10, the code of a failed signature, and not one of the lower codes for a certificate that
    // cannot be read.
    tampered[40] ^= 1;
    B514Q::ByteString bad = bsOf(tampered);
    EXPECT_EQ(pub.isIssuerCert(c.caDer, bad, false), 10);

    // RSASSA-PSS has no hash the issuer check can read.
    B514Q::ByteString pss = c.reissue("leaf-pss.der", "-sha256 -sigopt rsa_padding_mode:pss");
    EXPECT_EQ(pub.isIssuerCert(c.caDer, pss, false), 5);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "isIssuerCert-algUtil(5),")) << str(pub.getErrorInfo());

    // The inputs get further step by step: an element that is no SEQUENCE gives 1, a SEQUENCE of
    // two INTEGERs gives 2, and one with three elements whose second is an INTEGER in place of an
    // algorithm gives 4.
    B514Q::ByteString garbage = bsHex("0401"), two = bsHex("3006020101020102");
    EXPECT_EQ(pub.isIssuerCert(c.caDer, garbage, false), 1);
    EXPECT_EQ(pub.isIssuerCert(c.caDer, two, false), 2);
    EXPECT_TRUE(contains(pub.getErrorInfo(), "cert(2),The TBVCert is wrong certifcate."));
    B514Q::ByteString badAlg = bsHex("3009020101020101030100");
    EXPECT_EQ(pub.isIssuerCert(c.caDer, badAlg, false), 4);
}

// The issuer check writes the signed part, the signature algorithm and the
// signature value to the toolkit log, with its texts in code page 949.
TEST(PPublicKeyCert, IssuerCheckLogs) {
    Chain& c = chain();
    qxtest::TempDir dir;
    // The log path is set through a static call and so outlasts the objects of this test. It is
    // set again with null pointers before the file is read, which keeps later tests from writing
    // to this temporary directory.
    ULog::setPath(dir.file("log.txt").c_str(), "INFO");
    PPublicKey pub;
    EXPECT_EQ(pub.isIssuerCert(c.caDer, c.leafDer, false), 0);
    ULog::setPath(nullptr, nullptr);
    const std::vector<uint8_t> log = qxtest::readFile(dir.file("log.txt"));
    const std::string text(log.begin(), log.end());
    // The texts are given as octets, so the comparison does not depend on the encoding of this
    // source file. The identifier in the second one is sha256WithRSAEncryption, the algorithm of
    // the leaf certificate.
    EXPECT_NE(text.find(" +- \xbf\xf8\xba\xbb"), std::string::npos);
    EXPECT_NE(text.find(" +- \xbc\xad\xb8\xed \xbe\xcb\xb0\xed\xb8\xae\xc1\xf2 : 1 2 840 113549 1 1 11"),
              std::string::npos);
    EXPECT_NE(text.find(" +- \xbc\xad\xb8\xed\xb0\xaa"), std::string::npos);
}

// ----------------------------------------------------------- elliptic curve

struct PointCase {
    const char* name;
    std::string point;
    int rc;
    // The expected x coordinate in hex; it is used when rc is 0 and left empty otherwise.
    std::string x;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class EccX : public ::testing::TestWithParam<PointCase> {};

TEST_P(EccX, Coordinate) {
    const PointCase& c = GetParam();
    PPublicKey pub;
    B514Q::ByteString point = bsHex(c.point), x("untouched");
    EXPECT_EQ(pub.GetECCPubXCoordinate(point, &x), c.rc);
    // On success the octets are compared as hex; on failure the output must still hold the text it
    // started with.
    EXPECT_EQ(c.rc == 0 ? hexOf(x) : str(x), c.rc == 0 ? c.x : "untouched");
}

// 64 hex digits are 32 octets, the size of one coordinate on a 256-bit curve.
const std::string kX(64, 'a'), kY(64, 'b');

// The flag octet decides the layout: after 04 the coordinate is the first half of the rest, after
// 02 or 03 it is all of the rest. The parity that tells 02 from 03 concerns y, so both give the
// same x.
INSTANTIATE_TEST_SUITE_P(Points, EccX,
                         ::testing::Values(PointCase{"uncompressed", "04" + kX + kY, 0, kX},
                                           PointCase{"compressed_even", "02" + kX, 0, kX},
                                           PointCase{"compressed_odd", "03" + kX, 0, kX},
                                           PointCase{"flag_05", "05" + kX, 1, ""},
                                           PointCase{"empty", "", 1, ""}),
                         qxtest::ByName());

TEST(PPublicKey, UnknownPointFlagMessage) {
    PPublicKey pub;
    B514Q::ByteString point = bsHex("0511"), x;
    EXPECT_EQ(pub.GetECCPubXCoordinate(point, &x), 1);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::GetECCPubXCoordinate-"
                                           "bsPublicKeyAlgorithm(1),ucFlag(5) is unknwon ECPublicKeyType.");
}

TEST(PPublicKey, UnsupportedOperations) {
    PPublicKey pub;
    B514Q::ByteString a("a"), out;
    // Six octet strings select another overload than the RSA and KCDSA calls above. These entry
    // points refuse whatever they are given, so one dummy value serves for every argument.
    EXPECT_EQ(pub.verifySignature(a, a, a, a, a, a), 18);
    EXPECT_EQ(noLines(pub.getErrorInfo()),
              "[PPublicKey.cpp:L]PPublicKey::verifySignature-Algorithm(18),The ECDH and DH algorithms are not supported.");
    EXPECT_EQ(pub.encrypt(a, a, 1, &out), 19);
    EXPECT_EQ(pub.encryptWithCert(a, a, 1, &out), 4);
    EXPECT_EQ(pub.verifyWTLSSignature(a, a, a, 1011), 13);
    EXPECT_EQ(noLines(pub.getErrorInfo()), "[PPublicKey.cpp:L]PPublicKey::verifyWTLSSignature-wirelss module(13),"
                                           "Wireless module is not supported.");
    EXPECT_EQ(pub.verifyWTLSSignatureWithCert(a, a, a, 1011), 4);
    // getErrorCode stays 0 even after the refusals above; a caller learns of a failure from the
    // return value and the error text.
    EXPECT_EQ(pub.getErrorCode(), 0);
}

}  // namespace
