// ctest-shards: 2
// Password-protected private keys against independent peers: openssl's
// `pkcs8 -topk8` files decrypt here and openssl opens the files written here,
// for every scheme both offer; the national SEED/ARIA schemes are checked
// against a separate derivation (python hashlib) with `openssl enc` as the
// cipher, both ways. Then the refusals: schemes the engine lacks, numbers
// outside the table, crafted iteration counts and IVs, wrong passwords.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ASN1OctetString.h"
#include "CaseName.h"
#include "PPKCS12.h"
#include "PPKCS8.h"
#include "ProcessTestUtil.h"
#include "PythonView.h"
#include "QXEncrypt.h"
#include "RAlgorithmIdentifier.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RPBEParameter.h"
#include "RPBES2_params.h"
#include "RPBKDF2_params.h"
#include "RRC2_CBC_Parameter.h"
#include "TestUtil.h"

namespace {

using namespace qxproc;

// An array rather than a pointer, so that sizeof kPassword - 1 gives the 11 characters without the
// closing NUL. It goes into openssl command lines unquoted after pass:, so a new value must hold
// no spaces or shell characters.
const char kPassword[] = "Secret-1234";
// Starts with a space because it is appended straight to a command line. Naming a provider stops
// OpenSSL 3 from loading the default one by itself, so both are named: legacy for DES, RC2 and
// SEED, default for the rest of the command.
const char kLegacy[] = " -provider legacy -provider default";

// One RSA key for the whole file: PEM for openssl and the plaintext DER
// PrivateKeyInfo that every decryption must give back.
class Pkcs8Env {
public:
    // The local static is built at the first call, so openssl makes the key once per test process
    // and later tests share it. A failing openssl does not throw here; its output waits in error
    // for SetUp to report.
    static Pkcs8Env& get() {
        static Pkcs8Env env;
        return env;
    }
    std::string pem;
    B514Q::ByteString der;
    std::string error;

private:
    Pkcs8Env() {
        pem = dir.file("key.pem");
        std::string out;
        // The || keeps the order: the second command reads the PEM file that the first one writes.
        // With -topk8 -nocrypt openssl emits an unencrypted PKCS #8 structure, which is the
        // PrivateKeyInfo the tests compare with.
        if (qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + qxtest::shq(pem), &out) != 0 ||
            qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(pem) + " -outform DER -out " +
                                qxtest::shq(dir.file("key.der")),
                            &out) != 0) {
            error = out;
            return;
        }
        der = bsOf(qxtest::readFile(dir.file("key.der")));
    }
    // Members are built before the constructor body runs, so dir is ready there although it is
    // declared last. It lives as long as the static object, which matters because tests go on
    // passing the path in pem to openssl.
    qxtest::TempDir dir;
};

// Common base of the suites: it supplies the shared key and two helpers that each use a new
// PPKCS8. Tests about state left over between calls therefore build their own object instead of
// calling the helpers.
class Pkcs8Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a missing openssl is
        // reported here and not as a chain of later decryption errors.
        ASSERT_TRUE(Pkcs8Env::get().error.empty()) << Pkcs8Env::get().error;
        key = Pkcs8Env::get().der;
    }
    // Encrypts the key under a scheme; the chain on failure.
    int encrypt(int scheme, int prf, B514Q::ByteString* out, std::string* chain = nullptr) {
        PPKCS8 p;
        p.setAlgorithm(scheme, prf);
        p.setPassword(kPassword);
        // EXPECT_EQ and not ASSERT_EQ, because the ASSERT macros return without a value and
        // compile only in functions that return void.
        EXPECT_EQ(p.setPrivateKeyInfo(key), 0);
        const int rc = p.getPKCS8Data(out);
        // Filled whatever rc is, so a test can look for a message in it or just stream it when an
        // assertion fails.
        if (chain) *chain = str(p.getErrorInfo());
        return rc;
    }
    // Needs no scheme argument: the reader finds the scheme, salt and iteration count in the file
    // itself. The tests below expect 0 on success, 4103 for a wrong password and 2 for input that
    // is not an encrypted key file.
    int decrypt(B514Q::ByteString& enc, B514Q::ByteString* out, const char* password = kPassword,
                std::string* chain = nullptr) {
        PPKCS8 p;
        p.setPassword(password);
        const int rc = p.getPrivateKeyInfo(enc, out);
        if (chain) *chain = str(p.getErrorInfo());
        return rc;
    }
    B514Q::ByteString key;
    // gtest builds a new fixture for each test, so this directory belongs to one test and fixed
    // names such as "ct" and "pt" can be reused across tests.
    qxtest::TempDir dir;
};

// ---- openssl writes, this class reads ----

struct OpensslWriteCase {
    std::string name;
    // Pasted into the command as it stands, without quoting, because one string carries several
    // options.
    std::string args;
    // True when openssl needs kLegacy to reach the cipher or digest of this row.
    bool legacy;
};
// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const OpensslWriteCase& c, std::ostream* os) { *os << c.name; }

class Pkcs8FromOpenssl : public Pkcs8Test, public ::testing::WithParamInterface<OpensslWriteCase> {};

// openssl encrypts the shared PEM key with the options of the row, then the helper must recover
// the same DER bytes. The options never reach PPKCS8, which has to recognise the scheme from the
// file.
TEST_P(Pkcs8FromOpenssl, DecryptsToTheSameKey) {
    const OpensslWriteCase& c = GetParam();
    std::string out;
    const std::string file = dir.file("enc.der");
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -in " + qxtest::shq(Pkcs8Env::get().pem) + " -outform DER -out " +
                                  qxtest::shq(file) + " -passout pass:" + kPassword + " " + c.args +
                                  (c.legacy ? kLegacy : ""),
                              &out),
              0)
        << out;
    B514Q::ByteString enc = bsOf(qxtest::readFile(file)), plain;
    std::string chain;
    ASSERT_EQ(decrypt(enc, &plain, kPassword, &chain), 0) << chain;
    // Comparing inside EXPECT_TRUE prints just the short message on failure; EXPECT_EQ would print
    // both keys in hex. The other key comparisons mostly do the same.
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
    B514Q::ByteString wrong;
    // Differs from kPassword in the case of one letter. A wrong key still leaves valid padding now
    // and then, roughly once in 256 tries, but the garbage is then no PrivateKeyInfo, and
    // GetDataGivesAnyPlaintext shows that this gives 4103 too. The check therefore does not depend
    // on the random salt.
    EXPECT_EQ(decrypt(enc, &wrong, "secret-1234"), 4103);
}

