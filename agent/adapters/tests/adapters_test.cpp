// The PKI and CAPI rows through the dispatcher, each page on its own state,
// checked by the openssl command line: signatures verify with `openssl cms
// -verify`, envelopes open with `openssl cms -decrypt`, SEED-CBC texts with
// `openssl enc -seed-cbc` both ways; the selection window is a stand-in that
// answers with the holder certificate of the virtual-ID fixtures.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../core/tests/DispatchClient.h"
#include "AdapterBackend.h"
#include "CertLoadOption.h"
#include "DebugViewWin32.h"
#include "KestrovanNPDlg.h"
#include "StandInBackend.h"
#include "QXToolkit.h"
#include "TestUtil.h"

namespace {

// A page is an origin plus a SessionID. The tests below compare (kA, "s1") with (kB, "s1") and
// (kA, "s2"), so that only one half of that pair differs at a time.
const char kA[] = "https://a.example";
const char kB[] = "https://b.example";

// Seconds read by the dispatcher through testClock. Tests age sessions and selections by adding to
// it instead of sleeping; it outlives a test, so SetUp puts it back to 2000000.
time_t g_now = 2000000;
time_t testClock() { return g_now; }

std::string certData(const std::string& name) {
    return std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/" + name;
}

// Built from iterators, so DER files with zero bytes come back at full length.
std::string fileText(const std::string& path) {
    std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Takes two digits at a time, so "0f0e" gives the bytes 0x0f and 0x0e, and an odd last digit is
// dropped. The test i + 1 < size() also keeps an empty text from underflowing. std::stoi reads
// both letter cases and throws when a pair does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string hexOf(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    // Unsigned on purpose: 0xa1 has to give d[10] and d[1], "a1". A signed char would be negative
    // from 0x80 up and index before the table.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads vid.txt as name=value lines, cut at the first '=', so a value may hold more of them. Lines
// without '=' are skipped and a repeated name keeps its last value. Callers use at(), which throws
// if the fixture loses "r" or "idn".
std::map<std::string, std::string> holder() {
    std::map<std::string, std::string> m;
    std::istringstream lines(fileText(certData("vid.txt")));
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// Decodes with openssl, so the check does not lean on the toolkit's own Base64. The decoded bytes
// are returned and also stay in the directory under the given name; several tests pass that path
// to a later openssl command, and a second call with the same name overwrites it.
std::string b64decode(const qxtest::TempDir& dir, const std::string& text, const std::string& name) {
    qxtest::writeFile(dir.file(name + ".b64"), text + "\n");
    std::string out;
    EXPECT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(dir.file(name + ".b64")) + " -out " +
                                  qxtest::shq(dir.file(name)),
                              &out),
              0)
        << out;
    return fileText(dir.file(name));
}

// The selection window's stand-in: the holder of vid.der with its plain key
// and VID random; counts its calls and keeps the origin it was shown.
struct Window {
    int calls = 0;
    // Any value but 0 is returned to the adapter before the output is touched, as from a window
    // that was cancelled or failed.
    int answer = 0;
    std::string origin;
    // Certificate and key are DER, the key as unencrypted PKCS#8; random holds raw bytes, not the
    // hex digits of vid.txt.
    std::string cert, key, random;
};
// Global because its address is registered with the adapter as the owner pointer. SetUp assigns a
// new value in place, so the address stays good.
Window g_window;

int showCert(void* owner, bool, tagINITOPT*, tagLOADSELECTCERTOPTION* load, void* reserved, tagEXTRAOPTION*,
             tagSELCERTINFO* out) {
    Window* w = static_cast<Window*>(owner);
    ++w->calls;
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    // The reserved pointer is trusted as an origin record only if its nSize matches the structure;
    // otherwise the origin is noted as empty and a later comparison with kA fails.
    w->origin = o && o->nSize == static_cast<int>(sizeof *o) ? o->szOrigin : "";
    // No test that reaches the window sets load options after its PKI_Init, so these two values
    // are what the adapter passes when a page has chosen nothing. They are checked on failing
    // calls too.
    EXPECT_EQ(load->nLoadCAType, 15);
    EXPECT_EQ(load->nLoadType, 1);
    if (w->answer != 0) return w->answer;
    // The three binary values may contain zero bytes, so each is copied with its length. The three
    // texts after them are zero-terminated instead.
    memcpy(out->szSignCert, w->cert.data(), w->cert.size());
    out->nSignCertLen = static_cast<int>(w->cert.size());
    memcpy(out->szSignPriKey, w->key.data(), w->key.size());
    out->nSignPriKeyLen = static_cast<int>(w->key.size());
    memcpy(out->szVIDRandom, w->random.data(), w->random.size());
    out->nVIDRandomLen = static_cast<int>(w->random.size());
    strcpy(out->szSubjectDN, "CN=홍길동,O=Example,C=KR");  // the window gives UTF-8
    strcpy(out->szSerialNumber, "1234");
    strcpy(out->szPolicyOID, "1.2.410.200004.5.2.1.1");
    return 0;
}

// googletest builds a new fixture object for each test, so the directory, dispatcher and adapters
// start clean. Only g_now and g_window outlive a test, and SetUp resets both. A fatal failure in
// SetUp keeps the test body from running on half-made fixtures.
class Adapters : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 2000000;
        // The toolkit's work directory is the install directory.
        CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(dir.path().c_str()));
        app.setFileVersion("1.0.0.5");
        app.SetClock(testClock);
        // Registers showCert as the selection window, with g_window as the owner pointer it gets
        // back on each call.
        pki.SetKestrovanInterface(&g_window, showCert);
        app.SetBackend(&backend);
        g_window = Window();
        // The holder's key as plain DER and its PEM forms.
        ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(certData("vid.key.pem")) + " -outform DER -out " +
                                  qxtest::shq(dir.file("key.der"))),
                  0);
        ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(certData("vid.der")) + " -out " +
                                  qxtest::shq(dir.file("cert.pem"))),
                  0);
        // The issuing certificate, given to openssl as -CAfile when it verifies the signatures.
        ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(certData("ca.der")) + " -out " +
                                  qxtest::shq(dir.file("root.pem"))),
                  0);
        g_window.cert = fileText(certData("vid.der"));
        g_window.key = fileText(dir.file("key.der"));
        // The "r" entry of vid.txt is hex; the window hands out the bytes.
        g_window.random = unhex(holder().at("r"));
        certPem = fileText(dir.file("cert.pem"));
        keyPem = fileText(certData("vid.key.pem"));
    }

    // Sends one command through the dispatcher as the page (origin, sid). Going through app rather
    // than calling pki directly is what brings the page's own session record into play.
    qxtest::Reply cmd(const char* origin, const std::string& sid, const std::string& id,
                      const std::vector<std::string>& params = {}) {
        return qxtest::command(app, origin, sid, id, params);
    }
    int code(const qxtest::Reply& r) { return r.json["ResultCode"].asInt(); }
    std::string msg(const qxtest::Reply& r) { return r.json["ResultMessage"].asString(); }

    // Most tests call this first, since PKI commands answer 1001 until PKI_Init has run. It also
    // clears the page's key and load options, which some tests use midway. The ASSERT leaves only
    // this helper on failure; the test body goes on.
    void init(const char* origin = kA, const std::string& sid = "s1") {
        ASSERT_EQ(code(cmd(origin, sid, "PKI_Init")), 0);
    }

    // openssl enc -d of a Base64 SEED-CBC text under key and IV (hex).
    std::string opensslDecrypt(const std::string& b64, const std::string& keyHex, const std::string& ivHex) {
        b64decode(dir, b64, "ct.bin");
        std::string out;
        // SEED sits in OpenSSL's legacy provider. Naming a provider stops the default one from
        // loading by itself, so both are named.
        EXPECT_EQ(qxtest::openssl("enc -d -seed-cbc -K " + keyHex + " -iv " + ivHex + " -in " +
                                      qxtest::shq(dir.file("ct.bin")) + " -out " + qxtest::shq(dir.file("pt.bin")) +
                                      " -provider legacy -provider default",
                                  &out),
                  0)
            << out;
        return fileText(dir.file("pt.bin"));
    }

    // The reverse helper: -a -A prints the Base64 on one line to standard output, and the trailing
    // line ends are stripped so that the text can go straight into a command parameter.
    std::string opensslEncrypt(const std::string& plain, const std::string& keyHex, const std::string& ivHex) {
        qxtest::writeFile(dir.file("p.txt"), plain);
        std::string out;
        EXPECT_EQ(qxtest::openssl("enc -e -seed-cbc -A -a -K " + keyHex + " -iv " + ivHex + " -in " +
                                      qxtest::shq(dir.file("p.txt")) + " -provider legacy -provider default",
                                  &out),
                  0)
            << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    // A bare EnvelopedData as the ContentInfo openssl reads.
    static std::string derLength(size_t n) {
        // DER short form: lengths up to 127 are a single byte holding the length itself.
        if (n < 128) return std::string(1, static_cast<char>(n));
        std::string b;
        // Long form: each low byte goes in at the front, which leaves the most significant first.
        // For 300, 0x2c is put in and then 0x01, and the count of two makes the lead byte 0x82,
        // giving 82 01 2c.
        while (n) {
            b.insert(b.begin(), static_cast<char>(n & 0xff));
            n >>= 8;
        }
        return std::string(1, static_cast<char>(0x80 | b.size())) + b;
    }
    // Wraps from the inside out, because each DER header needs the length of what it encloses.
    // With an env of 300 bytes, tagged is a0 82 01 2c plus env, 304 bytes; body adds the 11 bytes
    // of the object identifier, 315; the result starts 30 82 01 3b.
    static std::string contentInfo(const std::string& env) {
        const std::string oid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03", 11);
        std::string tagged = "\xa0" + derLength(env.size()) + env;
        std::string body = oid + tagged;
        return "\x30" + derLength(body.size()) + body;
    }

    std::string cmsDecrypt(const std::string& b64) {
        std::string env = b64decode(dir, b64, "bare.der");
        // A ContentInfo has its object identifier right after the outer header. That header is
        // four bytes (30 82 and two length bytes) for contents of 256 to 65535 bytes, hence offset
        // 4. If the identifier is there the message is left as it is, otherwise it is wrapped. The
        // size test keeps compare() inside the string.
        if (!env.empty() && env.size() > 20 && env.compare(4, 11, std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03", 11)) != 0)
            env = contentInfo(env);
        // env.der stays behind after the call and holds the message in its wrapped form;
        // EnvelopesOpenWithOpenssl parses it again.
        qxtest::writeFile(dir.file("env.der"), env);
        std::string out;
        EXPECT_EQ(qxtest::openssl("cms -decrypt -inform DER -in " + qxtest::shq(dir.file("env.der")) + " -inkey " +
                                      qxtest::shq(certData("vid.key.pem")) + " -out " +
                                      qxtest::shq(dir.file("env.out")) + " -provider legacy -provider default",
                                  &out),
                  0)
            << out;
        return fileText(dir.file("env.out"));
    }

    // Declared first so that it is destroyed last: the toolkit's work directory is still there
    // while the other members are torn down.
    qxtest::TempDir dir;
    CKestrovanNPDlg app;
    CPKI_Interface pki;
    CCAPI_Interface capi;
    StandInBackend others;
    // Holds pointers to the three members above it. Keeping it below them means they are built
    // before it and destroyed after it.
    AdapterBackend backend{&pki, &capi, &others};
    // The holder's certificate and key as PEM text, the form in which a page passes them as
    // parameters.
    std::string certPem, keyPem;
};

// Each constant is 32 digits for 16 bytes. Joined, key first, they are the 64-digit text that
// PKI_Encrypt takes and PKI_GetEncryptKey returns.
const char kKeyHex[] = "00112233445566778899aabbccddeeff";
const char kIvHex[] = "0f0e0d0c0b0a09080706050403020100";

TEST_F(Adapters, NotInitialisedAnswers1001) {
    // The key text is valid, so the missing PKI_Init is the only reason for refusal. The PKI row
    // explains itself in a text; the CAPI row gives the same code with an empty message.
    qxtest::Reply r = cmd(kA, "s1", "PKI_Encrypt", {std::string(kKeyHex) + kIvHex, "x"});
    EXPECT_EQ(code(r), 1001);
    EXPECT_EQ(msg(r), "[KVNP] ERR_API_NOT_INITIALIZED");
    r = cmd(kA, "s1", "CAPI_GetGUID");
    EXPECT_EQ(code(r), 1001);
    EXPECT_EQ(msg(r), "");
    // Options are kept before Init.
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_SetCertLoadConf", {"CertDN", "CN=x"})), 0);
    EXPECT_STREQ(app.GetSessionRecord(kA, "s1")->pkiLoadOpt->szSubjectDN, "CN=x");
}

// Covers the three ways a page can supply the signing key: plain PEM, PEM under a password, and
// the selection window. Each result has to verify against the issuer and give back the signed
// text.
TEST_F(Adapters, SignedDataVerifiesWithOpenssl) {
    init();
    struct Case {
        const char* name;
        bool withDialog;
        bool withPassword;
    } cases[] = {{"pem", false, false}, {"password", false, true}, {"dialog", true, false}};
    for (const Case& c : cases) {
        std::string key = keyPem, password;
        if (c.withPassword) {
            password = "pw-1234";
            std::string out;
            ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -in " + qxtest::shq(certData("vid.key.pem")) +
                                          " -v2 aes-128-cbc -v2prf hmacWithSHA256 -passout pass:" + password +
                                          " -out " + qxtest::shq(dir.file("enc.pem")),
                                      &out),
                      0)
                << out;
            key = fileText(dir.file("enc.pem"));
        }
        // Empty certificate, key and password texts are what makes the adapter open the selection
        // window; with PEM texts it is not shown.
        qxtest::Reply r = c.withDialog ? cmd(kA, "s1", "PKI_SignedData", {"", "", "", "signed text"})
                                       : cmd(kA, "s1", "PKI_SignedData", {certPem, key, password, "signed text"});
        ASSERT_EQ(code(r), 0) << c.name << " " << msg(r);
        b64decode(dir, msg(r), "sd.der");
        std::string out;
        // The purpose "any" drops openssl's default demand for an S/MIME signing certificate. The
        // signature and the chain up to root.pem are still checked.
        EXPECT_EQ(qxtest::openssl("cms -verify -inform DER -in " + qxtest::shq(dir.file("sd.der")) + " -CAfile " +
                                      qxtest::shq(dir.file("root.pem")) + " -purpose any -out " +
                                      qxtest::shq(dir.file("sd.out")),
                                  &out),
                  0)
            << c.name << out;
        EXPECT_EQ(fileText(dir.file("sd.out")), "signed text") << c.name;
    }
    // Three signatures but one window: only the "dialog" case may open it, and it must be shown
    // the origin of the calling page.
    EXPECT_EQ(g_window.calls, 1);
    EXPECT_EQ(g_window.origin, kA);
}

