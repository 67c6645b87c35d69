// Every export of the library that takes a (pointer, length) pair: a length
// of 0 or less never reads the pointer and gives what the entry gives for a
// null pointer with that length. The pointer is the first byte of an inaccessible page, so a
// read faults in the plain build as well as under the address checker; each
// call runs in a child of its own. The other range of a two-range entry holds
// real bytes, so that the check under test is reached.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuardPage.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "QXXML_XMLDSIG_Exports.h"
#include "TestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The file is read on the first call only, and later calls return the same vector. The pointers
// that cert() hands out therefore stay valid for the rest of the run.
const Bytes& signerCert() {
    static const Bytes b = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/dsig/signer.der");
    return b;
}
const Bytes& signerKey() {
    static const Bytes b = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/dsig/signer.key.der");
    return b;
}
// These four helpers give the real bytes in the form the exports take, a non-const pointer and an
// int length. They fill the range that a row is not testing.
unsigned char* cert() { return const_cast<unsigned char*>(signerCert().data()); }
int certLen() { return static_cast<int>(signerCert().size()); }
unsigned char* key() { return const_cast<unsigned char*>(signerKey().data()); }
int keyLen() { return static_cast<int>(signerKey().size()); }
// This is a writable array, not a pointer to a literal, because the exports take char* and a
// string literal doesn't convert to that in C++.
char kPassword[] = "password";
char kId[] = "obj";
const char kSoap[] =
    "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Header/><S:Body>b</S:Body></S:Envelope>";

// One range of one export: the call with the range (p, n) on a fresh handle.
struct Range {
    // The name appears in the failure trace and in the printed table, and isOutput() compares it
    // as text. Where an entry has two ranges, the suffix .cert or .key tells which one receives
    // (p, n).
    const char* name;
    // Gives each export the same shape, whatever its own parameter order or pointer type. The int
    // returned is the code that the test compares.
    std::function<int(void* h, unsigned char* p, int n)> call;
    // False for the two HMAC key rows, whose length is an unsigned int. There -1 would arrive as
    // 4294967295, a huge length and not an empty one, so the test runs those rows with 0 only.
    bool negative;  // the length is signed
};

