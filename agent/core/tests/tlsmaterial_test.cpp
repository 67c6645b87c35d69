// The per-install TLS material, checked with the openssl command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestUtil.h"
#include "TlsMaterial.h"

namespace {

// Uses lstat, so a link is judged by itself and not by its target. The mask drops the file type
// and keeps the permission and special bits; -1 equals no real mode, so a missing file fails the
// comparison.
int modeOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -1;
    return st.st_mode & 07777;
}

// Each test gets its own fixture and so its own temporary folder. Nothing here creates config or
// the folder below it, so the first LoadOrCreate has to make both levels.
class Material : public ::testing::Test {
protected:
    qxtest::TempDir tmp;
    std::string dir() const { return tmp.path() + "/config/Kestrovan4NP"; }
};

TEST_F(Material, FirstStartMakesAPrivateVerifiablePair) {
    TlsMaterial m;
    std::string error;
    ASSERT_EQ(m.LoadOrCreate(dir(), "myhost.example", &error), 0) << error;
    EXPECT_TRUE(m.Fresh());
    EXPECT_EQ(m.Replaced(), "") << "nothing was there to replace";
    EXPECT_EQ(modeOf(dir()), 0700);
    EXPECT_EQ(modeOf(m.keyPath), 0600);
    EXPECT_FALSE(m.CertDer().empty());
    EXPECT_FALSE(m.KeyDer().empty());

    std::string out;
    // The server certificate must chain to the CA file beside it and be fit for a TLS server.
    EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(m.caPath) + " -purpose sslserver " +
                                  qxtest::shq(m.certPath), &out), 0) << out;
    // localhost is covered besides the name passed in, and both loopback addresses are checked
    // below as IP entries, which a verifier does not match against DNS names.
    for (const char* name : {"localhost", "myhost.example"}) {
        EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(m.caPath) + " -verify_hostname " + name + " " +
                                      qxtest::shq(m.certPath), &out), 0) << name << out;
    }
    for (const char* ip : {"127.0.0.1", "::1"}) {
        EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(m.caPath) + " -verify_ip " + ip + " " +
                                      qxtest::shq(m.certPath), &out), 0) << ip << out;
    }
    // A foreign name must fail; this shows that the checks above really compare names.
    EXPECT_NE(qxtest::openssl("verify -CAfile " + qxtest::shq(m.caPath) + " -verify_hostname other.example " +
                                  qxtest::shq(m.certPath), &out), 0);

    ASSERT_EQ(qxtest::openssl("x509 -noout -text -in " + qxtest::shq(m.caPath), &out), 0);
    EXPECT_NE(out.find("X509v3 Name Constraints: critical"), std::string::npos) << out;
    EXPECT_NE(out.find("DNS:localhost"), std::string::npos);
    EXPECT_NE(out.find("IP:127.0.0.1/255.255.255.255"), std::string::npos);
    EXPECT_NE(out.find("DNS:myhost.example"), std::string::npos);
    EXPECT_NE(out.find("CA:TRUE"), std::string::npos);
    EXPECT_NE(out.find("Public-Key: (2048 bit)"), std::string::npos);
    ASSERT_EQ(qxtest::openssl("x509 -noout -text -in " + qxtest::shq(m.certPath), &out), 0);
    EXPECT_NE(out.find("TLS Web Server Authentication"), std::string::npos);
    EXPECT_NE(out.find("Public-Key: (2048 bit)"), std::string::npos);

    // The only key on disk is the server's, and it belongs to the certificate.
    std::vector<uint8_t> caBytes = qxtest::readFile(m.caPath), certBytes = qxtest::readFile(m.certPath);
    std::string caText(caBytes.begin(), caBytes.end()), certText(certBytes.begin(), certBytes.end());
    EXPECT_EQ(caText.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(certText.find("PRIVATE KEY"), std::string::npos);
    // An RSA certificate and its private key share the same modulus, so equal output proves that
    // they belong together.
    std::string certMod, keyMod;
    qxtest::openssl("x509 -noout -modulus -in " + qxtest::shq(m.certPath), &certMod);
    qxtest::openssl("rsa -noout -modulus -in " + qxtest::shq(m.keyPath), &keyMod);
    EXPECT_EQ(certMod, keyMod);
    std::string ls;
    qxtest::runCommand("ls " + qxtest::shq(dir()), &ls);
    // The exact listing also catches a stored CA key or a leftover temporary file. The end-to-end
    // pair is absent because LoadOrCreate does not make it.
    EXPECT_EQ(ls, "ca.pem\nserver.key\nserver.pem\n");
}

