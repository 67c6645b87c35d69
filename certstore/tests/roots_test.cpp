// Verification against the roots named in the toolkit configuration file,
// fetched from a loopback HTTP directory: the list answers 0 exactly when
// openssl verify -crl_check -crl_download accepts the same certificate with
// the same root, and a fetched root is trusted only when it matches the
// SHA-256 fingerprint configured beside it.
#include <gtest/gtest.h>

#include <algorithm>

#include "CaseName.h"
#include "ClpFixture.h"
#include "LoopbackHttp.h"
#include "OpensslCa.h"

using namespace keyfx;

namespace {

const char kRootDN[] = "cn=Test Root,o=Test,c=KR";

// A root and an issuer-less stranger, end certificates with a CRL
// distribution point on the loopback server, and the root's CRL there.
class Roots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http = new LoopbackHttp();
        dir = new qxtest::TempDir();
        otherDir = new qxtest::TempDir();
        root = new qxtest::OpensslCa(*dir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365",
                                     "-addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign");
        stranger = new qxtest::OpensslCa(*otherDir, "rsa:2048", "/C=KR/O=Test/CN=Test Root", "365",
                                         "-addext basicConstraints=critical,CA:true");
        const std::string ext = "keyUsage=critical,digitalSignature\nauthorityKeyIdentifier=keyid,issuer\n"
                                "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                "subjectKeyIdentifier=hash\ncrlDistributionPoints=URI:" + http->base() +
                                "/root.crl\nauthorityInfoAccess=caIssuers;URI:" + http->base() + "/issuer.der\n";
        ok = root->ok() && stranger->ok() && root->issue("good", "rsa:2048", "/C=KR/O=Test/CN=Good", "0x11", ext) &&
             root->issue("revoked", "rsa:2048", "/C=KR/O=Test/CN=Revoked", "0x12", ext) &&
             stranger->issue("foreign", "rsa:2048", "/C=KR/O=Test/CN=Foreign", "0x13", ext) &&
             root->crl("root_crl", "R\t300101000000Z\t240101000000Z\t12\tunknown\t/CN=Revoked\n");
        if (!ok) return;
        http->Route("/dir/" + std::string(kRootDN), FileText(root->derFile()));
        http->Route("/other/" + std::string(kRootDN), FileText(stranger->derFile()));
        http->Route("/root.crl", FileText(dir->file("root_crl.der")));
        http->Route("/issuer.der", FileText(root->derFile()));
        std::string out;
        qxtest::openssl("x509 -noout -fingerprint -sha256 -in " + qxtest::shq(root->certFile()), &out);
        pin = out.substr(out.find('=') + 1);
        pin.erase(std::remove(pin.begin(), pin.end(), '\n'), pin.end());
    }
    static void TearDownTestSuite() {
        delete root;
        delete stranger;
        delete dir;
        delete otherDir;
        delete http;
    }
    void SetUp() override { ASSERT_TRUE(ok) << root->error() << stranger->error(); }

    // openssl's verdict with the root as the only trust anchor.
    static bool OpensslAccepts(const std::string& name, qxtest::OpensslCa* issuer) {
        std::string out;
        return qxtest::openssl("verify -CAfile " + qxtest::shq(root->certFile()) + " -crl_check -crl_download " +
                                   qxtest::shq(issuer == root ? dir->file(name + ".pem") : otherDir->file(name + ".pem")),
                               &out) == 0;
    }

    static LoopbackHttp* http;
    static qxtest::TempDir* dir;
    static qxtest::TempDir* otherDir;
    static qxtest::OpensslCa* root;
    static qxtest::OpensslCa* stranger;
    static bool ok;
    static std::string pin;
};
LoopbackHttp* Roots::http = nullptr;
qxtest::TempDir* Roots::dir = nullptr;
qxtest::TempDir* Roots::otherDir = nullptr;
qxtest::OpensslCa* Roots::root = nullptr;
qxtest::OpensslCa* Roots::stranger = nullptr;
bool Roots::ok = false;
std::string Roots::pin;

std::string Entry(int i, const std::string& dn, const std::string& url, const std::string& pin) {
    return "[CA_INFO" + std::to_string(i) + "]\nCA_DN=" + dn + "\nDIR_URL=" + url + "\n" +
           (pin.empty() ? "" : "CA_SHA256=" + pin + "\n");
}

int Verify(Env& env, const std::string& der, std::string* message) {
    Handle l(env);
    std::string cert = FileText(der);
    char msg[1024];
    std::memset(msg, 'x', sizeof msg);
    int rc = CLP_VerifyCert(l.h, &cert[0], static_cast<int>(cert.size()), sizeof msg, msg);
    if (message) *message = rc == 0 ? std::string() : std::string(msg);
    return rc;
}

struct VerdictCase {
    const char* name;
    const char* cert;
    bool fromRoot;
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const VerdictCase kVerdicts[] = {
    {"Good", "good", true},
    {"Revoked", "revoked", true},
    {"Foreign", "foreign", false},
};

class Verdict : public Roots, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdict, AgreesWithOpenssl) {
    const VerdictCase& c = GetParam();
    Env env;
    // Two root entries (one unreachable), an intermediate, and the MPKI root
    // in other letter case, which is never fetched.
    env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=4\n" + Entry(1, kRootDN, http->base() + "/dir", pin) +
             Entry(2, "cn=Sub CA,o=Test,c=KR", http->base() + "/dir", "") +
             Entry(3, "cn=Other Root,o=Test,c=KR", "http://127.0.0.1:1/dir", "00") +
             Entry(4, "CN=ROOT CA,OU=MPKI,O=Ministry of National Defense,C=KR", http->base() + "/mpki", ""));
    const bool accepts = OpensslAccepts(c.cert, c.fromRoot ? root : stranger);
    std::string message;
    const std::string der = c.fromRoot ? dir->file(std::string(c.cert) + ".der") : otherDir->file(std::string(c.cert) + ".der");
    const int rc = Verify(env, der, &message);
    EXPECT_EQ(rc == 0, accepts) << rc << " " << message;
    if (!accepts) {
        EXPECT_EQ(rc, 1120);
        EXPECT_FALSE(message.empty());
    }
    for (const std::string& r : http->Requests()) EXPECT_EQ(r.find("/mpki"), std::string::npos) << r;
}

INSTANTIATE_TEST_SUITE_P(Certs, Verdict, ::testing::ValuesIn(kVerdicts), qxtest::ByName());

TEST_F(Roots, UnpinnedOrMismatchedRootIsNotTrusted) {
    const std::string good = dir->file("good.der");
    struct Row {
        const char* name;
        std::string conf;
    } rows[] = {
        {"NoPin", Entry(1, kRootDN, http->base() + "/dir", "")},
        {"OtherPin", Entry(1, kRootDN, http->base() + "/dir", std::string(95, 'A'))},
        // The directory hands out another certificate under the same name.
        {"SwappedRoot", Entry(1, kRootDN, http->base() + "/other", pin)},
    };
    for (const Row& r : rows) {
        Env env;
        env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n" + r.conf);
        std::string message;
        EXPECT_EQ(Verify(env, good, &message), 1120) << r.name;
        EXPECT_FALSE(message.empty()) << r.name;
    }
    Env env;
    env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n" + Entry(1, kRootDN, http->base() + "/dir", pin));
    EXPECT_EQ(Verify(env, good, nullptr), 0);
}

}  // namespace
