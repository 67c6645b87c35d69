// Every (pointer, length) entry of the certificate manager's exports (the
// list interface, the profile reader, the utility class and the byte buffer
// it takes): a length of 0 or less never touches the pointer and gives what
// the entry gives for a null pointer with that length. The pointer is the
// first byte of an inaccessible page, so a read or write faults in the plain
// build as well as under the address checker; each call runs in a child of
// its own.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Binary.h"
#include "ClpFixture.h"
#include "GuardPage.h"
#include "LibFile.h"
#include "Util.h"

namespace {

using keyfx::Env;
using keyfx::Handle;

// Filler for the arguments a row does not test. The array is writable because some entries take a
// plain char pointer, and kLen is 16, without the terminator.
char kBytes[] = "0123456789abcdef";
constexpr int kLen = sizeof(kBytes) - 1;

// One entry with one of its pointer and length pairs left open. call puts p and n there, supplies
// the rest itself, and returns a number that stands for the outcome: the entry's own code, or a
// resulting length where there is none.
struct Range {
    const char* name;
    std::function<int(Env& env, char* p, int n)> call;
};

// Gives each call a new list with the media type set before f uses it; f's result is passed
// through.
int onMemoryList(Env& env, const std::function<int(void* h)>& f) {
    Handle l(env);
    CLP_SetMediaType(l.h, 6, keyfx::txt(""), 0);
    return f(l.h);
}

// Built once, on the first call, and returned by reference. A new entry needs only a row here,
// with p and n in exactly one position.
const std::vector<Range>& ranges() {
    static const std::vector<Range> rows = {
        {"CLP_LoadMemoryCert.signCert",
         [](Env& env, char* p, int n) {
             return onMemoryList(env, [&](void* h) {
                 return CLP_LoadMemoryCert(h, p, n, kBytes, kLen, nullptr, 0, nullptr, 0);
             });
         }},
        {"CLP_LoadMemoryCert.signKey",
         [](Env& env, char* p, int n) {
             return onMemoryList(env, [&](void* h) {
                 return CLP_LoadMemoryCert(h, kBytes, kLen, p, n, nullptr, 0, nullptr, 0);
             });
         }},
        {"CLP_LoadMemoryCert.kmCert",
         [](Env& env, char* p, int n) {
             return onMemoryList(env, [&](void* h) {
                 // The kmCert and kmKey rows fill the other three pairs, so the tested one is the
                 // only empty pair; the sign rows leave both km pairs null.
                 return CLP_LoadMemoryCert(h, kBytes, kLen, kBytes, kLen, p, n, kBytes, kLen);
             });
         }},
        {"CLP_LoadMemoryCert.kmKey",
         [](Env& env, char* p, int n) {
             return onMemoryList(env, [&](void* h) {
                 return CLP_LoadMemoryCert(h, kBytes, kLen, kBytes, kLen, kBytes, kLen, p, n);
             });
         }},
        {"CLP_VerifyCert.cert",
         [](Env& env, char* p, int n) {
             Handle l(env);
             char message[256];
             return CLP_VerifyCert(l.h, p, n, sizeof message, message);
         }},
        {"CLP_VerifyCert.message",
         [](Env& env, char* p, int n) {
             Handle l(env);
             // The length comes before the pointer in this pair, so n and p are swapped compared
             // with the other rows.
             return CLP_VerifyCert(l.h, kBytes, kLen, n, p);
         }},
        {"CLP_CopyforSetData.signCert",
         [](Env& env, char* p, int n) {
             Handle l(env);
             return CLP_CopyforSetData(l.h, p, n, kBytes, kLen, kBytes, kLen, kBytes, kLen);
         }},
        {"CLP_CopyforSetData.signKey",
         [](Env& env, char* p, int n) {
             Handle l(env);
             return CLP_CopyforSetData(l.h, kBytes, kLen, p, n, kBytes, kLen, kBytes, kLen);
         }},
        {"CLP_CopyforSetData.kmCert",
         [](Env& env, char* p, int n) {
             Handle l(env);
             return CLP_CopyforSetData(l.h, kBytes, kLen, kBytes, kLen, p, n, kBytes, kLen);
         }},
        {"CLP_CopyforSetData.kmKey",
         [](Env& env, char* p, int n) {
             Handle l(env);
             return CLP_CopyforSetData(l.h, kBytes, kLen, kBytes, kLen, kBytes, kLen, p, n);
         }},
        {"FileGetPrivateProfileString.out",
         [](Env& env, char* p, int n) {
             // The string has to outlive the call, which gets a writable pointer into it. In this
             // row p is the output buffer, so the page guards against writes.
             std::string file = env.lib.file("RIVAV_LOG.ini");
             return FileGetPrivateProfileString(keyfx::txt("KV_Info"), keyfx::txt("PATH"), keyfx::txt(""), p, n,
                                                &file[0]);
         }},
        {"CUtil::HexStringToBin",
         [](Env&, char* p, int n) {
             char out[8];
             // Starts at 0 so that a call returning without setting it still gives a defined
             // answer.
             int outLen = 0;
             CUtil().HexStringToBin(p, n, out, &outLen);
             return outLen;
         }},
        {"CUtil::toHexString",
         [](Env&, char* p, int n) {
             char* hex = CUtil().toHexString(p, n);
             // -2 marks a null result; strlen cannot give it, so null and an empty string stay
             // distinct.
             const int rc = hex ? static_cast<int>(std::strlen(hex)) : -2;
             delete[] hex;
             return rc;
         }},
        {"CBinary::CBinary", [](Env&, char* p, int n) { return CBinary(p, n).m_nLength; }},
        {"CBinary::set",
         [](Env&, char* p, int n) {
             // Starts with 16 bytes, so a set that leaves the buffer alone answers differently
             // from one that empties it.
             CBinary b(kBytes, kLen);
             b.set(p, n);
             return b.m_nLength;
         }},
    };
    return rows;
}

// False means the call did not come back, which the test reports as a fault; rc is meaningful only
// after true.
bool answer(const Range& row, Env& env, char* p, int n, int* rc) {
    return qxtest::callInChild([&] { return row.call(env, p, n); }, rc);
}

TEST(EmptyRange, NeverTouchedAndAnswerAsNull) {
    Env env;
    qxtest::GuardPage guard;
    ASSERT_NE(guard.end(), nullptr);
    for (const Range& row : ranges()) {
        SCOPED_TRACE(row.name);
        // 0 is the boundary; -1 catches code that tests only for zero or turns the length into a
        // huge unsigned count.
        for (int n : {0, -1}) {
            SCOPED_TRACE(n);
            int nullCode = 0, rc = 0;
            // The null answer is the reference, so the test stops without it. A fault on the guard
            // page is only recorded, and the remaining rows still run.
            ASSERT_TRUE(answer(row, env, nullptr, n, &nullCode));
            EXPECT_TRUE(answer(row, env, guard.text(), n, &rc)) << "the call faulted";
            // The answers are compared with each other, not with a fixed code, so an entry may
            // change its error value as long as both cases change together.
            EXPECT_EQ(rc, nullCode);
            std::printf("%-34s %2d -> %d\n", row.name, n, rc);
        }
    }
}

}  // namespace
