// The private-key exports against the openssl command line: keys protected
// by `openssl pkcs8` open here, keys protected here open with `openssl
// pkcs8`, and the two schemes openssl does not name are checked one way by
// deriving the key with `openssl kdf` or Python's hashlib and decrypting with
// `openssl enc`. Fixtures: data/keys (make_keys.sh).
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "KeyTestUtil.h"
#include "Asn1Parse.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "PPKCS8.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_PriKey.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;

using keytest::fixture;
using keytest::Out;
using keytest::pw;

namespace {

// The password of the enc_*.der fixtures. It also goes unquoted into shell commands and into a
// Python bytes literal, so it should stay plain letters and digits.
const char kPass[] = "test1234";
// Appended to openssl commands, so the leading space is needed. The default provider is named as
// well, because OpenSSL no longer loads it by itself once another provider is given on the command
// line.
const char kLegacy[] = " -provider legacy -provider default";




// openssl pkcs8 opening DER EncryptedPrivateKeyInfo bytes: the DER
// PrivateKeyInfo, or "" when it refuses.
std::string opensslOpen(const std::string& enc, const std::string& pass) {
    // The second command does without the legacy provider, as p.pem is no longer encrypted. A
    // PrivateKeyInfo is never empty, so "" can only mean that one of the steps failed. The
    // password goes into the command unquoted, so callers must not pass one with spaces.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("e.der"), enc);
    std::string log;
    // Written as PEM (the PrivateKeyInfo), then turned into DER.
    if (qxtest::openssl("pkcs8 -inform DER -in " + d.file("e.der") + " -passin pass:" + pass + " -out " +
                            d.file("p.pem") + kLegacy,
                        &log) != 0 ||
        qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + d.file("p.pem") + " -outform DER -out " + d.file("p.der"),
                        &log) != 0)
        return "";
    auto v = qxtest::readFile(d.file("p.der"));
    return std::string(v.begin(), v.end());
}

// Hands back the file's bytes along with the elements, because ParsedElem::content() needs them to
// cut out a value. Callers that want only the printed values can ignore them.
std::vector<qxtest::ParsedElem> parse(const std::string& der, std::vector<uint8_t>* file) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("x.der"), der);
    *file = qxtest::readFile(d.file("x.der"));
    return qxtest::asn1parse(d.file("x.der"));
}

// The values are as openssl prints them: a name such as "seed-cbc" when it knows the OID, the
// dotted numbers when it does not. Expected strings have to follow the same rule, which is why
// some tests search for "1.2.410.100001.1.20".
std::vector<std::string> objects(const std::vector<qxtest::ParsedElem>& all) {
    std::vector<std::string> out;
    for (const auto& e : all)
        if (e.type == "OBJECT") out.push_back(e.value);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Keys protected by openssl open here; a wrong password is 2004 for each.

struct OpensslKey {
    const char* name;
    const char* file;
};
void PrintTo(const OpensslKey& k, std::ostream* os) { *os << k.name; }
// Every file protects the same key, rsa2048.der, under kPass, so one expected value serves the
// whole table. A new row needs a fixture made the same way.
const OpensslKey kOpensslKeys[] = {
    {"aes256_hmacsha256", "enc_aes256_sha256.der"}, {"aes128", "enc_aes128_sha256.der"},
    {"des3", "enc_des3.der"},                       {"seed", "enc_seed.der"},
    {"aria192", "enc_aria192.der"},                 {"aria256", "enc_aria256.der"},
    {"pbe_sha1_des", "enc_pbe_sha1_des.der"},       {"pbe_sha1_3des", "enc_pbe_sha1_3des.der"},
};

class OpensslKeys : public ::testing::TestWithParam<OpensslKey> {};

TEST_P(OpensslKeys, DecryptGivesTheKey) {
    Context c;
    std::string enc = fixture(GetParam().file);
    // Stops here if the fixture has no content. Otherwise the failure would look like a toolkit
    // error, since Decrypt reports an empty record as a missing argument.
    ASSERT_FALSE(enc.empty());
    BINSTR in = bin(enc);
    Out out;
    ASSERT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(kPass), &in, &out.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(out.s(), fixture("rsa2048.der"));
}

TEST_P(OpensslKeys, WrongPasswordIs2004) {
    Context c;
    std::string enc = fixture(GetParam().file);
    BINSTR in = bin(enc);
    // One password of the right length with a changed digit, one much shorter and one much longer.
    // Files and passwords are both fixed, so each run decrypts to the same bytes and the result
    // cannot vary between runs.
    for (const char* wrong : {"test1235", "x", "a much longer wrong password than the right one"}) {
        Out out;
        EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(wrong), &in, &out.b), 2004u) << wrong;
        EXPECT_EQ(out.b.data, nullptr);
    }
    // Reads the message of the last call in the loop.
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_Decrypt] 개인키 비밀번호를 확인하세요.");
}