// The -v2 rows produce PBES2 files, where -v2prf picks the HMAC inside PBKDF2; the -v1 rows name
// derivation and cipher together in one OID. The legacy flag is set for the rows with single DES,
// SEED or RC2, which OpenSSL 3 keeps in its legacy provider, while triple DES, AES and ARIA are in
// the default one.
INSTANTIATE_TEST_SUITE_P(
    Schemes, Pkcs8FromOpenssl,
    ::testing::Values(OpensslWriteCase{"v2_des3_sha1", "-v2 des3 -v2prf hmacWithSHA1", false},
                      OpensslWriteCase{"v2_des3_sha256", "-v2 des3 -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_des_sha1", "-v2 des-cbc -v2prf hmacWithSHA1", true},
                      OpensslWriteCase{"v2_aes128_sha1", "-v2 aes-128-cbc -v2prf hmacWithSHA1", false},
                      OpensslWriteCase{"v2_aes128_sha256", "-v2 aes-128-cbc -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_aes192_sha256", "-v2 aes-192-cbc -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_aes256_sha1", "-v2 aes-256-cbc -v2prf hmacWithSHA1", false},
                      OpensslWriteCase{"v2_aes256_sha256", "-v2 aes-256-cbc -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_aria128_sha1", "-v2 aria-128-cbc -v2prf hmacWithSHA1", false},
                      OpensslWriteCase{"v2_aria192_sha256", "-v2 aria-192-cbc -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_aria256_sha256", "-v2 aria-256-cbc -v2prf hmacWithSHA256", false},
                      OpensslWriteCase{"v2_seed_sha1", "-v2 seed-cbc -v2prf hmacWithSHA1", true},
                      OpensslWriteCase{"v2_seed_sha256", "-v2 seed-cbc -v2prf hmacWithSHA256", true},
                      OpensslWriteCase{"v2_rc2_40_sha1", "-v2 rc2-40-cbc -v2prf hmacWithSHA1", true},
                      OpensslWriteCase{"v1_sha1_3des", "-v1 PBE-SHA1-3DES", false},
                      OpensslWriteCase{"v1_sha1_2des", "-v1 PBE-SHA1-2DES", false},
                      OpensslWriteCase{"v1_md5_des", "-v1 PBE-MD5-DES", true},
                      OpensslWriteCase{"v1_sha1_des", "-v1 PBE-SHA1-DES", true}),
    qxtest::ByName());

// ---- this class writes, openssl reads ----

struct WriteCase {
    std::string name;
    // The number handed to setAlgorithm; the row names repeat it, so s13 is scheme 13.
    int scheme;
    // Second argument of setAlgorithm. A file written with 5040 carries hmacWithSHA256, as
    // Sha256PrfIsWrittenAndAnOtherPrfIsRefused reads back.
    int prf;
    // Matters where openssl has to open the file. The round-trip rows give their file to PPKCS8
    // alone and leave it false.
    bool legacy;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Pkcs8ToOpenssl : public Pkcs8Test, public ::testing::WithParamInterface<WriteCase> {};

// Encrypts here, lets openssl decrypt to PEM and convert that to DER, and compares the result with
// the key. The last step opens the same file with PPKCS8, so one output is read by both sides.
TEST_P(Pkcs8ToOpenssl, OpensslDecryptsTheSameKey) {
    const WriteCase& c = GetParam();
    B514Q::ByteString enc;
    std::string chain;
    ASSERT_EQ(encrypt(c.scheme, c.prf, &enc, &chain), 0) << chain;
    const std::string in = dir.file("ours.der"), out = dir.file("plain.der");
    qxtest::writeFile(in, bytes(enc));
    std::string text;
    // openssl writes the decrypted key in the traditional form; -topk8 -nocrypt
    // gives the PrivateKeyInfo again.
    ASSERT_EQ(qxtest::openssl("pkcs8 -inform DER -in " + qxtest::shq(in) + " -passin pass:" + kPassword + " -out " +
                                  qxtest::shq(dir.file("plain.pem")) + (c.legacy ? kLegacy : ""),
                              &text),
              0)
        << text;
    // No kLegacy here even for the legacy rows: with -nocrypt no password cipher is involved. The
    // same kind of command produced key.der in Pkcs8Env, so the two encodings can be compared byte
    // for byte.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(dir.file("plain.pem")) +
                                  " -outform DER -out " + qxtest::shq(out),
                              &text),
              0)
        << text;
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(out)) == hexOf(key)) << "openssl's plaintext differs";
    // and back here
    B514Q::ByteString plain;
    ASSERT_EQ(decrypt(enc, &plain), 0);
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
}

// gtest needs unique names within a suite, so schemes that appear with two HMACs carry the digest
// in their name, as s15_3des_sha1 and s15_3des_sha256 do.
INSTANTIATE_TEST_SUITE_P(Schemes, Pkcs8ToOpenssl,
                         ::testing::Values(WriteCase{"s03_md5_des", 3, 5030, true},
                                           WriteCase{"s05_sha1_des", 5, 5030, true},
                                           WriteCase{"s13_pkcs12_2des", 13, 5030, false},
                                           WriteCase{"s14_des_sha1", 14, 5030, true},
                                           WriteCase{"s15_3des_sha1", 15, 5030, false},
                                           WriteCase{"s15_3des_sha256", 15, 5040, false},
                                           WriteCase{"s16_rc2_40_sha1", 16, 5030, true},
                                           WriteCase{"s24_seed_sha1", 24, 5030, true},
                                           WriteCase{"s24_seed_sha256", 24, 5040, true},
                                           WriteCase{"s27_aria192_sha1", 27, 5030, false},
                                           WriteCase{"s28_aria256_sha256", 28, 5040, false},
                                           WriteCase{"s29_aes128_sha1", 29, 5030, false},
                                           WriteCase{"s30_aes192_sha256", 30, 5040, false},
                                           WriteCase{"s31_aes256_sha1", 31, 5030, false},
                                           WriteCase{"s31_aes256_sha256", 31, 5040, false}),
                         qxtest::ByName());