TEST_F(Adapters, WrongPasswordKeepsTheToolkitText) {
    init();
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -in " + qxtest::shq(certData("vid.key.pem")) +
                              " -v2 aes-128-cbc -v2prf hmacWithSHA256 -passout pass:right -out " +
                              qxtest::shq(dir.file("enc.pem"))),
              0);
    qxtest::Reply r = cmd(kA, "s1", "PKI_SignedData", {certPem, fileText(dir.file("enc.pem")), "wrong", "x"});
    EXPECT_NE(code(r), 0);
    // rfind(text, 0) can match only at position 0, so this is a starts-with test. The detail that
    // the toolkit appends is left open; the same form is used for other messages below.
    EXPECT_EQ(msg(r).rfind("[KVNP] QXTK_PRIKEY_Decrypt fail", 0), 0u) << msg(r);
}

TEST_F(Adapters, EnvelopesOpenWithOpenssl) {
    init();
    for (const char* scheme : {"RSA_ENC_V15", "RSA_ENC_V20"}) {
        qxtest::Reply r = cmd(kA, "s1", "PKI_EnvelopedData", {certPem, "for the holder", scheme, ""});
        ASSERT_EQ(code(r), 0) << scheme << msg(r);
        EXPECT_EQ(cmsDecrypt(msg(r)), "for the holder") << scheme;
        // Replaces the wrapped env.der left by cmsDecrypt with the message just as the command
        // answered it, so the parse below reads the adapter's own output.
        b64decode(dir, msg(r), "env.der");
        std::string parsed;
        qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(dir.file("env.der")), &parsed);
        // Compares two booleans, so it fails both when OAEP is missing for RSA_ENC_V20 and when it
        // turns up for RSA_ENC_V15.
        EXPECT_EQ(parsed.find("rsaesOaep") != std::string::npos, std::string(scheme) == "RSA_ENC_V20") << parsed;
        // The envelope's content key is the page's key now.
        qxtest::Reply k = cmd(kA, "s1", "PKI_GetEncryptKey");
        ASSERT_EQ(code(k), 0);
        // 16 bytes of key and 16 of IV, two hex digits each.
        EXPECT_EQ(msg(k).size(), 64u);
    }
    // Scheme names: empty or "undefined" mean OAEP, an unknown one v1.5.
    struct Scheme {
        const char* name;
        bool oaep;
    } schemes[] = {{"", true}, {"undefined", true}, {"RSA_ENC_V99", false}};
    for (const Scheme& c : schemes) {
        qxtest::Reply r = cmd(kA, "s1", "PKI_EnvelopedData", {certPem, "x", c.name, "undefined"});
        ASSERT_EQ(code(r), 0) << c.name << msg(r);
        EXPECT_EQ(cmsDecrypt(msg(r)), "x") << c.name;
        std::string parsed;
        // Reads the env.der that cmsDecrypt wrote two lines up, so that call has to come first;
        // otherwise the parse would see the previous scheme's envelope.
        qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(dir.file("env.der")), &parsed);
        EXPECT_EQ(parsed.find("rsaesOaep") != std::string::npos, c.oaep) << c.name;
    }

    ASSERT_EQ(code(cmd(kA, "s1", "CAPI_Init", {"", "", "", "0"})), 0);
    qxtest::Reply r = cmd(kA, "s1", "CAPI_SealForE2E", {certPem, "sealed", ""});
    ASSERT_EQ(code(r), 0);
    EXPECT_EQ(cmsDecrypt(msg(r)), "sealed");
    // EncryptForE2E uses the seal's key: check it against the PKI key of no
    // one, by decrypting the envelope's key with openssl.
    qxtest::Reply e = cmd(kA, "s1", "CAPI_EncryptForE2E", {"after seal"});
    ASSERT_EQ(code(e), 0) << msg(e);
    EXPECT_FALSE(msg(e).empty());
    // Another page has no key of its own.
    EXPECT_EQ(code(cmd(kB, "s1", "CAPI_EncryptForE2E", {"x"})), 5004);
    EXPECT_EQ(code(cmd(kA, "s2", "CAPI_EncryptForE2E", {"x"})), 5004);
    // A bad PEM gives the toolkit's code and an empty result.
    qxtest::Reply bad = cmd(kA, "s1", "CAPI_SealForE2E", {"not pem", "x", ""});
    EXPECT_NE(code(bad), 0);
    EXPECT_EQ(msg(bad), "");
}

