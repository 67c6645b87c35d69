// The CTP_ facade over the build's toolkit: PBKDF2 against RFC 7914 and
// python3/openssl, the ciphers against `openssl enc` both ways, CMS outputs
// opened and verified by `openssl cms`, the raw signature by `openssl dgst`,
// the personal-information content by `openssl asn1parse`, the VID check on
// the toolkit's fixtures, and the error log.
// ctest-shards: 4
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CryptoProcAPI.h"
#include "CryptoProcInterface.h"
#include "ProcessTestUtil.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace {

using ptest::FileText;
using ptest::Hex;
using ptest::Unhex;
using qxtest::shq;

// Drives the CTP_ calls through a context opened on a scratch install folder and hands what they
// produce to openssl or python3, so that the expected values come from outside the toolkit. Facade
// owns the context and CryptoProcTest builds one per test, so a key, algorithm or certificate set
// in one test does not reach the next. Blocks returned by the facade go through Take, which copies
// and frees them, then into files in a scratch folder that the outside command reads.
// InContentInfo adds the outer wrapper openssl needs around bare CMS output. The log tests open
// their own Facade, because the log settings file must exist first.
class Facade {
public:
    explicit Facade(const std::string& dir) {
        rc = CTP_Initalize(&h, nullptr, 0, const_cast<char*>(dir.c_str()));
        // Selects SEED in CBC mode, number 48 in the cipher table below, which is why the envelope
        // tests load openssl's legacy provider. A test that wants another cipher calls
        // CTP_SetSymAlg again.
        if (h) CTP_SetSymAlg(h, 48);
    }
    // Runs after a failed start too; a null handle is accepted, as the Codes test checks.
    ~Facade() { CTP_UnInitalize(h); }
    void* h = nullptr;
    int rc = -1;
};

// Turns a block the facade allocated into a string. The bytes are copied before the block is
// freed, and the length is explicit because the data is binary and may hold zero bytes. The
// pointer is taken by reference so that the null CTP_MemFree leaves behind can be checked. The
// block must not be null on entry.
std::string Take(char*& block, int len) {
    std::string s(block, static_cast<size_t>(len));
    EXPECT_EQ(CTP_MemFree(&block), 0);
    EXPECT_EQ(block, nullptr);
    return s;
}

// A bare CMS structure wrapped in a ContentInfo of the given content type
// (the last arc of 1.2.840.113549.1.7), for the openssl command line.
std::string DerLength(size_t n) {
    // Short form: a length up to 127 is its own single octet. This also keeps zero away from the
    // loop below, which would yield no octets for it.
    if (n < 128) return std::string(1, static_cast<char>(n));
    std::string b;
    // Takes the low byte first and inserts it in front, so the octets end up big-endian without
    // leading zeros: 256 gives 01 00.
    for (size_t v = n; v; v >>= 8) b.insert(b.begin(), static_cast<char>(v & 0xFF));
    // The first octet carries the count of the octets that follow: 128 becomes 81 80, and 256
    // becomes 82 01 00.
    return std::string(1, static_cast<char>(0x80 | b.size())) + b;
}
std::string InContentInfo(int arc, const std::string& der) {
    // Input that already is a ContentInfo is returned unchanged, so callers need not know which
    // form a call produced. There the content type directly follows the outer SEQUENCE header, for
    // example at offset 4 after 30 82 xx xx. A bare structure starts with its version, so the same
    // bytes turn up later, if at all. A failed search gives npos, which is not below 8.
    if (der.size() > 4 && der[0] == 0x30 && (der.find("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07") < 8)) return der;
    // The OID body has 9 octets: the 8 of the common prefix and the arc appended here, 2 for
    // SignedData or 3 for EnvelopedData. The explicit length 10 covers tag, length octet and
    // prefix.
    const std::string oid = std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07", 10) + static_cast<char>(arc);
    // a0 is the explicit [0] tag that holds the content inside a ContentInfo.
    const std::string body = oid + "\xa0" + DerLength(der.size()) + der;
    return "\x30" + DerLength(body.size()) + body;
}

// An empty string becomes a null pointer, so passing "" to the helpers tests a missing argument
// rather than an empty buffer. The pointer is valid while the string lives and is not resized.
char* P(std::string& s) { return s.empty() ? nullptr : &s[0]; }
int L(const std::string& s) { return static_cast<int>(s.size()); }

class CryptoProcTest : public ::testing::Test {
protected:
    // The facade needs the folder's path, so inst has to be constructed before f.
    CryptoProcTest() : f(inst.path()) {}
    // The start code is checked here and not in the constructor, since a fatal failure in SetUp
    // makes gtest skip the test body.
    void SetUp() override { ASSERT_EQ(f.rc, 0); }

    // One entry for both directions. The strings are taken by value because the facade wants
    // mutable pointers, and the caller's copies stay as they were. The output is written only when
    // the call succeeds and returns a block; otherwise it keeps its earlier value, so a caller
    // that reuses a string should clear it first.
    int Encrypt(bool decrypt, int mode, bool b64, std::string key, std::string iv, std::string data,
                std::string* out) {
        char* o = nullptr;
        int ol = 0;
        int rc = decrypt ? CTP_DecryptData(f.h, mode, b64, P(key), L(key), P(iv), L(iv), P(data), L(data), &o, &ol)
                         : CTP_EncryptData(f.h, mode, b64, P(key), L(key), P(iv), L(iv), P(data), L(data), &o, &ol);
        if (rc == 0 && o) *out = Take(o, ol);
        return rc;
    }
    // Signs with a certificate and key named by their files in the cms fixtures. In the tests
    // below, option 2 gives a SignedData that carries its content and option 4 a detached one. As
    // with Encrypt, the output is left alone on failure.
    int Sign(int option, bool b64, const std::string& certFile, const std::string& keyFile, std::string data,
             std::string* out) {
        std::string cert = FileText(ptest::Cms(certFile)), key = FileText(ptest::Cms(keyFile));
        char* o = nullptr;
        int ol = 0;
        int rc = CTP_SignedData(f.h, option, b64, P(cert), L(cert), P(key), L(key), P(data), L(data), &o, &ol,
                                nullptr, nullptr);
        if (rc == 0 && o) *out = Take(o, ol);
        return rc;
    }
    // The root and the intermediate CA in one file for `openssl cms -verify`.
    std::string Chain() {
        // The file is written anew on each call and its path returned, so Chain() can stand inside
        // a command line. The intermediate lets openssl build the path from the signer to the
        // root.
        qxtest::writeFile(tmp.file("chain.pem"), FileText(ptest::Cms("root.pem")) + FileText(ptest::Cms("ica.pem")));
        return tmp.file("chain.pem");
    }
    // Sets the recipient for the enveloping calls; enc.key.pem is the private key the tests open
    // the result with. The assertion ends only this helper, so after a failure the test body goes
    // on.
    void SetServer() {
        std::string cert = FileText(ptest::Cms("enc.der"));
        ASSERT_EQ(CTP_SetSeverCert(f.h, false, P(cert), L(cert)), 0);
    }

