// The disk loader's password operations and PKCS#12 files against the
// openssl command line: decrypted keys equal what openssl pkcs8 decrypts, the
// virtual-ID random equals the attribute written with openssl asn1parse
// -genconf, PKCS#12 files made by openssl pkcs12 import, and the files the
// loader builds open in openssl.
// ctest-shards: 2
#include <gtest/gtest.h>

#include "CaseName.h"
#include "HandOutBuffer.h"
#include "KeyFixture.h"

using namespace keyfx;

namespace {

const char kPass[] = "fixture-pass";
const char kP12Pass[] = "p12-pass";

struct DecryptCase {
    const char* name;
    EntryFiles (*entry)();
    bool km;
    const char* plain;  // the PrivateKeyInfo when openssl would drop its attributes
};
void PrintTo(const DecryptCase& c, std::ostream* os) { *os << c.name; }

const DecryptCase kDecryptCases[] = {
    {"SeedSignAndKm", &YsPair, true, nullptr},
    {"SeedSignOnly", &YsSignOnly, false, nullptr},
    {"AesSignOnly", &GpkiSignOnly, false, nullptr},
    {"AesWithRandom", &VidHolder, false, "vid_sign.p8"},
};

class Decrypt : public ::testing::TestWithParam<DecryptCase> {};

TEST_P(Decrypt, KeysEqualOpenssl) {
    const DecryptCase& c = GetParam();
    EntryFiles f = c.entry();
    Disk d({f});
    CBinary sign, km;
    ASSERT_EQ(d.disk->DecryptPriKey(0, txt(kPass), &sign, &km), 0);
    const std::string want = c.plain ? FileText(Keys(c.plain)) : OpensslPlainKey(f.signKey, kPass);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(Same(Bytes(sign.m_pData, sign.m_nLength), want));
    EXPECT_TRUE(Same(Bytes(d.at(0).bySignPriKey, d.at(0).nSignPriKeyLen), want));
    if (c.km) {
        EXPECT_TRUE(Same(Bytes(km.m_pData, km.m_nLength), OpensslPlainKey(f.kmKey, kPass)));
        EXPECT_GT(d.at(0).nKmPriKeyLen, 0);
    } else {
        EXPECT_EQ(km.m_nLength, 0);
        EXPECT_EQ(d.at(0).nKmPriKeyLen, 0);
    }
}

TEST_P(Decrypt, WrongPasswordLeavesNoKey) {
    Disk d({GetParam().entry()});
    ASSERT_EQ(d.disk->DecryptPriKey(0, txt(kPass), nullptr, nullptr), 0);
    CBinary sign, km;
    EXPECT_EQ(d.disk->DecryptPriKey(0, txt("not-the-pass"), &sign, &km), 1113);
    EXPECT_EQ(d.at(0).nSignPriKeyLen, 0);
    EXPECT_EQ(d.at(0).nKmPriKeyLen, 0);
    EXPECT_EQ(sign.m_nLength, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Decrypt, ::testing::ValuesIn(kDecryptCases), qxtest::ByName());

TEST(DecryptIndex, OutsideTheListIsRefused) {
    Disk d({YsSignOnly()});
    for (int i : {-1, 1, 1000}) {
        EXPECT_EQ(d.disk->DecryptPriKey(i, txt(kPass), nullptr, nullptr), 1001) << i;
        EXPECT_EQ(d.disk->GetPrikeyRandom(i, txt(kPass)), 1001) << i;
        EXPECT_EQ(d.disk->VerifyVID(i, txt("8001011234567"), txt(kPass)), 1001) << i;
    }
    Disk none({});
    EXPECT_EQ(none.disk->DecryptPriKey(0, txt(kPass), nullptr, nullptr), 1001);
}

TEST(Random, EqualsTheKeysAttribute) {
    Disk d({VidHolder()});
    ASSERT_EQ(d.disk->GetPrikeyRandom(0, txt(kPass)), 0);
    EXPECT_TRUE(Same(Bytes(d.at(0).byRandom, d.at(0).nRandomLen), Unhex(Holder("r"))));
}

TEST(Random, PasswordCheckedOnEveryCall) {
    Disk d({VidHolder()});
    ASSERT_EQ(d.disk->DecryptPriKey(0, txt(kPass), nullptr, nullptr), 0);
    ASSERT_GT(d.at(0).nSignPriKeyLen, 0);
    // A key decrypted before is not taken for a wrong password.
    EXPECT_EQ(d.disk->GetPrikeyRandom(0, txt("wrong")), 1113);
    EXPECT_EQ(d.at(0).nSignPriKeyLen, 0);
    EXPECT_EQ(d.disk->GetPrikeyRandom(0, txt(kPass)), 0);
}

TEST(Random, KeyWithoutRandom) {
    Disk d({YsSignOnly()});
    EXPECT_EQ(d.disk->GetPrikeyRandom(0, txt(kPass)), 1118);
    EXPECT_EQ(d.at(0).nRandomLen, 0);
}

TEST(VerifyVid, HolderAndOtherIdn) {
    const std::string idn = Holder("idn");
    std::string other = idn.substr(0, idn.size() - 1) + (idn.back() == '7' ? "8" : "7");
    struct Row {
        std::string idn;
        int code;
    } rows[] = {{idn, 0}, {other, 1132}};
    for (const Row& r : rows) {
        Disk d({VidHolder()});
        EXPECT_EQ(d.disk->VerifyVID(0, txt(r.idn.c_str()), txt(kPass)), r.code) << r.idn;
    }
    Disk d({VidHolder()});
    EXPECT_EQ(d.disk->VerifyVID(0, txt(idn.c_str()), txt("wrong")), 1114);
}

// ---- PKCS#12 ----

struct Outputs {
    char* p[4] = {};
    int n[4] = {};
    CLoadDISK* disk = nullptr;
    ~Outputs() {
        for (char*& q : p) {
            void* v = q;
            if (v) disk->MemFree(&v);
        }
    }
    int Import(CLoadDISK* d, const std::string& file, const char* password) {
        disk = d;
        return d->GetPKCS12(txt(file.c_str()), txt(password), &p[0], &n[0], &p[1], &n[1], &p[2], &n[2], &p[3], &n[3]);
    }
    std::string at(int k) const { return Bytes(p[k], n[k]); }
};

struct ImportCase {
    const char* name;
    const char* file;
    const char* password;
    int code;
    const char* cert;  // fixture certificate expected in the sign (s) or km (k) outputs
    char slot;
    const char* keyFile;  // encrypted key whose openssl decryption is expected
};
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

const ImportCase kImportCases[] = {
    {"LegacySignPair", "sign.p12", kP12Pass, 0, "store/ys_sign.cer", 's', "store/ys_sign.key"},
    {"LegacyKmPair", "km.p12", kP12Pass, 0, "keys/ke.cer", 'k', nullptr},
    {"AesKeysRetried", "aes.p12", kP12Pass, 0, "store/ys_sign.cer", 's', "store/ys_sign.key"},
    {"WrongPassword", "sign.p12", "wrong-pass", 1113, nullptr, 0, nullptr},
    {"OpenSsl3Default", "default.p12", kP12Pass, 1129, nullptr, 0, nullptr},
    {"NotPkcs12", "../store/ys_sign.cer", kP12Pass, 1129, nullptr, 0, nullptr},
};

class Import : public ::testing::TestWithParam<ImportCase> {};

TEST_P(Import, Outputs) {
    const ImportCase& c = GetParam();
    Disk d({});
    Outputs out;
    ASSERT_EQ(out.Import(d.disk.get(), Keys(c.file), c.password), c.code);
    if (c.code != 0) {
        for (char* q : out.p) EXPECT_EQ(q, nullptr);
        return;
    }
    int at = c.slot == 's' ? 0 : 2, other = 2 - at;
    EXPECT_TRUE(Same(out.at(at), FileText(storefx::Data(c.cert))));
    EXPECT_EQ(out.p[other], nullptr);
    EXPECT_EQ(out.p[other + 1], nullptr);
    std::string want = c.keyFile ? OpensslPlainKey(storefx::Data(c.keyFile), kPass) : std::string();
    if (!c.keyFile) {
        std::string o;
        qxtest::TempDir t;
        ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(Keys("ke.pem")) + " -outform DER -out " +
                                      qxtest::shq(t.file("k.der")),
                                  &o),
                  0)
            << o;
        want = FileText(t.file("k.der"));
    }
    EXPECT_TRUE(Same(out.at(at + 1), want));
}

