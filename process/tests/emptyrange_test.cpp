// ctest-shards: 4
// Every export of the library that takes a (pointer, length) pair: a length
// of 0 or less never reads the pointer and gives what the entry gives for a
// null pointer with that length. The pointer is the first byte of an
// inaccessible page, so a read faults in the plain build as well as under the
// address checker; each call runs in a child of its own on a fresh handle.
// The signing and login exports, which open the certificate selection
// window first, take their ranges through the same CallerArg copy as the
// rows here and are left out.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CryptoProcAPI.h"
#include "GuardPage.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"

namespace {

// Mutable arrays, because the exports take plain char*. They fill the arguments a row is not
// probing; kKey stands in for keys, IVs, certificates and data alike, so many calls are expected
// to return an error code, and the test only asks that both runs return the same one.
char kSid[] = "sid-1";
char kKey[] = "0123456789abcdef";
char kIdn[] = "8001011234567";
char kPw[] = "password";
// sizeof counts the terminating NUL, so one is taken off: kSid gives 6 - 1 = 5 and kKey gives 17 -
// 1 = 16. This works only while they are arrays; on a pointer sizeof would give the pointer's
// size.
constexpr int kSidLen = sizeof(kSid) - 1;
constexpr int kKeyLen = sizeof(kKey) - 1;

// One row per probed argument, not per export: an export with several ranges has a row for each,
// told apart by the suffix after the dot.
struct Range {
    // Also becomes the gtest case name once dots are turned into underscores, so it must stay
    // unique after that change.
    const char* name;
    // Picks the setup branch in answer(). The handle travels as void*, so the compiler cannot
    // catch a row whose flag does not match its export.
    bool kvp;  // a KVP_ handle (else a CTP_ one)
    // Puts p and n in the slot under test and fixed non-empty values in the other ranges, so the
    // pointer is the only thing that differs between the two compared runs.
    std::function<int(void* h, char* p, int n)> call;
};

// Output block and length of a CTP_ call, released after it.
struct Block {
    // Starts null so the destructor never passes an indeterminate pointer to CTP_MemFree when a
    // call returns without setting its outputs. q and m serve the calls that give back two blocks.
    char* p = nullptr;
    int n = 0;
    char* q = nullptr;
    int m = 0;
    // Runs after the row's return value has been computed, so releasing the blocks cannot change
    // the code being compared.
    ~Block() {
        CTP_MemFree(&p);
        CTP_MemFree(&q);
    }
};

// Built on the first call and then shared by the case count, the case names and the test body, so
// an index means the same row in all three.
const std::vector<Range>& ranges() {
    static const std::vector<Range> rows = {
        {"CTP_SetSeverCert", false, [](void* h, char* p, int n) { return CTP_SetSeverCert(h, false, p, n); }},
        {"CTP_SetKeyNIV.key", false, [](void* h, char* p, int n) { return CTP_SetKeyNIV(h, p, n, kKey, kKeyLen); }},
        {"CTP_SetKeyNIV.iv", false, [](void* h, char* p, int n) { return CTP_SetKeyNIV(h, kKey, kKeyLen, p, n); }},
        {"CTP_Base64Encode", false,
         [](void* h, char* p, int n) { Block b; return CTP_Base64Encode(h, p, n, &b.p, &b.n); }},
        {"CTP_Base64Decode", false,
         [](void* h, char* p, int n) { Block b; return CTP_Base64Decode(h, p, n, &b.p, &b.n); }},
        {"CTP_EncryptData.key", false,
         [](void* h, char* p, int n) {
             // Local to the lambda, so its blocks are released before answer() closes the handle.
             Block b;
             return CTP_EncryptData(h, 64, false, p, n, kKey, kKeyLen, kKey, kKeyLen, &b.p, &b.n);
         }},
        {"CTP_EncryptData.iv", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_EncryptData(h, 64, false, kKey, kKeyLen, p, n, kKey, kKeyLen, &b.p, &b.n);
         }},
        {"CTP_EncryptData.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_EncryptData(h, 64, false, kKey, kKeyLen, kKey, kKeyLen, p, n, &b.p, &b.n);
         }},
        {"CTP_DecryptData.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_DecryptData(h, 64, false, kKey, kKeyLen, kKey, kKeyLen, p, n, &b.p, &b.n);
         }},
        {"CTP_EnvelopedData", false,
         [](void* h, char* p, int n) { Block b; return CTP_EnvelopedData(h, 0, false, p, n, &b.p, &b.n); }},
        {"CTP_SignedData.cert", false,
         [](void* h, char* p, int n) {
             // Signing gives two outputs, so both pairs of the block are used: p with n, and q
             // with m.
             Block b;
             return CTP_SignedData(h, 0, false, p, n, kKey, kKeyLen, kKey, kKeyLen, &b.p, &b.n, &b.q, &b.m);
         }},
        {"CTP_SignedData.key", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_SignedData(h, 0, false, kKey, kKeyLen, p, n, kKey, kKeyLen, &b.p, &b.n, &b.q, &b.m);
         }},
        {"CTP_SignedData.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_SignedData(h, 0, false, kKey, kKeyLen, kKey, kKeyLen, p, n, &b.p, &b.n, &b.q, &b.m);
         }},
        {"CTP_Signature.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_Signature(h, 4, false, kKey, kKeyLen, kKey, kKeyLen, p, n, &b.p, &b.n, &b.q, &b.m);
         }},
        {"CTP_EnvelopSignedData.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_EnvelopSignedData(h, 0, false, kKey, kKeyLen, kKey, kKeyLen, p, n, &b.p, &b.n);
         }},
        {"CTP_EncryptSignedData.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_EncryptSignedData(h, 64, false, kKey, kKeyLen, kKey, kKeyLen, kKey, kKeyLen, kKey, kKeyLen,
                                          p, n, &b.p, &b.n);
         }},
        {"CTP_SignedDataPersnalInfo.data", false,
         [](void* h, char* p, int n) {
             Block b;
             return CTP_SignedDataPersnalInfo(h, kKey, kKeyLen, kKey, kKeyLen, p, n, false, false, false, false, &b.p,
                                              &b.n);
         }},
        {"CTP_VerifyVID.cert", false,
         [](void* h, char* p, int n) { return CTP_VerifyVID(h, p, n, kKey, kKeyLen, kIdn); }},
        {"CTP_VerifyVID.random", false,
         [](void* h, char* p, int n) { return CTP_VerifyVID(h, kKey, kKeyLen, p, n, kIdn); }},
        {"CTP_PBKDF2.salt", false,
         [](void* h, char* p, int n) {
             // A real 32-byte output buffer, which leaves the salt as the only range that can
             // fault.
             unsigned char out[32];
             return CTP_PBKDF2(h, reinterpret_cast<unsigned char*>(p), n, 10, kPw, out, sizeof out);
         }},
        {"CTP_PBKDF2.out", false,
         [](void* h, char* p, int n) {
             // Here the probed range is the output, so the row checks that nothing is written: the
             // page refuses writes as well as reads.
             return CTP_PBKDF2(h, reinterpret_cast<unsigned char*>(kKey), kKeyLen, 10, kPw,
                               reinterpret_cast<unsigned char*>(p), n);
         }},
        {"KVP_SetServerCert", true, [](void* h, char* p, int n) { return KVP_SetServerCert(h, p, n); }},
        {"KVP_SetSessionID", true, [](void* h, char* p, int n) { return KVP_SetSessionID(h, p, n); }},
        {"KVP_SetGlobalSessionID", true, [](void* h, char* p, int n) { return KVP_SetGlobalSessionID(h, p, n); }},
        {"KVP_CheckCreateSession", true, [](void* h, char* p, int n) { return KVP_CheckCreateSession(h, p, n); }},
        {"KVP_SetSessionKeyExchange.sid", true,
         [](void* h, char* p, int n) { return KVP_SetSessionKeyExchange(h, p, n, kKey, kKeyLen, kKey, kKeyLen); }},
        {"KVP_SetSessionKeyExchange.challenge", true,
         [](void* h, char* p, int n) { return KVP_SetSessionKeyExchange(h, kSid, kSidLen, p, n, kKey, kKeyLen); }},
        {"KVP_SetSessionKeyExchange.extra", true,
         [](void* h, char* p, int n) { return KVP_SetSessionKeyExchange(h, kSid, kSidLen, kKey, kKeyLen, p, n); }},
        {"KVP_EnvelopData.sid", true, [](void* h, char* p, int n) { return KVP_EnvelopData(h, p, n, kKey, kKeyLen); }},
        {"KVP_EnvelopData.data", true,
         [](void* h, char* p, int n) { return KVP_EnvelopData(h, kSid, kSidLen, p, n); }},
        {"KVP_EncryptData.sid", true, [](void* h, char* p, int n) { return KVP_EncryptData(h, p, n, kKey, kKeyLen); }},
        {"KVP_EncryptData.data", true,
         [](void* h, char* p, int n) { return KVP_EncryptData(h, kSid, kSidLen, p, n); }},
        {"KVP_DecryptData.frame", true,
         [](void* h, char* p, int n) { return KVP_DecryptData(h, kSid, kSidLen, p, n); }},
        {"KVP_EncryptData2.data", true,
         [](void* h, char* p, int n) { return KVP_EncryptData2(h, kSid, kSidLen, p, n); }},
        {"KVP_DecryptData2.frame", true,
         [](void* h, char* p, int n) { return KVP_DecryptData2(h, kSid, kSidLen, p, n); }},
        {"KVP_NS_EnvelopData.data", true,
         [](void* h, char* p, int n) { return KVP_NS_EnvelopData(h, kSid, kSidLen, p, n); }},
        {"KVP_NS_Encrypt.data", true, [](void* h, char* p, int n) { return KVP_NS_Encrypt(h, kSid, kSidLen, p, n); }},
        {"KVP_NS_Decrypt.data", true, [](void* h, char* p, int n) { return KVP_NS_Decrypt(h, kSid, kSidLen, p, n); }},
        {"KVP_SetCertAndPrikey.cert", true,
         [](void* h, char* p, int n) { return KVP_SetCertAndPrikey(h, p, n, kKey, kKeyLen); }},
        {"KVP_SetCertAndPrikey.key", true,
         [](void* h, char* p, int n) { return KVP_SetCertAndPrikey(h, kKey, kKeyLen, p, n); }},
        {"KVP_GetCertKeyRandom", true,
         [](void* h, char* p, int n) {
             // Block does not fit here, since KVP_MemFree needs the handle as well as the pointer.
             char* out = nullptr;
             int len = 0;
             // Kept in a local so the block can be released while the handle is still open and the
             // call's own code is still what is returned.
             const int rc = KVP_GetCertKeyRandom(h, p, n, &out, &len);
             KVP_MemFree(h, reinterpret_cast<void**>(&out));
             return rc;
         }},
    };
    return rows;
}

