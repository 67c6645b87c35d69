// Verification against the roots named in the toolkit configuration file,
// fetched from a loopback HTTP directory and from slapd: the list answers 0
// exactly when openssl verify -crl_check -crl_download accepts the same
// certificate with the same root, and a fetched root is trusted only when it
// matches the SHA-256 fingerprint configured beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "CaseName.h"
#include "ClpFixture.h"
#include "DirectoryServers.h"
#include "LoadExtra.h"
#include "OpensslCa.h"

using namespace keyfx;

namespace {

// Builds a small certification authority with openssl, publishes its root on loopback servers and
// compares the answers of CLP_VerifyCert with openssl's own. The Roots fixture makes servers,
// certificates and pins once for a suite. Each test joins Entry sections into a configuration,
// hands it to Env::Conf and then calls Verify, which opens a handle and returns code and message.
// The last part needs no server: it runs CLoadExtra::CheckKeyPair over keys generated once per
// process.
const char kRootDN[] = "cn=Test Root,o=Test,c=KR";

// The pin as the installer writes it: the line openssl prints.
std::string Fingerprint(const std::string& pem) {
    std::string out;
    // An empty string stands for failure. The suite setup tests for it, because Entry would leave
    // out the CA_SHA256 line for an empty pin and so quietly test something else.
    if (qxtest::openssl("x509 -noout -fingerprint -sha256 -in " + qxtest::shq(pem), &out) != 0) return "";
    // The pin goes into a single configuration line, so the newline must go.
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

// The same pin as bare lower-case digits.
std::string BareDigits(const std::string& line) {
    std::string out;
    // Takes the part behind '=' and drops the colons, so "...=AB:CD" becomes "abcd". Without a '='
    // the whole line is taken, since npos + 1 wraps to 0. The cast is needed because tolower is
    // undefined for negative values.
    for (char c : line.substr(line.find('=') + 1))
        if (c != ':') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The root (its own key and name) once more, valid only through 2020.
bool MakeExpiredRoot(const qxtest::TempDir& dir, const std::string& key, const std::string& cert) {
    // openssl ca keeps its state in files, so an empty index and a first serial must exist before
    // it can sign.
    const std::string db = dir.file("oldca");
    std::string out;
    if (qxtest::runCommand("mkdir -p " + qxtest::shq(db) + " && : > " + qxtest::shq(db + "/index") + " && echo 01 > " +
                               qxtest::shq(db + "/serial"),
                           &out) != 0)
        return false;
    qxtest::writeFile(db + "/ca.cnf", "[ca]\ndefault_ca=c\n[c]\ndatabase=" + db + "/index\nnew_certs_dir=" + db +
                                          "\nserial=" + db + "/serial\ndefault_md=sha256\npolicy=p\n"
                                          "[p]\ncountryName=optional\norganizationName=optional\ncommonName=supplied\n");
    // The hash form derives the key identifier from the public key, so a copy over the same key
    // gets the same identifier.
    qxtest::writeFile(db + "/ext", std::string("basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                               "subjectKeyIdentifier=hash\n"));
    // The request is made from the existing root and signed with the root's own key. Name and key
    // therefore stay the same, certificates issued by the root still chain to the copy, and only
    // its dates are at fault. openssl ca is used because it takes explicit start and end dates.
    // The first failing step ends the chain and makes the result false.
    return qxtest::openssl("x509 -x509toreq -in " + qxtest::shq(cert) + " -signkey " + qxtest::shq(key) + " -out " +
                               qxtest::shq(db + "/r.csr"),
                           &out) == 0 &&
           qxtest::openssl("ca -batch -config " + qxtest::shq(db + "/ca.cnf") + " -selfsign -keyfile " + qxtest::shq(key) +
                               " -in " + qxtest::shq(db + "/r.csr") + " -startdate 20200101000000Z -enddate 20210101000000Z" +
                               " -extfile " + qxtest::shq(db + "/ext") + " -notext -preserveDN -out " +
                               qxtest::shq(dir.file("old.pem")),
                           &out) == 0 &&
           qxtest::openssl("x509 -in " + qxtest::shq(dir.file("old.pem")) + " -outform DER -out " +
                               qxtest::shq(dir.file("old.der")),
                           &out) == 0;
}

// The root with one bit of its signature changed, as DER and PEM.
bool MakeBrokenRoot(const qxtest::TempDir& dir, const std::string& der) {
    std::string bytes = FileText(der);
    if (bytes.empty()) return false;
    // The signature is the last element of a certificate, 256 bytes long for a 2048-bit RSA key,
    // so the eighth byte from the end lies inside it. Lengths and signed content stay as they
    // were: the copy still parses, and only its self-signature fails.
    bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0x01);
    qxtest::writeFile(dir.file("broken.der"), bytes);
    std::string out;
    // The conversion also proves that the changed bytes still parse, as openssl x509 does not
    // check the signature here.
    return qxtest::openssl("x509 -inform DER -in " + qxtest::shq(dir.file("broken.der")) + " -out " +
                               qxtest::shq(dir.file("broken.pem")),
                           &out) == 0;
}

// A root and an issuer-less stranger, end certificates with a CRL
// distribution point on the loopback server, and the root's CRL there. The
// directories publish the root (HTTP and slapd), an expired copy of it, a
// copy with a broken signature and the stranger under the root's name.
class Roots : public ::testing::Test {
protected:
    // The order matters: the HTTP server comes first because its port goes into the certificates,
    // and slapd comes last because its data names the root's DER file. The routes are filled once
    // the files exist.
    static void SetUpTestSuite() {
        http = new dirtest::HttpServer();
        dir = new qxtest::TempDir();
        // A directory of its own keeps the stranger's files apart from those of the root, whose
        // name it shares.
        otherDir = new qxtest::TempDir();
        root = new qxtest::OpensslCa(*dir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365",
                                     "-addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign");
        // Same subject name, other key: a certificate issued by the stranger names Test Root as
        // its issuer, but its signature does not verify with the root's key.
        stranger = new qxtest::OpensslCa(*otherDir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365",
                                         "-addext basicConstraints=critical,CA:true");
        const std::string base = "http://127.0.0.1:" + std::to_string(http->port());
        // The addresses in these extensions contain the server's port, so the leaves can be
        // checked for revocation only while this server runs.
        const std::string ext = "keyUsage=critical,digitalSignature\nauthorityKeyIdentifier=keyid,issuer\n"
                                "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                "subjectKeyIdentifier=hash\ncrlDistributionPoints=URI:" + base +
                                "/root.crl\nauthorityInfoAccess=caIssuers;URI:" + base + "/issuer.der\n";
        // The chain stops at the first failure and leaves ok false. Serial 0x12 is the one that
        // the CRL's index line marks with R, so revoked is listed there while good, with 0x11, is
        // not.
        ok = root->ok() && stranger->ok() && root->issue("good", "rsa:2048", "/C=KR/O=Test/CN=Good", "0x11", ext) &&
             root->issue("revoked", "rsa:2048", "/C=KR/O=Test/CN=Revoked", "0x12", ext) &&
             stranger->issue("foreign", "rsa:2048", "/C=KR/O=Test/CN=Foreign", "0x13", ext) &&
             root->crl("root_crl", "R\t300101000000Z\t240101000000Z\t12\tunknown\t/CN=Revoked\n") &&
             MakeExpiredRoot(*dir, root->keyFile(), root->certFile()) && MakeBrokenRoot(*dir, root->derFile());
        if (!ok) return;
        using H = dirtest::HttpServer;
        // Each http DIR_URL names its root's certificate.
        http->route("/dir", H::ok(FileText(root->derFile())));
        // This certificate bears the same name as the one under /dir, so a lookup by name cannot
        // tell them apart; the fingerprint can.
        http->route("/other", H::ok(FileText(stranger->derFile())));
        http->route("/old", H::ok(FileText(dir->file("old.der"))));
        http->route("/broken", H::ok(FileText(dir->file("broken.der"))));
        http->route("/root.crl", H::ok(FileText(dir->file("root_crl.der"))));
        http->route("/issuer.der", H::ok(FileText(root->derFile())));
        pin = Fingerprint(root->certFile());
        // The fingerprint covers the whole certificate, so each altered copy needs a pin of its
        // own. Pinned with it, the copy gets past the pin check and is judged by its dates or
        // signature.
        oldPin = Fingerprint(dir->file("old.pem"));
        brokenPin = Fingerprint(dir->file("broken.pem"));
        ldapPort = dirtest::freePort();
        // The entries run from the top of the tree down, because a parent must exist before its
        // child. The ":<" form makes the LDIF reader take the attribute's value from the file that
        // the URL names.
        slapd = new dirtest::Slapd(*dir, ldapPort,
                                   "dn: c=KR\nobjectClass: country\nc: KR\n\n"
                                   "dn: o=Test,c=KR\nobjectClass: organization\no: Test\n\n"
                                   "dn: " + std::string(kRootDN) +
                                       "\nobjectClass: applicationProcess\nobjectClass: pkiCA\ncn: Test Root\n"
                                       "cACertificate;binary:< file://" + root->derFile() + "\n\n");
        // The pins must differ, or a case could pass with another copy of the root than the one it
        // means to test.
        ok = !pin.empty() && !oldPin.empty() && !brokenPin.empty() && oldPin != pin && brokenPin != pin;
    }
    // slapd goes before dir, in which it was set up, and both authorities go before the
    // directories that hold their files.
    static void TearDownTestSuite() {
        delete slapd;
        delete root;
        delete stranger;
        delete dir;
        delete otherDir;
        delete http;
    }
    void SetUp() override {
        // Has to come before slapd is touched: when a certificate could not be made, the suite
        // setup returns before starting it. A fatal failure here also skips the test body.
        ASSERT_TRUE(ok) << root->error() << stranger->error();
        ASSERT_TRUE(slapd->ok()) << slapd->error();
    }

    static std::string base() { return "http://127.0.0.1:" + std::to_string(http->port()); }
    static std::string ldap() { return "ldap://127.0.0.1:" + std::to_string(ldapPort); }

    // openssl's verdict on a certificate with anchor as the only trust anchor.
    static bool OpensslAccepts(const std::string& anchorPem, const std::string& certPem) {
        std::string out;
        // openssl does not check a trusted root's self-signature unless told to by -check_ss_sig;
        // without it the broken root would be accepted. -crl_download fetches the CRL from the
        // address in the certificate, which -crl_check then needs.
        return qxtest::openssl("verify -check_ss_sig -CAfile " + qxtest::shq(anchorPem) + " -crl_check -crl_download " +
                                   qxtest::shq(certPem),
                               &out) == 0;
    }

    // Static, because gtest builds a new fixture object for each test while the suite setup runs
    // once. Verdict derives from this class but is a suite of its own, so the setup runs again for
    // it and assigns these anew.
    static dirtest::HttpServer* http;
    static dirtest::Slapd* slapd;
    static int ldapPort;
    static qxtest::TempDir* dir;
    static qxtest::TempDir* otherDir;
    static qxtest::OpensslCa* root;
    static qxtest::OpensslCa* stranger;
    static bool ok;
    static std::string pin, oldPin, brokenPin;
};
dirtest::HttpServer* Roots::http = nullptr;
dirtest::Slapd* Roots::slapd = nullptr;
int Roots::ldapPort = 0;
qxtest::TempDir* Roots::dir = nullptr;
qxtest::TempDir* Roots::otherDir = nullptr;
qxtest::OpensslCa* Roots::root = nullptr;
qxtest::OpensslCa* Roots::stranger = nullptr;
bool Roots::ok = false;
std::string Roots::pin, Roots::oldPin, Roots::brokenPin;

// Writes one numbered section; callers count from 1 up to CA_INFO_COUNT. An empty pin leaves the
// CA_SHA256 line out altogether, which is how an unpinned root is made.
std::string Entry(int i, const std::string& dn, const std::string& url, const std::string& pin) {
    return "[CA_INFO" + std::to_string(i) + "]\nCA_DN=" + dn + "\nDIR_URL=" + url + "\n" +
           (pin.empty() ? "" : "CA_SHA256=" + pin + "\n");
}

// Verifies one DER file through a fresh handle, so callers write env.Conf first. message may be
// null when only the code matters.
int Verify(Env& env, const std::string& der, std::string* message) {
    Handle l(env);
    std::string cert = FileText(der);
    char msg[1024];
    std::memset(msg, 'x', sizeof msg);
    int rc = CLP_VerifyCert(l.h, &cert[0], static_cast<int>(cert.size()), sizeof msg, msg);
    // The buffer is read only after a refusal; on success the message is set to empty, whatever
    // the buffer holds.
    if (message) *message = rc == 0 ? std::string() : std::string(msg);
    return rc;
}

// The order is fixed: AgreesWithOpenssl uses the value as an index into folders, pins and anchors.
enum Anchor { kCurrent, kExpired, kBroken };

// fromRoot also picks the directory in which the leaf's files lie, since the stranger's leaves are
// kept apart from the root's.
struct VerdictCase {
    const char* name;
    const char* cert;
    bool fromRoot;
    Anchor anchor;  // the root the directory publishes
    bool ldap;      // published by slapd instead of the HTTP server
    bool valid;     // what openssl is expected to say
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

// Each refused row has one cause: a revoked serial, a foreign signature, an expired root or a
// broken one. The LDAP rows keep to kCurrent because slapd publishes only the current root.
const VerdictCase kVerdicts[] = {
    {"Good", "good", true, kCurrent, false, true},
    {"Revoked", "revoked", true, kCurrent, false, false},
    {"Foreign", "foreign", false, kCurrent, false, false},
    {"GoodLdap", "good", true, kCurrent, true, true},
    {"RevokedLdap", "revoked", true, kCurrent, true, false},
    {"ForeignLdap", "foreign", false, kCurrent, true, false},
    {"ExpiredRoot", "good", true, kExpired, false, false},
    {"BrokenRootSignature", "good", true, kBroken, false, false},
};

// WithParamInterface adds GetParam without bringing in a second Test base, which TestWithParam
// would do beside Roots.
class Verdict : public Roots, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdict, AgreesWithOpenssl) {
    const VerdictCase& c = GetParam();
    const char* const folders[] = {"/dir", "/old", "/broken"};
    const std::string pins[] = {pin, oldPin, brokenPin};
    const std::string anchors[] = {root->certFile(), dir->file("old.pem"), dir->file("broken.pem")};
    const std::string url = c.ldap ? ldap() : base() + folders[c.anchor];
    Env env;
    // Two root entries (one unreachable), an intermediate, and the MPKI root
    // in other letter case, which is never fetched.
    env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=4\n" + Entry(1, kRootDN, url, pins[c.anchor]) +
             Entry(2, "cn=Sub CA,o=Test,c=KR", url, "") +
             Entry(3, "cn=Other Root,o=Test,c=KR", "http://127.0.0.1:1/dir", "00") +
             Entry(4, "CN=ROOT CA,OU=MPKI,O=Ministry of National Defense,C=KR", base() + "/mpki", ""));
    const std::string leaf = (c.fromRoot ? dir : otherDir)->file(c.cert);
    const bool accepts = OpensslAccepts(anchors[c.anchor], leaf + ".pem");
    // Checks openssl's verdict against the plan first. Otherwise a fixture gone wrong, such as a
    // CRL that cannot be fetched, could let both sides agree on a refusal for the wrong reason.
    ASSERT_EQ(accepts, c.valid);
    // The server's request log grows from test to test. Taken after openssl has run, this count
    // marks where the requests of the verification below begin.
    const size_t asked = http->requests().size();
    std::string message;
    const int rc = Verify(env, leaf + ".der", &message);
    EXPECT_EQ(rc == 0, accepts) << rc << " " << message;
    if (!accepts) {
        EXPECT_EQ(rc, 1120);
        EXPECT_FALSE(message.empty());
    }
    const std::vector<std::string> requests = http->requests();
    // The whole log is searched, because no case may ever fetch the MPKI entry.
    for (const std::string& r : requests) EXPECT_EQ(r.find("/mpki"), std::string::npos) << r;
    // A root published by slapd is never asked of the HTTP server.
    for (size_t i = asked; c.ldap && i < requests.size(); ++i)
        EXPECT_EQ(requests[i].find("/dir"), std::string::npos) << requests[i];
}

INSTANTIATE_TEST_SUITE_P(Certs, Verdict, ::testing::ValuesIn(kVerdicts), qxtest::ByName());

// The certificate is the one that passes in AgreesWithOpenssl, so a refusal here comes from how
// the root is pinned.
TEST_F(Roots, UnpinnedOrMismatchedRootIsNotTrusted) {
    const std::string good = dir->file("good.der");
    std::string otherPin = "AA";
    // "AA" and 31 times ":AA" make 32 bytes or 64 hex digits: a well-formed pin that fails only on
    // comparison.
    for (int i = 1; i < 32; ++i) otherPin += ":AA";
    // The malformed pins are built by length. A proper pin with colons has 32 * 2 + 31 = 95
    // characters, but 95 times 'A' has 95 digits. Cutting three characters from the real pin takes
    // off one colon and one byte, which leaves 62 digits.
    struct Row {
        const char* name;
        std::string conf;
        // The reason expected in the log. After a mismatch the search goes on to DIR_URL/CA_DN,
        // where the blank in the name is written as %20, so both attempts are listed.
        std::string why;
    } rows[] = {
        {"NoPin", Entry(1, kRootDN, base() + "/dir", ""), "root not pinned: no CA_SHA256)"},
        {"OtherPin", Entry(1, kRootDN, base() + "/dir", otherPin),
         "root fingerprint does not match CA_SHA256 at " + base() + "/dir; root not reachable at DIR_URL/CA_DN " +
             base() + "/dir/cn=Test%20Root,o=Test,c=KR)"},
        {"NoPinForm", Entry(1, kRootDN, base() + "/dir", std::string(95, 'A')),
         "root not pinned: CA_SHA256 has 95 hex digits, not 64)"},
        {"PinCutShort", Entry(1, kRootDN, base() + "/dir", pin.substr(0, pin.size() - 3)),
         "root not pinned: CA_SHA256 has 62 hex digits, not 64)"},
        // The directory hands out another certificate under the same name.
        {"SwappedRoot", Entry(1, kRootDN, base() + "/other", pin),
         "root fingerprint does not match CA_SHA256 at " + base() + "/other; root not reachable at DIR_URL/CA_DN " +
             base() + "/other/cn=Test%20Root,o=Test,c=KR)"},
    };
    for (const Row& r : rows) {
        // A new Env for each row, so that one row's configuration and log do not mix with
        // another's.
        Env env;
        env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n" + r.conf);
        std::string message;
        EXPECT_EQ(Verify(env, good, &message), 1120) << r.name;
        EXPECT_FALSE(message.empty()) << r.name;
        // The skipped root is named in the log with the check that refused it and why.
        const std::string log = FileText(env.lib.file("list.log"));
        // Each why ends with the bracket that closes "(Msg", so the match covers the whole reason
        // and not just its beginning.
        const std::string line = "CLoadExtra::VerifyCert() - ERR_VERIFYCERT >> CA_SHA256 : 1120 (Msg : CA_INFO1 (" +
                                 std::string(kRootDN) + "): " + r.why;
        EXPECT_NE(log.find(line), std::string::npos) << r.name << log;
    }
    // openssl's whole line and its bare lower-case digits both pin the root.
    for (const std::string& form : {pin, BareDigits(pin)}) {
        Env env;
        env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n" + Entry(1, kRootDN, base() + "/dir", form));
        EXPECT_EQ(Verify(env, good, nullptr), 0) << form;
    }
}

// ---- key pairs ----

// Fresh keys from openssl genpkey (PrivateKeyInfo DER) and self-signed
// certificates over them, made once for the program.
struct GenKeys {
    // Holds the key files for as long as the object lives; cert and key read them again at each
    // call.
    qxtest::TempDir d;
    bool ok = true;
    std::string error;
    // A failed step ends the work on that key, but the loop goes on, so error gathers the output
    // for all keys. The constructor only records the failure in ok, which the test must assert
    // before it reads a file.
    GenKeys() {
        const struct {
            const char* name;
            const char* spec;
        } keys[] = {{"rsa_a", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                    {"rsa_b", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                    {"ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"}};
        for (const auto& k : keys) {
            const std::string base = d.file(k.name);
            std::string out;
            // Each key is made as PEM, rewritten as unencrypted PKCS#8 DER for the check, and then
            // used to sign its own certificate. key and cert with the same name therefore match,
            // and different names do not.
            if (qxtest::openssl(std::string("genpkey ") + k.spec + " -out " + qxtest::shq(base + ".pem"), &out) != 0 ||
                qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(base + ".pem") + " -outform DER -out " +
                                    qxtest::shq(base + ".key"),
                                &out) != 0 ||
                qxtest::openssl("req -x509 -new -key " + qxtest::shq(base + ".pem") + " -subj /C=KR/CN=" + k.name +
                                    " -days 30 -outform DER -out " + qxtest::shq(base + ".der"),
                                &out) != 0) {
                ok = false;
                error += out;
            }
        }
    }
    CBinary cert(const std::string& name) const { return Read(d.file(name + ".der")); }
    CBinary key(const std::string& name) const { return Read(d.file(name + ".key")); }
    static CBinary Read(const std::string& path) {
        std::string bytes = FileText(path);
        CBinary b;
        b.set(&bytes[0], static_cast<int>(bytes.size()));
        return b;
    }
};

// The function-local static makes the keys on first use, so a run that leaves out the key pair
// test does not spend time generating them.
const GenKeys& Generated() {
    static const GenKeys keys;
    return keys;
}

TEST(CheckKeyPair, FreshOpensslKeys) {
    const GenKeys& g = Generated();
    ASSERT_TRUE(g.ok) << g.error;
    storefx::Binding binding;
    ASSERT_NE(binding.h, nullptr);
    CLoadExtra extra(1, txt(storefx::Data("names/ok").c_str()));
    // Set before any check. binding is declared before extra and so outlives it.
    extra.m_hBinding = binding.h;
    // An empty CBinary stands for a part that was not given.
    const CBinary none;
    // A pair that does not belong together answers 1130, also when the algorithms differ, and a
    // missing sign certificate or key answers 1001. KmKeyOfTheSignCert has a matching sign pair,
    // so its 1130 can only come from the key-management pair.
    struct Row {
        const char* name;
        CBinary signCert, signKey, kmCert, kmKey;
        int code;
    } rows[] = {
        {"RsaMatch", g.cert("rsa_a"), g.key("rsa_a"), none, none, 0},
        {"BothPairsMatch", g.cert("rsa_a"), g.key("rsa_a"), g.cert("rsa_b"), g.key("rsa_b"), 0},
        {"OtherRsaKey", g.cert("rsa_a"), g.key("rsa_b"), none, none, 1130},
        {"EcKeyForRsaCert", g.cert("rsa_a"), g.key("ec"), none, none, 1130},
        {"RsaKeyForEcCert", g.cert("ec"), g.key("rsa_a"), none, none, 1130},
        {"KmKeyOfTheSignCert", g.cert("rsa_a"), g.key("rsa_a"), g.cert("rsa_b"), g.key("rsa_a"), 1130},
        // A key-management key without its certificate is not checked.
        {"KmKeyAlone", g.cert("rsa_a"), g.key("rsa_a"), none, g.key("rsa_b"), 0},
        {"NoSignKey", g.cert("rsa_a"), none, none, none, 1001},
        {"NoSignCert", none, g.key("rsa_a"), none, none, 1001},
    };
    for (const Row& r : rows)
        EXPECT_EQ(extra.CheckKeyPair(r.signCert, r.signKey, r.kmCert, r.kmKey), r.code) << r.name;
}

}  // namespace