INSTANTIATE_TEST_SUITE_P(Schemes, OpensslKeys, ::testing::ValuesIn(kOpensslKeys), qxtest::ByName());

// ---------------------------------------------------------------------------
// Keys protected here open with openssl; the OIDs name the scheme and PRF.

struct OurScheme {
    const char* name;
    // The low byte picks the cipher and the bits above it the hash for PBKDF2. 0x430 is 0x400 +
    // 48, SEED with HMAC-SHA256, and 0x452 is 0x400 + 82, AES-256 with HMAC-SHA256.
    int symAlg;
    const char* cipherOid;  // as asn1parse names it
    bool sha256;            // PBKDF2 with hmacWithSHA256
};
void PrintTo(const OurScheme& s, std::ostream* os) { *os << s.name; }
// Code 64, ARIA-128, is left out because openssl cannot open a file under the OID used for it.
// Aria128UnderItsOwnOid below checks it another way.
const OurScheme kOurSchemes[] = {
    {"des_pbes1", 16, "pbeWithSHA1AndDES-CBC", false},
    {"des3", 32, "des-ede3-cbc", false},
    {"seed", 48, "seed-cbc", false},
    {"seed_hmacsha256", 0x430, "seed-cbc", true},
    {"aria192", 65, "aria-192-cbc", false},
    {"aria256", 66, "aria-256-cbc", false},
    {"aes128", 80, "aes-128-cbc", false},
    {"aes192", 81, "aes-192-cbc", false},
    {"aes256", 82, "aes-256-cbc", false},
    {"aes256_hmacsha256", 0x452, "aes-256-cbc", true},
};

class OurSchemes : public ::testing::TestWithParam<OurScheme> {};

TEST_P(OurSchemes, OpensslOpensEncrypt) {
    Context c;
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    Out enc;
    ASSERT_EQ(QXTK_PRIKEY_Encrypt(c.h, GetParam().symAlg, pw(kPass), &in, &enc.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(opensslOpen(enc.s(), kPass), key);
    // A refusal by openssl comes back as the empty string, so this shows that the password really
    // matters.
    EXPECT_EQ(opensslOpen(enc.s(), "test1235"), "");
    std::vector<uint8_t> file;
    auto oids = objects(parse(enc.s(), &file));
    EXPECT_TRUE(has(oids, GetParam().cipherOid));
    // Compares both ways: the OID must be present in the HMAC-SHA256 rows and absent in all the
    // others.
    EXPECT_EQ(has(oids, "hmacWithSHA256"), GetParam().sha256);
}

INSTANTIATE_TEST_SUITE_P(Schemes, OurSchemes, ::testing::ValuesIn(kOurSchemes), qxtest::ByName());

// The OCTET STRINGs of an EncryptedPrivateKeyInfo in order, and its INTEGERs.
struct Fields {
    // The position tells the meaning, and it depends on the scheme. PBES2 with a CBC cipher gives
    // salt, IV and encrypted key, while the national SEED scheme gives only salt and encrypted
    // key.
    std::vector<std::vector<uint8_t>> octets;
    // Hex text, as asn1parse prints it. An EncryptedPrivateKeyInfo has no version field, so the
    // first INTEGER is the iteration count.
    std::vector<std::string> integers;
    std::vector<std::string> oids;
};
Fields fieldsOf(const std::string& der) {
    std::vector<uint8_t> file;
    auto all = parse(der, &file);
    Fields f;
    for (const auto& e : all) {
        // Compared by its start only, so a type text with something after "OCTET STRING" is taken
        // too.
        if (e.type.rfind("OCTET STRING", 0) == 0) f.octets.push_back(e.content(file));
        if (e.type == "INTEGER") f.integers.push_back(e.value);
        if (e.type == "OBJECT") f.oids.push_back(e.value);
    }
    return f;
}

// -K and -iv hand over the finished key and IV, so openssl derives nothing from a password and the
// result depends on the values the test worked out. The padding is removed by openssl, which
// leaves the bare PrivateKeyInfo. A failed command gives "".
std::string decryptWithOpenssl(const std::string& cipher, const std::string& keyHex, const std::string& ivHex,
                               const std::vector<uint8_t>& ct) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("ct"), ct);
    std::string log;
    if (qxtest::openssl("enc -d -" + cipher + " -K " + keyHex + " -iv " + ivHex + " -in " + d.file("ct") + " -out " +
                            d.file("pt") + kLegacy,
                        &log) != 0)
        return "";
    auto v = qxtest::readFile(d.file("pt"));
    return std::string(v.begin(), v.end());
}