INSTANTIATE_TEST_SUITE_P(Files, Import, ::testing::ValuesIn(kImportCases), qxtest::ByName());

TEST(ImportFile, Missing) {
    Disk d({});
    Outputs out;
    EXPECT_NE(out.Import(d.disk.get(), Keys("no-such.p12"), kP12Pass), 0);
    for (char* q : out.p) EXPECT_EQ(q, nullptr);
}

TEST(MakePkcs12, BothPairsOpenInOpensslAndImportAgain) {
    const EntryFiles pair{storefx::Store("ys_sign.cer"), storefx::Store("ys_sign.key"), Keys("ke.cer"), Keys("ke.key")};
    Disk d({pair});
    char* image = nullptr;
    int length = 0;
    EXPECT_EQ(d.disk->MakePKCS12(0, txt(kP12Pass), &image, &length), 1127);
    ASSERT_EQ(d.disk->DecryptPriKey(0, txt(kPass), nullptr, nullptr), 0);
    ASSERT_EQ(d.disk->MakePKCS12(0, txt(kP12Pass), &image, &length), 0);
    qxtest::TempDir t;
    const std::string file = t.file("both.p12");
    ASSERT_EQ(d.disk->WriteFile(image, length, txt(file.c_str())), 0);
    void* v = image;
    EXPECT_EQ(d.disk->MemFree(&v), 0);
    EXPECT_EQ(v, nullptr);

    std::string info;
    ASSERT_EQ(qxtest::openssl("pkcs12 -info -legacy -nodes -in " + qxtest::shq(file) + " -passin pass:" + kP12Pass,
                              &info),
              0)
        << info;
    size_t keys = 0, certs = 0;
    for (size_t at = 0; (at = info.find("-----BEGIN PRIVATE KEY-----", at)) != std::string::npos; ++at) ++keys;
    for (size_t at = 0; (at = info.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at) ++certs;
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(certs, 2u);

    Outputs out;
    ASSERT_EQ(out.Import(d.disk.get(), file, kP12Pass), 0);
    EXPECT_TRUE(Same(out.at(0), FileText(pair.signCert)));
    EXPECT_TRUE(Same(out.at(1), OpensslPlainKey(pair.signKey, kPass)));
    EXPECT_TRUE(Same(out.at(2), FileText(pair.kmCert)));
    EXPECT_TRUE(Same(out.at(3), OpensslPlainKey(pair.kmKey, kPass)));
}

TEST(ReadCertNKey, StoredAndDecryptedKeys) {
    Disk d({YsPair()});
    ASSERT_EQ(d.disk->DecryptPriKey(0, txt(kPass), nullptr, nullptr), 0);
    for (int encrypted : {0, 1}) {
        Outputs out;
        out.disk = d.disk.get();
        ASSERT_EQ(d.disk->ReadCertNKey(encrypted, 0, &out.p[0], &out.n[0], &out.p[1], &out.n[1], &out.p[2], &out.n[2],
                                       &out.p[3], &out.n[3]),
                  0);
        EXPECT_TRUE(Same(out.at(0), FileText(storefx::Store("ys_sign.cer"))));
        EXPECT_TRUE(Same(out.at(2), FileText(storefx::Store("ys_km.cer"))));
        if (encrypted) {
            EXPECT_TRUE(Same(out.at(1), FileText(storefx::Store("ys_sign.key"))));
            EXPECT_TRUE(Same(out.at(3), FileText(storefx::Store("ys_km.key"))));
        } else {
            EXPECT_TRUE(Same(out.at(1), OpensslPlainKey(storefx::Store("ys_sign.key"), kPass)));
            EXPECT_TRUE(Same(out.at(3), OpensslPlainKey(storefx::Store("ys_km.key"), kPass)));
        }
        // Every buffer is followed by a zero byte.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.p[k][out.n[k]], 0);
    }
    Outputs out;
    EXPECT_EQ(d.disk->ReadCertNKey(0, 1, &out.p[0], &out.n[0], &out.p[1], &out.n[1], &out.p[2], &out.n[2], &out.p[3],
                                   &out.n[3]),
              1001);
}

TEST(MemFree, OnlyBuffersHandedOut) {
    Disk d({});
    EXPECT_EQ(d.disk->MemFree(nullptr), 1001);
    void* none = nullptr;
    EXPECT_EQ(d.disk->MemFree(&none), 1001);
    char stack[4];
    void* foreign = stack;
    EXPECT_EQ(d.disk->MemFree(&foreign), 1001);
    EXPECT_EQ(foreign, stack);
    const int before = CHandOutBuffer::Outstanding();
    void* mine = CHandOutBuffer::Make("abc", 3);
    EXPECT_EQ(CHandOutBuffer::Outstanding(), before + 1);
    EXPECT_EQ(d.disk->MemFree(&mine), 0);
    EXPECT_EQ(mine, nullptr);
    EXPECT_EQ(CHandOutBuffer::Outstanding(), before);
}

}  // namespace