// ---- every scheme the engine offers reads back what it writes ----

class Pkcs8RoundTrip : public Pkcs8Test, public ::testing::WithParamInterface<WriteCase> {};

// Writer and reader are the same class here, so a mistake made equally in both directions would
// pass. Schemes 7, 8 and 11 get an outside check in Pkcs8National for that reason; a new scheme
// that openssl can read belongs in Pkcs8ToOpenssl as well.
TEST_P(Pkcs8RoundTrip, DecryptsWhatItWrites) {
    const WriteCase& c = GetParam();
    B514Q::ByteString enc, plain;
    std::string chain;
    ASSERT_EQ(encrypt(c.scheme, c.prf, &enc, &chain), 0) << chain;
    ASSERT_EQ(decrypt(enc, &plain, kPassword, &chain), 0) << chain;
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
    B514Q::ByteString wrong;
    // The wrong password has to end in 4103 and not in some parsing error, since the file itself
    // is well formed.
    EXPECT_EQ(decrypt(enc, &wrong, "wrong"), 4103);
}

INSTANTIATE_TEST_SUITE_P(Schemes, Pkcs8RoundTrip,
                         ::testing::Values(WriteCase{"s04_md5_rc2_40", 4, 5030, false},
                                           WriteCase{"s06_sha1_rc2_40", 6, 5030, false},
                                           WriteCase{"s07_seed_hashed_iv", 7, 5030, false},
                                           WriteCase{"s08_seed_fixed_iv", 8, 5030, false},
                                           WriteCase{"s11_aria_sha1", 11, 5030, false},
                                           WriteCase{"s12_aria_has160", 12, 5030, false},
                                           WriteCase{"s26_aria128_sha1", 26, 5030, false},
                                           WriteCase{"s26_aria128_sha256", 26, 5040, false}),
                         qxtest::ByName());

// ---- national schemes against an independent derivation and openssl enc ----

// PBKDF1 with SHA-1 as the national schemes use it: key = T[0..16); the IV is
// SHA-1(T[16..20))[0..16) or the fixed text.
const char kNationalKdf[] = R"(
import hashlib, sys
kind, pw, salt, count = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4])
t = hashlib.sha1(pw + salt).digest()
for _ in range(count - 1):
    t = hashlib.sha1(t).digest()
iv = hashlib.sha1(t[16:20]).digest()[:16] if kind == 'hashed' else b'7305916248370592'
print(t[:16].hex(), iv.hex())
)";

// One row drives three tests: kind picks the IV rule in the script, cipher and legacy build the
// openssl command, and oid is both the value expected in a written file and the one put into a
// file built by hand.
struct NationalCase {
    std::string name;
    int scheme;
    std::string oid;
    std::string kind;    // "hashed" or "fixed"
    std::string cipher;  // openssl enc cipher
    bool legacy;
};
void PrintTo(const NationalCase& c, std::ostream* os) { *os << c.name; }

// Adds the two outside tools to the fixture: keyIv derives the key and IV in Python, and enc runs
// the bare cipher in openssl. Together they replace PPKCS8 on one side of each test.
class Pkcs8National : public Pkcs8Test, public ::testing::WithParamInterface<NationalCase> {
protected:
    // Key and IV hex from the independent script.
    bool keyIv(const std::string& saltHex, long count, std::string* k, std::string* iv) {
        std::string out;
        // The password travels as hex because the script decodes its arguments with bytes.fromhex.
        // The length leaves out the NUL, which would otherwise be hashed as a twelfth character.
        const std::string pwHex = qxtest::toHex(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1);
        if (qxtest::runPython(kNationalKdf, {GetParam().kind, pwHex, saltHex, std::to_string(count)}, &out) != 0)
            return false;
        const auto lines = qxtest::linesOf(out);
        // The script prints a 16-byte key, a space and a 16-byte IV, so 32 + 1 + 32 = 65
        // characters on one line. The key is characters 0 to 31 and the IV starts at 33. Anything
        // else returns false and leaves k and iv untouched.
        if (lines.size() != 1 || lines[0].size() != 65) return false;
        *k = lines[0].substr(0, 32);
        *iv = lines[0].substr(33);
        return true;
    }
    // Returns an empty string on success and otherwise openssl's output, or "failed" if it printed
    // nothing, so comparing the result with "" shows the cause. Passing -K and -iv makes openssl
    // use these bytes directly, with no password derivation and no salt header in the file.
    std::string enc(const std::string& dirFlag, const std::string& k, const std::string& iv, const std::string& in,
                    const std::string& out) {
        std::string text;
        const NationalCase& c = GetParam();
        if (qxtest::openssl("enc " + dirFlag + " -" + c.cipher + " -K " + k + " -iv " + iv + " -in " +
                                qxtest::shq(in) + " -out " + qxtest::shq(out) + (c.legacy ? kLegacy : ""),
                            &text) != 0)
            return text.empty() ? "failed" : text;
        return "";
    }
};

// Takes a file written by PPKCS8 apart, feeds its salt and count to the script, and lets openssl
// decrypt the ciphertext with the result. Only PPKCS8's writing side is tested; the next test
// covers reading.
TEST_P(Pkcs8National, OursOpensWithTheIndependentDerivation) {
    const NationalCase& c = GetParam();
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(c.scheme, 5030, &der), 0);
    REncryptedPrivateKeyInfo epki;
    ASSERT_EQ(epki.fromASN1Object(der), 0);
    EXPECT_EQ(str(epki.getEncryptionAlgorithm()->getAlgorithm()), c.oid);
    RPBEParameter pbe;
    ASSERT_EQ(pbe.fromASN1Object(epki.getEncryptionAlgorithm()->getParameters()), 0);
    EXPECT_EQ(pbe.getSalt().getLength(), 8);
    // 1024 is what a writer uses when setIterationCount has not been called; encrypt() does not
    // call it.
    EXPECT_EQ(pbe.getIterationCount(), 1024);
    std::string k, iv;
    ASSERT_TRUE(keyIv(hexOf(pbe.getSalt()), pbe.getIterationCount(), &k, &iv));
    qxtest::writeFile(dir.file("ct"), bytes(epki.getEncryptedData()));
    ASSERT_EQ(enc("-d", k, iv, dir.file("ct"), dir.file("pt")), "");
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(dir.file("pt"))) == hexOf(key)) << "plaintext differs";
}