// ARIA-128 under the OID this toolkit uses (1.2.410.100001.1.20): PBKDF2
// with HMAC-SHA1 by `openssl kdf`, ARIA-128-CBC by `openssl enc`.
TEST(PriKeyOneWay, Aria128UnderItsOwnOid) {
    Context c;
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    Out enc;
    ASSERT_EQ(QXTK_PRIKEY_Encrypt(c.h, 64, pw(kPass), &in, &enc.b), 0u) << errorTextUtf8(c.h);
    Fields f = fieldsOf(enc.s());
    // Asserted before the indexing below, which relies on this number and order.
    ASSERT_EQ(f.octets.size(), 3u);  // salt, IV, encrypted key
    EXPECT_TRUE(has(f.oids, "1.2.410.100001.1.20"));
    ASSERT_FALSE(f.integers.empty());
    // Base 16 because asn1parse prints integers in hex: "0400" is 1024.
    long iter = std::stol(f.integers[0], nullptr, 16);
    EXPECT_EQ(iter, 1024);
    std::string derived;
    // Salt and iteration count are taken from the file itself, so this repeats the derivation
    // exactly as a reader of the file would. -keylen 16 is the 128-bit key.
    ASSERT_EQ(qxtest::openssl("kdf -keylen 16 -kdfopt digest:SHA1 -kdfopt pass:" + std::string(kPass) +
                                  " -kdfopt hexsalt:" + qxtest::hexOf(f.octets[0]) +
                                  " -kdfopt iter:" + std::to_string(iter) + " PBKDF2",
                              &derived),
              0)
        << derived;
    std::string keyHex;
    // openssl kdf prints the key as hex pairs with colons between them. Keeping the hex digits
    // alone leaves the 32 that -K expects for 16 bytes.
    for (char ch : derived)
        if (std::isxdigit(static_cast<unsigned char>(ch))) keyHex += ch;
    EXPECT_EQ(decryptWithOpenssl("aria-128-cbc", keyHex, qxtest::hexOf(f.octets[1]), f.octets[2]), key);
}

