// The CLP_ interface over fixture stores under a temporary home: the
// selection dialog's calling order with every buffer released, the error
// codes of the interface, copying, deleting and re-encrypting pairs with the
// files checked by openssl, and the exports of the shared library.
// ctest-shards: 2
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "CaseName.h"
#include "CertListAPI.h"
#include "CertListProcInterface.h"
#include "LoadExtra.h"
#include "HandOutBuffer.h"
#include "ClpFixture.h"

using namespace keyfx;

namespace {

// Entries are looked up by serial number, so the tests do not depend on the order in which the
// list was loaded.
const char kYsSerial[] = "1f2e3d01";
const char kGpkiSerial[] = "0a01";

TEST(DialogSequence, EveryBufferReleased) {
    Env env;
    // Taken before the handle exists; the later checks compare with this value, so buffers counted
    // earlier do not matter.
    const int baseline = CHandOutBuffer::Outstanding();
    {
        // The handle lives in an inner block, so the last check of the test also covers what its
        // destruction does to the count.
        Handle l(env);
        ASSERT_EQ(l.init, 0);
        ASSERT_EQ(l.Load(), 0);
        const int n = CLP_GetCertCount(l.h);
        ASSERT_EQ(n, 3);
        for (int i = 0; i < n; ++i) {
            tagCERTINFO* rec = new tagCERTINFO();
            ASSERT_EQ(CLP_GetCertInfo(l.h, i, rec), 0);
            EXPECT_GT(rec->nSignCertLen, 0);
            delete rec;
        }
        const int ys = l.Find(kYsSerial);
        ASSERT_GE(ys, 0);

        char *sign = nullptr, *km = nullptr;
        int signLen = 0, kmLen = 0;
        ASSERT_EQ(CLP_DecryptPriKey(l.h, ys, txt(kPass), &sign, &signLen, &km, &kmLen), 0);
        // openssl decrypts the same fixture file independently, so the comparison covers the
        // contents of the key and not just its length.
        EXPECT_TRUE(Same(Bytes(sign, signLen), OpensslPlainKey(storefx::Store("ys_sign.key"), kPass)));
        EXPECT_TRUE(Same(Bytes(km, kmLen), OpensslPlainKey(storefx::Store("ys_km.key"), kPass)));

        // The record handed out afterwards holds no decrypted key, random or
        // password.
        tagCERTINFO* rec = new tagCERTINFO();
        ASSERT_EQ(CLP_GetCertInfo(l.h, ys, rec), 0);
        EXPECT_EQ(rec->nSignPriKeyLen, 0);
        EXPECT_EQ(rec->nKmPriKeyLen, 0);
        EXPECT_EQ(rec->nRandomLen, 0);
        EXPECT_EQ(rec->szPassword[0], 0);
        // The encrypted key must still be there: an entry emptied as a whole would also pass the
        // four checks above.
        EXPECT_GT(rec->nEncSignPriKeyLen, 0);
        delete rec;

        char* random = nullptr;
        int randomLen = 0;
        EXPECT_EQ(CLP_GetPriKeyRandom(l.h, ys, txt(kPass), &random, &randomLen), 1118);  // fixture keys carry none
        // After the failure the output pointer is still null, so there is nothing to release for
        // it.
        EXPECT_EQ(random, nullptr);
        // CLP_MemFree takes the address of the caller's pointer and sets it to null, which is what
        // makes the repeated call further down harmless.
        CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));
        CLP_MemFree(l.h, reinterpret_cast<void**>(&km));
        EXPECT_EQ(sign, nullptr);
        EXPECT_EQ(km, nullptr);