    // Declaration order matters: members are destroyed in reverse, so the context in f is closed
    // before the install folder it was opened on goes away.
    ptest::InstallDir inst;
    Facade f;
    qxtest::TempDir tmp;
};

// ---- PBKDF2 ----

struct KdfCase {
    const char* name;
    std::string password, salt;
    int iterations, length;
    // Lower case, as Hex prints it, with two digits per byte: 128 digits for a length of 64.
    const char* hex;
};

TEST_F(CryptoProcTest, Pbkdf2Rfc7914) {
    const KdfCase cases[] = {
        {"passwd_salt_1", "passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef31"
         "7c71b845b1e30bd509112041d3a19783"},
        {"Password_NaCl_80000", "Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b317"
         "6a272bdebba1d078478f62b397f33c8d"},
    };
    for (const KdfCase& c : cases) {
        std::vector<unsigned char> out(static_cast<size_t>(c.length));
        ASSERT_EQ(CTP_PBKDF2(f.h, (unsigned char*)c.salt.data(), L(c.salt), c.iterations,
                             const_cast<char*>(c.password.c_str()), out.data(), c.length),
                  0)
            << c.name;
        EXPECT_EQ(Hex(std::string(out.begin(), out.end())), c.hex) << c.name;
    }
}

// Compares a spread of inputs with hashlib in one python3 run, then one more input with openssl's
// own KDF.
TEST_F(CryptoProcTest, Pbkdf2AgainstPythonAndOpenssl) {
    // Rows "password salt-hex iterations length" for one python3 run.
    std::string rows, ours;
    // Gives salts of 8, 13, 18 and 23 bytes with 1, 701, 1401 and 2101 iterations.
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> s = qxtest::testBytes(8 + i * 5, 100 + i);
        const std::string salt(s.begin(), s.end());
        // The password is made of "pw-" and hex digits, so it holds no blank and the script's
        // split() finds exactly four fields in a row.
        const std::string pw = "pw-" + Hex(salt).substr(0, 6 + i);
        const int iterations = 1 + i * 700;
        // 32 bytes is exactly one SHA-256 block; 40 needs a second block, cut after 8 bytes.
        for (int length : {32, 40}) {
            std::vector<unsigned char> out(static_cast<size_t>(length));
            ASSERT_EQ(CTP_PBKDF2(f.h, (unsigned char*)salt.data(), L(salt), iterations, const_cast<char*>(pw.c_str()),
                                 out.data(), length),
                      0);
            rows += pw + " " + Hex(salt) + " " + std::to_string(iterations) + " " + std::to_string(length) + "\n";
            ours += Hex(std::string(out.begin(), out.end())) + "\n";
        }
    }
    qxtest::writeFile(tmp.file("rows.txt"), rows);
    std::string py;
    ASSERT_EQ(qxtest::runPython("import hashlib,sys\n"
                                "for line in open(sys.argv[1]):\n"
                                "    pw, salt, n, length = line.split()\n"
                                "    print(hashlib.pbkdf2_hmac('sha256', pw.encode(), bytes.fromhex(salt), int(n),"
                                " int(length)).hex())\n",
                                {tmp.file("rows.txt")}, &py),
              0)
        << py;
    // Both sides hold one hex line per row in the same order, so a single comparison covers the
    // eight results.
    EXPECT_EQ(py, ours);
    // openssl kdf, 1024 iterations, 32 bytes.
    const std::string salt = "\x01\x02\x03\x04\x05\x06\x07\x08\xa0\xb0";
    std::vector<unsigned char> out(32);
    ASSERT_EQ(CTP_PBKDF2(f.h, (unsigned char*)salt.data(), L(salt), 1024, const_cast<char*>("open sesame"),
                         out.data(), 32),
              0);
    std::string text;
    ASSERT_EQ(qxtest::openssl("kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:" + shq("open sesame") +
                                  " -kdfopt hexsalt:" + Hex(salt) + " -kdfopt iter:1024 PBKDF2",
                              &text),
              0)
        << text;
    std::string hex;
    // openssl prints the key as upper-case pairs separated by colons. Keeping just the hex digits,
    // in lower case, gives the form Hex produces.
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    EXPECT_EQ(hex, Hex(std::string(out.begin(), out.end())));
}