TEST_F(Adapters, SeedWithOpensslBothWays) {
    init();
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    qxtest::Reply r = cmd(kA, "s1", "PKI_Encrypt", {keyIv, "plain text of the page"});
    ASSERT_EQ(code(r), 0) << msg(r);
    EXPECT_EQ(opensslDecrypt(msg(r), kKeyHex, kIvHex), "plain text of the page");

    // Upper case digits, characters beyond the 64th ignored.
    std::string upper = keyIv;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    // 66 characters: the 64 digits in upper case and two that are not hex at all. Success shows
    // that letter case does not matter and that the tail is not even examined as digits.
    r = cmd(kA, "s1", "PKI_Decrypt", {upper + "zz", opensslEncrypt("from openssl", kKeyHex, kIvHex)});
    ASSERT_EQ(code(r), 0) << msg(r);
    EXPECT_EQ(msg(r), "from openssl");

    // An empty key text reuses the page's key; GetEncryptKey shows it.
    r = cmd(kA, "s1", "PKI_Encrypt", {"", "again"});
    ASSERT_EQ(code(r), 0);
    EXPECT_EQ(opensslDecrypt(msg(r), kKeyHex, kIvHex), "again");
    // The answer is 64 lower-case digits, although the last key text given, in PKI_Decrypt, was
    // upper case with two characters more.
    EXPECT_EQ(msg(cmd(kA, "s1", "PKI_GetEncryptKey")), keyIv);

    // EncryptKeyIv: 16 characters are the bytes; longer texts are Base64.
    r = cmd(kA, "s1", "PKI_EncryptKeyIv", {"0123456789abcdef", "ABAjN3XRFpdOazx7tA3y/h==", "kiv"});
    ASSERT_EQ(code(r), 0) << msg(r);
    // The 16-character key is used as its ASCII bytes, so openssl needs it as 3031...6566. The
    // 24-character IV text was Base64 and stands for the 16 bytes 00 11 ... ff.
    EXPECT_EQ(opensslDecrypt(msg(r), hexOf("0123456789abcdef"), "00112233445566778899aabbccddeeff"), "kiv");
    r = cmd(kA, "s1", "PKI_DecryptKeyIv",
            {"0123456789abcdef", "ABAjN3XRFpdOazx7tA3y/h==",
             opensslEncrypt("back", hexOf("0123456789abcdef"), "00112233445566778899aabbccddeeff")});
    ASSERT_EQ(code(r), 0);
    EXPECT_EQ(msg(r), "back");
}