        // A wrong password still hands out an empty sign-key buffer.
        ASSERT_EQ(CLP_DecryptPriKey(l.h, ys, txt("wrong"), &sign, &signLen, &km, &kmLen), 1113);
        // The caller has a buffer to release even though the call failed; skipping CLP_MemFree
        // here would leave the outstanding count above the baseline.
        ASSERT_NE(sign, nullptr);
        EXPECT_EQ(signLen, 0);
        EXPECT_EQ(sign[0], 0);
        EXPECT_EQ(km, nullptr);
        CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));
        CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));  // already null: nothing

        // PKCS#12 import: a sign pair leaves the key-management outputs alone.
        char* out[4] = {nullptr, nullptr, reinterpret_cast<char*>(&l), reinterpret_cast<char*>(&l)};
        // The address of l and the length -7 mark the last two outputs. If they are still in place
        // after the import, the call did not touch them.
        int len[4] = {0, 0, -7, -7};
        ASSERT_EQ(CLP_ImportPFX(l.h, txt(Keys("sign.p12").c_str()), txt("p12-pass"), &out[0], &len[0], &out[1], &len[1],
                                &out[2], &len[2], &out[3], &len[3]),
                  0);
        EXPECT_TRUE(Same(Bytes(out[0], len[0]), FileText(storefx::Store("ys_sign.cer"))));
        EXPECT_TRUE(Same(Bytes(out[1], len[1]), OpensslPlainKey(storefx::Store("ys_sign.key"), kPass)));
        EXPECT_EQ(out[2], reinterpret_cast<char*>(&l));
        EXPECT_EQ(len[3], -7);
        // Just the first two outputs are released, because out[2] and out[3] still hold the marker
        // address, which is no buffer.
        CLP_MemFree(l.h, reinterpret_cast<void**>(&out[0]));
        CLP_MemFree(l.h, reinterpret_cast<void**>(&out[1]));
        // The two failing imports have no release after them. The count compared at the end of the
        // block shows that they leave no buffer behind.
        EXPECT_EQ(CLP_ImportPFX(l.h, txt(Keys("sign.p12").c_str()), txt("bad"), &out[0], &len[0], &out[1], &len[1],
                                &out[2], &len[2], &out[3], &len[3]),
                  1113);
        EXPECT_EQ(CLP_ImportPFX(l.h, txt(Keys("default.p12").c_str()), txt("p12-pass"), &out[0], &len[0], &out[1],
                                &len[1], &out[2], &len[2], &out[3], &len[3]),
                  1129);
        // A key-management pair goes to the last two outputs.
        char* km4[4] = {};
        int kmLen4[4] = {};
        ASSERT_EQ(CLP_ImportPFX(l.h, txt(Keys("km.p12").c_str()), txt("p12-pass"), &km4[0], &kmLen4[0], &km4[1],
                                &kmLen4[1], &km4[2], &kmLen4[2], &km4[3], &kmLen4[3]),
                  0);
        EXPECT_EQ(km4[0], nullptr);
        EXPECT_TRUE(Same(Bytes(km4[2], kmLen4[2]), FileText(Keys("ke.cer"))));
        // The reference lets CLP_MemFree null the array element itself. The first two are still
        // null and pass through without effect.
        for (char*& p : km4) CLP_MemFree(l.h, reinterpret_cast<void**>(&p));
        EXPECT_EQ(CHandOutBuffer::Outstanding(), baseline);
    }
    EXPECT_EQ(CHandOutBuffer::Outstanding(), baseline);
}

TEST(DialogSequence, SecondInitalizeKeepsTheList) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    void* same = l.h;
    // l.h already holds a handle. The second call must answer 0, keep that handle and leave the
    // loaded entries alone; a newly created list would count 0.
    EXPECT_EQ(CLP_Initalize(&l.h, nullptr, 0, 1, txt(env.lib.path().c_str())), 0);
    EXPECT_EQ(l.h, same);
    EXPECT_EQ(CLP_GetCertCount(l.h), 3);
}

