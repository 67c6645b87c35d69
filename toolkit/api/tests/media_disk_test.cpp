// The disk storage exports: byte-for-byte files, keys protected when a
// password is given (openssl opens what is written), modes of what is
// written, and the refusals with their location texts.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "KeyTestUtil.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;

using keytest::exists;
using keytest::fixture;
using keytest::Out;
using keytest::pw;
using keytest::slurp;

namespace {

const char kPass[] = "test1234";

// Only the permission bits are kept. A path that can't be examined gives 0, which equals none of
// the modes expected here, so a missing file fails the check.
unsigned modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}
// The exports take char* for their paths. The pointer is good only while the string lives and is
// unchanged, so it must not be kept beyond the call.
char* c(const std::string& s) { return const_cast<char*>(s.c_str()); }


// Each test has its own context and its own empty directory, and at() gives a path below it
// without creating anything. Unlike the card tests, these need no library to be loaded.
class Disk : public ::testing::Test {
protected:
    Context ctx;
    qxtest::TempDir dir;
    std::string at(const std::string& name) { return dir.file(name); }
};

TEST_F(Disk, FilesAndCertsByteForByte) {
    // The length is given because the data begins with a zero byte, at which the plain constructor
    // would stop. It counts two bytes, the seven of " binary" and the final 0xff, ten in all.
    std::string data = std::string("\x00\x01 binary\xff", 10);
    BINSTR in = bin(data);
    std::string path = at("a/b/c/file.bin");
    ASSERT_EQ(QXTK_MEDIA_DISK_WriteFile(ctx.h, c(path), &in), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(slurp(path), data);
    // Missing directories are made for the owner only.
    EXPECT_EQ(modeOf(at("a/b/c")), 0700u);
    Out out;
    ASSERT_EQ(QXTK_MEDIA_DISK_ReadFile(ctx.h, c(path), &out.b), 0u);
    EXPECT_EQ(str(out.b), data);

    std::string cert = fixture("rsa2048_cert.der");
    BINSTR bc = bin(cert);
    std::string certPath = at("certs/signCert.der");
    ASSERT_EQ(QXTK_MEDIA_DISK_WriteCert(ctx.h, c(certPath), &bc), 0u);
    Out oc;
    ASSERT_EQ(QXTK_MEDIA_DISK_ReadCert(ctx.h, c(certPath), &oc.b), 0u);
    EXPECT_EQ(str(oc.b), cert);
    ASSERT_EQ(QXTK_MEDIA_DISK_DeleteCert(ctx.h, c(certPath)), 0u);
    EXPECT_FALSE(exists(certPath));
}

TEST_F(Disk, ShorterWriteLeavesOnlyTheNewBytes) {
    std::string big(100, 'x'), small(10, 'y');
    BINSTR b1 = bin(big), b2 = bin(small);
    std::string path = at("f");
    // The file goes from 100 bytes to 10. Writing over the old content without cutting it off
    // would leave 90 of the x bytes behind the new ones.
    ASSERT_EQ(QXTK_MEDIA_DISK_WriteFile(ctx.h, c(path), &b1), 0u);
    ASSERT_EQ(QXTK_MEDIA_DISK_WriteFile(ctx.h, c(path), &b2), 0u);
    EXPECT_EQ(slurp(path), small);
    // No temporary file stays beside the target.
    std::string listing;
    // ls -A lists names that begin with a dot as well, so a hidden temporary file would show up
    // too.
    qxtest::runCommand("ls -A " + qxtest::shq(dir.path()), &listing);
    EXPECT_EQ(listing, "f\n");
}

TEST_F(Disk, KeyProtectedWithPasswordOpensEverywhere) {
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    std::string path = at("npki/signPri.key");
    ASSERT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 48, c(path), pw(kPass), &in), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(modeOf(path), 0600u);  // a key file is the owner's alone
    std::string stored = slurp(path);
    EXPECT_NE(stored, key);
    // PBES2 with SEED-CBC that openssl opens.
    std::string asn1;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + path, &asn1), 0);
    // The same algorithm number, 48, that gives the object 1.2.410.200004.1.15 on the card gives
    // PBES2 with seed-cbc on disk.
    EXPECT_NE(asn1.find("seed-cbc"), std::string::npos);
    std::string pem;
    // OpenSSL 3 keeps SEED in its legacy provider. Once a provider is named, the default one is no
    // longer loaded by itself, so both are listed.
    EXPECT_EQ(qxtest::openssl("pkcs8 -inform DER -in " + path + " -passin pass:" + kPass +
                                  " -provider legacy -provider default",
                              &pem),
              0)
        << pem;
    BINSTR enc = bin(stored);
    Out viaApi;
    // A third way in: the key export opens the bytes of the file, so the file format and that of
    // the API are the same.
    ASSERT_EQ(QXTK_PRIKEY_Decrypt(ctx.h, pw(kPass), &enc, &viaApi.b), 0u);
    EXPECT_EQ(str(viaApi.b), key);
    Out read, raw, wrong;
    ASSERT_EQ(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, c(path), pw(kPass), &read.b), 0u);
    EXPECT_EQ(str(read.b), key);
    // An empty password asks for no decryption, so the encrypted file comes back as stored.
    ASSERT_EQ(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, c(path), pw(""), &raw.b), 0u);
    EXPECT_EQ(str(raw.b), stored);
    EXPECT_EQ(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, c(path), pw("wrong"), &wrong.b), 2004u);
    EXPECT_EQ(wrong.b.data, nullptr);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_ReadPriKey] 개인키 비밀번호를 확인하세요.");
    // Delete proves the password first.
    EXPECT_EQ(QXTK_MEDIA_DISK_DeletePriKey(ctx.h, pw("wrong"), c(path)), 2004u);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(QXTK_MEDIA_DISK_DeletePriKey(ctx.h, pw(kPass), c(path)), 0u);
    EXPECT_FALSE(exists(path));
}