// Builds the whole file outside PPKCS8: key and IV from the script, ciphertext from openssl, and
// the ASN.1 wrapping from the record classes. PPKCS8 sees nothing but the finished DER.
TEST_P(Pkcs8National, IndependentFileOpensHere) {
    const NationalCase& c = GetParam();
    const std::string saltHex = "a1b2c3d4e5f60718";
    // Deliberately different from the writer's default of 1024, so a reader that ignored the count
    // in the file would derive another key and fail.
    const long count = 777;
    std::string k, iv;
    ASSERT_TRUE(keyIv(saltHex, count, &k, &iv));
    qxtest::writeFile(dir.file("pt"), bytes(key));
    ASSERT_EQ(enc("-e", k, iv, dir.file("pt"), dir.file("ct")), "");
    RPBEParameter pbe;
    B514Q::ByteString salt = bsHex(saltHex);
    // These parameters hold a salt and a count and have no field for an IV. The reader must
    // therefore work out the IV from the OID's own rule, hashed or fixed.
    pbe.setSalt(salt);
    pbe.setIterationCount(count);
    B514Q::ByteString params = pbe.toASN1Object();
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm(c.oid.c_str(), true), 0);
    alg.setParameters(params);
    REncryptedPrivateKeyInfo epki;
    B514Q::ByteString ct = bsOf(qxtest::readFile(dir.file("ct")));
    ASSERT_EQ(epki.setEncryptionAlgorithm(&alg), 0);
    ASSERT_EQ(epki.setEncryptedData(ct), 0);
    B514Q::ByteString der = epki.toASN1Object(), plain;
    std::string chain;
    ASSERT_EQ(decrypt(der, &plain, kPassword, &chain), 0) << chain;
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
}

// The same derivation done by `openssl dgst` alone, at two iterations.
TEST_P(Pkcs8National, OpensslDgstGivesTheKeyAndIv) {
    const NationalCase& c = GetParam();
    PPKCS8 p;
    p.setAlgorithm(c.scheme);
    p.setPassword(kPassword);
    // Two rounds are enough to show the chaining and need just two dgst calls: t1 = SHA-1(password
    // + salt), t2 = SHA-1(t1).
    p.setIterationCount(2);
    ASSERT_EQ(p.setPrivateKeyInfo(key), 0);
    B514Q::ByteString der;
    ASSERT_EQ(p.getPKCS8Data(&der), 0);
    REncryptedPrivateKeyInfo epki;
    ASSERT_EQ(epki.fromASN1Object(der), 0);
    RPBEParameter pbe;
    ASSERT_EQ(pbe.fromASN1Object(epki.getEncryptionAlgorithm()->getParameters()), 0);
    ASSERT_EQ(pbe.getIterationCount(), 2);
    // Password first, then salt, without the NUL: 11 + 8 = 19 bytes for the default salt length.
    // The other order would give a different digest.
    std::vector<uint8_t> in(kPassword, kPassword + sizeof kPassword - 1);
    const std::vector<uint8_t> salt = bytes(pbe.getSalt());
    in.insert(in.end(), salt.begin(), salt.end());
    qxtest::writeFile(dir.file("t0"), in);
    // Hashes one file of the test directory into another. -binary writes the 20 raw bytes; the
    // default hex text could not be hashed again as the next round.
    auto dgst = [&](const std::string& from, const std::string& to) {
        std::string out;
        return qxtest::openssl("dgst -sha1 -binary -out " + qxtest::shq(dir.file(to)) + " " + qxtest::shq(dir.file(from)),
                               &out);
    };
    ASSERT_EQ(dgst("t0", "t1"), 0);
    ASSERT_EQ(dgst("t1", "t2"), 0);
    const std::vector<uint8_t> t = qxtest::readFile(dir.file("t2"));
    // Guards the slices below, which take bytes 0 to 15 as the key and bytes 16 to 19 for the IV.
    ASSERT_EQ(t.size(), 20u);
    // Has to spell the same sixteen digits as the literal in kNationalKdf, each as its ASCII code,
    // so '7' becomes 37.
    std::string ivHex = "37333035393136323438333730353932";  // the fixed IV's text
    if (c.kind == "hashed") {
        // The four bytes left over after the key are hashed once more, and the first 16 of those
        // 20 digest bytes become the IV.
        qxtest::writeFile(dir.file("tail"), std::vector<uint8_t>(t.begin() + 16, t.end()));
        ASSERT_EQ(dgst("tail", "ivh"), 0);
        const std::vector<uint8_t> h = qxtest::readFile(dir.file("ivh"));
        ivHex = qxtest::toHex(h.data(), 16);
    }
    qxtest::writeFile(dir.file("ct"), bytes(epki.getEncryptedData()));
    ASSERT_EQ(enc("-d", qxtest::toHex(t.data(), 16), ivHex, dir.file("ct"), dir.file("pt")), "");
    EXPECT_TRUE(qxtest::toHex(qxtest::readFile(dir.file("pt"))) == hexOf(key)) << "plaintext differs";
}

// These rows need both an openssl enc cipher and an IV rule that the script knows. Schemes 7 and 8
// use the same cipher and differ in the IV rule, which is why their OIDs must not be swapped.
INSTANTIATE_TEST_SUITE_P(
    Schemes, Pkcs8National,
    ::testing::Values(NationalCase{"s07_seed_hashed_iv", 7, "1 2 410 200004 1 15", "hashed", "seed-cbc", true},
                      NationalCase{"s08_seed_fixed_iv", 8, "1 2 410 200004 1 4", "fixed", "seed-cbc", true},
                      NationalCase{"s11_aria128_hashed_iv", 11, "1 2 410 100001 1 24", "hashed", "aria-128-cbc",
                                   false}),
    qxtest::ByName());

// ---- what is written ----

// The parts of a PBES2 file.
struct Pbes2View {
    // iv stays empty when the encryption scheme has no parameters or when they are not a plain
    // OCTET STRING.
    B514Q::ByteString kdfOid, salt, prfOid, esOid, iv;
    long count = 0;
    // Tells which optional fields the PBKDF2 record holds; bit 4 stands for keyLength.
    unsigned char kdfMask = 0;
};