TEST(DialogSequence, LogLinesGoToTheConfiguredFileWithoutSecrets) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    const int ys = l.Find(kYsSerial);
    char *sign = nullptr, *km = nullptr;
    int signLen = 0, kmLen = 0;
    // The password is a text that would not turn up in a log by chance, so finding it there could
    // only mean that it had been written out.
    ASSERT_EQ(CLP_DecryptPriKey(l.h, ys, txt("Wrong-Secret-9"), &sign, &signLen, &km, &kmLen), 1113);
    CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));
    const std::string log = FileText(env.lib.file("list.log"));
    // The log line has to carry the toolkit's own code 2004, while the caller sees 1113.
    EXPECT_NE(log.find("CLoadDISK::DecryptPriKey() - ERR_INVALIDPASSWORD >> PriKeyDecrypt() : 2004"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Wrong-Secret-9"), std::string::npos);
    EXPECT_EQ(log.find(kPass), std::string::npos);
}

// ---- error codes ----

TEST(Errors, NullHandle) {
    tagLOADCERTOPT opt{};
    tagCERTINFO* rec = new tagCERTINFO();
    tagDRIVEINFO drive{};
    int n = 0;
    char* p = nullptr;
    // One short text stands in for the text arguments, so the null handle is the reason for the
    // refusal and not a null text.
    char c[8] = "x";
    // The calls run while the array is being initialised, in the order of the rows. The loop
    // afterwards merely compares results, and the name says which call went wrong.
    struct Row {
        const char* name;
        int code;
    } rows[] = {
        {"SetType", CLP_SetType(nullptr, &opt)},
        {"SetMediaType", CLP_SetMediaType(nullptr, 1, c, 0)},
        {"GetRemDriveCount", CLP_GetRemDriveCount(nullptr, &n)},
        {"GetRemDrive", CLP_GetRemDrive(nullptr, &drive)},
        {"LoadCertList", CLP_LoadCertList(nullptr)},
        {"GetCertCount", CLP_GetCertCount(nullptr)},
        {"GetCertInfo", CLP_GetCertInfo(nullptr, 0, rec)},
        {"LoadMemoryCert", CLP_LoadMemoryCert(nullptr, c, 1, c, 1, nullptr, 0, nullptr, 0)},
        {"ImportPFX", CLP_ImportPFX(nullptr, c, c, &p, &n, &p, &n, &p, &n, &p, &n)},
        {"ExportPFX", CLP_ExportPFX(nullptr, 0, c, c)},
        {"VerifyCert", CLP_VerifyCert(nullptr, c, 1, 8, c)},
        {"DecryptPriKey", CLP_DecryptPriKey(nullptr, 0, c, &p, &n, &p, &n)},
        {"GetPriKeyRandom", CLP_GetPriKeyRandom(nullptr, 0, c, &p, &n)},
        {"DeleteCert", CLP_DeleteCert(nullptr, 0, c, c)},
        {"CopySelCertToDISK", CLP_CopySelCertToDISK(nullptr, 1, 0, 2, c, c)},
        {"CopyforSetData", CLP_CopyforSetData(nullptr, c, 1, c, 1, nullptr, 0, nullptr, 0)},
        {"CopyCertToDISK", CLP_CopyCertToDISK(nullptr, 2, c, c)},
        {"VerifyVID", CLP_VerifyVID(nullptr, 0, c, c, c)},
        {"USIMType", CLP_USIMType(nullptr, nullptr)},
        {"CopyCertToPKCS11", CLP_CopyCertToPKCS11(nullptr, c, c, c)},
        {"CopyCertToSMCARD", CLP_CopyCertToSMCARD(nullptr, 0, c, c, c)},
        {"ChangePassword", CLP_ChangePassword(nullptr, 0, c, c)},
    };
    for (const Row& r : rows) EXPECT_EQ(r.code, 1008) << r.name;
    delete rec;
    // These two are called without looking at a result; the test passes if they return at all.
    CLP_MemFree(nullptr, nullptr);
    CLP_UnInitalize(nullptr);
}

TEST(Errors, NotSupported) {
    Env env;
    Handle l(env);
    char c[8] = "x";
    char* p = nullptr;
    int n = 0;
    bool b = false;
    // The same calls run with a null handle and a live one. The answer is 1003 both times, so for
    // these functions "not supported" takes precedence over the 1008 for a missing handle.
    for (void* h : {static_cast<void*>(nullptr), l.h}) {
        const int rows[] = {
            CLP_MediaConnect(h, c, c),
            CLP_MediaDisConnect(h),
            CLP_PKCS11SetArgs(h, nullptr),
            CLP_SetCardPINumber(h, c, c),
            CLP_Phone_UbiKey(h, c, nullptr, c, c, &p, &n, &p, &n),
            CLP_SetNCheckRootCert(h, nullptr, &b),
            CLP_GetRootCertInfo(h, &p, &n, &p, &n, 0, c, 0, c, 0, c, 0, c),
            CLP_InstallRootCert(h, c, 1, c, 1),
            CLP_PKCS11Login(h, c),
            CLP_GetPKCS11DeviceInfo(h, false, false, false, &n),
            CLP_GetPKCS11DeviceList(h, nullptr),
            CLP_VerifyPKCS11Signature(h, c, c, c),
            CLP_PKCS11TokenInfo(h, c, 0, c, 0, c, 0, c),
        };
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) EXPECT_EQ(rows[i], 1003) << i;
    }
    // These four do look at the handle first: they answer 1008 without one, as the NullHandle test
    // shows, and 1003 with one.
    EXPECT_EQ(CLP_USIMType(l.h, nullptr), 1003);
    EXPECT_EQ(CLP_CopyCertToPKCS11(l.h, c, c, c), 1003);
    EXPECT_EQ(CLP_CopyCertToSMCARD(l.h, 0, c, c, c), 1003);
    EXPECT_EQ(CLP_ChangePassword(l.h, 0, c, c), 1003);
}