// The national SEED scheme (OID 1.2.410.200004.1.15) that card keys get:
// key and IV derived by Python's hashlib (SHA-1 iterated over password and
// salt; the IV is the SHA-1 of T[16..20)), SEED-CBC by `openssl enc`.
TEST(PriKeyOneWay, NationalSeedScheme) {
    Context c;
    PKCS8_ALGORITHM scheme = 0;
    // The caller's name decides the scheme here. For 48 the card writer gets 7, while
    // QXTK_PRIKEY_Encrypt gets 24, as the table in GetPbeAlg shows.
    ASSERT_EQ(qxtk::getPbeAlg(c.ctx(), "QXTK_MEDIA_CARD_WritePriKey", 48, &scheme), 0u);
    ASSERT_EQ(scheme, 7);
    std::string key = fixture("rsa2048.der");
    B514Q::ByteString bsKey(reinterpret_cast<const unsigned char*>(key.data()), static_cast<long>(key.size()));
    // Uses the PKCS#8 class directly, because QXTK_PRIKEY_Encrypt with 48 would choose the other
    // SEED scheme.
    PPKCS8 pkcs8;
    pkcs8.setAlgorithm(scheme, qxtk::kPrfHmacSha1);
    pkcs8.setPassword(kPass);
    ASSERT_EQ(pkcs8.setPrivateKeyInfo(bsKey), 0);
    B514Q::ByteString enc;
    ASSERT_EQ(pkcs8.getPKCS8Data(&enc), 0) << qxtest::textOf(pkcs8.getErrorInfo());
    Fields f = fieldsOf(qxtest::textOf(enc));
    // One fewer than with PBES2: the IV is not stored in the file but comes out of the derivation,
    // so a reader needs only the password and the salt.
    ASSERT_EQ(f.octets.size(), 2u);  // salt, encrypted key
    EXPECT_TRUE(has(f.oids, "1.2.410.200004.1.15"));
    long iter = std::stol(f.integers.at(0), nullptr, 16);
    // T is a 20-byte SHA-1 value after the given number of rounds. Its first 16 bytes are the key,
    // and the last 4 are hashed once more, with the first 16 bytes of that hash as the IV. The
    // newlines are real ones inside the shell's double quotes, which keeps the for loop a
    // statement of its own.
    std::string py = "python3 -c \"import hashlib,sys\n"
                     "t=b'" + std::string(kPass) + "'+bytes.fromhex('" + qxtest::hexOf(f.octets[0]) + "')\n"
                     "for i in range(" + std::to_string(iter) + "): t=hashlib.sha1(t).digest()\n"
                     "print(t[:16].hex(), hashlib.sha1(t[16:20]).digest()[:16].hex())\"";
    std::string out;
    ASSERT_EQ(qxtest::runCommand(py, &out), 0) << out;
    // 32 hex digits of key, a space and 32 of IV make 65 characters. That is why the IV starts at
    // offset 33 below.
    ASSERT_GE(out.size(), 65u);
    EXPECT_EQ(decryptWithOpenssl("seed-cbc", out.substr(0, 32), out.substr(33, 32), f.octets[1]), key);
    // And it opens here too.
    std::string encText = qxtest::textOf(enc);
    BINSTR in = bin(encText);
    Out plain;
    ASSERT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(kPass), &in, &plain.b), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(plain.s(), key);
}

// ---------------------------------------------------------------------------
// Scheme choice.

TEST(GetPbeAlg, Table) {
    Context c;
    // Code 48 is the only row where the two callers differ, 24 against 7. A change that sent other
    // ciphers down the card path would fail in the last column.
    struct Row {
        int api;
        int scheme;      // for any caller
        int cardScheme;  // for the card key writer
    } rows[] = {{16, 5, 5},   {32, 15, 15}, {48, 24, 7},  {64, 26, 26}, {65, 27, 27},
                {66, 28, 28}, {80, 29, 29}, {81, 30, 30}, {82, 31, 31}, {224, 25, 25}};
    for (const Row& r : rows) {
        PKCS8_ALGORITHM s = 0;
        EXPECT_EQ(qxtk::getPbeAlg(c.ctx(), "QXTK_PRIKEY_Encrypt", r.api, &s), 0u) << r.api;
        EXPECT_EQ(s, r.scheme) << r.api;
        EXPECT_EQ(qxtk::getPbeAlg(c.ctx(), "QXTK_MEDIA_CARD_WritePriKey", r.api, &s), 0u) << r.api;
        EXPECT_EQ(s, r.cardScheme) << r.api;
    }
    // 0x430 is refused although Encrypt accepts it: this function takes the bare cipher code, so
    // the bits for the hash must be removed before the call.
    for (int bad : {0, 1, 17, 128, 0x430, -48, 255}) {
        // 99 is not a scheme in the table above, so finding it unchanged shows that a refused code
        // leaves the output alone.
        PKCS8_ALGORITHM s = 99;
        EXPECT_EQ(qxtk::getPbeAlg(c.ctx(), "f", bad, &s), 5000u) << bad;
        EXPECT_EQ(s, 99) << bad;
    }
    // The caller's name, here "f", becomes the prefix of the message, so callers must pass the
    // name of the export the user called.
    EXPECT_EQ(errorTextUtf8(c.h), "[f] 지원하지 않는 대칭키 알고리즘입니다.");
}

// ---------------------------------------------------------------------------
// Encrypt and ChangePasswd.