// Returns false if the file does not parse or its outer OID is not PBES2, so calling it also
// asserts the kind of file. The view may be partly filled when it fails.
bool viewPbes2(B514Q::ByteString& der, Pbes2View* v) {
    REncryptedPrivateKeyInfo epki;
    if (epki.fromASN1Object(der) != 0) return false;
    if (str(epki.getEncryptionAlgorithm()->getAlgorithm()) != "1 2 840 113549 1 5 13") return false;
    RPBES2_params p;
    if (p.fromASN1Object(epki.getEncryptionAlgorithm()->getParameters()) != 0) return false;
    v->kdfOid = p.getKeyDerivationFunc()->getAlgorithm();
    RPBKDF2_params k;
    if (k.fromASN1Object(p.getKeyDerivationFunc()->getParameters()) != 0) return false;
    v->salt = k.getSpecified();
    v->count = k.getIterationCount();
    v->kdfMask = k.getBitMask();
    v->prfOid = k.getPRF()->getAlgorithm();
    v->esOid = p.getEncryptionScheme()->getAlgorithm();
    ASN1OctetString iv;
    // Failure to read an IV is not an error here. Files of scheme 16 carry an RC2 record in this
    // place, and the RC2 test still needs the salt and count from this view.
    if (iv.fromASN1Object(p.getEncryptionScheme()->getParameters()) == 0) v->iv = iv.getValue();
    return true;
}

// setAlgorithm is not called, so this pins the defaults: changing one changes what callers write
// when they choose nothing. The same object writes twice to show that the salt is drawn for each
// file and not for each object.
TEST_F(Pkcs8Test, DefaultSchemeIsPbes2SeedWithSha1AndAFreshSalt) {
    PPKCS8 p;
    p.setPassword(kPassword);
    ASSERT_EQ(p.setPrivateKeyInfo(key), 0);
    B514Q::ByteString a, b;
    ASSERT_EQ(p.getPKCS8Data(&a), 0);
    ASSERT_EQ(p.getPKCS8Data(&b), 0);
    Pbes2View va, vb;
    ASSERT_TRUE(viewPbes2(a, &va));
    ASSERT_TRUE(viewPbes2(b, &vb));
    EXPECT_EQ(str(va.kdfOid), "1 2 840 113549 1 5 12");
    EXPECT_EQ(va.salt.getLength(), 8);
    EXPECT_EQ(va.count, 1024);
    EXPECT_EQ(va.kdfMask & 4, 0);  // no keyLength
    // hmacWithSHA1, which is also the value PBKDF2 parameters take when the prf field is absent.
    EXPECT_EQ(str(va.prfOid), "1 2 840 113549 2 7");
    // The same OID stands for scheme 8 when it is the outer algorithm, as in the Pkcs8National
    // table. Inside PBES2 it names just the cipher, so a reader must look at where the OID occurs
    // before choosing the IV rule.
    EXPECT_EQ(str(va.esOid), "1 2 410 200004 1 4");
    EXPECT_EQ(va.iv.getLength(), 16);
    // random salts: different salts and ciphertexts, both decrypt
    EXPECT_NE(hexOf(va.salt), hexOf(vb.salt));
    EXPECT_NE(hexOf(a), hexOf(b));
    B514Q::ByteString pa, pb;
    ASSERT_EQ(decrypt(a, &pa), 0);
    ASSERT_EQ(decrypt(b, &pb), 0);
    EXPECT_EQ(hexOf(pa), hexOf(pb));
}