TEST_F(Disk, KeyWithoutPasswordIsStoredAsGiven) {
    std::string key = fixture("rsa1024.der");
    BINSTR in = bin(key);
    std::string path = at("kmPri.key");
    // Algorithm 0 is accepted because without a password nothing is encrypted. The key lies in the
    // file as given, and the mode checked below is the owner's alone here too.
    ASSERT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 0, c(path), nullptr, &in), 0u);
    EXPECT_EQ(slurp(path), key);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(Disk, WritePriKeyRefusals) {
    std::string key = fixture("rsa2048.der");
    std::string junk = "junk";
    BINSTR in = bin(key), bad = bin(junk);
    std::string path = at("k.key");
    EXPECT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 0x430, c(path), pw(kPass), &in), 5000u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_WritePriKey] 지원하지 않는 대칭키 알고리즘입니다.");
    // With a password the input has to parse as a key. Without one it isn't parsed: the one byte
    // "d" in the next test gets as far as the write and fails with 2506.
    EXPECT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 48, c(path), pw(kPass), &bad), 2000u);
    EXPECT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 48, c(path), pw(kPass), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_WritePriKey] 저장할 개인키를 지정해 주세요.");
    // Checked once for all the calls above: each refusal comes before the file is created.
    EXPECT_FALSE(exists(path));
}

// Every failure names the path through its location text.
TEST_F(Disk, FailuresNameThePath) {
    std::string missing = at("missing.der");
    std::string empty = at("empty");
    qxtest::writeFile(empty, std::string());
    // The parent is a regular file, so neither the directory nor the file below it can be made.
    // This fails for root as well, which a directory without write permission would not.
    std::string blocked = at("plainfile/below");  // a directory that is a file
    qxtest::writeFile(at("plainfile"), std::string("x"));
    std::string data = "d";
    BINSTR bd = bin(data);
    Out o;
    std::vector<std::pair<unsigned int, std::string>> got;
    // The code first, then the text it left.
    auto note = [&](unsigned int rc) { got.emplace_back(rc, errorTextUtf8(ctx.h)); };
    note(QXTK_MEDIA_DISK_ReadFile(ctx.h, c(missing), &o.b));
    // An empty file is refused with the same code as a missing one.
    note(QXTK_MEDIA_DISK_ReadFile(ctx.h, c(empty), &o.b));
    note(QXTK_MEDIA_DISK_ReadCert(ctx.h, c(empty), &o.b));
    note(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, c(empty), nullptr, &o.b));
    note(QXTK_MEDIA_DISK_WriteFile(ctx.h, c(blocked), &bd));
    note(QXTK_MEDIA_DISK_WriteCert(ctx.h, c(blocked), &bd));
    note(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 0, c(blocked), nullptr, &bd));
    note(QXTK_MEDIA_DISK_DeleteCert(ctx.h, c(missing)));
    // Proving the password needs the key, so a missing file is a read failure (2507) here, while
    // DeleteCert just above gives 2505.
    note(QXTK_MEDIA_DISK_DeletePriKey(ctx.h, pw(kPass), c(missing)));
    // Matched with got by position: a call added above needs its row at the same place here.
    const std::pair<unsigned int, std::string> want[] = {
        {2500, "[QXTK_MEDIA_DISK_ReadFile] \"location : " + missing + "\" 위치의 파일을 읽는데 실패하였습니다."},
        {2500, "[QXTK_MEDIA_DISK_ReadFile] \"location : " + empty + "\" 위치의 파일을 읽는데 실패하였습니다."},
        {2504, "[QXTK_MEDIA_DISK_ReadCert] 인증서를 읽는데 실패하였습니다. (location : " + empty + ")"},
        {2507, "[QXTK_MEDIA_DISK_ReadPriKey] 개인키를 읽는데 실패하였습니다. (location : " + empty + ")"},
        {2501, "[QXTK_MEDIA_DISK_WriteFile] \"location : " + blocked + "\" 위치에 파일을 저장하는데 실패하였습니다."},
        {2503, "[QXTK_MEDIA_DISK_WriteCert] 인증서를 저장하는데 실패하였습니다. (location : " + blocked + ")"},
        {2506, "[QXTK_MEDIA_DISK_WritePriKey] 개인키를 저장하는데 실패하였습니다. (location : " + blocked + ")"},
        {2505, "[QXTK_MEDIA_DISK_DeleteCert] 인증서를 지우는데 실패하였습니다. (location : " + missing + ")"},
        {2507, "[QXTK_MEDIA_DISK_DeletePriKey] 개인키를 읽는데 실패하였습니다. (location : " + missing + ")"},
    };
    // An ASSERT, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << i;
        EXPECT_EQ(got[i].second, want[i].second) << i;
    }
    // The four reads share this output, so null here shows that none of them left data behind.
    EXPECT_EQ(o.b.data, nullptr);
}