TEST(Errors, RefusedArguments) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    char c[8] = "x";
    char* p = nullptr;
    int n = 0;
    // 260 characters need 261 bytes with the terminator, one more than a 260-byte path field has.
    std::string longPath(260, 'a');
    // want differs by the kind of refusal: 1001 for a bad argument or index, 1105 for a memory
    // certificate while medium 1 is set, 1005 for copying from a medium that cannot be the source.
    // The fixture home lists three entries, so index 3 is the first one outside.
    struct Row {
        const char* name;
        int code;
        int want;
    } rows[] = {
        {"SetTypeNoOptions", CLP_SetType(l.h, nullptr), 1001},
        {"RemDriveCountNull", CLP_GetRemDriveCount(l.h, nullptr), 1001},
        {"RemDriveNull", CLP_GetRemDrive(l.h, nullptr), 1001},
        {"CertInfoNull", CLP_GetCertInfo(l.h, 0, nullptr), 1001},
        {"LoadMemoryNullKey", CLP_LoadMemoryCert(l.h, c, 1, nullptr, 1, nullptr, 0, nullptr, 0), 1001},
        {"LoadMemoryOnMedium1", CLP_LoadMemoryCert(l.h, c, 1, c, 1, nullptr, 0, nullptr, 0), 1105},
        {"ImportEmptyPassword", CLP_ImportPFX(l.h, c, txt(""), &p, &n, &p, &n, &p, &n, &p, &n), 1001},
        {"ImportNoOutput", CLP_ImportPFX(l.h, c, c, &p, &n, nullptr, &n, &p, &n, &p, &n), 1001},
        {"ExportNegativeIndex", CLP_ExportPFX(l.h, -1, c, c), 1001},
        {"ExportLongPath", CLP_ExportPFX(l.h, 0, c, txt(longPath.c_str())), 1001},
        {"VerifyZeroLength", CLP_VerifyCert(l.h, c, 0, 8, c), 1001},
        {"VerifyZeroSize", CLP_VerifyCert(l.h, c, 1, 0, c), 1001},
        {"DecryptEmptyPassword", CLP_DecryptPriKey(l.h, 0, txt(""), &p, &n, &p, &n), 1001},
        {"DecryptNegativeIndex", CLP_DecryptPriKey(l.h, -1, c, &p, &n, &p, &n), 1001},
        {"DecryptIndexOutside", CLP_DecryptPriKey(l.h, 3, c, &p, &n, &p, &n), 1001},
        {"RandomNegativeIndex", CLP_GetPriKeyRandom(l.h, -1, c, &p, &n), 1001},
        {"RandomIndexOutside", CLP_GetPriKeyRandom(l.h, 99, c, &p, &n), 1001},
        {"DeleteNegativeIndex", CLP_DeleteCert(l.h, -1, c, c), 1001},
        {"DeleteNoPassword", CLP_DeleteCert(l.h, 0, c, nullptr), 1001},
        {"DeleteIndexOutside", CLP_DeleteCert(l.h, 3, c, txt(kPass)), 1001},
        {"CopyFromMedium3", CLP_CopySelCertToDISK(l.h, 3, 0, 2, c, c), 1005},
        {"CopyNegativeIndex", CLP_CopySelCertToDISK(l.h, 1, -1, 2, c, c), 1001},
        {"CopyKeptNoPassword", CLP_CopyCertToDISK(l.h, 2, c, txt("")), 1001},
        {"CopyforSetDataNoKey", CLP_CopyforSetData(l.h, c, 1, nullptr, 1, nullptr, 0, nullptr, 0), 1001},
        {"VidNoIdn", CLP_VerifyVID(l.h, 0, txt(""), c, c), 1001},
        {"VidNoPassword", CLP_VerifyVID(l.h, 0, c, c, txt("")), 1001},
    };
    for (const Row& r : rows) EXPECT_EQ(r.code, r.want) << r.name;
    tagCERTINFO* rec = new tagCERTINFO();
    // Both ends of the index range are tried with a valid record, so the index alone can be the
    // cause of the refusal.
    EXPECT_EQ(CLP_GetCertInfo(l.h, 3, rec), 1001);
    EXPECT_EQ(CLP_GetCertInfo(l.h, -1, rec), 1001);
    delete rec;
    EXPECT_EQ(CHandOutBuffer::Outstanding() >= 0, true);
}

TEST(Errors, MediaRules) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    EXPECT_EQ(CLP_SetMediaType(l.h, 4, nullptr, 0), 1001);
    // A refused medium must leave the earlier setting in place.
    EXPECT_EQ(l.list()->m_nMediaType, 1);
    char* p = nullptr;
    int n = 0;
    // The list was loaded from medium 1 and index 0 is valid, so the answers below result from the
    // change of medium alone.
    ASSERT_EQ(CLP_SetMediaType(l.h, 6, nullptr, 0), 0);
    EXPECT_EQ(CLP_DecryptPriKey(l.h, 0, txt(kPass), &p, &n, &p, &n), 1005);
    CLP_MemFree(l.h, reinterpret_cast<void**>(&p));
    // Unlike the decryption above, this call reports success on medium 6 and hands out no buffer;
    // callers have to test the pointer, not just the code.
    EXPECT_EQ(CLP_GetPriKeyRandom(l.h, 0, txt(kPass), &p, &n), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CLP_VerifyVID(l.h, 0, txt("8001011234567"), nullptr, txt(kPass)), 1005);
    // Called on the list object itself, because CLP_ChangePassword answers 1003 before it would
    // come to the medium.
    EXPECT_EQ(l.list()->ChangePassword(0, txt(kPass), txt("n")), 1005);
    // Medium 9 is accepted when it is set; the refusal comes at loading.
    ASSERT_EQ(CLP_SetMediaType(l.h, 9, nullptr, 0), 0);
    EXPECT_EQ(CLP_LoadCertList(l.h), 1001);
    ASSERT_EQ(CLP_SetMediaType(l.h, 7, nullptr, 0), 0);
    // The password is the right one, so 1005 can only come from the medium.
    EXPECT_EQ(CLP_DeleteCert(l.h, 0, nullptr, txt(kPass)), 1005);
}

TEST(Errors, NoToolkitInDirectory) {
    qxtest::TempDir empty;
    void* h = nullptr;
    // Initialising fails with 1010 but still stores a handle, which the caller must pass to
    // CLP_UnInitalize.
    EXPECT_EQ(CLP_Initalize(&h, nullptr, 0, 1, txt(empty.path().c_str())), 1010);
    EXPECT_NE(h, nullptr);
    CLP_UnInitalize(h);
}