// Keeps two results apart: the return value says whether the child came back with an answer, and
// rc receives the code the export gave. A fault therefore cannot be mistaken for an error code.
bool answer(const Range& row, const std::string& install, char* p, int n, int* rc) {
    return qxtest::callInChild(
        [&] {
            // Created inside the lambda, hence in the child, so no handle state carries over from
            // one call to the next.
            void* h = nullptr;
            if (row.kvp) {
                h = new CKestrovanProcessInterface(0, 48, 2, nullptr);
                KVP_Init(h, 48, 2, const_cast<char*>(install.c_str()));
                const int r = row.call(h, p, n);
                KVP_UnInit(h);
                return r;
            }
            // A failed start ends the child with -1 before the row is called.
            if (CTP_Initalize(&h, nullptr, 0, const_cast<char*>(install.c_str())) != 0) return -1;
            // The KVP_ branch passes 48 through its constructor and KVP_Init; a CTP_ handle gets
            // it in this separate call, which must come before the row runs.
            CTP_SetSymAlg(h, 48);
            const int r = row.call(h, p, n);
            CTP_UnInitalize(h);
            return r;
        },
        rc);
}

// The parameter is an index into ranges() rather than a Range, so gtest has a plain number to copy
// and print instead of a struct holding a std::function.
class EmptyRange : public ::testing::TestWithParam<size_t> {};