TEST(PriKeyEncrypt, Refusals) {
    Context c;
    std::string key = fixture("rsa2048.der");
    std::string junk = "not a key";
    BINSTR in = bin(key);
    BINSTR bad = bin(junk);
    // The first two rows keep the low byte 48, a valid cipher, and spoil only the bits above it:
    // 0x230 is 0x200 + 48, and (-1 * 256) | 48 is -208. Both must be reported as a bad MAC
    // algorithm, not a bad cipher. 128 has no such bits and fails as a cipher. An empty password
    // and a null one give the same error.
    struct Case {
        int symAlg;
        const char* pass;
        BINSTR* key;
        unsigned int rc;
        const char* text;
    } cases[] = {
        {0x230, kPass, &in, 5011, "[QXTK_PRIKEY_Encrypt] 개인키 암호화에 지원되지 않는 맥 알고리즘 입니다."},
        {(-1 * 256) | 48, kPass, &in, 5011, "[QXTK_PRIKEY_Encrypt] 개인키 암호화에 지원되지 않는 맥 알고리즘 입니다."},
        {128, kPass, &in, 5000, "[QXTK_PRIKEY_Encrypt] 지원하지 않는 대칭키 알고리즘입니다."},
        {48, kPass, &bad, 2000, "[QXTK_PRIKEY_Encrypt] 잘못된 개인키 형식입니다."},
        {48, "", &in, 1004, "[QXTK_PRIKEY_Encrypt] 비밀번호를 지정해 주세요"},
        {48, nullptr, &in, 1004, "[QXTK_PRIKEY_Encrypt] 비밀번호를 지정해 주세요"},
        {48, kPass, nullptr, 1004, "[QXTK_PRIKEY_Encrypt] 암호화할 개인키를 지정해 주세요."},
    };
    for (const Case& k : cases) {
        Out out;
        EXPECT_EQ(QXTK_PRIKEY_Encrypt(c.h, k.symAlg, pw(k.pass), k.key, &out.b), k.rc) << k.symAlg;
        EXPECT_EQ(errorTextUtf8(c.h), k.text) << k.symAlg;
        EXPECT_EQ(out.b.data, nullptr);
    }
    EXPECT_EQ(QXTK_PRIKEY_Encrypt(c.h, 48, pw(kPass), &in, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_Encrypt] pEncPriKey의 포인터가 NULL입니다.");
    // The output pointer is null here too, so 1001 shows that the handle is checked first.
    EXPECT_EQ(QXTK_PRIKEY_Encrypt(nullptr, 48, pw(kPass), &in, nullptr), 1001u);
}

// Two protections of one key under one password share no salt.
TEST(PriKeyEncrypt, FreshSaltEachTime) {
    Context c;
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    Out a, b;
    ASSERT_EQ(QXTK_PRIKEY_Encrypt(c.h, 48, pw(kPass), &in, &a.b), 0u);
    ASSERT_EQ(QXTK_PRIKEY_Encrypt(c.h, 48, pw(kPass), &in, &b.b), 0u);
    // The first OCTET STRING is the salt. Equal salts under one password would give the same
    // derived key both times.
    EXPECT_NE(fieldsOf(a.s()).octets.at(0), fieldsOf(b.s()).octets.at(0));
    std::string as = a.s();
    BINSTR ea = bin(as);
    Out c1, c2;
    ASSERT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(kPass), pw("new pass"), &ea, &c1.b), 0u);
    ASSERT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(kPass), pw("new pass"), &ea, &c2.b), 0u);
    EXPECT_NE(fieldsOf(c1.s()).octets.at(0), fieldsOf(c2.s()).octets.at(0));
    // Changing the password must not carry over the salt of the old file either. The pair above
    // covers two changes made from the same input.
    EXPECT_NE(fieldsOf(c1.s()).octets.at(0), fieldsOf(as).octets.at(0));
}

TEST(PriKeyChangePasswd, KeepsSchemeAndPrf) {
    Context c;
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    Out enc;
    // ChangePasswd has no parameter for the algorithm, so the scheme and hash can come only from
    // the file it is given. 0x430 sets the HMAC-SHA256 bits, so a fall back to HMAC-SHA1 would
    // show below.
    ASSERT_EQ(QXTK_PRIKEY_Encrypt(c.h, 0x430, pw(kPass), &in, &enc.b), 0u);
    std::string encText = enc.s();
    BINSTR e = bin(encText);
    Out changed;
    ASSERT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(kPass), pw("other"), &e, &changed.b), 0u) << errorTextUtf8(c.h);
    Fields f = fieldsOf(changed.s());
    EXPECT_TRUE(has(f.oids, "seed-cbc"));
    EXPECT_TRUE(has(f.oids, "hmacWithSHA256"));
    EXPECT_EQ(opensslOpen(changed.s(), "other"), key);
    std::string changedText = changed.s();
    BINSTR ch = bin(changedText);
    Out plain;
    // The old password must no longer open the new file. The failed call leaves the record usable
    // for the successful one that follows.
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(kPass), &ch, &plain.b), 2004u);
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw("other"), &ch, &plain.b), 0u);
    EXPECT_EQ(plain.s(), key);
}