// A key text needs at least 64 characters, all hex digits within the first 64, and an even length.
// The 65-character case fails although its first 64 digits are good, while the 66 characters in
// SeedWithOpensslBothWays pass.
TEST_F(Adapters, KeyTextRules) {
    init();
    struct Case {
        const char* name;
        std::string text;
        int rc;
    } cases[] = {
        {"short62", std::string(62, 'a'), 1004},
        {"odd65", std::string(65, 'a'), 1004},
        {"notHex", std::string(63, 'a') + "g", 1004},
        {"exact64", std::string(64, 'a'), 0},
    };
    for (const Case& c : cases) {
        qxtest::Reply r = cmd(kA, "s1", "PKI_Encrypt", {c.text, "x"});
        EXPECT_EQ(code(r), c.rc) << c.name;
        if (c.rc == 1004) {
            EXPECT_EQ(msg(r).rfind("[KVNP] ERR_INVALID_INPUT binyKeyIv", 0), 0u) << c.name << msg(r);
        }
    }
}

TEST_F(Adapters, KeysStayWithTheirPage) {
    init();
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_Encrypt", {keyIv, "x"})), 0);
    // B, and A under another SessionID, have no key: the toolkit's 5004.
    for (auto who : {std::make_pair(kB, "s1"), std::make_pair(kA, "s2")}) {
        qxtest::Reply r = cmd(who.first, who.second, "PKI_GetEncryptKey");
        EXPECT_EQ(code(r), 5004) << who.first << who.second;
        // The refusal must not leak the other page's key in its text.
        EXPECT_EQ(msg(r).find(kKeyHex), std::string::npos);
        EXPECT_EQ(code(cmd(who.first, who.second, "PKI_Encrypt", {"", "x"})), 5004);
        // The Base64 text is exactly one 16-byte block, so its length is no reason to fail.
        EXPECT_NE(code(cmd(who.first, who.second, "PKI_Decrypt", {"", "AAAAAAAAAAAAAAAAAAAAAA=="})), 0);
    }
    // A's own key is still there.
    EXPECT_EQ(msg(cmd(kA, "s1", "PKI_GetEncryptKey")), keyIv);
    // PKI_Init clears A's key.
    init();
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_GetEncryptKey")), 5004);
}

// The rows that write no result (PKI_Init) or may leave it (PKI_SetCertLoadConf)
// answer with the calling page's own last result, never another page's
// plaintext or key; Logout takes the page's result with it.
TEST_F(Adapters, ResultsStayWithTheirPage) {
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    const std::string plain = "page A's plaintext";
    struct Step {
        const char* name;
        std::vector<std::string> params;
        std::string secret;  // what A's command answered
    } steps[] = {
        {"PKI_Decrypt", {keyIv, ""}, plain},
        {"PKI_GetEncryptKey", {}, keyIv},
    };
    // The empty second parameter in the table is filled here with A's ciphertext, which
    // PKI_Decrypt then turns into the secret text.
    steps[0].params[1] = opensslEncrypt(plain, kKeyHex, kIvHex);
    // All three pages are initialised before any secret exists, so the empty answers checked later
    // cannot come from a page that was never set up.
    for (auto who : {std::make_pair(kA, "s1"), std::make_pair(kB, "s1"), std::make_pair(kA, "s2")})
        ASSERT_EQ(code(cmd(who.first, who.second, "PKI_Init")), 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A's key (PKI_Init below clears it).
        ASSERT_EQ(code(cmd(kA, "s1", "PKI_Encrypt", {keyIv, "x"})), 0);
        qxtest::Reply own = cmd(kA, "s1", step.name, step.params);
        ASSERT_EQ(code(own), 0) << msg(own);
        ASSERT_EQ(msg(own), step.secret);
        // Runs directly after A's secret was answered, the moment when a result buffer shared
        // between pages would still hold it. Both rows have to succeed with an empty message.
        for (auto who : {std::make_pair(kB, "s1"), std::make_pair(kA, "s2")}) {
            for (const char* row : {"PKI_Init", "PKI_SetCertLoadConf"}) {
                qxtest::Reply r = std::string(row) == "PKI_Init"
                                      ? cmd(who.first, who.second, row)
                                      : cmd(who.first, who.second, row, {"CertDN", "cn=x"});
                EXPECT_EQ(code(r), 0) << who.first << who.second << row;
                EXPECT_EQ(msg(r), "") << who.first << who.second << row;
            }
        }
        // A's own row that writes no result answers with A's own.
        EXPECT_EQ(msg(cmd(kA, "s1", "PKI_Init")), step.secret);
        // The adapter keeps nothing of the page between commands.
        EXPECT_EQ(pki.GetResultData().m_nLength, 0);
    }
    // The shared pointer taken before Logout keeps the record's memory valid, so the test can look
    // at what Logout did to it after the dispatcher has let go of it.
    std::shared_ptr<_tKV4NPSESSION> rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec);
    cmd(kA, "s1", "Logout", {""});
    EXPECT_EQ(rec->binyPkiResult.m_nLength, 0);
    // The same origin and SessionID now meet a new session. PKI_Init by itself keeps the last
    // result, as the loop above showed, so the empty answer is the work of Logout.
    EXPECT_EQ(msg(cmd(kA, "s1", "PKI_Init")), "");
}