// A toolkit that answers a PKCS#12 export with success but no image: 1126
// for pairs with and without a key-management pair, and no file is written.
TEST(Errors, EmptyPkcs12Image) {
    Env env;
    const std::string link = env.lib.file("libQXCToolkitV30.so");
    // symlink does not replace an existing name, so the old link goes first. The exchange must
    // precede the Handle, whose construction initialises the interface with this directory.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(QX_PFX_EMPTY_TOOLKIT, link.c_str()), 0);
    Handle l(env);
    ASSERT_EQ(l.init, 0);
    ASSERT_EQ(l.Load(), 0);
    // More than one entry is needed so that the loop meets pairs with and without key management.
    ASSERT_GT(CLP_GetCertCount(l.h), 1);
    for (int i = 0; i < CLP_GetCertCount(l.h); ++i) {
        const std::string file = env.usb.file("out" + std::to_string(i) + ".p12");
        EXPECT_EQ(CLP_ExportPFX(l.h, i, txt(kPass), txt(file.c_str())), 1126) << i;
        EXPECT_FALSE(std::filesystem::exists(file)) << i;
    }
}

TEST(RemDrive, FillsNoMoreThanCounted) {
    Env env;
    Handle l(env);
    tagDRIVEINFO drives[3];
    // The pattern 0x5a makes an element that was not written recognisable.
    std::memset(drives, 0x5a, sizeof drives);
    // Without a count, nothing is written.
    EXPECT_EQ(CLP_GetRemDrive(l.h, drives), 0);
    EXPECT_EQ(static_cast<unsigned char>(drives[0].szMountPath[0]), 0x5au);
    int count = 0;
    ASSERT_EQ(CLP_GetRemDriveCount(l.h, &count), 0);
    // This count is what limits the later CLP_GetRemDrive call.
    ASSERT_EQ(count, 1);
    // Two more drives appear before the list is asked for.
    qxtest::writeFile(env.mtab, "/dev/sdb1 " + env.usb.path() + " vfat rw 0 0\n/dev/sdc1 /media/b vfat rw 0 0\n" +
                                    "/dev/sdd1 /media/c fuseblk rw 0 0\n");
    // Three drives are mounted now, but the caller sized its array by the count of one. The second
    // element must keep the pattern; filling in the new drives would overrun a caller's array.
    ASSERT_EQ(CLP_GetRemDrive(l.h, drives), 0);
    EXPECT_STREQ(drives[0].szMountPath, env.usb.path().c_str());
    EXPECT_EQ(static_cast<unsigned char>(drives[1].szMountPath[0]), 0x5au);
}

TEST(VerifyCert, RootListFailures) {
    Env env;
    std::string cert = FileText(storefx::Store("ys_sign.cer"));
    char msg[64];
    {
        Handle l(env);
        // The buffer starts full of 'x', so an empty text afterwards was written by the call and
        // not left over.
        std::memset(msg, 'x', sizeof msg);
        EXPECT_EQ(CLP_VerifyCert(l.h, &cert[0], static_cast<int>(cert.size()), sizeof msg, msg), 1120);
        EXPECT_EQ(msg[0], 0);  // no CA entries: no toolkit text
    }
    // One unreachable directory: the toolkit refuses for want of a root.
    env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n[CA_INFO1]\nCA_DN=cn=Root CA,o=Test,c=KR\n"
             "DIR_URL=http://127.0.0.1:1/dir\n");
    // A new handle is made after the settings were rewritten; the first one ended with its block.
    Handle l(env);
    std::memset(msg, 'x', sizeof msg);
    EXPECT_EQ(CLP_VerifyCert(l.h, &cert[0], static_cast<int>(cert.size()), sizeof msg, msg), 1120);
    // This time the refusal comes with a text. It must be there and must end inside the 64 bytes
    // given.
    EXPECT_GT(std::strlen(msg), 0u);
    EXPECT_LT(std::strlen(msg), sizeof msg);
    // One byte has room for the terminator alone, so the text comes back empty while the code is
    // still 1120.
    char one[1] = {'x'};
    EXPECT_EQ(CLP_VerifyCert(l.h, &cert[0], static_cast<int>(cert.size()), 1, one), 1120);
    EXPECT_EQ(one[0], 0);
}

TEST(RootList, CountAndAddresses) {
    Env env;
    env.Conf("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=4\n"
             "[CA_INFO1]\nCA_DN=cn=Root CA,o=A,c=KR\nDIR_URL=ldap://a\n"
             "[CA_INFO2]\nCA_DN=cn=Sub CA,o=A,c=KR\nDIR_URL=ldap://b\n"
             "[CA_INFO3]\nCA_DN=cn=root ca,o=lower,c=KR\nDIR_URL=ldap://c\n"
             "[CA_INFO4]\nCA_DN=CN=Root CA,OU=MPKI,O=Ministry of National Defense,C=KR\nDIR_URL=ldap://d\n");
    Handle l(env);
    CLoadExtra* extra = l.list()->m_pLoadExtra;
    int count = 0;
    ASSERT_EQ(extra->GetRootCertCount(extra->m_szConfFile, &count), 0);
    // Entries 1 and 4 are expected. "Sub CA" is no root, and "root ca" in lower case does not
    // count either, while the tag in front may be "cn" or "CN".
    ASSERT_EQ(count, 2);
    // GetRootCertURL is given no array size, so the array must have at least as many elements as
    // GetRootCertCount reported.
    tagROOTCERTURLINFO roots[2] = {};
    ASSERT_EQ(extra->GetRootCertURL(extra->m_szConfFile, roots), 0);
    EXPECT_STREQ(roots[0].szDirURL, "ldap://a");
    // The results are packed: the fourth section lands in the second element, right after the
    // first match.
    EXPECT_STREQ(roots[1].szCADN, "CN=Root CA,OU=MPKI,O=Ministry of National Defense,C=KR");
    EXPECT_EQ(extra->GetRootCertCount(txt(""), &count), 1001);
    env.Conf("[VALIDATOIN_OPTION]\n");
    // The handle is the same as before, so the new answer shows that the settings are read again
    // at each count. Without CA_INFO_COUNT the result is 1100.
    EXPECT_EQ(extra->GetRootCertCount(extra->m_szConfFile, &count), 1100);
}

