// Saving, deleting and re-encrypting pairs in a disk store under a temporary
// directory: where a pair goes, which algorithm encrypts it, and the files
// that result, opened again by openssl and the toolkit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "CaseName.h"
#include "KeyFixture.h"

using namespace keyfx;

namespace {

// The fixture keys open with this password. It is also put unquoted into openssl command lines, so
// it must stay free of characters the shell treats specially.
const char kPass[] = "fixture-pass";

// signCert also picks the kind of check. A null pointer asks only for a prefix and a suffix, ""
// asks that the buffers stay untouched, and any other text must match exactly below the root.
struct PathCase {
    const char* name;
    const char* cert;  // file under data/
    int code;
    // Paths relative to the root; "" when nothing is composed.
    const char* signCert;
    // Compared with the fourth buffer, and read only when signCert is a non-empty string.
    const char* kmKey;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A 0 does not prove that a path was made: PrivateStoreNotCopied succeeds and leaves the buffers
// alone, while DotDotO leaves them alone and fails with 1122. Where a path is expected from a name
// with separators, they appear as underscores, so ".._.._x" stays one directory name and cannot
// climb out of USER.
const PathCase kPaths[] = {
    {"Npki", "store/ys2_sign.cer", 0,
     "/NPKI/yessign/USER/cn=Hong Gildong()0011042020061699999999,ou=personal4IB,o=yessign,c=KR/signCert.der",
     "/NPKI/yessign/USER/cn=Hong Gildong()0011042020061699999999,ou=personal4IB,o=yessign,c=KR/kmPri.key"},
    {"GpkiNotPeople", "store/gpki_sig.cer", 0, nullptr, nullptr},
    {"DotDotCn", "keys/path_dotdot.cer", 0, "/NPKI/yessign/USER/cn=.._.._x,o=yessign,c=KR/signCert.der",
     "/NPKI/yessign/USER/cn=.._.._x,o=yessign,c=KR/kmPri.key"},
    {"SlashInO", "keys/path_slash.cer", 0, "/NPKI/a_b/USER/cn=Slash,o=a_b,c=KR/signCert.der",
     "/NPKI/a_b/USER/cn=Slash,o=a_b,c=KR/kmPri.key"},
    {"DotDotO", "keys/path_odot.cer", 1122, "", ""},
    {"GpkiPeopleDotDotCn", "keys/path_gov.cer", 0, "/GPKI/Certificate/class2/.._.._gov_sig.cer",
     "/GPKI/Certificate/class2/.._.._gov_env.key"},
    {"PrivateStoreNotCopied", "keys/path_vorel.cer", 0, "", ""},
};

class MakePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(MakePath, UnderTheRoot) {
    const PathCase& c = GetParam();
    // The store starts with no pairs, since the path is worked out from the certificate passed to
    // the call.
    Disk d({});
    qxtest::TempDir root;
    std::string cert = FileText(storefx::Data(c.cert));
    char p[4][260];
    // The filler tells a buffer that was never written from one that was set to an empty string.
    std::memset(p, 'Z', sizeof p);
    // Ends each row inside its own 260 bytes, so that reading an untouched buffer as a string
    // stops after 259 filler characters instead of running into the next row.
    for (auto& s : p) s[259] = 0;
    // With 2 as the first argument the root comes from the second one. The first buffer receives
    // the signing certificate's path and the last the key-management key's.
    int rc = d.disk->MakeCertPath(2, txt(root.path().c_str()), &cert[0], static_cast<int>(cert.size()), 260, p[0], 260,
                                  p[1], 260, p[2], 260, p[3]);
    ASSERT_EQ(rc, c.code);
    // The null test has to come before the look at signCert[0] below, which would dereference it.
    if (!c.signCert) {
        // gpki_sig's subject: OU "Ministry", class1, the CN's file names.
        EXPECT_EQ(std::string(p[0]).rfind(root.path() + "/GPKI/Certificate/class1/", 0), 0u) << p[0];
        EXPECT_NE(std::string(p[0]).find("_sig.cer"), std::string::npos);
        return;
    }
    if (!c.signCert[0]) {
        // Nothing composed: the caller's buffers stay as they were.
        EXPECT_EQ(p[0][0], 'Z');
        EXPECT_EQ(p[3][0], 'Z');
        return;
    }
    EXPECT_EQ(std::string(p[0]), root.path() + c.signCert);
    EXPECT_EQ(std::string(p[3]), root.path() + c.kmKey);
}

INSTANTIATE_TEST_SUITE_P(Subjects, MakePath, ::testing::ValuesIn(kPaths), qxtest::ByName());

TEST(MakePathRoot, LinkedStoreDirectoryIsRefused) {
    Disk d({});
    qxtest::TempDir root, elsewhere;
    // The link's target is a real, writable directory, so the 1122 comes from NPKI being a link
    // and not from a path that cannot be used.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), root.file("NPKI").c_str()), 0);
    std::string cert = FileText(storefx::Store("ys2_sign.cer"));
    char p[4][260] = {};
    EXPECT_EQ(d.disk->MakeCertPath(2, txt(root.path().c_str()), &cert[0], static_cast<int>(cert.size()), 260, p[0],
                                   260, p[1], 260, p[2], 260, p[3]),
              1122);
}

TEST(MakePathRoot, HomeMediumAndTooSmallBuffer) {
    Disk d({});
    qxtest::TempDir home;
    // This setting is not part of the Disk object and outlives it. With 1 as the first argument
    // below, the root is passed as null and the path is built under this directory.
    CCertStoreEnv::SetHomeDirectory(home.path().c_str());
    std::string cert = FileText(storefx::Store("ys2_sign.cer"));
    char p[4][260] = {};
    EXPECT_EQ(d.disk->MakeCertPath(1, nullptr, &cert[0], static_cast<int>(cert.size()), 260, p[0], 260, p[1], 260,
                                   p[2], 260, p[3]),
              0);
    EXPECT_EQ(std::string(p[1]).rfind(home.path() + "/NPKI/yessign/USER/", 0), 0u) << p[1];
    // A path that does not fit is refused, never cut into another name.
    char small[4][40] = {};
    // 40 bytes cannot hold this path whatever the home is: for the subject in the Npki row,
    // "/NPKI/yessign/USER/" takes 19 characters and the cn alone 39, which makes 58 before the
    // rest of the name.
    EXPECT_EQ(d.disk->MakeCertPath(1, nullptr, &cert[0], static_cast<int>(cert.size()), 40, small[0], 40, small[1], 40,
                                   small[2], 40, small[3]),
              1122);
    // Undone here because the temporary home goes away with this test. The checks after the set
    // are EXPECT and not ASSERT, so a failing one still reaches this line.
    CCertStoreEnv::SetHomeDirectory(nullptr);
}

struct AlgCase {
    const char* name;
    const char* cert;
    int code;
    int algorithm;
};
void PrintTo(const AlgCase& c, std::ostream* os) { *os << c.name; }

// The 48 expected for ys_sign.cer is the same number the WriteCertNKey test passes when it writes
// that certificate's key.
const AlgCase kAlgs[] = {
    {"Gpki2048Aria", "store/gpki_sig.cer", 0, 64},
    {"Npki2048Seed", "store/ys_sign.cer", 0, 48},
    {"Npki1024Seed", "store/near1024.cer", 0, 48},
    {"NoPolicy", "store/nopolicy.cer", 1122, 0},
};

class PrikeyAlg : public ::testing::TestWithParam<AlgCase> {};

TEST_P(PrikeyAlg, Choice) {
    const AlgCase& c = GetParam();
    Disk d({});
    std::string cert = FileText(storefx::Data(c.cert));
    int alg = 0;
    ASSERT_EQ(d.disk->GetPrikeyAlg(&cert[0], static_cast<int>(cert.size()), &alg), c.code);
    // After a failure the output is not looked at, so the 0 in the NoPolicy row is only a filler.
    if (c.code == 0) {
        EXPECT_EQ(alg, c.algorithm);
    }
}

INSTANTIATE_TEST_SUITE_P(Certs, PrikeyAlg, ::testing::ValuesIn(kAlgs), qxtest::ByName());

// ---- files on disk ----

// One NPKI entry with both pairs laid out under a temporary home.
struct OnDisk {
    // Declared before the Disk, so it is destroyed after it and the directory exists for as long
    // as the store that points into it.
    qxtest::TempDir home;
    std::string dir;
    Disk d;
    // km decides both what the store is loaded with and which files are laid out; the two must
    // agree. Without it the entry's key-management paths are not filled in here.
    explicit OnDisk(bool km = true) : d({km ? YsPair() : YsSignOnly()}) {
        dir = home.path() + "/NPKI/yessign/USER/ys1";
        storefx::Place("ys_sign.cer", dir + "/signCert.der");
        storefx::Place("ys_sign.key", dir + "/signPri.key");
        // The calls under test name a pair by index only, so the entry has to carry the paths of
        // the copies made here. Without them the tests would not act on the temporary files.
        tagCERTINFO& e = d.at(0);
        std::snprintf(e.szSignCertPath, sizeof e.szSignCertPath, "%s/signCert.der", dir.c_str());
        std::snprintf(e.szSignPriKeyPath, sizeof e.szSignPriKeyPath, "%s/signPri.key", dir.c_str());
        if (km) {
            storefx::Place("ys_km.cer", dir + "/kmCert.der");
            storefx::Place("ys_km.key", dir + "/kmPri.key");
            std::snprintf(e.szKmCertPath, sizeof e.szKmCertPath, "%s/kmCert.der", dir.c_str());
            std::snprintf(e.szKmPriKeyPath, sizeof e.szKmPriKeyPath, "%s/kmPri.key", dir.c_str());
        }
    }
    // access follows links, so a link whose target is gone counts as missing.
    bool Exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
};

// Decides by openssl's exit status. Both providers are named because older ciphers such as SEED
// live in the legacy one, and naming any provider stops the default one from loading by itself.
// The password is not quoted for the shell, so pass plain words only.
bool OpensslOpens(const std::string& keyFile, const std::string& password) {
    std::string out;
    return qxtest::openssl("pkcs8 -inform DER -in " + qxtest::shq(keyFile) + " -passin pass:" + password +
                               " -provider legacy -provider default -out /dev/null",
                           &out) == 0;
}

TEST(DeleteCertNKey, WrongPasswordDeletesNothing) {
    OnDisk s;
    // All four files are checked afterwards, so a password found wrong only after the first
    // removal would show up.
    EXPECT_EQ(s.d.disk->DeleteCertNKey(0, txt("wrong")), 1113);
    for (const char* f : {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"}) EXPECT_TRUE(s.Exists(f)) << f;
}

TEST(DeleteCertNKey, KmKeyOfAnotherPasswordDeletesNothing) {
    OnDisk s;
    std::string out;
    // Replaces the file after the store was loaded, while the signing key still opens with kPass.
    // This file is the only difference from the case that succeeds, so the 1113 below must come
    // from reading it, before anything is removed.
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v2 aes-256-cbc -in " + qxtest::shq(Keys("ke.pem")) +
                                  " -passout pass:other -outform DER -out " + qxtest::shq(s.dir + "/kmPri.key"),
                              &out),
              0)
        << out;
    EXPECT_EQ(s.d.disk->DeleteCertNKey(0, txt(kPass)), 1113);
    for (const char* f : {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"}) EXPECT_TRUE(s.Exists(f)) << f;
}

TEST(DeleteCertNKey, RightPasswordRemovesFilesAndEmptyDirectory) {
    for (bool km : {true, false}) {
        // Each round needs a fresh layout, as the call removes the files. The second round covers
        // an entry with no key-management pair.
        OnDisk s(km);
        ASSERT_EQ(s.d.disk->DeleteCertNKey(0, txt(kPass)), 0);
        EXPECT_FALSE(std::filesystem::exists(s.dir)) << km;
        // USER held nothing but ys1 and is now empty too, yet it has to stay: only the pair's own
        // directory is removed.
        EXPECT_TRUE(std::filesystem::exists(s.home.path() + "/NPKI/yessign/USER"));
    }
}

TEST(DeleteCertNKey, IndexAndPassword) {
    OnDisk s;
    // The store holds one entry, so 1 is the first index past the end. A null password is reported
    // as a bad argument, 1001, unlike a wrong one, which gives 1113.
    EXPECT_EQ(s.d.disk->DeleteCertNKey(1, txt(kPass)), 1001);
    EXPECT_EQ(s.d.disk->DeleteCertNKey(-1, txt(kPass)), 1001);
    EXPECT_EQ(s.d.disk->DeleteCertNKey(0, nullptr), 1001);
    EXPECT_TRUE(s.Exists("signPri.key"));
}

TEST(ChangePassword, BothKeysOpenWithTheNewPasswordOnly) {
    OnDisk s;
    ASSERT_EQ(s.d.disk->ChangePassword(0, txt(kPass), txt("new-pass-1")), 0);
    for (const char* f : {"signPri.key", "kmPri.key"}) {
        EXPECT_TRUE(OpensslOpens(s.dir + "/" + f, "new-pass-1")) << f;
        // The old password must fail as well; otherwise a file that was never rewritten could pass
        // unnoticed.
        EXPECT_FALSE(OpensslOpens(s.dir + "/" + f, kPass)) << f;
        struct stat st;
        ASSERT_EQ(stat((s.dir + "/" + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    // The entry's stored keys follow the files; no password is kept in it.
    EXPECT_TRUE(Same(Bytes(s.d.at(0).byEncSignPriKey, s.d.at(0).nEncSignPriKeyLen), FileText(s.dir + "/signPri.key")));
    EXPECT_EQ(s.d.at(0).szPassword[0], 0);
    EXPECT_EQ(s.d.disk->DecryptPriKey(0, txt("new-pass-1"), nullptr, nullptr), 0);
}

TEST(ChangePassword, WrongOldPasswordChangesNothing) {
    OnDisk s;
    const std::string sign = FileText(s.dir + "/signPri.key"), km = FileText(s.dir + "/kmPri.key");
    EXPECT_EQ(s.d.disk->ChangePassword(0, txt("wrong"), txt("new")), 1113);
    // Comparing bytes is stricter than opening the key: a file encrypted again under its old
    // password would still open but would differ here.
    EXPECT_TRUE(Same(FileText(s.dir + "/signPri.key"), sign));
    EXPECT_TRUE(Same(FileText(s.dir + "/kmPri.key"), km));
}

TEST(ChangePassword, KmKeyFailingLeavesBothFiles) {
    OnDisk s;
    const std::string sign = FileText(s.dir + "/signPri.key");
    // The key-management key opens with another password only.
    std::string out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -v2 aes-256-cbc -in " + qxtest::shq(Keys("ke.pem")) +
                                  " -passout pass:other -outform DER -out " + qxtest::shq(s.dir + "/kmPri.key"),
                              &out),
              0);
    // The signing key does open with kPass, so this fails on the second key alone, and the first
    // file must come out byte for byte as it was.
    EXPECT_EQ(s.d.disk->ChangePassword(0, txt(kPass), txt("new")), 1113);
    EXPECT_TRUE(Same(FileText(s.dir + "/signPri.key"), sign));
    EXPECT_TRUE(OpensslOpens(s.dir + "/signPri.key", kPass));
}

TEST(ChangePassword, SecondWriteFailingRestoresTheFirst) {
    OnDisk s;
    // The key-management key reads through a link, which the writer refuses
    // to write through: the second write fails after the first succeeded.
    storefx::Place("ys_km.key", s.dir + "/real_kmPri.key");
    // symlink fails when the name already exists, so the placed file has to go first.
    unlink((s.dir + "/kmPri.key").c_str());
    ASSERT_EQ(symlink((s.dir + "/real_kmPri.key").c_str(), (s.dir + "/kmPri.key").c_str()), 0);
    // 1124 and not 1113: both keys opened with the old password, and it is the write that failed.
    EXPECT_EQ(s.d.disk->ChangePassword(0, txt(kPass), txt("new")), 1124);
    EXPECT_TRUE(OpensslOpens(s.dir + "/signPri.key", kPass));
    EXPECT_FALSE(OpensslOpens(s.dir + "/signPri.key", "new"));
    // Shows that nothing reached the link's target either.
    EXPECT_TRUE(OpensslOpens(s.dir + "/real_kmPri.key", kPass));
}

TEST(WriteCertNKey, ModesAndFilePermissions) {
    Disk d({});
    qxtest::TempDir root;
    std::string cert = FileText(storefx::Store("ys_sign.cer"));
    // The key is handed over in plain form; WriteCertNKey encrypts it with the password it is
    // given.
    std::string key = OpensslPlainKey(storefx::Store("ys_sign.key"), kPass);
    // Neither a nor b exists yet. The call has to create them, and the mode of b is checked below.
    const std::string certPath = root.path() + "/a/b/signCert.der", keyPath = root.path() + "/a/b/signPri.key";
    // Certificate only: no key file even with a key given.
    ASSERT_EQ(d.disk->WriteCertNKey(1, 0, nullptr, 48, txt(certPath.c_str()), txt(keyPath.c_str()), &cert[0],
                                    static_cast<int>(cert.size()), &key[0], static_cast<int>(key.size())),
              0);
    EXPECT_TRUE(std::filesystem::exists(certPath));
    EXPECT_FALSE(std::filesystem::exists(keyPath));
    // With 0 as the first argument the key is written too. The certificate is already there from
    // the call before, so this also covers writing over an existing file.
    ASSERT_EQ(d.disk->WriteCertNKey(0, 0, txt("copy-pass"), 48, txt(certPath.c_str()), txt(keyPath.c_str()), &cert[0],
                                    static_cast<int>(cert.size()), &key[0], static_cast<int>(key.size())),
              0);
    EXPECT_TRUE(OpensslOpens(keyPath, "copy-pass"));
    for (const std::string& p : {certPath, keyPath}) {
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    struct stat st;
    ASSERT_EQ(stat((root.path() + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted at the key's place is not written through.
    qxtest::TempDir other;
    const std::string target = other.file("victim");
    qxtest::writeFile(target, std::string("untouched"));
    unlink(keyPath.c_str());
    ASSERT_EQ(symlink(target.c_str(), keyPath.c_str()), 0);
    EXPECT_EQ(d.disk->WriteCertNKey(0, 0, txt("copy-pass"), 48, txt(certPath.c_str()), txt(keyPath.c_str()), &cert[0],
                                    static_cast<int>(cert.size()), &key[0], static_cast<int>(key.size())),
              1124);
    EXPECT_TRUE(Same(FileText(target), "untouched"));
    // Arguments.
    EXPECT_EQ(d.disk->WriteCertNKey(0, 0, txt(""), 48, txt(certPath.c_str()), txt(keyPath.c_str()), &cert[0],
                                    static_cast<int>(cert.size()), &key[0], static_cast<int>(key.size())),
              1001);
    // Leaving the key out does not lift the checks: a certificate length of 0 with no key path is
    // still refused.
    EXPECT_EQ(d.disk->WriteCertNKey(1, 0, nullptr, 48, txt(certPath.c_str()), nullptr, &cert[0], 0, nullptr, 0), 1001);
}

TEST(ReadCertNKeyFromPath, FilesAndEmptyOnes) {
    OnDisk s;
    char *c = nullptr, *k = nullptr;
    int cn = 0, kn = 0;
    ASSERT_EQ(s.d.disk->ReadCertNKeyFromPath(txt((s.dir + "/signCert.der").c_str()), txt((s.dir + "/signPri.key").c_str()),
                                             &c, &cn, &k, &kn),
              0);
    EXPECT_TRUE(Same(Bytes(c, cn), FileText(storefx::Store("ys_sign.cer"))));
    EXPECT_TRUE(Same(Bytes(k, kn), FileText(storefx::Store("ys_sign.key"))));
    // MemFree takes the address of a void pointer, so each buffer goes through v. The caller owns
    // both buffers, and c and k themselves still hold the old addresses afterwards.
    void* v = c;
    s.d.disk->MemFree(&v);
    v = k;
    s.d.disk->MemFree(&v);
    qxtest::writeFile(s.dir + "/empty", std::string());
    // Without this reset the null check at the end would see the address freed above.
    c = k = nullptr;
    // The certificate is readable here and only the key file is empty, so one bad file fails the
    // whole call.
    EXPECT_EQ(s.d.disk->ReadCertNKeyFromPath(txt((s.dir + "/signCert.der").c_str()), txt((s.dir + "/empty").c_str()), &c,
                                             &cn, &k, &kn),
              1123);
    EXPECT_EQ(s.d.disk->ReadCertNKeyFromPath(txt((s.dir + "/none").c_str()), txt((s.dir + "/signPri.key").c_str()), &c,
                                             &cn, &k, &kn),
              1123);
    EXPECT_EQ(c, nullptr);
}

}  // namespace