// Two objects stand for two starts on the same folder. Equal DER bytes show that the second one
// loaded the files, since a newly made key would differ. An empty host name is allowed.
TEST_F(Material, SecondStartLoadsTheSamePair) {
    TlsMaterial a, b;
    std::string error;
    ASSERT_EQ(a.LoadOrCreate(dir(), "", &error), 0) << error;
    ASSERT_EQ(b.LoadOrCreate(dir(), "", &error), 0) << error;
    EXPECT_FALSE(b.Fresh());
    EXPECT_EQ(b.Replaced(), "");
    EXPECT_EQ(a.CertDer(), b.CertDer());
    EXPECT_EQ(a.KeyDer(), b.KeyDer());
}

// The steps build on each other: each object finds the folder as the one before left it, with one
// thing changed. So Replaced can be checked for the exact reason.
TEST_F(Material, LostOrUnfitPairIsMadeAnew) {
    TlsMaterial a;
    std::string error;
    ASSERT_EQ(a.LoadOrCreate(dir(), "", &error), 0) << error;
    std::vector<uint8_t> firstCA = qxtest::readFile(a.caPath);

    unlink(a.keyPath.c_str());
    TlsMaterial b;
    ASSERT_EQ(b.LoadOrCreate(dir(), "", &error), 0) << error;
    EXPECT_TRUE(b.Fresh());
    EXPECT_EQ(b.Replaced(), b.keyPath + ": No such file or directory");
    // Losing the server key replaces the CA too. The CA's private key is not kept on disk, so the
    // old CA cannot sign another server certificate, and clients have to trust the new one.
    EXPECT_NE(qxtest::readFile(b.caPath), firstCA);

    // A new own name is not covered by the stored pair.
    TlsMaterial c;
    ASSERT_EQ(c.LoadOrCreate(dir(), "newname.example", &error), 0) << error;
    EXPECT_TRUE(c.Fresh());
    EXPECT_EQ(c.Replaced(),
              "the server certificate does not name localhost, 127.0.0.1, ::1 and the HostName setting");

    // A key readable by others is not used.
    chmod(c.keyPath.c_str(), 0644);
    TlsMaterial d;
    // The host name is the same as for c, so the mode is the only reason left to replace the pair.
    // The key is made anew rather than just given a tighter mode, since others may have read it
    // already.
    ASSERT_EQ(d.LoadOrCreate(dir(), "newname.example", &error), 0) << error;
    EXPECT_TRUE(d.Fresh());
    EXPECT_EQ(d.Replaced(), d.keyPath + ": readable by other users (mode 0644)");
    EXPECT_EQ(modeOf(d.keyPath), 0600);
}