// ---- copying, re-encrypting, deleting ----

bool OpensslOpens(const std::string& keyFile, const std::string& password) {
    std::string out;
    // The legacy provider adds older ciphers to those of the default one. Naming a provider turns
    // off the automatic loading of the default, so both are listed. A wrong password makes openssl
    // exit with an error, which gives false here.
    return qxtest::openssl("pkcs8 -inform DER -in " + qxtest::shq(keyFile) + " -passin pass:" + password +
                               " -provider legacy -provider default -out /dev/null",
                           &out) == 0;
}

// The first file under root whose name ends with name.
std::string FindFile(const std::string& root, const std::string& name) {
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string f = e.path().filename().string();
        // The length is compared first because the subtraction would wrap around for a shorter
        // name. With "ab_sig.key" and "_sig.key" the comparison starts at 10 - 8 = 2.
        if (f.size() >= name.size() && f.compare(f.size() - name.size(), name.size(), name) == 0)
            return e.path().string();
    }
    // An empty text means that nothing matched. The order of the walk is not defined, so a suffix
    // should fit one file if the choice matters.
    return std::string();
}

TEST(Copy, SeedPairToRemovableOpensInOpenssl) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    const int ys = l.Find(kYsSerial);
    ASSERT_GE(ys, 0);
    qxtest::TempDir target;
    // The first medium number and the index name the source entry, the second number and the path
    // name the target.
    ASSERT_EQ(CLP_CopySelCertToDISK(l.h, 1, ys, 2, txt(target.path().c_str()), txt(kPass)), 0);
    const std::string cert = FindFile(target.path(), "signCert.der");
    ASSERT_FALSE(cert.empty());
    std::string out;
    EXPECT_EQ(qxtest::openssl("x509 -inform DER -noout -in " + qxtest::shq(cert), &out), 0) << out;
    // The names of the directories below the target are left to the copy; the test derives them
    // from where the certificate was found.
    const std::string dir = cert.substr(0, cert.rfind('/'));
    for (const char* f : {"signPri.key", "kmPri.key"}) {
        EXPECT_TRUE(OpensslOpens(dir + "/" + f, kPass)) << f;
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner and nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Certificates are not encrypted again, so the copy must equal the fixture byte for byte.
    EXPECT_TRUE(Same(FileText(dir + "/kmCert.der"), FileText(storefx::Store("ys_km.cer"))));
}

TEST(Copy, AriaKeyOpensAgainInTheToolkit) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    const int gpki = l.Find(kGpkiSerial);
    ASSERT_GE(gpki, 0);
    qxtest::TempDir target;
    // One password opens the listed key and encrypts the copy.
    ASSERT_EQ(CLP_CopySelCertToDISK(l.h, 1, gpki, 2, txt(target.path().c_str()), txt(kPass)), 0);
    const std::string key = FindFile(target.path(), "_sig.key");
    // Listed again from the drive, the copied key opens with its password.
    ASSERT_EQ(l.Load(2, target.path().c_str()), 0);
    const int copied = l.Find(kGpkiSerial);
    ASSERT_GE(copied, 0);
    char *sign = nullptr, *km = nullptr;
    int signLen = 0, kmLen = 0;
    // Tried first with a wrong password: a key that had been stored in the clear or under some
    // other password would not give 1113 here and then open below.
    EXPECT_EQ(CLP_DecryptPriKey(l.h, copied, txt("wrong"), &sign, &signLen, &km, &kmLen), 1113);
    CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));
    ASSERT_EQ(CLP_DecryptPriKey(l.h, copied, txt(kPass), &sign, &signLen, &km, &kmLen), 0);
    EXPECT_TRUE(Same(Bytes(sign, signLen), OpensslPlainKey(storefx::Store("gpki_sig.key"), kPass)));
    CLP_MemFree(l.h, reinterpret_cast<void**>(&sign));
    CLP_MemFree(l.h, reinterpret_cast<void**>(&km));
}