// Rebuilds the derivation by hand for one iteration, where a PBKDF2 block is a single HMAC over
// the salt and the big-endian block number, then checks the refused arguments.
TEST_F(CryptoProcTest, Pbkdf2Edges) {
    unsigned char salt[] = {1, 2, 3};
    std::vector<unsigned char> out32(32), out40(40);
    ASSERT_EQ(CTP_PBKDF2(f.h, salt, 3, 1, const_cast<char*>("k"), out32.data(), 32), 0);
    // Iterations 1, 32 bytes: HMAC(password, salt || 00 00 00 01).
    // 40 bytes: the last 8 are the first 8 of block 2.
    ASSERT_EQ(CTP_PBKDF2(f.h, salt, 3, 1, const_cast<char*>("k"), out40.data(), 40), 0);
    std::string py;
    ASSERT_EQ(qxtest::runPython("import hmac,hashlib\n"
                                "print(hmac.new(b'k', bytes([1,2,3,0,0,0,1]), hashlib.sha256).hexdigest())\n"
                                "print(hmac.new(b'k', bytes([1,2,3,0,0,0,2]), hashlib.sha256).hexdigest()[:16])\n",
                                {}, &py),
              0);
    // The 16 hex digits python3 keeps of block 2 are the 8 bytes left over when 40 bytes are asked
    // for and block 1 supplies 32.
    EXPECT_EQ(Hex(std::string(out32.begin(), out32.end())) + "\n" +
                  Hex(std::string(out40.begin() + 32, out40.end())) + "\n",
              py);
    // A longer output extends a shorter one: the length does not enter the derivation itself.
    EXPECT_EQ(0, memcmp(out40.data(), out32.data(), 32));

    // An empty or null password, an empty salt, zero iterations and a zero output length share the
    // code 1001, while a null context is told apart by 1008.
    EXPECT_EQ(CTP_PBKDF2(f.h, salt, 3, 1, const_cast<char*>(""), out32.data(), 32), 1001);
    EXPECT_EQ(CTP_PBKDF2(f.h, salt, 3, 1, nullptr, out32.data(), 32), 1001);
    EXPECT_EQ(CTP_PBKDF2(f.h, salt, 0, 1, const_cast<char*>("k"), out32.data(), 32), 1001);
    EXPECT_EQ(CTP_PBKDF2(f.h, salt, 3, 0, const_cast<char*>("k"), out32.data(), 32), 1001);
    EXPECT_EQ(CTP_PBKDF2(f.h, salt, 3, 1, const_cast<char*>("k"), out32.data(), 0), 1001);
    EXPECT_EQ(CTP_PBKDF2(nullptr, salt, 3, 1, const_cast<char*>("k"), out32.data(), 32), 1008);
}

// ---- Ciphers ----

struct CipherCase {
    const char* name;
    int alg;
    const char* openssl;
    int keyLen, ivLen;
    // Set for SEED, which OpenSSL 3 keeps in its legacy provider. The default provider has to be
    // named along with it, because it is no longer loaded by itself once another one is requested.
    bool legacy;
};

// Checks the ciphers in both directions: our cipher text must equal openssl's byte for byte, and
// openssl's must open here, raw and as Base64.
TEST_F(CryptoProcTest, CiphersAgainstOpensslEnc) {
    const CipherCase cases[] = {
        {"seed_cbc", 48, "-seed-cbc", 16, 16, true},     {"aria_128_cbc", 64, "-aria-128-cbc", 16, 16, false},
        {"aria_256_cbc", 66, "-aria-256-cbc", 32, 16, false}, {"aes_128_cbc", 80, "-aes-128-cbc", 16, 16, false},
        {"des_ede3_cbc", 32, "-des-ede3-cbc", 24, 8, false},
    };
    for (const CipherCase& c : cases) {
        // The algorithm is a setting of the context, so it has to be changed before the calls of
        // each row; key and IV sizes follow from the row.
        CTP_SetSymAlg(f.h, static_cast<unsigned long>(c.alg));
        const std::vector<uint8_t> kb = qxtest::testBytes(static_cast<size_t>(c.keyLen), c.alg);
        const std::vector<uint8_t> vb = qxtest::testBytes(static_cast<size_t>(c.ivLen), c.alg + 1);
        const std::string key(kb.begin(), kb.end()), iv(vb.begin(), vb.end());
        const std::string prov = c.legacy ? " -provider legacy -provider default" : "";
        // The sizes exercise the padding. With 16-byte blocks, 16 bytes fill a block and gain a
        // whole one, giving 32, while 1000 bytes are padded to 1008. With the 8-byte blocks of
        // des_ede3_cbc the results are 24 and 1008.
        for (size_t n : {16u, 1000u}) {
            const std::vector<uint8_t> pb = qxtest::testBytes(n, static_cast<uint32_t>(n));
            const std::string plain(pb.begin(), pb.end());
            qxtest::writeFile(tmp.file("p.bin"), plain);
            std::string ours, text;
            ASSERT_EQ(Encrypt(false, 64, false, key, iv, plain, &ours), 0) << c.name << " " << n;
            ASSERT_EQ(qxtest::openssl("enc " + std::string(c.openssl) + prov + " -K " + Hex(key) + " -iv " + Hex(iv) +
                                          " -in " + shq(tmp.file("p.bin")) + " -out " + shq(tmp.file("c.bin")),
                                      &text),
                      0)
                << text;
            EXPECT_EQ(Hex(ours), Hex(FileText(tmp.file("c.bin")))) << c.name << " " << n;
            // The same plain text given as Base64 text.
            std::string b64Out;
            char* e = nullptr;
            int el = 0;
            std::string p = plain;
            ASSERT_EQ(CTP_Base64Encode(f.h, P(p), L(p), &e, &el), 0);
            // The flag affects the input alone: the Base64 text is decoded before encryption and
            // the cipher text still comes back raw, hence the comparison with ours.
            ASSERT_EQ(Encrypt(false, 64, true, key, iv, Take(e, el), &b64Out), 0) << c.name;
            EXPECT_EQ(b64Out, ours) << c.name;
            // openssl's cipher text opened by us, raw and as Base64.
            std::string back;
            ASSERT_EQ(Encrypt(true, 64, false, key, iv, FileText(tmp.file("c.bin")), &back), 0) << c.name;
            EXPECT_EQ(back, plain) << c.name;
            ASSERT_EQ(qxtest::openssl("enc -base64 -A " + std::string(c.openssl) + prov + " -K " + Hex(key) +
                                          " -iv " + Hex(iv) + " -in " + shq(tmp.file("p.bin")),
                                      &text),
                      0);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // Encrypt leaves its output untouched when no block is returned, so without this the
            // plain text of the previous call could satisfy the check.
            back.clear();
            ASSERT_EQ(Encrypt(true, 64, true, key, iv, text, &back), 0) << c.name << " " << text;
            EXPECT_EQ(back, plain) << c.name;
        }
    }
}