// Writing through the link would overwrite a file elsewhere with key material. The link itself has
// to be replaced: the target still says "keep" and the key path ends up as a regular file.
TEST_F(Material, SymlinkAtTheKeyIsNotFollowed) {
    TlsMaterial a;
    std::string error;
    ASSERT_EQ(a.LoadOrCreate(dir(), "", &error), 0) << error;
    std::string target = tmp.file("elsewhere");
    qxtest::writeFile(target, std::string("keep"));
    unlink(a.keyPath.c_str());
    ASSERT_EQ(symlink(target.c_str(), a.keyPath.c_str()), 0);
    TlsMaterial b;
    ASSERT_EQ(b.LoadOrCreate(dir(), "", &error), 0) << error;
    EXPECT_TRUE(b.Fresh());
    std::vector<uint8_t> kept = qxtest::readFile(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
    struct stat st;
    ASSERT_EQ(lstat(b.keyPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Unlike a link at the key, a link in place of the folder is not replaced but fails with an error,
// even though its target is a proper folder with mode 0700.
TEST_F(Material, FolderThatIsASymlinkIsRefused) {
    std::string real = tmp.file("real");
    mkdir(real.c_str(), 0700);
    std::string link = tmp.file("link");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    TlsMaterial m;
    std::string error;
    EXPECT_NE(m.LoadOrCreate(link, "", &error), 0);
    EXPECT_FALSE(error.empty());
}

// The end-to-end pair: its own RSA-2048 key (0600, never the TLS key), a
// self-signed certificate openssl reads, kept across starts, made anew when lost.
TEST_F(Material, EndToEndPairBesideTheTlsMaterial) {
    TlsMaterial m;
    std::string error;
    ASSERT_EQ(m.LoadOrCreate(dir(), "", &error), 0) << error;
    ASSERT_EQ(m.LoadOrCreateE2E(dir(), &error), 0) << error;
    EXPECT_EQ(m.E2EReplaced(), "") << "nothing was there to replace";
    EXPECT_EQ(modeOf(m.e2eKeyPath), 0600);
    EXPECT_NE(m.e2eKeyPath, m.keyPath);
    std::string out;
    ASSERT_EQ(qxtest::openssl("x509 -noout -text -in " + qxtest::shq(m.e2eCertPath), &out), 0) << out;
    EXPECT_NE(out.find("Public-Key: (2048 bit)"), std::string::npos) << out;
    EXPECT_NE(out.find("Key Encipherment"), std::string::npos) << out;
    // The certificate is its own trust anchor here; -partial_chain lets the check end at a trusted
    // certificate that need not be a root CA.
    EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(m.e2eCertPath) + " -partial_chain " +
                                  qxtest::shq(m.e2eCertPath), &out),
              0)
        << out;
    std::string keyMod, certMod, tlsMod;
    ASSERT_EQ(qxtest::openssl("rsa -noout -modulus -in " + qxtest::shq(m.e2eKeyPath), &keyMod), 0);
    ASSERT_EQ(qxtest::openssl("x509 -noout -modulus -in " + qxtest::shq(m.e2eCertPath), &certMod), 0);
    ASSERT_EQ(qxtest::openssl("rsa -noout -modulus -in " + qxtest::shq(m.keyPath), &tlsMod), 0);
    EXPECT_EQ(keyMod, certMod);
    // A different modulus proves a separate key, where the path check above only proves a separate
    // file.
    EXPECT_NE(keyMod, tlsMod);
    // the key handed to the toolkit is a PKCS#8 PrivateKeyInfo
    qxtest::writeFile(tmp.file("e2e.p8"), std::vector<uint8_t>(m.E2EKeyDer().begin(), m.E2EKeyDer().end()));
    ASSERT_EQ(qxtest::openssl("pkcs8 -nocrypt -inform DER -in " + qxtest::shq(tmp.file("e2e.p8")), &out), 0) << out;

    // Kept for comparison with the later starts, which must give the same certificate at first and
    // another once the key is lost.
    std::vector<unsigned char> cert = m.E2ECertDer();
    TlsMaterial again;
    // The end-to-end pair loads without a LoadOrCreate call on this object, so the two pairs do
    // not depend on each other.
    ASSERT_EQ(again.LoadOrCreateE2E(dir(), &error), 0) << error;
    EXPECT_EQ(again.E2ECertDer(), cert) << "the second start keeps the pair";
    EXPECT_EQ(again.E2EReplaced(), "");
    // The wipe clears the key held in memory only; the file stays, as the unlink below still finds
    // it.
    again.WipeE2EKey();
    EXPECT_TRUE(again.E2EKeyDer().empty());

    ASSERT_EQ(unlink(m.e2eKeyPath.c_str()), 0);
    TlsMaterial lost;
    ASSERT_EQ(lost.LoadOrCreateE2E(dir(), &error), 0) << error;
    EXPECT_NE(lost.E2ECertDer(), cert) << "a lost key gives a new pair";
    EXPECT_EQ(lost.E2EReplaced(), lost.e2eKeyPath + ": No such file or directory");
    EXPECT_EQ(modeOf(lost.e2eKeyPath), 0600);

    // From here the pair just made is the stored one. An exposed key is replaced together with its
    // certificate, under the same rule as the TLS key.
    ASSERT_EQ(chmod(lost.e2eKeyPath.c_str(), 0644), 0);
    TlsMaterial exposed;
    ASSERT_EQ(exposed.LoadOrCreateE2E(dir(), &error), 0) << error;
    EXPECT_NE(exposed.E2ECertDer(), lost.E2ECertDer()) << "a key readable by others is not used";
    EXPECT_EQ(exposed.E2EReplaced(), exposed.e2eKeyPath + ": readable by other users (mode 0644)");
    EXPECT_EQ(modeOf(exposed.e2eKeyPath), 0600);
}

// ConfigDir(true) follows the variable only when it holds an absolute path; a relative one gives
// the same folder as ConfigDir(false), which ignores the variable.
TEST(MaterialDir, XdgOrHome) {
    const char* old = getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv calls below may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/x/y", 1);
    std::string error;
    EXPECT_EQ(TlsMaterial::ConfigDir(true, &error), "/x/y/Kestrovan4NP");
    std::string home = TlsMaterial::ConfigDir(false, &error);
    // Only the tail is compared, as the home folder differs between machines.
    EXPECT_NE(home.find("/.config/Kestrovan4NP"), std::string::npos);
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(TlsMaterial::ConfigDir(true, &error), home);
    // The environment belongs to the whole test process, so it is put back for later tests. A
    // variable that was unset is removed again rather than left empty.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