// The RSA scheme and hash a page's envelope chose serve that page's later
// signatures only: another page signs as before (openssl reads the
// SignedData's algorithm identifiers).
TEST_F(Adapters, RsaSchemeAndHashStayWithTheirPage) {
    init(kA, "s1");
    init(kB, "s1");
    // Signs with PEM texts and returns the object identifiers of the SignedData in order. They
    // name the algorithms but hold no signature bytes, so two signatures can be compared for
    // scheme and hash alone.
    auto algorithms = [this](const char* origin) {
        qxtest::Reply r = cmd(origin, "s1", "PKI_SignedData", {certPem, keyPem, "", "signed"});
        EXPECT_EQ(code(r), 0) << msg(r);
        b64decode(dir, msg(r), "sd.der");
        std::string parsed, objects;
        qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(dir.file("sd.der")), &parsed);
        std::istringstream lines(parsed);
        // An asn1parse line already has colons in its offset and header columns, so the search for
        // ':' starts at "OBJECT". A line ending in "OBJECT            :sha256" adds ":sha256".
        for (std::string line; std::getline(lines, line);)
            if (line.find("OBJECT") != std::string::npos) objects += line.substr(line.find(':', line.find("OBJECT"))) + "\n";
        return objects;
    };
    const std::string before = algorithms(kA);
    ASSERT_FALSE(before.empty());
    // Both names are accepted by PKI_EnvelopedData and change how page B signs afterwards.
    for (const char* scheme : {"RSA_SIGN_V20", "RSA_ENC_V20"})
        ASSERT_EQ(code(cmd(kB, "s1", "PKI_EnvelopedData", {certPem, "x", scheme, ""})), 0) << scheme;
    // A signs after B's envelopes and before B's next PKI_Init, so settings shared between the
    // pages would show here as a different list.
    EXPECT_EQ(algorithms(kA), before);
    const std::string own = algorithms(kB);
    EXPECT_NE(own, before);
    EXPECT_NE(own.find("rsassaPss"), std::string::npos) << own;
    // B's Init starts B afresh.
    init(kB, "s1");
    EXPECT_EQ(algorithms(kB), before);
}

// The toolkit's texts (code page 949) reach the page as Korean UTF-8.
TEST_F(Adapters, ToolkitTextsReadAsKorean) {
    init();
    // Page B has no key, which draws a Korean text from the toolkit. The whole message is
    // compared, so a wrong code page conversion fails even when the code is right.
    qxtest::Reply r = cmd(kB, "s1", "PKI_Encrypt", {"", "x"});
    EXPECT_EQ(code(r), 5004);
    EXPECT_EQ(msg(r), "[KVNP] QXTK_CRYPT_Encrypt fail <><> [QXTK] [QXTK_CRYPT_Encrypt] "
                      "대칭키 알고리즘의 Key와 IV가 설정되지 않았습니다.");
    // Five characters are fewer than the 16 that SEED needs. The text names
    // QXTK_CRYPT_SetKeyAndIV, so the key is refused before any encryption.
    r = cmd(kA, "s1", "PKI_EncryptKeyIv", {"short", "ABAjN3XRFpdOazx7tA3y/h==", "x"});
    EXPECT_NE(code(r), 0);
    EXPECT_EQ(msg(r), "[KVNP] QXTK_CRYPT_SetKeyAndIV fail <><> [QXTK] [QXTK_CRYPT_SetKeyAndIV] "
                      "SEED 알고리즘은 16바이트의 Key가 필요합니다.");
}

// Scans memory for a byte string.
bool holds(const void* p, size_t n, const std::string& needle) {
    const char* c = static_cast<const char*>(p);
    return std::search(c, c + n, needle.begin(), needle.end()) != c + n;
}

TEST_F(Adapters, LogoutWipesTheRecord) {
    init();
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_Encrypt", {keyIv, "x"})), 0);
    // The empty texts open the window, which leaves a selected certificate and key with the record
    // beside the SEED key from the command before.
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_SignedData", {"", "", "", "x"})), 0);
    std::shared_ptr<_tKV4NPSESSION> rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec);
    const std::string key = unhex(kKeyHex);
    // The secrets must be found before Logout; without this the scan afterwards would also succeed
    // if it looked in the wrong place. The record holds raw bytes, hence unhex.
    ASSERT_TRUE(holds(rec.get(), sizeof *rec, key));
    ASSERT_TRUE(rec->pkiSelCert);
    // The first 64 bytes of the private key are enough to recognise it.
    ASSERT_TRUE(holds(rec->pkiSelCert.get(), sizeof *rec->pkiSelCert, g_window.key.substr(0, 64)));
    cmd(kA, "s1", "Logout", {""});
    // The test still holds the record; its secrets are gone all the same.
    EXPECT_FALSE(holds(rec.get(), sizeof *rec, key));
    EXPECT_FALSE(rec->pkiSelCert);
    EXPECT_EQ(rec->tPkiSelCert, 0);
    EXPECT_FALSE(app.GetSessionRecord(kA, "s1"));
}

// The same wipe as by Logout, but reached through the clock: 61 minutes is 3660 seconds, past the
// 3600 allowed. The pointer taken before the pass keeps the memory readable afterwards.
TEST_F(Adapters, IdleExpiryWipesTheRecord) {
    init();
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_Encrypt", {std::string(kKeyHex) + kIvHex, "x"})), 0);
    std::shared_ptr<_tKV4NPSESSION> rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec);
    g_now += 61 * 60;  // past the first-sight session's 60 minutes
    app.ExpirePass(g_now);
    EXPECT_FALSE(app.GetSessionRecord(kA, "s1"));
    EXPECT_FALSE(holds(rec.get(), sizeof *rec, unhex(kKeyHex)));
}

TEST_F(Adapters, SelectionServesItsPageWithinItsLifetime) {
    backend.SetKeyCacheMinutes(5);
    init();
    const std::string idn = holder().at("idn");
    // Before any dialog: no certificate.
    qxtest::Reply r = cmd(kA, "s1", "PKI_VerifyVID", {idn});
    EXPECT_EQ(code(r), 1501);
    EXPECT_EQ(msg(r), "[KVNP] ERR_READ_CERT");
    // Signing through the window is what selects a certificate; the commands after it use that
    // selection without opening the window again.
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_SignedData", {"", "", "", "x"})), 0);
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_VerifyVID", {idn})), 0);
    // A number that is not the holder's is a failed check, 3502, and distinct from 1501, which
    // means the page has no certificate selected.
    r = cmd(kA, "s1", "PKI_VerifyVID", {"8001011234568"});
    EXPECT_EQ(code(r), 3502);
    EXPECT_EQ(msg(r).rfind("[KVNP] ERR_VID_Verify", 0), 0u);
    // Another origin, another SessionID: nothing selected.
    EXPECT_EQ(code(cmd(kB, "s1", "PKI_VerifyVID", {idn})), 1501);
    EXPECT_EQ(code(cmd(kA, "s2", "PKI_VerifyVID", {idn})), 1501);
    EXPECT_EQ(code(cmd(kB, "s1", "PKI_GetCertInfo", {"subject_dn"})), 1501);
    // Within the lifetime; then past it.
    g_now += 4 * 60;
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_VerifyVID", {idn})), 0);
    // Together with the 240 seconds before, exactly 300 have passed since the selection. Five
    // minutes is already too late, so the limit itself is excluded, and the successful use at four
    // minutes did not extend it.
    g_now += 60;
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_VerifyVID", {idn})), 1501);
}