// Mode 64 takes the key and IV from the call and keeps them in the context; mode 0 then encrypts
// with the kept pair. Equal cipher texts for the same input show that the pair was reused.
TEST_F(CryptoProcTest, Mode0UsesKeyOfLastMode64) {
    const std::string key(16, 'k'), iv(16, 'i');
    std::string c1, c2, p;
    ASSERT_EQ(Encrypt(false, 64, false, key, iv, "hello", &c1), 0);
    ASSERT_EQ(Encrypt(true, 64, false, key, iv, c1, &p), 0);
    ASSERT_EQ(Encrypt(false, 0, false, "", "", "hello", &c2), 0);
    EXPECT_EQ(c1, c2);
    // Mode 64 does not fall back on the kept pair: a missing key or IV is refused even though the
    // calls above left one.
    EXPECT_EQ(Encrypt(false, 64, false, "", iv, "hello", &c2), 1001);
    EXPECT_EQ(Encrypt(false, 64, false, key, "", "hello", &c2), 1001);
    // Input that is not Base64 with the flag set.
    EXPECT_EQ(Encrypt(false, 0, true, "", "", "not base64 !", &c2), 2001);
    // Five bytes cannot be CBC cipher text, which comes in whole blocks of 16 here.
    EXPECT_EQ(Encrypt(true, 64, false, key, iv, "short", &c2), 2005);
}

// Pins the return codes of the small entry points. Bad Base64 is reported by a code of the call
// that met it: 2000 from the decoder, 2001 from encryption above and 2002 from setting the server
// certificate.
TEST_F(CryptoProcTest, SmallCalls) {
    EXPECT_EQ(CTP_SetMediaType(f.h, 2), 0);
    EXPECT_EQ(CTP_SetMediaType(f.h, 4), 1005);
    EXPECT_EQ(CTP_SetMediaType(f.h, 3), 1005);
    EXPECT_EQ(CTP_SetMediaType(f.h, 7), 1005);
    EXPECT_EQ(CTP_SetMediaType(nullptr, 1), 1008);
    EXPECT_EQ(CTP_SetPINNumber(f.h, const_cast<char*>("1234")), 0);
    char* none = nullptr;
    EXPECT_EQ(CTP_MemFree(&none), 1001);
    EXPECT_EQ(CTP_MemFree(nullptr), 1001);
    char foreign[4] = {1, 2, 3, 0};
    char* fp = foreign;
    EXPECT_EQ(CTP_MemFree(&fp), 1001);  // not ours: refused, not freed
    // The refused pointer also keeps its value; it is set to null only when the block really was
    // released.
    EXPECT_EQ(fp, foreign);
    EXPECT_EQ(CTP_SetKeyNIV(f.h, nullptr, 16, const_cast<char*>("iv"), 2), 1001);
    EXPECT_EQ(CTP_SetKeyNIV(f.h, const_cast<char*>("k"), 1, const_cast<char*>("iv"), 0), 1001);
    EXPECT_EQ(CTP_SetSeverCert(f.h, false, nullptr, 0), 1001);
    EXPECT_EQ(CTP_SetSeverCert(f.h, true, const_cast<char*>("!!notb64"), 8), 2002);
    char* o = nullptr;
    int ol = 0;
    EXPECT_EQ(CTP_Base64Encode(f.h, nullptr, 0, &o, &ol), 1001);
    EXPECT_EQ(CTP_Base64Decode(f.h, const_cast<char*>("YWJj"), 4, nullptr, &ol), 1001);
    ASSERT_EQ(CTP_Base64Decode(f.h, const_cast<char*>("YWJj"), 4, &o, &ol), 0);
    EXPECT_EQ(Take(o, ol), "abc");
    EXPECT_EQ(CTP_Base64Decode(f.h, const_cast<char*>("Y*Jj"), 4, &o, &ol), 2000);
}

// Callers may depend on slots the facade does not fill, so the table is filled with a marker first
// and the untouched entries are looked for afterwards.
TEST_F(CryptoProcTest, FunctionListLeavesUnwrittenSlots) {
    CRYPTO_FUNCTION_LIST t;
    // The marker must be a function that the list itself does not hand out, or a written slot
    // would look untouched.
    CTP_ENTRY mark = reinterpret_cast<CTP_ENTRY>(&CTP_PBKDF2);
    for (auto& s : t.slot) s = mark;
    ASSERT_EQ(CTP_GetFunctionList(&t), 0);
    for (int i = 0; i < 22; ++i) {
        const bool untouched = i == 8 || i == 9 || i == 14 || i == 20;
        EXPECT_EQ(t.slot[i] == mark, untouched) << i;
    }
    EXPECT_EQ(t.slot[11], reinterpret_cast<CTP_ENTRY>(&CTP_GetKeyNIV));
    EXPECT_EQ(CTP_GetFunctionList(nullptr), 1001);
}

// ---- CMS ----

// signingTime of a SignedData read by openssl, as seconds since the epoch.
long SigningTime(const std::string& derFile) {
    std::string text;
    if (qxtest::openssl("cms -cmsout -print -inform DER -in " + shq(derFile), &text) != 0) return -1;
    // Takes the first UTCTIME in the printout; the 8 added below skips the label's own length.
    // Failures return -1, which lies far outside the caller's one-minute tolerance.
    const size_t at = text.find("UTCTIME:");
    if (at == std::string::npos) return -1;
    // "UTCTIME:Dec 15 07:50:00 2026 GMT"
    struct tm t = {};
    if (!strptime(text.c_str() + at + 8, "%b %d %H:%M:%S %Y", &t)) return -1;
    // timegm reads the fields as UTC whatever TZ says; mktime would shift them by the local
    // offset.
    return static_cast<long>(timegm(&t));
}