TEST(Copy, KeptPairMismatchAndWrongPassword) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    qxtest::TempDir target;
    std::string cert = FileText(storefx::Store("ys_sign.cer"));
    std::string otherKey = OpensslPlainKey(storefx::Store("ys2_sign.key"), kPass);
    // The certificate of one entry is put together with the key of another. Handing the pair over
    // succeeds, and the mismatch is reported with 1130 when it is to be written.
    ASSERT_EQ(CLP_CopyforSetData(l.h, &cert[0], static_cast<int>(cert.size()), &otherKey[0],
                                 static_cast<int>(otherKey.size()), nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(CLP_CopyCertToDISK(l.h, 2, txt(target.path().c_str()), txt("p")), 1130);
    // The pair is checked before anything is created, so not even a directory may be left on the
    // target.
    EXPECT_TRUE(std::filesystem::is_empty(target.path()));
    std::string key = OpensslPlainKey(storefx::Store("ys_sign.key"), kPass);
    // A second CLP_CopyforSetData replaces the mismatched pair kept in the handle.
    ASSERT_EQ(CLP_CopyforSetData(l.h, &cert[0], static_cast<int>(cert.size()), &key[0], static_cast<int>(key.size()),
                                 nullptr, 0, nullptr, 0),
              0);
    // The kept key is already plain, so this password has nothing to open; it encrypts the new
    // file, as the openssl check then shows.
    EXPECT_EQ(CLP_CopyCertToDISK(l.h, 2, txt(target.path().c_str()), txt("kept-pass")), 0);
    EXPECT_TRUE(OpensslOpens(FindFile(target.path(), "signPri.key"), "kept-pass"));
    const int ys = l.Find(kYsSerial);
    EXPECT_EQ(CLP_CopySelCertToDISK(l.h, 1, ys, 2, txt(target.path().c_str()), txt("wrong")), 1113);
}

TEST(ChangeAndDelete, ThroughTheList) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    const int ys = l.Find(kYsSerial);
    ASSERT_GE(ys, 0);
    const std::string dir = env.home.path() + "/NPKI/yessign/USER/ys1";
    // Goes through the list object, since CLP_ChangePassword itself answers 1003.
    ASSERT_EQ(l.list()->ChangePassword(ys, txt(kPass), txt("changed-pass")), 0);
    for (const char* f : {"signPri.key", "kmPri.key"}) {
        EXPECT_TRUE(OpensslOpens(dir + "/" + f, "changed-pass")) << f;
        // The old password must stop working on both files; a change that reached just one of the
        // two keys would fail here or in the line above.
        EXPECT_FALSE(OpensslOpens(dir + "/" + f, kPass)) << f;
    }
    // Deletion opens the key first. With the old password it answers 1113 and the files stay where
    // they are.
    EXPECT_EQ(CLP_DeleteCert(l.h, ys, nullptr, txt(kPass)), 1113);
    EXPECT_TRUE(std::filesystem::exists(dir + "/signPri.key"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/kmCert.der"));
    // The list was not loaded again after the change, so its record must already hold the newly
    // encrypted key for this password to work.
    EXPECT_EQ(CLP_DeleteCert(l.h, ys, nullptr, txt("changed-pass")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir));
    ASSERT_EQ(l.Load(), 0);
    // Three fixture entries less the deleted one leave two.
    EXPECT_EQ(CLP_GetCertCount(l.h), 2);
}

// The virtual-ID holder's certificate issued again by its CA with the
// fields every listed certificate has (key usage, CRL distribution point,
// policy), as DER in path.
bool IssueVidHolder(const qxtest::TempDir& scratch, const std::string& path) {
    const std::string ca = scratch.file("ca.pem"), req = scratch.file("holder.csr"), ext = scratch.file("ext");
    qxtest::writeFile(ext, std::string("keyUsage=critical,digitalSignature,nonRepudiation\n"
                                 "crlDistributionPoints=URI:http://127.0.0.1:1/ca.crl\n"
                                 "certificatePolicies=1.2.410.200004.5.2.1.2\n"));
    std::string out;
    // Three openssl runs, stopping at the first that fails: the CA certificate is turned into PEM,
    // the holder's certificate becomes a request that keeps its extensions, and the CA signs that
    // request with the extra fields added. copyall is needed in both later steps, or the virtual
    // ID would be lost on the way.
    return qxtest::openssl("x509 -inform DER -in " + qxtest::shq(VidCert("ca.der")) + " -out " + qxtest::shq(ca), &out) == 0 &&
           qxtest::openssl("x509 -inform DER -in " + qxtest::shq(VidCert("vid.der")) +
                               " -x509toreq -copy_extensions copyall -signkey " + qxtest::shq(VidCert("vid.key.pem")) +
                               " -out " + qxtest::shq(req),
                           &out) == 0 &&
           qxtest::openssl("x509 -req -in " + qxtest::shq(req) + " -CA " + qxtest::shq(ca) + " -CAkey " +
                               qxtest::shq(VidCert("ca.key.pem")) + " -set_serial 0x0b -days 3650" +
                               " -copy_extensions copyall -extfile " + qxtest::shq(ext) + " -outform DER -out " +
                               qxtest::shq(path),
                           &out) == 0;
}

// The holder's identity checked through the list on the entry it lists: the
// virtual ID in the certificate against the random in the holder's key file.
TEST(VerifyVid, ThroughTheListOnAListedEntry) {
    Env env;
    qxtest::TempDir scratch;
    const std::string at = env.home.path() + "/NPKI/yessign/USER/vid";
    // openssl does not create directories for its output, so this comes before the certificate is
    // issued.
    std::filesystem::create_directories(at);
    ASSERT_TRUE(IssueVidHolder(scratch, at + "/signCert.der"));
    std::filesystem::copy_file(Keys("vid_sign.key"), at + "/signPri.key");
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    // "0b" is the serial number set when the certificate was issued; a failed lookup prints the
    // list's log.
    const int i = l.Find("0b");
    ASSERT_GE(i, 0) << FileText(env.lib.file("list.log"));
    const std::string idn = Holder("idn");
    // Changes just the last character: a final 7 becomes 8, and another ending becomes 7. The
    // number has the same length and is certain to differ.
    std::string other = idn.substr(0, idn.size() - 1) + (idn.back() == '7' ? "8" : "7");
    EXPECT_EQ(CLP_VerifyVID(l.h, i, txt(idn.c_str()), nullptr, txt(kPass)), 0);
    // A wrong number gives 1132 and a wrong password 1113, so a caller can tell the two apart.
    EXPECT_EQ(CLP_VerifyVID(l.h, i, txt(other.c_str()), nullptr, txt(kPass)), 1132);
    EXPECT_EQ(CLP_VerifyVID(l.h, i, txt(idn.c_str()), nullptr, txt("wrong-pass")), 1113);
    // A listed entry whose key holds no random value never matches.
    const int ys = l.Find(kYsSerial);
    ASSERT_GE(ys, 0);
    EXPECT_EQ(CLP_VerifyVID(l.h, ys, txt(idn.c_str()), nullptr, txt(kPass)), 1118);
    // The count used as an index is one past the last entry.
    EXPECT_EQ(CLP_VerifyVID(l.h, CLP_GetCertCount(l.h), txt(idn.c_str()), nullptr, txt(kPass)), 1001);
}

TEST(Export, BothPairsReadByOpenssl) {
    Env env;
    Handle l(env);
    ASSERT_EQ(l.Load(), 0);
    const int ys = l.Find(kYsSerial);
    qxtest::TempDir out;
    const std::string file = out.file("both.p12");
    // The password must open the listed keys before anything is exported, and the same password
    // then protects the new file.
    EXPECT_EQ(CLP_ExportPFX(l.h, ys, txt("wrong"), txt(file.c_str())), 1113);
    ASSERT_EQ(CLP_ExportPFX(l.h, ys, txt(kPass), txt(file.c_str())), 0);
    std::string info;
    // -nodes writes the keys out unencrypted, so the plain header looked for below appears once
    // openssl has opened the file and a key in it.
    ASSERT_EQ(qxtest::openssl("pkcs12 -info -legacy -nodes -in " + qxtest::shq(file) + " -passin pass:" + kPass, &info),
              0)
        << info;
    EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos);
}

TEST(Exports, EveryClpFunctionResolvesFromTheLibrary) {
    std::string out;
    // Reads the dynamic symbol table, which is what a program linking to or loading the library
    // can resolve.
    ASSERT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_CERTOLAN_SO), &out), 0);
    std::set<std::string> defined;
    for (const std::string& line : qxtest::linesOf(out)) {
        size_t sp = line.rfind(' ');
        // Keeps exported functions: nm prints address, type and name, and T marks a global symbol
        // in the code section.
        if (sp == std::string::npos || line.find(" T ") == std::string::npos) continue;
        std::string name = line.substr(sp + 1);
        // From "CLP_MemFree@@V1" this leaves "CLP_MemFree". Without an '@', find gives npos and
        // the whole name is kept.
        defined.insert(name.substr(0, name.find('@')));  // without its version
    }
    const char* names[] = {
        "CLP_Initalize", "CLP_UnInitalize", "CLP_SetType", "CLP_SetMediaType", "CLP_GetRemDriveCount",
        "CLP_GetRemDrive", "CLP_LoadCertList", "CLP_GetCertCount", "CLP_GetCertInfo", "CLP_LoadMemoryCert",
        "CLP_ImportPFX", "CLP_ExportPFX", "CLP_VerifyCert", "CLP_DecryptPriKey", "CLP_GetPriKeyRandom",
        "CLP_DeleteCert", "CLP_CopySelCertToDISK", "CLP_CopyforSetData", "CLP_CopyCertToDISK", "CLP_VerifyVID",
        "CLP_MemFree", "CLP_USIMType", "CLP_CopyCertToPKCS11", "CLP_CopyCertToSMCARD", "CLP_ChangePassword",
        "CLP_MediaConnect", "CLP_MediaDisConnect", "CLP_PKCS11SetArgs", "CLP_SetCardPINumber", "CLP_Phone_UbiKey",
        "CLP_SetNCheckRootCert", "CLP_GetRootCertInfo", "CLP_InstallRootCert", "CLP_PKCS11Login",
        "CLP_GetPKCS11DeviceInfo", "CLP_GetPKCS11DeviceList", "CLP_VerifyPKCS11Signature", "CLP_PKCS11TokenInfo",
    };
    for (const char* n : names) EXPECT_EQ(defined.count(n), 1u) << n;
    size_t clp = 0;
    // The comparison adds 1 for a name that starts with "CLP_" and 0 otherwise.
    for (const std::string& d : defined) clp += d.rfind("CLP_", 0) == 0;
    // The loop above finds a function that is missing; the equal count finds one too many. An
    // export added to the library therefore has to be added to names as well.
    EXPECT_EQ(clp, sizeof names / sizeof names[0]);
}

}  // namespace