TEST(PriKeyChangePasswd, Refusals) {
    Context c;
    std::string enc = fixture("enc_aes256_sha256.der");
    std::string junk = "junk";
    BINSTR in = bin(enc);
    BINSTR bad = bin(junk);
    // Each row spoils one argument and keeps the others valid, so the message can be tied to that
    // argument. The old and the new password have messages of their own.
    struct Case {
        const char* oldPass;
        const char* newPass;
        BINSTR* key;
        unsigned int rc;
        const char* text;
    } cases[] = {
        {"", "n", &in, 1004, "[QXTK_PRIKEY_ChangePasswd] 기존 개인키 비밀번호를 지정해 주세요."},
        {kPass, nullptr, &in, 1004, "[QXTK_PRIKEY_ChangePasswd] 새 개인키 비밀번호를 지정해 주세요."},
        {kPass, "n", nullptr, 1004, "[QXTK_PRIKEY_ChangePasswd] 비밀번호를 변경할 개인키를 지정해 주세요."},
        {"wrong", "n", &in, 2004, "[QXTK_PRIKEY_ChangePasswd] 개인키 비밀번호를 확인하세요."},
    };
    for (const Case& k : cases) {
        Out out;
        EXPECT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(k.oldPass), pw(k.newPass), k.key, &out.b), k.rc);
        EXPECT_EQ(errorTextUtf8(c.h), k.text);
    }
    Out out;
    // Data that is no encrypted key at all gives 2001, so a caller can tell a damaged file from a
    // mistyped password, which gives 2004.
    EXPECT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(kPass), pw("n"), &bad, &out.b), 2001u);
    // Only the start is compared, since the text after <vultlib> is detail from the library
    // underneath.
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_PRIKEY_ChangePasswd] 잘못된 암호화된 개인키 형식입니다. <vultlib> ", 0), 0u);
    EXPECT_EQ(QXTK_PRIKEY_ChangePasswd(c.h, pw(kPass), pw("n"), &in, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_ChangePasswd] pNewPriKey의 포인터가 NULL입니다.");
}

// ---------------------------------------------------------------------------
// Decrypt edge cases.

TEST(PriKeyDecrypt, SameRecordInAndOut) {
    Context c;
    std::string enc = fixture("enc_des3.der");
    // Filled by the toolkit's own setter instead of bin(), because the record is also the output
    // and is handed to QXTK_BINSTR_Delete at the end.
    BINSTR rec{nullptr, 0};
    ASSERT_EQ(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(&enc[0]), static_cast<int>(enc.size()), &rec), 0u);
    // Input and output are one record, so Decrypt has to be done with the input before it replaces
    // the contents. Clearing the output at the start would destroy the encrypted key.
    ASSERT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(kPass), &rec, &rec), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(str(rec), fixture("rsa2048.der"));
    QXTK_BINSTR_Delete(&rec);
}

TEST(PriKeyDecrypt, Refusals) {
    Context c;
    std::string pemText;
    // No -outform and no -out, so openssl prints PEM, which is captured as text. It is a proper
    // encrypted key with the right password "x", and only its encoding makes Decrypt refuse it.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -inform DER -in " + std::string(QX_TEST_DATA_DIR) +
                                  "/keys/rsa1024.der -passout pass:x -v2 aes-128-cbc",
                              &pemText),
              0);
    std::string plainKey = fixture("rsa2048.der");
    BINSTR pem = bin(pemText);
    BINSTR plain = bin(plainKey);
    BINSTR empty{nullptr, 0};
    Out out;
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw("x"), &pem, &out.b), 2001u);
    // An unencrypted key is refused as a wrong format, not passed through as already decrypted.
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw("x"), &plain, &out.b), 2001u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_PRIKEY_Decrypt] 잘못된 암호화된 개인키 형식입니다. <vultlib> ", 0), 0u);
    // The same key gave 2001 with a password. Now it is 1004, so missing arguments are reported
    // before the key's format is looked at.
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw(""), &plain, &out.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_Decrypt] 비밀번호를 지정해 주세요");
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw("x"), &empty, &out.b), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_Decrypt] 복호화할 개인키를 지정해 주세요.");
    EXPECT_EQ(QXTK_PRIKEY_Decrypt(c.h, pw("x"), &pem, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_Decrypt] pPriKey의 포인터가 NULL입니다.");
    EXPECT_EQ(out.b.data, nullptr);
}