// Signs under a zone nine hours ahead of UTC. A signing time written from local time would be
// 32400 seconds off and miss the 60-second tolerance.
TEST_F(CryptoProcTest, SignedDataVerifiedByOpenssl) {
    const char* oldTz = getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards the pointer serves just to tell an unset TZ from a set one.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    std::string sd2, sd4;
    const std::string content = "content to sign";
    ASSERT_EQ(Sign(2, false, "sign256.der", "sign256.key.der", content, &sd2), 0);
    ASSERT_EQ(Sign(4, false, "sign256.der", "sign256.key.der", content, &sd4), 0);
    if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();

    qxtest::writeFile(tmp.file("sd2.der"), sd2);
    qxtest::writeFile(tmp.file("c.txt"), content);
    std::string out;
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -in " + shq(tmp.file("sd2.der")) + " -CAfile " + shq(Chain()) +
                                  " -out " + shq(tmp.file("out.txt")),
                              &out),
              0)
        << out;
    EXPECT_EQ(FileText(tmp.file("out.txt")), content);
    const long t = SigningTime(tmp.file("sd2.der"));
    EXPECT_LE(labs(t - static_cast<long>(time(nullptr))), 60L) << t;

    // Option 4: a bare detached SignedData, wrapped in a ContentInfo here.
    std::string py;
    qxtest::writeFile(tmp.file("sd4.der"), sd4);
    ASSERT_EQ(qxtest::runPython(R"PY(
import sys
def l(n):
    if n < 128: return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b
sd = open(sys.argv[1], 'rb').read()
oid = bytes.fromhex('06092a864886f70d010702')
inner = b'\xa0' + l(len(sd)) + sd
body = oid + inner
open(sys.argv[2], 'wb').write(b'\x30' + l(len(body)) + body)
)PY",
                                {tmp.file("sd4.der"), tmp.file("ci4.der")}, &py),
              0)
        << py;
    // A detached signature has no content of its own, so openssl is given it separately. The exit
    // code is the result here, and the echoed content is dropped.
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -in " + shq(tmp.file("ci4.der")) + " -content " +
                                  shq(tmp.file("c.txt")) + " -CAfile " + shq(Chain()) + " -out /dev/null",
                              &out),
              0)
        << out;
}

TEST_F(CryptoProcTest, SignedDataInputs) {
    std::string sd;
    // A certificate in the place of the private key passes the input check and fails in the
    // signing step, hence 2009 and not 1001.
    EXPECT_EQ(Sign(2, false, "sign256.der", "enc.der", "x", &sd), 2009);
    std::string none;
    char* o = nullptr;
    int ol = 0;
    std::string data = "x";
    EXPECT_EQ(CTP_SignedData(f.h, 2, false, nullptr, 0, P(data), 1, P(data), 1, &o, &ol, nullptr, nullptr), 1001);
    // Base64 flag: the content is decoded first.
    ASSERT_EQ(Sign(2, true, "sign256.der", "sign256.key.der", "YWJj", &sd), 0);
    qxtest::writeFile(tmp.file("sd.der"), sd);
    std::string out;
    // With -noverify openssl skips the signer's certificate chain but still checks the signature,
    // so no CA file is needed.
    ASSERT_EQ(qxtest::openssl("cms -verify -noverify -inform DER -in " + shq(tmp.file("sd.der")) + " -out " +
                                  shq(tmp.file("o.txt")),
                              &out),
              0)
        << out;
    EXPECT_EQ(FileText(tmp.file("o.txt")), "abc");
}

TEST_F(CryptoProcTest, SignatureVerifiedByOpenssl) {
    std::string cert = FileText(ptest::Cms("sign256.der")), key = FileText(ptest::Cms("sign256.key.der"));
    std::string data = "raw signature content";
    char* o = nullptr;
    int ol = 0;
    ASSERT_EQ(CTP_Signature(f.h, 4, false, P(cert), L(cert), P(key), L(key), P(data), L(data), &o, &ol, nullptr,
                            nullptr),
              0);
    qxtest::writeFile(tmp.file("sig.bin"), Take(o, ol));
    qxtest::writeFile(tmp.file("d.txt"), data);
    std::string out;
    // openssl dgst verifies with a bare public key, so it is first extracted from the signer's
    // certificate.
    ASSERT_EQ(qxtest::openssl("x509 -in " + shq(ptest::Cms("sign256.pem")) + " -pubkey -noout -out " +
                                  shq(tmp.file("pub.pem")),
                              &out),
              0);
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + shq(tmp.file("pub.pem")) + " -signature " +
                                  shq(tmp.file("sig.bin")) + " " + shq(tmp.file("d.txt")),
                              &out),
              0)
        << out;
    EXPECT_EQ(CTP_Signature(f.h, 4, false, P(cert), L(cert), P(key), L(key), nullptr, 0, &o, &ol, nullptr, nullptr),
              1001);
}

// The content-encryption keys inside EnvelopedData files, recovered with the
// recipient's key by python3-cryptography.
std::vector<std::string> RecoveredKeys(const std::vector<std::string>& envFiles) {
    std::string out;
    std::vector<std::string> args = {ptest::Cms("enc.key.pem")};
    args.insert(args.end(), envFiles.begin(), envFiles.end());
    // Walks the DER tree, going into constructed elements, and collects octet strings exactly as
    // long as the RSA modulus, which is the size of an RSA-encrypted key. The first match is used,
    // since the recipient infos come before the encrypted content. PKCS#1 v1.5 decryption then
    // gives the content key.
    const int rc = qxtest::runPython(R"PY(
import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
key = serialization.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
size = key.key_size // 8
def walk(b, i, end):
    while i < end:
        tag = b[i]; i += 1
        n = b[i]; i += 1
        if n & 0x80:
            k = n & 0x7f; n = int.from_bytes(b[i:i+k], 'big'); i += k
        if tag == 0x04 and n == size:
            found.append(b[i:i+n])
        if tag & 0x20:
            walk(b, i, i + n)
        i += n
for name in sys.argv[2:]:
    der = open(name, 'rb').read()
    found = []
    walk(der, 0, len(der))
    print(key.decrypt(found[0], padding.PKCS1v15()).hex())
)PY",
                                     args, &out);
    // The error text is returned as the sole element, so the caller's comparison fails and shows
    // it.
    if (rc != 0) return {"error: " + out};
    return qxtest::linesOf(out);
}