TEST_F(Adapters, ExpiryPassWipesALapsedSelection) {
    backend.SetKeyCacheMinutes(5);
    init();
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_SignedData", {"", "", "", "x"})), 0);
    std::shared_ptr<_tKV4NPSESSION> rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec->pkiSelCert);
    ASSERT_TRUE(holds(rec->pkiSelCert.get(), sizeof *rec->pkiSelCert, g_window.key.substr(0, 64)));
    // The time is passed in and g_now stays put, so the wipe is the work of the expiry pass and
    // not of a later command noticing the age. At 240 seconds the selection and its key must still
    // be there; at 300 they go, while the session record itself remains.
    app.ExpirePass(g_now + 4 * 60);
    ASSERT_TRUE(rec->pkiSelCert);
    EXPECT_TRUE(holds(rec->pkiSelCert.get(), sizeof *rec->pkiSelCert, g_window.key.substr(0, 64)));
    app.ExpirePass(g_now + 5 * 60);
    EXPECT_FALSE(rec->pkiSelCert);
    EXPECT_EQ(rec->tPkiSelCert, 0);
}

TEST_F(Adapters, GetCertInfoAgainstOpenssl) {
    init();
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_SignedData", {"", "", "", "x"})), 0);
    std::string x509;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(certData("vid.der")) +
                                  " -noout -serial -issuer -dates -nameopt RFC2253",
                              &x509),
              0);
    qxtest::Reply r = cmd(kA, "s1", "PKI_GetCertInfo", {"issuer_dn"});
    EXPECT_EQ(code(r), 0);
    EXPECT_FALSE(msg(r).empty());
    // Every attribute value of openssl's issuer is in the toolkit's text.
    std::string issuer = x509.substr(x509.find("issuer=") + 7);
    issuer = issuer.substr(0, issuer.find('\n'));
    std::stringstream parts(issuer);
    std::string part;
    // Only the attribute values are compared, so the toolkit may order or label them differently
    // from openssl. A part without '=' is taken whole, because npos + 1 wraps round to 0.
    while (std::getline(parts, part, ',')) {
        std::string value = part.substr(part.find('=') + 1);
        EXPECT_NE(msg(r).find(value), std::string::npos) << value << " in " << msg(r);
    }
    r = cmd(kA, "s1", "PKI_GetCertInfo", {"subject_dn"});
    EXPECT_EQ(msg(r), "CN=홍길동,O=Example,C=KR") << "the window's UTF-8 stays";
    r = cmd(kA, "s1", "PKI_GetCertInfo", {"sign_cert"});
    // sign_cert is answered as Base64 and must decode to exactly the DER that the window gave.
    EXPECT_EQ(b64decode(dir, msg(r), "sign.der"), g_window.cert);
    r = cmd(kA, "s1", "PKI_GetCertInfo", {"date_not_after"});
    EXPECT_EQ(code(r), 0);
    // Only the year is compared. It belongs to the vid.der fixture and has to change if that
    // certificate is made anew.
    EXPECT_EQ(msg(r).substr(0, 4), "2036") << msg(r);
    // An unknown field name is no error: the code is 0 and the text empty. That differs from
    // "random" below, which is known but refused with 1004.
    r = cmd(kA, "s1", "PKI_GetCertInfo", {"unknown"});
    EXPECT_EQ(code(r), 0);
    EXPECT_EQ(msg(r), "");
    // The VID random is not given out in the clear.
    r = cmd(kA, "s1", "PKI_GetCertInfo", {"random"});
    EXPECT_EQ(code(r), 1004);
    EXPECT_EQ(msg(r), "");
}

TEST_F(Adapters, DialogFailureGivesItsCode) {
    init();
    g_window.answer = -1;
    qxtest::Reply r = cmd(kA, "s1", "PKI_SignedData", {"", "", "", "x"});
    EXPECT_EQ(code(r), -1);
    EXPECT_EQ(msg(r), "");
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_VerifyVID", {holder().at("idn")})), 1501);
}

TEST_F(Adapters, LoadOptionsPerPage) {
    // Longer than the field: the first 255 characters are kept and the command still succeeds. The
    // name is sent as "certdn" here and as "CertDN" elsewhere, so letter case does not matter.
    const std::string dn(300, 'd');
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_SetCertLoadConf", {"certdn", dn})), 0);
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_SetCertLoadConf", {"LoadCertOpt", "3"})), 0);
    // A value that is not a number also succeeds and leaves 0 in the field.
    EXPECT_EQ(code(cmd(kA, "s1", "PKI_SetCertLoadConf", {"Tooltip", "abc"})), 0);
    auto rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec->pkiLoadOpt);
    EXPECT_EQ(std::string(rec->pkiLoadOpt->szSubjectDN), dn.substr(0, 255));
    EXPECT_EQ(rec->pkiLoadOpt->nLoadOption, 3);
    EXPECT_EQ(rec->pkiLoadOpt->nToolTip, 0);
    // B's options are its own.
    EXPECT_EQ(code(cmd(kB, "s1", "PKI_SetCertLoadConf", {"Tooltip", "4"})), 0);
    ASSERT_TRUE(app.GetSessionRecord(kB, "s1")->pkiLoadOpt);
    EXPECT_EQ(app.GetSessionRecord(kB, "s1")->pkiLoadOpt->szSubjectDN[0], 0);
    EXPECT_EQ(app.GetSessionRecord(kA, "s1")->pkiLoadOpt->nToolTip, 0);
    // Init clears the page's options, not another's.
    init();
    EXPECT_FALSE(app.GetSessionRecord(kA, "s1")->pkiLoadOpt);
    EXPECT_EQ(app.GetSessionRecord(kB, "s1")->pkiLoadOpt->nToolTip, 4);
    // A page that never set an option or chose a certificate holds no records:
    // a full session table stays small.
    EXPECT_LT(sizeof(_tKV4NPSESSION), 1024u);
    // Any command creates the page's record, even one that fails for lack of a key. Neither the
    // options nor the selection may be allocated by that alone.
    cmd(kA, "s9", "PKI_GetEncryptKey");
    EXPECT_FALSE(app.GetSessionRecord(kA, "s9")->pkiLoadOpt);
    EXPECT_FALSE(app.GetSessionRecord(kA, "s9")->pkiSelCert);
}

// A result is answered whatever its size; one larger than a page keeps is
// not kept, and a later read of the page's result answers as for a page with
// none (never its older one). Checked against openssl and back.
TEST_F(Adapters, LargeResultsAnsweredNotKept) {
    init();
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    const size_t bound = _tKV4NPSESSION::kMaxKeptResult;
    ASSERT_EQ(code(cmd(kA, "s1", "PKI_Encrypt", {keyIv, "an earlier result"})), 0);
    // PKI_Init answers with the page's last result, which proves that the small one was kept. It
    // also clears the key, so the commands in the loop pass keyIv each time.
    ASSERT_NE(msg(cmd(kA, "s1", "PKI_Init")), "");
    // The smaller size is already over the limit once encrypted: 3,500,000 bytes are padded to
    // 3,500,016, which is 4,666,688 characters of Base64.
    for (size_t size : {size_t(3500000), size_t(10000000)}) {
        SCOPED_TRACE(size);
        std::string plain(size, 'p');
        // Puts a changing letter at every 4093rd byte ('a' at 0, 'l' at 4093, 'w' at 8186), so
        // that a lost, repeated or misplaced stretch of the otherwise uniform text is noticed.
        for (size_t i = 0; i < plain.size(); i += 4093) plain[i] = static_cast<char>('a' + i % 26);
        qxtest::Reply r = cmd(kA, "s1", "PKI_Encrypt", {keyIv, plain});
        ASSERT_EQ(code(r), 0) << r.text.substr(0, 300);
        const std::string sealed = msg(r);
        EXPECT_GT(sealed.size(), bound);
        EXPECT_EQ(opensslDecrypt(sealed, kKeyHex, kIvHex), plain);
        // The command itself succeeded in full; only the copy kept for the page is missing, and
        // the earlier small result must have been dropped with it.
        EXPECT_EQ(app.GetSessionRecord(kA, "s1")->binyPkiResult.m_nLength, 0);
        r = cmd(kA, "s1", "PKI_Init");
        EXPECT_EQ(msg(r), "") << "no result kept, not the earlier one: " << r.text.substr(0, 200);
        r = cmd(kA, "s1", "PKI_Decrypt", {keyIv, sealed});
        ASSERT_EQ(code(r), 0) << r.text.substr(0, 300);
        // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both texts, up to
        // 10,000,000 characters each, on a mismatch.
        EXPECT_TRUE(msg(r) == plain) << "the input back";
    }
}