TEST_P(EmptyRange, NeverReadAndAnswerAsNull) {
    ptest::InstallDir install;
    qxtest::GuardPage guard;
    // Without the page the second run would prove nothing, so the test stops here.
    ASSERT_NE(guard.end(), nullptr);
    const Range& row = ranges()[GetParam()];
    // 0 is the plain empty range. -1 catches a check that only compares with zero, or a length
    // converted to an unsigned size, where -1 becomes a huge count.
    for (int n : {0, -1}) {
        SCOPED_TRACE(n);
        int nullCode = 0, rc = 0;
        // The null run comes first as the baseline. It is an ASSERT because without its code there
        // is nothing to compare; the guarded run below is an EXPECT, so a fault at 0 still lets -1
        // be tried.
        ASSERT_TRUE(answer(row, install.path(), nullptr, n, &nullCode));
        EXPECT_TRUE(answer(row, install.path(), guard.text(), n, &rc)) << "the call faulted";
        // Compared with the null run, not with a fixed number, so each export may keep its own
        // error code.
        EXPECT_EQ(rc, nullCode);
        std::printf("%-38s %2d -> %d\n", row.name, n, rc);
    }
}

// One case per entry, named after it, so the table runs in shards.
INSTANTIATE_TEST_SUITE_P(Entries, EmptyRange, ::testing::Range<size_t>(0, ranges().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = ranges()[info.param].name;
                             // gtest allows only letters, digits and underscores in a case name,
                             // so CTP_SetKeyNIV.key becomes CTP_SetKeyNIV_key. A row name with any
                             // other sign needs handling here too.
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

}  // namespace