// Opens the envelope with openssl and also compares the content key inside it with the key the
// context reports or was given.
TEST_F(CryptoProcTest, EnvelopedDataOpenedByOpenssl) {
    SetServer();
    std::string data = "enveloped content";
    char* o = nullptr;
    int ol = 0;
    // Mode 64 without a kept key and IV.
    EXPECT_EQ(CTP_EnvelopedData(f.h, 64, false, P(data), L(data), &o, &ol), 1001);

    std::vector<std::string> keys;
    for (int mode : {0, 64}) {
        std::string key(16, 0), iv(16, 0);
        if (mode == 64) {
            const std::vector<uint8_t> kb = qxtest::testBytes(16, 64), vb = qxtest::testBytes(16, 65);
            key.assign(kb.begin(), kb.end());
            iv.assign(vb.begin(), vb.end());
            ASSERT_EQ(CTP_SetKeyNIV(f.h, P(key), 16, P(iv), 16), 0);
        }
        ASSERT_EQ(CTP_EnvelopedData(f.h, mode, false, P(data), L(data), &o, &ol), 0) << mode;
        qxtest::writeFile(tmp.file("env" + std::to_string(mode) + ".der"), InContentInfo(3, Take(o, ol)));
        std::string out;
        ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + shq(tmp.file("env" + std::to_string(mode) + ".der")) +
                                      " -recip " + shq(ptest::Cms("enc.pem")) + " -inkey " +
                                      shq(ptest::Cms("enc.key.pem")) + " -provider legacy -provider default -out " +
                                      shq(tmp.file("plain.txt")),
                                  &out),
                  0)
            << mode << out;
        EXPECT_EQ(FileText(tmp.file("plain.txt")), data) << mode;
        // In mode 0 the test supplies no key, so the one used is read back from the context after
        // the call. The IV block is taken as well, just to release it.
        if (mode == 0) {
            char *k = nullptr, *v = nullptr;
            int kl = 0, vl = 0;
            ASSERT_EQ(CTP_GetKeyNIV(f.h, &k, &kl, &v, &vl), 0);
            key = Take(k, kl);
            Take(v, vl);
        }
        keys.push_back(Hex(key));
    }
    // One python3 run recovers both content keys.
    EXPECT_EQ(RecoveredKeys({tmp.file("env0.der"), tmp.file("env64.der")}), keys);
    // The Base64 flag of an earlier call does not stick.
    std::string sd;
    // The text enveloped next contains a blank and is not valid Base64, so a flag left over from
    // this call would spoil the following one.
    ASSERT_EQ(Sign(2, true, "sign256.der", "sign256.key.der", "YWJj", &sd), 0);
    ASSERT_EQ(CTP_EnvelopedData(f.h, 0, false, P(data), L(data), &o, &ol), 0);
    qxtest::writeFile(tmp.file("env.der"), InContentInfo(3, Take(o, ol)));
    std::string out;
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + shq(tmp.file("env.der")) + " -recip " +
                                  shq(ptest::Cms("enc.pem")) + " -inkey " + shq(ptest::Cms("enc.key.pem")) +
                                  " -provider legacy -provider default -out " + shq(tmp.file("plain.txt")),
                              &out),
              0);
    EXPECT_EQ(FileText(tmp.file("plain.txt")), data);
}

// Undoes the two layers in reverse order: decrypt with the recipient's key, wrap the SignedData
// found inside, then verify it against the chain.
TEST_F(CryptoProcTest, SignedAndEnvelopedOpenedByOpenssl) {
    SetServer();
    std::string cert = FileText(ptest::Cms("sign256.der")), key = FileText(ptest::Cms("sign256.key.der"));
    std::string data = "signed then enveloped";
    char* o = nullptr;
    int ol = 0;
    ASSERT_EQ(CTP_EnvelopSignedData(f.h, 0, false, P(cert), L(cert), P(key), L(key), P(data), L(data), &o, &ol), 0);
    qxtest::writeFile(tmp.file("se.der"), InContentInfo(3, Take(o, ol)));
    std::string out;
    ASSERT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + shq(tmp.file("se.der")) + " -recip " +
                                  shq(ptest::Cms("enc.pem")) + " -inkey " + shq(ptest::Cms("enc.key.pem")) +
                                  " -provider legacy -provider default -out " + shq(tmp.file("sd0.der")),
                              &out),
              0)
        << out;
    qxtest::writeFile(tmp.file("sd.der"), InContentInfo(2, FileText(tmp.file("sd0.der"))));
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -in " + shq(tmp.file("sd.der")) + " -CAfile " + shq(Chain()) +
                                  " -out " + shq(tmp.file("o.txt")),
                              &out),
              0)
        << out;
    EXPECT_EQ(FileText(tmp.file("o.txt")), data);

    // Bit 1: a PKCS#7 SignedAndEnvelopedData (version 1, the recipient
    // infos, the digest algorithms, the encrypted content of type data).
    ASSERT_EQ(CTP_EnvelopSignedData(f.h, 1, false, P(cert), L(cert), P(key), L(key), P(data), L(data), &o, &ol), 0);
    qxtest::writeFile(tmp.file("p7.der"), Take(o, ol));
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + shq(tmp.file("p7.der")), &out), 0);
    // Offset 4 means that the outer SEQUENCE has a four-byte header, 30 82 and two length octets;
    // the version is the first element in it.
    EXPECT_NE(out.find("4:d=1  hl=2 l=   1 prim: INTEGER           :01"), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find(":pkcs7-data"), std::string::npos) << out.substr(0, 300);

    // Missing inputs.
    EXPECT_EQ(CTP_EnvelopSignedData(f.h, 0, false, nullptr, 0, P(key), L(key), P(data), L(data), &o, &ol), 1001);
}