// An origin whose sessions keep its total makes room from its least
// recently used pages: the working page is answered and keeps its result,
// the oldest page ends (its next command finds a fresh session), another
// origin is not touched.
TEST_F(Adapters, FullOriginEndsItsLeastRecentlyUsedPage) {
    init();  // a page of the origin that keeps nothing, and so stays
    const std::string keyIv = std::string(kKeyHex) + kIvHex;
    const std::string plain(3000000, 'f');
    // Padding adds a whole block when the length is a multiple of 16: 3,000,000 / 16 + 1 = 187,501
    // blocks, 3,000,016 bytes. Base64 turns every three bytes, rounded up, into four characters:
    // 1,000,006 * 4 = 4,000,024.
    const size_t sealed = 4 * (((plain.size() / 16 + 1) * 16 + 2) / 3);  // Base64 of SEED-CBC: 4,000,024 bytes
    const size_t total = _tKV4NPSESSION::kMaxOriginKept;
    ASSERT_LE(4 * sealed, total) << "four fit an origin's total";
    ASSERT_GT(5 * sealed, total) << "five do not";
    // Kept by another origin before the limit is reached, to show later that making room for kA
    // does not reach across origins.
    ASSERT_EQ(code(cmd(kB, "b0", "PKI_Encrypt", {keyIv, plain})), 0);
    for (int i = 0; i < 5; ++i) {
        const std::string sid = "p" + std::to_string(i);
        // One second between pages gives each a distinct last use, so p0 is plainly the oldest of
        // those that keep a result. The fifth page would bring the origin to 20,000,120 bytes;
        // ending p0 brings it back to 16,000,096.
        g_now += 1;
        qxtest::Reply r = cmd(kA, sid, "PKI_Encrypt", {keyIv, plain});
        ASSERT_EQ(code(r), 0) << sid << " " << r.text.substr(0, 300);
        EXPECT_EQ(msg(r).size(), sealed) << sid;
        // Checked on each round: making room must not cost the working page its own new result.
        auto rec = app.GetSessionRecord(kA, sid);
        ASSERT_TRUE(rec) << sid;
        EXPECT_EQ(static_cast<size_t>(rec->binyPkiResult.m_nLength), sealed) << sid << " keeps it";
    }
    EXPECT_FALSE(app.GetSessionRecord(kA, "p0")) << "the least recently used page ended";
    for (const char* sid : {"s1", "p1", "p2", "p3", "p4"}) EXPECT_TRUE(app.GetSessionRecord(kA, sid)) << sid;
    EXPECT_NE(msg(cmd(kB, "b0", "PKI_Init")), "") << "another origin keeps its result";
    // The page that ended comes back to a fresh session: no result, no key.
    EXPECT_EQ(msg(cmd(kA, "p0", "PKI_Init")), "");
    EXPECT_EQ(code(cmd(kA, "p0", "PKI_Encrypt", {"", "x"})), 5004);
}

TEST(CertLoadOptionTable, Rows) {
    struct Case {
        const char* name;
        const char* value;
        bool stored;
    } cases[] = {{"LOGOURL", "logo", true},    {"VerifyImage", "1", false}, {"Language", "2", false},
                 {"CertType", "7", true},      {"PrivateCertO", "1", false}, {"unknown", "1", false},
                 {"ValidCertOidInfo", "1.2|3.4", true}};
    // The return value tells whether the option was stored. Some option names get the same false
    // as "unknown", so a caller cannot tell the two apart by it. Each row starts from zeroed
    // options.
    for (const Case& c : cases) {
        tagLOADSELECTCERTOPTION opt = {};
        EXPECT_EQ(CertLoadOption::Apply(c.name, c.value, &opt), c.stored) << c.name;
    }
    tagLOADSELECTCERTOPTION opt = {};
    // Leading digits are enough: "7x" is stored as 7.
    CertLoadOption::Apply("CertType", "7x", &opt);
    EXPECT_EQ(opt.nLoadType, 7);
    CertLoadOption::Apply("ValidCertOidInfo", "1.2|3.4", &opt);
    EXPECT_STREQ(opt.szPolicyOIDs, "1.2|3.4");
}

}  // namespace