TEST_F(Disk, ArgumentChecks) {
    std::string data = "d";
    BINSTR bd = bin(data);
    BINSTR none{nullptr, 0};
    std::string path = at("x");
    const std::string noPath = "파일경로를 지정해 주세요.";
    // Both arguments are bad, and the text names the path: it is checked before the output
    // pointer.
    EXPECT_EQ(QXTK_MEDIA_DISK_ReadFile(ctx.h, pw(""), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_ReadFile] " + noPath);
    EXPECT_EQ(QXTK_MEDIA_DISK_ReadFile(ctx.h, c(path), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_ReadFile] pData의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_MEDIA_DISK_ReadCert(ctx.h, c(path), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_ReadCert] pCert의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, nullptr, nullptr, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_ReadPriKey] " + noPath);
    EXPECT_EQ(QXTK_MEDIA_DISK_WriteFile(ctx.h, c(path), &none), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_WriteFile] 저장할 데이터를 지정해 주세요.");
    EXPECT_EQ(QXTK_MEDIA_DISK_WriteCert(ctx.h, c(path), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_WriteCert] 저장할 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_MEDIA_DISK_DeleteCert(ctx.h, nullptr), 1004u);
    // The disk delete insists on a password, where the card export accepts a null one and deletes
    // without proof.
    EXPECT_EQ(QXTK_MEDIA_DISK_DeletePriKey(ctx.h, pw(""), c(path)), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_DeletePriKey] 비밀번호를 지정해 주세요");
    EXPECT_EQ(QXTK_MEDIA_DISK_DeletePriKey(ctx.h, pw(kPass), pw("")), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_DISK_DeletePriKey] " + noPath);
    EXPECT_EQ(QXTK_MEDIA_DISK_WriteFile(nullptr, c(path), &bd), 1001u);
}

// The log carries paths and lengths, never passwords or key bytes.
TEST(DiskLog, NoSecrets) {
    // DEBUG level, so the check covers the detailed messages as well; the log files go to the
    // directory of the context.
    Context ctx("[LOG_INFO]\nLOG_LEVEL=DEBUG\nLOG_TYPE=FILE\n");
    qxtest::TempDir dir;
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    std::string path = dir.file("k.key");
    ASSERT_EQ(QXTK_MEDIA_DISK_WritePriKey(ctx.h, 48, c(path), pw("SecretPassw0rd"), &in), 0u);
    Out out;
    ASSERT_EQ(QXTK_MEDIA_DISK_ReadPriKey(ctx.h, c(path), pw("SecretPassw0rd"), &out.b), 0u);
    std::string log;
    qxtest::runCommand("cat " + qxtest::shq(ctx.dir.path()) + "/*.log", &log);
    // Without this an empty or missing log would satisfy the checks below, which only look for
    // what must be absent.
    ASSERT_NE(log.find("k.key"), std::string::npos) << "no log written";
    EXPECT_EQ(log.find("SecretPassw0rd"), std::string::npos);
    static const char d[] = "0123456789ABCDEF";
    std::string keyHex;
    // 32 bytes from inside the key, so 64 digits, long enough not to turn up in a log by chance.
    // The cast to unsigned char matters where char is signed: a byte such as 0xA0 would be
    // negative there and index before the start of d.
    for (size_t i = 40; i < 72; ++i) {
        keyHex += d[static_cast<unsigned char>(key[i]) >> 4];
        keyHex += d[static_cast<unsigned char>(key[i]) & 15];
    }
    EXPECT_EQ(log.find(keyHex), std::string::npos);
}

}  // namespace