// The content is signed first and the SignedData then encrypted with the key and IV of the call,
// so openssl enc has to come before openssl cms. Algorithm 80 matches -aes-128-cbc and needs no
// legacy provider.
TEST_F(CryptoProcTest, EncryptSignedDataOpenedByOpenssl) {
    SetServer();
    CTP_SetSymAlg(f.h, 80);
    std::string cert = FileText(ptest::Cms("sign256.der")), pri = FileText(ptest::Cms("sign256.key.der"));
    std::string key(16, 'K'), iv(16, 'V'), data = "encrypted signed data";
    char* o = nullptr;
    int ol = 0;
    ASSERT_EQ(CTP_EncryptSignedData(f.h, 64, false, P(key), 16, P(iv), 16, P(cert), L(cert), P(pri), L(pri), P(data),
                                    L(data), &o, &ol),
              0);
    qxtest::writeFile(tmp.file("c.bin"), Take(o, ol));
    std::string out;
    ASSERT_EQ(qxtest::openssl("enc -d -aes-128-cbc -K " + Hex(key) + " -iv " + Hex(iv) + " -in " +
                                  shq(tmp.file("c.bin")) + " -out " + shq(tmp.file("sd0.der")),
                              &out),
              0)
        << out;
    qxtest::writeFile(tmp.file("sd.der"), InContentInfo(2, FileText(tmp.file("sd0.der"))));
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -in " + shq(tmp.file("sd.der")) + " -CAfile " + shq(Chain()) +
                                  " -out " + shq(tmp.file("o.txt")),
                              &out),
              0)
        << out;
    EXPECT_EQ(FileText(tmp.file("o.txt")), data);
    EXPECT_EQ(CTP_EncryptSignedData(f.h, 64, false, nullptr, 0, P(iv), 16, P(cert), L(cert), P(pri), L(pri),
                                    P(data), L(data), &o, &ol),
              1001);
}

// The signed content is not the text itself but a DER UTF8String of it, followed by as many zero
// bytes again. The sizes 5, 200 and 70000 need headers of 2, 3 and 5 bytes.
TEST_F(CryptoProcTest, PersonalInfoContent) {
    std::string cert = FileText(ptest::Cms("sign256.der")), key = FileText(ptest::Cms("sign256.key.der"));
    for (size_t n : {5u, 200u, 70000u}) {
        std::string data(n, 'a');
        // A repeating alphabet makes shifted or dropped bytes visible, which a single repeated
        // letter would hide.
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + i % 26);
        char* o = nullptr;
        int ol = 0;
        ASSERT_EQ(CTP_SignedDataPersnalInfo(f.h, P(cert), L(cert), P(key), L(key), P(data), L(data), false, true,
                                            false, false, &o, &ol),
                  0)
            << n;
        qxtest::writeFile(tmp.file("sd.der"), Take(o, ol));
        std::string out;
        ASSERT_EQ(qxtest::openssl("cms -verify -noverify -inform DER -in " + shq(tmp.file("sd.der")) + " -out " +
                                      shq(tmp.file("content.der")),
                                  &out),
                  0)
            << out;
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + shq(tmp.file("content.der")), &out), 0) << out;
        const size_t header = n < 128 ? 2 : n < 256 ? 3 : n < 65536 ? 4 : 5;
        // asn1parse right-aligns the length in four columns, so the blanks depend on the number of
        // digits: three for 5, one for 200 and none for 70000.
        EXPECT_NE(out.find("0:d=0  hl=" + std::to_string(header) + " l=" + std::string(n < 10 ? "   " : n < 100 ? "  " : n < 1000 ? " " : "") +
                               std::to_string(n) + " prim: UTF8STRING"),
                  std::string::npos)
            << out.substr(0, 200);
        const std::string content = FileText(tmp.file("content.der"));
        // For 5 letters this is 14 bytes: the header 0c 05, the letters and seven zeros.
        ASSERT_EQ(content.size(), 2 * (header + n));
        EXPECT_EQ(content.substr(header, n), data);
        EXPECT_EQ(content.substr(header + n), std::string(header + n, '\0'));
    }
}

TEST_F(CryptoProcTest, VerifyVid) {
    const std::string dir = std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/";
    std::string cert = FileText(dir + "vid.der");
    std::string idn, r;
    for (const std::string& line : qxtest::linesOf(FileText(dir + "vid.txt"))) {
        if (line.rfind("idn=", 0) == 0) idn = line.substr(4);
        if (line.rfind("r=", 0) == 0) r = Unhex(line.substr(2));
    }
    // Also guards the lines below, which take the last character of idn.
    ASSERT_FALSE(idn.empty());
    EXPECT_EQ(CTP_VerifyVID(f.h, P(cert), L(cert), P(r), L(r), P(idn)), 0);
    // Changes the last character alone, to 7 or, where it already is 7, to 8, so the number is
    // sure to differ.
    std::string other = idn.substr(0, idn.size() - 1) + (idn.back() == '7' ? "8" : "7");
    EXPECT_EQ(CTP_VerifyVID(f.h, P(cert), L(cert), P(r), L(r), P(other)), 1132);
    // A missing random value is reported like a mismatch, not as the invalid input code 1001.
    EXPECT_EQ(CTP_VerifyVID(f.h, P(cert), L(cert), nullptr, 0, P(idn)), 1132);
}

// ---- Error log ----

class CryptoProcLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends the log to a separate scratch folder. The tests open their Facade in the body, so
        // this file is in place by then.
        qxtest::writeFile(inst.file("RIVAV_LOG.ini"), "[KV_Info]\nPATH=" + logs.file("err.log") + "\n");
    }
    ptest::InstallDir inst;
    qxtest::TempDir logs;
};