// A new export with a (pointer, length) pair needs one row for each of its ranges. In a two-range
// row the other range must be real data, or the entry could turn the call down before it reaches
// the length under test.
const std::vector<Range>& ranges() {
    static const std::vector<Range> rows = {
        {"XMLAPI_VerifyCert", [](void* h, unsigned char* p, int n) { return QXTK_XMLAPI_VerifyCert(h, p, n); }, true},
        {"XMLAPI_DecryptPriKey",
         [](void* h, unsigned char* p, int n) {
             // The output variables only give the call valid addresses to write to. What ends up
             // in them is not looked at, since a row answers with the return code alone.
             unsigned char* out = nullptr;
             int outLen = 0;
             return QXTK_XMLAPI_DecryptPriKey(h, kPassword, p, n, &out, &outLen);
         },
         true},
        {"XMLAPI_GetRandomFromPriKey.key",
         [](void* h, unsigned char* p, int n) {
             char* out = nullptr;
             return QXTK_XMLAPI_GetRandomFromPriKey(h, kPassword, p, n, cert(), certLen(), &out);
         },
         true},
        {"XMLAPI_GetRandomFromPriKey.cert",
         [](void* h, unsigned char* p, int n) {
             char* out = nullptr;
             return QXTK_XMLAPI_GetRandomFromPriKey(h, kPassword, key(), keyLen(), p, n, &out);
         },
         true},
        {"XMLDSIG_SetXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLDSIG_SetXMLDocument(h, (char*)p, n); }, true},
        {"XMLDSIG_appendObject",
         [](void* h, unsigned char* p, int n) {
             // The two calls before appendObject prepare the handle, and their results are
             // dropped, so the row's answer comes from appendObject alone. They run identically
             // for the null pointer and the guarded one, which leaves p as the only difference
             // between the two answers.
             QXTK_XMLDSIG_SetXMLDocument(h, nullptr, 0);
             QXTK_XMLDSIG_SignatureMethod(h, 5, 0);
             return QXTK_XMLDSIG_appendObject(h, kId, (char*)p, n);
         },
         true},
        {"XMLDSIG_SetSigner.cert",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLDSIG_SetSigner(h, p, n, key(), keyLen()); }, true},
        {"XMLDSIG_SetSigner.key",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLDSIG_SetSigner(h, cert(), certLen(), p, n); }, true},
        {"XMLDSIG_SetTokenSigner.cert",
         [](void* h, unsigned char* p, int n) {
             return QXTK_XMLDSIG_SetTokenSigner(h, p, n, key(), keyLen(), nullptr, nullptr, nullptr, nullptr);
         },
         true},
        {"XMLDSIG_SetTokenSigner.key",
         [](void* h, unsigned char* p, int n) {
             return QXTK_XMLDSIG_SetTokenSigner(h, cert(), certLen(), p, n, nullptr, nullptr, nullptr, nullptr);
         },
         true},
        {"XMLDSIG_SetHMACKey",
         [](void* h, unsigned char* p, int n) {
             // Same preparation as for appendObject, needed again because every call starts from a
             // fresh handle.
             QXTK_XMLDSIG_SetXMLDocument(h, nullptr, 0);
             QXTK_XMLDSIG_SignatureMethod(h, 5, 0);
             return QXTK_XMLDSIG_SetHMACKey(h, p, static_cast<unsigned int>(n));
         },
         false},
        {"XMLDSIG_SetSignXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLDSIG_SetSignXMLDocument(h, (char*)p, n); }, true},
        {"XMLENC_SetXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_SetXMLDocument(h, (char*)p, n); }, true},
        {"XMLENC_SetSymmKey", [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_SetSymmKey(h, p, n, 2); },
         true},
        {"XMLENC_EncryptKeyWrapKey",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_EncryptKeyWrapKey(h, p, n, 2); }, true},
        {"XMLENC_SetEncXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_SetEncXMLDocument(h, (char*)p, n); }, true},
        {"XMLENC_DecryptKeyWrapKey.cert",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_DecryptKeyWrapKey(h, p, n, key(), keyLen()); },
         true},
        {"XMLENC_DecryptKeyWrapKey.key",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLENC_DecryptKeyWrapKey(h, cert(), certLen(), p, n); },
         true},
        {"SOAPSEC_SetSOAPDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_SetSOAPDocument(h, (char*)p, n); }, true},
        {"SOAPSEC_SetSigner.cert",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_SetSigner(h, p, n, key(), keyLen()); }, true},
        {"SOAPSEC_SetSigner.key",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_SetSigner(h, cert(), certLen(), p, n); }, true},
        {"SOAPSEC_SetHMACKey",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_SetHMACKey(h, p, static_cast<unsigned int>(n)); },
         false},
        {"SOAPSEC_SetSymmKey",
         [](void* h, unsigned char* p, int n) {
             // kSoap is const while the export takes char*, so each call gets a writable copy. The
             // copy is a local of the lambda and so outlives both calls on the handle.
             std::string soap = kSoap;
             QXTK_SOAPSEC_SetSOAPDocument(h, &soap[0], static_cast<int>(soap.size()));
             return QXTK_SOAPSEC_SetSymmKey(h, p, n, 2);
         },
         true},
        {"SOAPSEC_EncryptKeyWrapKey",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_EncryptKeyWrapKey(h, p, n, 2); }, true},
        {"SOAPSEC_SetSOAPSecXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_SetSOAPSecXMLDocument(h, (char*)p, n); }, true},
        {"SOAPSEC_DecryptKeyWrapKey.cert",
         [](void* h, unsigned char* p, int n) { return QXTK_SOAPSEC_DecryptKeyWrapKey(h, p, n, key(), keyLen()); },
         true},
        {"SOAPSEC_DecryptKeyWrapKey.key",
         [](void* h, unsigned char* p, int n) {
             return QXTK_SOAPSEC_DecryptKeyWrapKey(h, cert(), certLen(), p, n);
         },
         true},
        {"EBXML_SetSOAPDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_EBXML_SetSOAPDocument(h, (char*)p, n); }, true},
        {"EBXML_SetSigner.cert",
         [](void* h, unsigned char* p, int n) { return QXTK_EBXML_SetSigner(h, p, n, key(), keyLen()); }, true},
        {"EBXML_SetSigner.key",
         [](void* h, unsigned char* p, int n) { return QXTK_EBXML_SetSigner(h, cert(), certLen(), p, n); }, true},
        {"EBXML_SetSOAPSecXMLDocument",
         [](void* h, unsigned char* p, int n) { return QXTK_EBXML_SetSOAPSecXMLDocument(h, (char*)p, n); }, true},
        // Output buffers with their size: nothing is written into a size of 0 or less.
        {"XMLAPI_GetErrInfo",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLAPI_GetErrInfo(h, n, (char*)p); }, true},
        {"XMLAPI_GetVersion",
         [](void* h, unsigned char* p, int n) { return QXTK_XMLAPI_GetVersion(h, n, (char*)p); }, true},
    };
    return rows;
}