// ---------------------------------------------------------------------------
// CheckKeyPair and GetPriKeyInfo over openssl genpkey keys.

TEST(PriKeyCheckKeyPair, Pairs) {
    Context c;
    std::string cert = fixture("rsa2048_cert.der");
    std::string otherCert = fixture("rsa2048b_cert.der");
    std::string key = fixture("rsa2048.der");
    std::string otherKey = fixture("rsa2048b.der");
    std::string ecKey = fixture("ec_p256.der");
    BINSTR bc = bin(cert), boc = bin(otherCert), bk = bin(key), bok = bin(otherKey), bec = bin(ecKey);
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &bc, &bk), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &boc, &bok), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &bc, &bok), 2003u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_PRIKEY_CheckKeyPair] 키쌍이 맞지 않습니다. <vultlib> ", 0), 0u);
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &boc, &bk), 2003u);
    // An EC key against an RSA certificate counts as a pair that does not match, 2003, although
    // GetPriKeyInfo refuses the same key file with 2000.
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &bc, &bec), 2003u);
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, nullptr, &bk), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_CheckKeyPair] 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(c.h, &bc, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_PRIKEY_CheckKeyPair] 개인키를 지정해 주세요.");
}

struct KeyInfoCase {
    const char* name;
    const char* file;
    // When this is not 0, the two texts after it are left empty and not compared. The test then
    // checks that the buffers were not touched.
    unsigned int rc;
    const char* alg;
    const char* size;
};
void PrintTo(const KeyInfoCase& k, std::ostream* os) { *os << k.name; }
// Success does not mean that the key was recognised. RSA with 3072 bits gives the size "Unknown",
// and Ed25519 gives "Unknown" for both texts, each with return code 0, whereas EC P-256 and a
// certificate are refused with 2000.
const KeyInfoCase kKeyInfoCases[] = {
    {"rsa1024", "rsa1024.der", 0, "RSA", "1024 Bits"}, {"rsa2048", "rsa2048.der", 0, "RSA", "2048 Bits"},
    {"rsa3072", "rsa3072.der", 0, "RSA", "Unknown"},   {"rsa4096", "rsa4096.der", 0, "RSA", "4096 Bits"},
    {"ec_p256", "ec_p256.der", 2000, "", ""},          {"ed25519", "ed25519.der", 0, "Unknown", "Unknown"},
    {"certificate", "rsa2048_cert.der", 2000, "", ""},
};

class PriKeyInfo : public ::testing::TestWithParam<KeyInfoCase> {};

TEST_P(PriKeyInfo, NamesAlgorithmAndSize) {
    Context c;
    std::string key = fixture(GetParam().file);
    BINSTR in = bin(key);
    // The call takes no buffer sizes, so the caller has to provide enough room. The checks on
    // alg[127] and len[19] below depend on exactly these sizes.
    char alg[128], len[20];
    // Filled with a visible character, so the checks can tell bytes the call wrote from bytes it
    // left alone.
    std::memset(alg, 'x', sizeof alg);
    std::memset(len, 'x', sizeof len);
    ASSERT_EQ(QXTK_PRIKEY_GetPriKeyInfo(c.h, &in, alg, len), GetParam().rc) << errorTextUtf8(c.h);
    if (GetParam().rc == 0) {
        EXPECT_STREQ(alg, GetParam().alg);
        EXPECT_STREQ(len, GetParam().size);
        // "RSA" and its terminator end at index 3, so a zero in the last byte, which held 'x'
        // before, shows that the call writes all the way to the end of the buffer. A smaller
        // buffer would be overrun.
        EXPECT_EQ(alg[127], 0);
        EXPECT_EQ(len[19], 0);
    } else {
        EXPECT_EQ(alg[0], 'x');  // untouched on failure
        EXPECT_EQ(len[0], 'x');
        EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_PRIKEY_GetPriKeyInfo] 잘못된 개인키 형식입니다.", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PriKeyInfo, ::testing::ValuesIn(kKeyInfoCases), qxtest::ByName());

}  // namespace