TEST_F(CryptoProcLogTest, FailuresAppendLines) {
    Facade f(inst.path());
    ASSERT_EQ(f.rc, 0);
    std::string cert = FileText(ptest::Cms("sign256.der")), bad = FileText(ptest::Cms("enc.der"));
    std::string data = "x";
    char* o = nullptr;
    int ol = 0;
    // An input check: error label, no step, no code.
    EXPECT_EQ(CTP_SignedData(f.h, 2, false, nullptr, 0, P(bad), L(bad), P(data), 1, &o, &ol, nullptr, nullptr), 1001);
    // A toolkit failure: empty error label, step label, the toolkit's code and text.
    EXPECT_EQ(CTP_SignedData(f.h, 2, false, P(cert), L(cert), P(bad), L(bad), P(data), 1, &o, &ol, nullptr, nullptr),
              2009);
    const std::vector<std::string> lines = qxtest::linesOf(FileText(logs.file("err.log")));
    // One line per failed call; the successful start writes none.
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-mm-dd HH:MM:SS >> ..."
    for (const std::string& l : lines) {
        ASSERT_GT(l.size(), 20u);
        struct tm t = {};
        EXPECT_NE(strptime(l.c_str(), "%Y-%m-%d %H:%M:%S", &t), nullptr) << l;
        // Lines end in CR LF; splitting at the line feed leaves the carriage return as the last
        // character.
        EXPECT_EQ(l.back(), '\r') << l;
    }
    // The time stamp takes 19 characters, so the comparison starts right after it.
    EXPECT_EQ(lines[0].substr(19), " >> SignedData() - ERR_INVALIDINPUT >>\r");
    const std::string second = lines[1].substr(19);
    // The two blanks after the dash surround the empty error label.
    const std::string head = " >> SignedData() -  >> CMSMakeSignedData() : ";
    ASSERT_EQ(second.substr(0, head.size()), head) << second;
    const size_t msg = second.find(" (Toolkit Msg : ");
    ASSERT_NE(msg, std::string::npos) << second;
    // The toolkit's code is the text between the step label and the message; stoi throws if it
    // does not start with a number.
    const std::string code = second.substr(head.size(), msg - head.size());
    EXPECT_GT(std::stoi(code), 0) << second;
    EXPECT_EQ(second.substr(second.size() - 2), ")\r");
    // The key bytes never reach the log.
    EXPECT_EQ(FileText(logs.file("err.log")).find(bad.substr(100, 16)), std::string::npos);

    struct stat st;
    ASSERT_EQ(stat(logs.file("err.log").c_str(), &st), 0);
    // The log must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The log path is made a link to an empty file; a failing call must still return its usual code
// and leave that file empty.
TEST_F(CryptoProcLogTest, NoLogThroughALinkOrWithoutPath) {
    qxtest::writeFile(logs.file("target.txt"), "");
    ASSERT_EQ(symlink(logs.file("target.txt").c_str(), logs.file("err.log").c_str()), 0);
    Facade f(inst.path());
    ASSERT_EQ(f.rc, 0);
    char* o = nullptr;
    int ol = 0;
    std::string data = "x";
    EXPECT_EQ(CTP_SignedData(f.h, 2, false, nullptr, 0, nullptr, 0, P(data), 1, &o, &ol, nullptr, nullptr), 1001);
    EXPECT_EQ(FileText(logs.file("target.txt")), "");

    // A log path that names a link is left alone; so is a facade without
    // RIVAV_LOG.ini.
    ptest::InstallDir plain;
    Facade g(plain.path());
    ASSERT_EQ(g.rc, 0);
    EXPECT_EQ(CTP_SignedData(g.h, 2, false, nullptr, 0, nullptr, 0, P(data), 1, &o, &ol, nullptr, nullptr), 1001);
    EXPECT_EQ(FileText(logs.file("target.txt")), "");
}

// Tells a missing folder argument, 1001, from a folder without the toolkit library, 1010.
TEST(CryptoProcInit, Codes) {
    void* h = nullptr;
    EXPECT_EQ(CTP_Initalize(&h, nullptr, 0, nullptr), 1001);
    EXPECT_EQ(h, nullptr);
    qxtest::TempDir empty;  // no toolkit library
    EXPECT_EQ(CTP_Initalize(&h, nullptr, 0, const_cast<char*>(empty.path().c_str())), 1010);
    // Closing has to cope with whatever the failed start left in h. This call and the two after it
    // have no result to compare; the check is that they return.
    CTP_UnInitalize(h);
    CTP_UnInitalize(nullptr);
    CTP_SetSymAlg(nullptr, 48);
}

}  // namespace

namespace {

struct AsnCase {
    const char* name;
    int tag;
    std::string content;
    const char* headHex;  // tag, length octets and any leading byte
};

// Covers the points where the length field grows: 127 fits one octet, 128 needs 81 80, 256 needs
// 82 01 00, and 70000, which is 0x11170, needs 83 01 11 70. An INTEGER whose first byte has its
// top bit set gets a leading zero so that it stays positive, and the length counts it: 80 01
// becomes 02 03 00 80 01.
TEST(PersonalInfoElement, Layout) {
    const AsnCase cases[] = {
        {"utf8_short", 12, "abc", "0c03"},
        {"utf8_127", 12, std::string(127, 'x'), "0c7f"},
        {"utf8_128", 12, std::string(128, 'x'), "0c8180"},
        {"utf8_256", 12, std::string(256, 'x'), "0c820100"},
        {"utf8_70000", 12, std::string(70000, 'x'), "0c83011170"},
        {"integer_high_bit", 2, "\x80\x01", "020300"},
        {"integer_low", 2, "\x7f", "0201"},
    };
    for (const AsnCase& c : cases) {
        // Eight spare bytes are enough for the longest head in the table, which has five.
        std::vector<unsigned char> out(c.content.size() + 8);
        const int n = CCryptoProcInterface::SetAsn_PersnalInfo(
            out.data(), reinterpret_cast<const unsigned char*>(c.content.data()), static_cast<int>(c.content.size()),
            0, c.tag);
        const std::string head = c.headHex;
        // The return value is the size of the whole element, head and content together.
        ASSERT_EQ(static_cast<size_t>(n), head.size() / 2 + c.content.size()) << c.name;
        EXPECT_EQ(Hex(std::string(out.begin(), out.begin() + head.size() / 2)), head) << c.name;
        EXPECT_EQ(std::string(out.begin() + head.size() / 2, out.begin() + n), c.content) << c.name;
    }
    unsigned char buf[8];
    // A tag of 0 is refused with -1.
    EXPECT_EQ(CCryptoProcInterface::SetAsn_PersnalInfo(buf, reinterpret_cast<const unsigned char*>("a"), 1, 0, 0), -1);
}

}  // namespace