// The answer of the row's call on a fresh handle, made in a child; false
// when the child died.
bool answer(const Range& row, unsigned char* p, int n, int* rc) {
    // Capturing by reference is enough because row, p and n outlive the call. The lambda's return
    // value comes back through rc, while the bool only tells whether the child survived.
    return qxtest::callInChild(
        [&] {
            void* h = nullptr;
            // A failed init answers -1 without making the row's call.
            if (QXTK_XMLAPI_init(&h) != 0) return -1;
            const int r = row.call(h, p, n);
            // The code is saved before the handle is finished, so cleanup can't replace it.
            // Cleanup runs in the same child, which means a fault there also counts as a death.
            QXTK_XMLAPI_Finish(&h);
            return r;
        },
        rc);
}

// Picks out the rows where p is a buffer to write to. The match is on the exact name, so renaming
// either row means changing it here too. The std::string makes == compare text and not addresses.
bool isOutput(const Range& row) {
    const std::string name = row.name;
    return name == "XMLAPI_GetErrInfo" || name == "XMLAPI_GetVersion";
}

// Each row and length is run twice, first with a null pointer to get the expected code, then with
// the guarded pointer. A signed row thus takes four children (0 and -1, two each) and an unsigned
// one takes two.
TEST(EmptyRange, NeverReadAndAnswerAsNull) {
    qxtest::GuardPage guard;
    // With a null end() both runs would pass the same pointer and the comparison would prove
    // nothing.
    ASSERT_NE(guard.end(), nullptr);
    // Empty signer files would turn the other range of the two-range rows into an empty one as
    // well.
    ASSERT_FALSE(signerCert().empty());
    ASSERT_FALSE(signerKey().empty());
    for (const Range& row : ranges()) {
        SCOPED_TRACE(row.name);
        // 0 is the boundary and -1 stands for the negative lengths, which a check for zero alone
        // would let through.
        for (int n : {0, -1}) {
            if (n < 0 && !row.negative) continue;
            SCOPED_TRACE(n);
            int nullCode = 0, rc = 0;
            // Without the null pointer's code there is nothing to compare with, so a death here
            // ends the test. A death on the guarded pointer is only recorded, and the remaining
            // rows still run.
            ASSERT_TRUE(answer(row, nullptr, n, &nullCode));
            EXPECT_TRUE(answer(row, guard.end(), n, &rc)) << "the call faulted";
            // For the output rows only survival is required, and the code may differ from the one
            // for a null buffer.
            if (!isOutput(row)) {
                EXPECT_EQ(rc, nullCode);
            }
            // Printed for passing rows too, so the log shows the actual codes. The width of 34
            // holds the longest name, XMLAPI_GetRandomFromPriKey.cert, which has 31 characters.
            std::printf("%-34s %2d -> %d\n", row.name, n, rc);
        }
    }
}

}  // namespace