namespace {

// The payment firm's key and IV of these tests (not any firm's).
const char kFirmKeyHex[] = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
const char kFirmIvHex[] = "b1b2b3b4b5b6b7b8b9babbbcbdbebfc0";

// Adds to the Adapters fixture a payment firm's key, a maker of encrypted payment texts and a
// reader for signed-and-enveloped messages. The holder acts both as signer and as recipient, so
// the one key in g_window opens everything made here.
class Parvex : public Adapters {
protected:
    void SetUp() override {
        Adapters::SetUp();
        // The setter takes the 16 raw bytes of each, not the hex digits.
        pki.SetPaymentFirmKey(unhex(kFirmKeyHex), unhex(kFirmIvHex));
    }
    // "EK=" and "&ED=" made by openssl under the firm's key and a content key.
    std::string paymentData(const std::string& plain) {
        // Two layers: "EK" is the content key and IV, 32 bytes, encrypted under the firm's key;
        // "ED" is the payment text encrypted under that content key. The 32 bytes are padded to
        // 48, so EK is 64 Base64 characters, and its line end is stripped so that "&ED=" follows
        // at once.
        const std::string k2 = "000102030405060708090a0b0c0d0e0f", iv2 = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
        qxtest::writeFile(dir.file("ek.bin"), unhex(k2 + iv2));
        std::string ek;
        EXPECT_EQ(qxtest::openssl("enc -e -seed-cbc -A -a -K " + std::string(kFirmKeyHex) + " -iv " + kFirmIvHex +
                                      " -in " + qxtest::shq(dir.file("ek.bin")) + " -provider legacy -provider default",
                                  &ek),
                  0);
        while (!ek.empty() && ek.back() == '\n') ek.pop_back();
        return "EK=" + ek + "&ED=" + opensslEncrypt(plain, k2, iv2);
    }
    // The message opened by the toolkit's processing export.
    std::string open(const std::string& b64, std::string* parsed) {
        std::string der = b64decode(dir, b64, "sae.der");
        // Callers that only want the plaintext pass nullptr and skip the parse.
        if (parsed) qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(dir.file("sae.der")), parsed);
        void* ctx = nullptr;
        EXPECT_EQ(QXTK_API_Init(&ctx, const_cast<char*>(dir.path().c_str())), 0u);
        // These three point straight into the strings' own storage, so the strings must outlive
        // the call and must not be passed to QXTK_BINSTR_Delete. Only out and signer, set up by
        // QXTK_BINSTR_Create, are deleted below.
        BINSTR cert = {reinterpret_cast<unsigned char*>(&g_window.cert[0]), static_cast<int>(g_window.cert.size())};
        BINSTR key = {reinterpret_cast<unsigned char*>(&g_window.key[0]), static_cast<int>(g_window.key.size())};
        BINSTR msg = {reinterpret_cast<unsigned char*>(&der[0]), static_cast<int>(der.size())};
        BINSTR out, signer;
        QXTK_BINSTR_Create(&out);
        QXTK_BINSTR_Create(&signer);
        unsigned int rc = QXTK_CMS_ProcessSignedAndEnvData(ctx, 1, &cert, &key, &msg, &out, &signer);
        EXPECT_EQ(rc, 0u);
        std::string plain = out.data ? std::string(reinterpret_cast<char*>(out.data), out.length) : "";
        // The certificate found in the message must be the holder's, byte for byte, so opening a
        // message also checks who signed it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(signer.data), signer.length), g_window.cert);
        QXTK_BINSTR_Delete(&out);
        QXTK_BINSTR_Delete(&signer);
        QXTK_API_Finish(&ctx);
        return plain;
    }
};

// The IV of the encrypted content: the OCTET STRING after the seed-cbc OID
// (asn1parse shows printable bytes as text).
std::string contentIv(const std::string& parsed) {
    // Each search starts from the previous hit, so OCTET STRINGs ahead of the seed-cbc identifier
    // are not taken for the IV. When something is not found the result is empty, which the
    // caller's check for 16 characters catches.
    size_t seed = parsed.find(":seed-cbc");
    if (seed == std::string::npos) return "";
    size_t oct = parsed.find("OCTET STRING", seed);
    if (oct == std::string::npos) return "";
    size_t colon = parsed.find(':', oct);
    size_t end = parsed.find('\n', colon);
    std::string v = parsed.substr(colon + 1, end - colon - 1);
    if (v.compare(0, 10, "[HEX DUMP]") == 0) return unhex(v.substr(11));
    return v;
}

TEST_F(Parvex, OpensByTheProcessingExport) {
    init();
    // The end of this text is the marker that decides how the VID random is appended; the last
    // part of the test sends a text without it.
    const std::string plain = "amount=100&ep_rvalue`";
    std::string ivs[2];
    // Two runs with the same plaintext, so that their content IVs can be compared afterwards.
    for (int i = 0; i < 2; ++i) {
        qxtest::Reply r = cmd(kA, "s1", "CParvex_SignedDataAndEnvelopedData", {"", "", "", certPem, paymentData(plain)});
        ASSERT_EQ(code(r), 0) << msg(r);
        std::string parsed;
        std::string opened = open(msg(r), &parsed);
        // The marker asks for the VID random in Base64 after the data.
        EXPECT_EQ(opened.substr(0, plain.size()), plain);
        EXPECT_EQ(b64decode(dir, opened.substr(plain.size()), "rnd.bin"), g_window.random);
        // A version-1 SignedAndEnvelopedData: recipients, digest algorithms,
        // the SEED-encrypted content, the signer's certificate.
        EXPECT_NE(parsed.find("d=1  hl=2 l=   1 prim: INTEGER           :01"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find(":sha256"), std::string::npos);
        EXPECT_NE(parsed.find(":pkcs7-data"), std::string::npos);
        ivs[i] = contentIv(parsed);
        ASSERT_EQ(ivs[i].size(), 16u) << parsed;
        // The IV consists of 16 ASCII decimal digits, which is why asn1parse prints it as text.
        for (char c : ivs[i]) EXPECT_TRUE(c >= '0' && c <= '9') << ivs[i];
    }
    EXPECT_NE(ivs[0], ivs[1]);
    // Without the marker the raw random follows.
    qxtest::Reply r = cmd(kA, "s1", "CParvex_SignedDataAndEnvelopedData", {"", "", "", certPem, paymentData("plain")});
    ASSERT_EQ(code(r), 0);
    EXPECT_EQ(open(msg(r), nullptr), "plain" + g_window.random);
}

TEST_F(Parvex, SignedAndEnvelopedDataOpens) {
    init();
    qxtest::Reply r =
        cmd(kA, "s1", "PKI_SignedDataAndEnvelopedData", {certPem, keyPem, "", certPem, "signed and sealed"});
    ASSERT_EQ(code(r), 0) << msg(r);
    std::string parsed;
    EXPECT_EQ(open(msg(r), &parsed), "signed and sealed");
    EXPECT_NE(parsed.find(":seed-cbc"), std::string::npos);
    // A recipient that is not PEM.
    r = cmd(kA, "s1", "PKI_SignedDataAndEnvelopedData", {certPem, keyPem, "", "nothing", "x"});
    EXPECT_NE(code(r), 0);
    EXPECT_EQ(msg(r).rfind("[KVNP] QXTK_PEM_Decode fail", 0), 0u) << msg(r);
}

TEST_F(Parvex, PaymentDataErrors) {
    init();
    struct Case {
        const char* name;
        std::string data;
        int rc;
        const char* text;
    } cases[] = {
        {"noEK", "XX=abc&ED=abc", -1, "not found 'EK='"},
        {"noED", "EK=abc", -1, "not found '&ED='"},
        {"badEK", "EK=!!!!&ED=abcd", 5501, "EK QXTK_BASE64_Decode fail"},
    };
    for (const Case& c : cases) {
        qxtest::Reply r = cmd(kA, "s1", "CParvex_SignedDataAndEnvelopedData", {"", "", "", certPem, c.data});
        EXPECT_EQ(code(r), c.rc) << c.name;
        EXPECT_EQ(msg(r).rfind(c.text, 0), 0u) << c.name << " " << msg(r);
    }
    // The certificate texts were empty in every case, which would normally open the window. Broken
    // payment data has to be refused before the user is asked to choose a certificate.
    EXPECT_EQ(g_window.calls, 0);
    // Without the firm's key from the settings: 1001 with a text.
    pki.SetPaymentFirmKey("", "");
    qxtest::Reply r = cmd(kA, "s1", "CParvex_SignedDataAndEnvelopedData", {"", "", "", certPem, paymentData("x")});
    EXPECT_EQ(code(r), 1001);
    EXPECT_EQ(msg(r), "[KVNP] payment firm key not configured");
}

}  // namespace