TEST_F(Pkcs8Test, Sha256PrfIsWrittenAndAnOtherPrfIsRefused) {
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(24, 5040, &der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    // hmacWithSHA256. Unlike the SHA-1 default this one has to be written out, or other readers
    // would derive with the wrong HMAC.
    EXPECT_EQ(str(v.prfOid), "1 2 840 113549 2 9");
    std::string chain;
    B514Q::ByteString none;
    // The refusal appears when the data is written: encrypt() does not look at what setAlgorithm
    // returns, and getPKCS8Data gives 3 with the output left empty.
    EXPECT_EQ(encrypt(24, 5020, &none, &chain), 3);
    EXPECT_NE(chain.find("The HMAC algorithm is not supported algorithm that is setted by setAlgorithm()."),
              std::string::npos)
        << chain;
    EXPECT_EQ(none.getLength(), 0);
}

TEST_F(Pkcs8Test, TheFixedIvStaysWithItsScheme) {
    // Scheme 8 writes the fixed IV its format requires; a later scheme on the
    // same object derives its own IV.
    PPKCS8 p;
    p.setPassword(kPassword);
    ASSERT_EQ(p.setPrivateKeyInfo(key), 0);
    p.setAlgorithm(8);
    B514Q::ByteString s8, s24;
    ASSERT_EQ(p.getPKCS8Data(&s8), 0);
    p.setAlgorithm(24);
    ASSERT_EQ(p.getPKCS8Data(&s24), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(s24, &v));
    // Checked on the IV itself because decryption would not notice: a reader takes the PBES2 IV
    // from the file, so a leftover fixed IV would still decrypt correctly.
    EXPECT_NE(str(v.iv), PPKCS8::kFixedIV);
    B514Q::ByteString plain;
    ASSERT_EQ(decrypt(s24, &plain), 0);
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
    // and the reverse order: a scheme-8 file read after a PBES2 one
    PPKCS8 r;
    r.setPassword(kPassword);
    B514Q::ByteString p1, p2;
    ASSERT_EQ(r.getPrivateKeyInfo(s24, &p1), 0);
    // Scheme 8 has no IV in its file, so if the IV of the PBES2 file read just before stayed in
    // force, the first block would come out wrong.
    ASSERT_EQ(r.getPrivateKeyInfo(s8, &p2), 0);
    EXPECT_EQ(hexOf(p2), hexOf(key));
}

TEST_F(Pkcs8Test, ANumberOutsideTheTableIsRefused) {
    // 0 and 32 lie directly beside 1 and 31, the lowest and highest schemes used in these tests;
    // -1 and 1000 are further out on each side.
    for (int scheme : {0, 32, -1, 1000}) {
        SCOPED_TRACE(scheme);
        PPKCS8 p;
        p.setPassword(kPassword);
        ASSERT_EQ(p.setPrivateKeyInfo(key), 0);
        p.setAlgorithm(29);  // a valid row first: it must not stay in force
        p.setAlgorithm(scheme);
        B514Q::ByteString out;
        EXPECT_EQ(p.getPKCS8Data(&out), 3);
        EXPECT_EQ(out.getLength(), 0);
        EXPECT_NE(str(p.getErrorInfo()).find("m_nAlgorithm(3)"), std::string::npos) << str(p.getErrorInfo());
    }
}

struct UnofferedCase {
    std::string name;
    int scheme;
    // Expected return of getPKCS8Data: the two MD2 rows give 3, the rows for missing ciphers give
    // 4.
    int code;
    // The engine's own message, searched for anywhere in the error chain, so the outer messages
    // may change without breaking the rows.
    std::string inner;
};
void PrintTo(const UnofferedCase& c, std::ostream* os) { *os << c.name; }

class Pkcs8Unoffered : public Pkcs8Test, public ::testing::WithParamInterface<UnofferedCase> {};

// Checks three things at once: the code, that the engine's reason is kept in the chain, and that
// no partial output is handed back.
TEST_P(Pkcs8Unoffered, EncryptionFailsWithTheEngineMessage) {
    const UnofferedCase& c = GetParam();
    B514Q::ByteString out;
    std::string chain;
    EXPECT_EQ(encrypt(c.scheme, 5030, &out, &chain), c.code) << chain;
    EXPECT_NE(chain.find(c.inner), std::string::npos) << chain;
    EXPECT_EQ(out.getLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, Pkcs8Unoffered,
    ::testing::Values(UnofferedCase{"s01_md2", 1, 3, "The AlgID(1000) is not supported."},
                      UnofferedCase{"s02_md2", 2, 3, "The AlgID(1000) is not supported."},
                      UnofferedCase{"s09_neat", 9, 4, "The AlgID(3130) is not supported."},
                      UnofferedCase{"s10_neat", 10, 4, "The AlgID(3130) is not supported."},
                      UnofferedCase{"s17_rc2_64", 17, 4, "The AlgID(3051) is not supported."},
                      UnofferedCase{"s19_rc2_256", 19, 4, "The AlgID(3054) is not supported."},
                      UnofferedCase{"s20_rc5", 20, 4, "The AlgID(3070) is not supported."},
                      UnofferedCase{"s23_rc5", 23, 4, "The AlgID(3073) is not supported."},
                      UnofferedCase{"s25_neat", 25, 4, "The AlgID(3130) is not supported."}),
    qxtest::ByName());

TEST_F(Pkcs8Test, SetIterationCountStoresAtLeastOne) {
    PPKCS8 p;
    p.setPassword(kPassword);
    ASSERT_EQ(p.setPrivateKeyInfo(key), 0);
    // The value is raised to 1 and not refused, so -5 ends up as 1 in the file. PBKDF2 needs a
    // count of at least one.
    p.setIterationCount(-5);
    B514Q::ByteString der;
    ASSERT_EQ(p.getPKCS8Data(&der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    EXPECT_EQ(v.count, 1);
}

TEST_F(Pkcs8Test, MissingPasswordOrDataIsRefused) {
    PPKCS8 a;
    ASSERT_EQ(a.setPrivateKeyInfo(key), 0);
    B514Q::ByteString out;
    // The two missing inputs have different codes: 1 for no password, 2 for no data.
    EXPECT_EQ(a.getPKCS8Data(&out), 1);
    PPKCS8 b;
    b.setPassword(kPassword);
    EXPECT_EQ(b.getPKCS8Data(&out), 2);
    // A well-formed OCTET STRING of three bytes. It parses as DER but is no SEQUENCE, so
    // setPrivateKeyInfo has to reject the type and not just broken encoding.
    B514Q::ByteString notKey = bsHex("0403010203");
    EXPECT_EQ(b.setPrivateKeyInfo(notKey), 1);
    PPKCS8 c;
    // key is an unencrypted PrivateKeyInfo and so not valid input either. Getting 1 and not 2
    // shows that the password is checked before the input is parsed.
    EXPECT_EQ(c.getPrivateKeyInfo(key, &out), 1);
    EXPECT_NE(str(c.getErrorInfo()).find("Password is not found."), std::string::npos);
}

// ---- crafted inputs ----

// The file with its encryptionAlgorithm replaced.
B514Q::ByteString withAlgorithm(B514Q::ByteString& der, RAlgorithmIdentifier* alg) {
    // The ciphertext is kept as it was, so the result opens only if the new identifier leads to
    // the same key and IV as the old one. The helper returns a value, hence EXPECT_EQ in place of
    // ASSERT_EQ.
    REncryptedPrivateKeyInfo epki;
    EXPECT_EQ(epki.fromASN1Object(der), 0);
    B514Q::ByteString data = epki.getEncryptedData();
    REncryptedPrivateKeyInfo out;
    EXPECT_EQ(out.setEncryptionAlgorithm(alg), 0);
    EXPECT_EQ(out.setEncryptedData(data), 0);
    return out.toASN1Object();
}

// A PBES2 identifier from its parts (iv empty: the encryption scheme without parameters).
RAlgorithmIdentifier pbes2(B514Q::ByteString& salt, long count, const char* esOid, B514Q::ByteString* esParams,
                           long keyLength = 0) {
    // No PRF is set, so the HMAC is the SHA-1 default. Callers that expect the file to open must
    // therefore have encrypted it with 5030; a file written with 5040 would derive another key.
    RPBKDF2_params k;
    k.setSpecified(salt);
    k.setIterationCount(count);
    // Zero means the field is left out, which is how the RC2 rows express an absent key length.
    if (keyLength) k.setKeyLength(keyLength);
    B514Q::ByteString kder = k.toASN1Object();
    RAlgorithmIdentifier kdf, es;
    kdf.setAlgorithm("1 2 840 113549 1 5 12", true);
    kdf.setParameters(kder);
    es.setAlgorithm(esOid, true);
    // A null pointer leaves the parameters out altogether, which is different from passing an
    // empty IV.
    if (esParams) es.setParameters(*esParams);
    RPBES2_params p;
    p.setKeyDerivationFunc(&kdf);
    p.setEncryptionScheme(&es);
    B514Q::ByteString pder = p.toASN1Object();
    RAlgorithmIdentifier alg;
    alg.setAlgorithm("1 2 840 113549 1 5 13", true);
    alg.setParameters(pder);
    return alg;
}

TEST_F(Pkcs8Test, Pbes2WithoutEncryptionParametersTakesTheDerivedIv) {
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(29, 5030, &der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    // the written IV is the derived one, so the same file without it still opens
    RAlgorithmIdentifier alg = pbes2(v.salt, v.count, "2 16 840 1 101 3 4 1 2", nullptr);
    B514Q::ByteString crafted = withAlgorithm(der, &alg), plain;
    std::string chain;
    ASSERT_EQ(decrypt(crafted, &plain, kPassword, &chain), 0) << chain;
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
}

// Salt, count and cipher stay those of the written file, so the length of the IV is the one thing
// that can cause the refusal.
TEST_F(Pkcs8Test, Pbes2IvMustBeOneCipherBlock) {
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(29, 5030, &der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    // Lengths of 8, 17 and 1 bytes against the AES block of 16: half a block, one byte too many
    // and a single byte.
    for (const char* ivHex : {"0001020304050607", "000102030405060708090a0b0c0d0e0f10", "00"}) {
        SCOPED_TRACE(ivHex);
        ASN1OctetString iv;
        B514Q::ByteString ivBytes = bsHex(ivHex);
        iv.setValue(ivBytes);
        B514Q::ByteString ivDer = iv.toASN1Object();
        RAlgorithmIdentifier alg = pbes2(v.salt, v.count, "2 16 840 1 101 3 4 1 2", &ivDer);
        B514Q::ByteString crafted = withAlgorithm(der, &alg), plain;
        std::string chain;
        EXPECT_EQ(decrypt(crafted, &plain, kPassword, &chain), 13) << chain;
        EXPECT_NE(chain.find("is not the cipher's block length(16)"), std::string::npos) << chain;
    }
}

TEST_F(Pkcs8Test, CraftedIterationCountsAreRefusedQuickly) {
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(29, 5030, &der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    // Zero and negative counts make no sense for PBKDF2, and the two large ones would run for a
    // long time; 2147483647 is the largest signed 32-bit value.
    for (long count : {0L, -1L, 20000000L, 2147483647L}) {
        SCOPED_TRACE(count);
        RAlgorithmIdentifier alg = pbes2(v.salt, count, "2 16 840 1 101 3 4 1 2", nullptr);
        B514Q::ByteString crafted = withAlgorithm(der, &alg), plain;
        const int rc = decrypt(crafted, &plain);
        EXPECT_NE(rc, 0);
        // 4103 would mean that the key had been derived and the decryption had failed, so the
        // count would have been used after all. The exact code is left open here.
        EXPECT_NE(rc, 4103);
        EXPECT_EQ(plain.getLength(), 0);
    }
    // a count the records accept but that would hold the caller for long
    {
        // One above the limit, 1000000 + 1 = 1000001, the number the message must repeat. At this
        // value the range check answers with its own code, 12.
        RAlgorithmIdentifier alg = pbes2(v.salt, PPKCS12::kMaxIterations + 1L, "2 16 840 1 101 3 4 1 2", nullptr);
        B514Q::ByteString crafted = withAlgorithm(der, &alg), plain;
        std::string chain;
        EXPECT_EQ(decrypt(crafted, &plain, kPassword, &chain), 12);
        EXPECT_NE(chain.find("The iteration count(1000001) is out of range."), std::string::npos) << chain;
    }
    // the same under PBES1
    B514Q::ByteString s5;
    ASSERT_EQ(encrypt(5, 5030, &s5), 0);
    for (long count : {0L, 20000000L}) {
        RPBEParameter pbe;
        // Not the salt s5 was encrypted with, so these files could not open at any count. That is
        // why the code must differ from 4103: it separates a refused count from a wrong key.
        B514Q::ByteString salt = bsHex("0102030405060708");
        pbe.setSalt(salt);
        pbe.setIterationCount(count);
        B514Q::ByteString params = pbe.toASN1Object();
        RAlgorithmIdentifier alg;
        alg.setAlgorithm("1 2 840 113549 1 5 10", true);
        alg.setParameters(params);
        B514Q::ByteString crafted = withAlgorithm(s5, &alg), plain;
        const int rc = decrypt(crafted, &plain);
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, 4103);
    }
}

TEST_F(Pkcs8Test, Rc2VersionAndKeyLengthDecideTheScheme) {
    B514Q::ByteString der;
    ASSERT_EQ(encrypt(16, 5030, &der), 0);
    Pbes2View v;
    ASSERT_TRUE(viewPbes2(der, &v));
    // the written file: version 160 and keyLength 5
    REncryptedPrivateKeyInfo epki;
    ASSERT_EQ(epki.fromASN1Object(der), 0);
    RPBES2_params p;
    ASSERT_EQ(p.fromASN1Object(epki.getEncryptionAlgorithm()->getParameters()), 0);
    RRC2_CBC_Parameter rc2;
    ASSERT_EQ(rc2.fromASN1Object(p.getEncryptionScheme()->getParameters()), 0);
    EXPECT_EQ(rc2.getVersion(), 160);
    B514Q::ByteString iv = rc2.getIV();

    struct Row {
        int version;  // -1: absent
        // In bytes; 0 leaves the field out of the PBKDF2 parameters.
        long keyLength;
        int rc;
        const char* inner;
    };
    // The standard encodes effective key bits in the version: 160 means 40 bits, 58 means 128. The
    // rows show that version 160 is enough alone, that a keyLength of 5 bytes (5 * 8 = 40 bits) is
    // enough without a version, that having neither is an error, and that 128 bits is refused
    // whichever field asks for it.
    const Row rows[] = {
        {160, 0, 0, ""},
        {-1, 5, 0, ""},
        {-1, 0, 7, "Key information does not enough."},
        {-1, 16, 7, "RC2KeyLength(16) is not supported."},
        {58, 0, 7, "RC2ParameterVersion(58) is not supported."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        SCOPED_TRACE(r.keyLength);
        RRC2_CBC_Parameter param;
        if (r.version >= 0) param.setVersion(r.version);
        // The IV of the written file, along with its salt and count, so the two rows that expect 0
        // decrypt the original ciphertext and do not merely get past the parameter check.
        param.setIV(iv);
        B514Q::ByteString pder = param.toASN1Object();
        RAlgorithmIdentifier alg = pbes2(v.salt, v.count, "1 2 840 113549 3 2", &pder, r.keyLength);
        B514Q::ByteString crafted = withAlgorithm(der, &alg), plain;
        std::string chain;
        EXPECT_EQ(decrypt(crafted, &plain, kPassword, &chain), r.rc) << chain;
        EXPECT_NE(chain.find(r.inner), std::string::npos) << chain;
    }
}

TEST_F(Pkcs8Test, UnreadableSchemeOidsGiveCode8) {
    B514Q::ByteString s5;
    ASSERT_EQ(encrypt(5, 5030, &s5), 0);
    REncryptedPrivateKeyInfo epki;
    ASSERT_EQ(epki.fromASN1Object(s5), 0);
    // Reuses valid PBES1 parameters under each OID, so the parameters cannot be the reason for the
    // refusal; the message has to quote the OID itself.
    B514Q::ByteString params = epki.getEncryptionAlgorithm()->getParameters();
    for (const char* oid : {"1 2 840 113549 1 5 1", "1 2 410 100001 1 7", "1 2 3 4"}) {
        SCOPED_TRACE(oid);
        RAlgorithmIdentifier alg;
        alg.setAlgorithm(oid, true);
        alg.setParameters(params);
        B514Q::ByteString crafted = withAlgorithm(s5, &alg), plain;
        std::string chain;
        EXPECT_EQ(decrypt(crafted, &plain, kPassword, &chain), 8);
        EXPECT_NE(chain.find("bsOID(" + std::string(oid) + ") is unknown OID."), std::string::npos) << chain;
    }
}

TEST_F(Pkcs8Test, SeedWithThePkcs12DerivationIgnoresTheFixedIv) {
    // "1 2 410 200004 1 4 2" outside PBES2: key and IV from the PKCS #12 derivation.
    PPKCS12 kdf;
    B514Q::ByteString pw(kPassword), salt = bsHex("1122334455667788"), k, iv, ct;
    // In the PKCS #12 derivation the id selects the purpose of the output: 1 gives the key, 2 the
    // IV. Password, salt and count are the same in both calls, so the id alone makes the results
    // differ.
    ASSERT_EQ(kdf.keyGenAsc(pw, salt, 1, 1024, 16, &k), 0);
    ASSERT_EQ(kdf.keyGenAsc(pw, salt, 2, 1024, 16, &iv), 0);
    QXEncrypt enc;
    ASSERT_EQ(enc.EncryptData(3020, 4, k, iv, key, &ct, 2), 0);
    RPBEParameter pbe;
    pbe.setSalt(salt);
    pbe.setIterationCount(1024);
    B514Q::ByteString params = pbe.toASN1Object();
    RAlgorithmIdentifier alg;
    // Differs from the OID of scheme 8 by the last arc alone, so comparing a prefix would pick the
    // fixed IV and spoil the first block.
    alg.setAlgorithm("1 2 410 200004 1 4 2", true);
    alg.setParameters(params);
    REncryptedPrivateKeyInfo epki;
    ASSERT_EQ(epki.setEncryptionAlgorithm(&alg), 0);
    ASSERT_EQ(epki.setEncryptedData(ct), 0);
    B514Q::ByteString der = epki.toASN1Object(), plain;
    std::string chain;
    ASSERT_EQ(decrypt(der, &plain, kPassword, &chain), 0) << chain;
    EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
}

TEST_F(Pkcs8Test, OneReaderTakesNothingFromTheInputBefore) {
    // a PKCS #12-derivation file, then a PBES2 one, then a fixed-IV one,
    // through getData on the same object
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v1 PBE-SHA1-3DES -in " + qxtest::shq(Pkcs8Env::get().pem) +
                                  " -outform DER -out " + qxtest::shq(dir.file("p12kdf.der")) + " -passout pass:" +
                                  kPassword,
                              &out),
              0)
        << out;
    B514Q::ByteString first = bsOf(qxtest::readFile(dir.file("p12kdf.der"))), second, third;
    ASSERT_EQ(encrypt(29, 5030, &second), 0);
    ASSERT_EQ(encrypt(8, 5030, &third), 0);
    PPKCS8 r;
    r.setPassword(kPassword);
    // The first file comes round again at the end: the first time it meets a new object, the
    // second time one that has just handled a fixed-IV file.
    for (B514Q::ByteString* in : {&first, &second, &third, &first}) {
        B514Q::ByteString plain;
        ASSERT_EQ(r.getData(*in, &plain), 0) << str(r.getErrorInfo());
        EXPECT_TRUE(hexOf(plain) == hexOf(key)) << "plaintext differs";
    }
}

TEST_F(Pkcs8Test, GetDataGivesAnyPlaintext) {
    PPKCS8 p;
    p.setAlgorithm(31);
    p.setPassword(kPassword);
    B514Q::ByteString data("not a key"), der, out;
    // setData takes any bytes, whereas setPrivateKeyInfo refuses input that is no PrivateKeyInfo.
    // getData mirrors this on the reading side and returns the plaintext without looking at its
    // structure.
    ASSERT_EQ(p.setData(data), 0);
    ASSERT_EQ(p.getPKCS8Data(&der), 0);
    PPKCS8 r;
    r.setPassword(kPassword);
    ASSERT_EQ(r.getData(der, &out), 0);
    EXPECT_EQ(str(out), "not a key");
    // the same plaintext is no PrivateKeyInfo: the wrong-password code
    PPKCS8 r2;
    r2.setPassword(kPassword);
    // The password is right here and decryption succeeds, yet the code is 4103: getPrivateKeyInfo
    // does not tell a wrong password from a plaintext that is no key. Callers with other content
    // have to use getData.
    EXPECT_EQ(r2.getPrivateKeyInfo(der, &out), 4103);
}

TEST_F(Pkcs8Test, GarbageInputIsRefusedWithCode2) {
    // In order: nothing, a SEQUENCE tag without a length, an empty SEQUENCE, a SEQUENCE holding
    // just the INTEGER 10, and an OCTET STRING. A password is set, so 2 refers to the input and
    // not to a missing password.
    for (const char* hex : {"", "30", "3000", "300302010a", "0403010203"}) {
        SCOPED_TRACE(hex);
        B514Q::ByteString in = bsHex(hex), out;
        EXPECT_EQ(decrypt(in, &out), 2);
    }
}

}  // namespace
