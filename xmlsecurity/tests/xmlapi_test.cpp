// The handle exports: creation and destruction under the process-wide lock,
// the copy rule, the error text frame and the process-wide state.
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xsec/framework/XSECException.hpp>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

#include <mutex>
class XSECProvider;
extern "C" {
extern XSECProvider* g_provider;
extern std::mutex g_initMutex;
extern int g_Init;
extern int g_Finish;
extern int g_InitCount;
}

namespace {

using xmltest::Handle;

// Converts EUC-KR bytes to UTF-8 with the iconv command line.
std::string eucKrToUtf8(const std::string& euc) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), euc);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("iconv -f EUC-KR -t UTF-8 " + qxtest::shq(dir.file("in")), &out), 0);
    return out;
}

std::string errText(void* h) {
    std::vector<char> buf(2096, 0);
    QXTK_XMLAPI_GetErrInfo(h, static_cast<int>(buf.size()), buf.data());
    return std::string(buf.data());
}

TEST(XmlApiHandle, InitOnSetVariableLeavesTheHandle) {
    Handle a;
    void* before = a.h;
    EXPECT_EQ(QXTK_XMLAPI_init(&a.h), 10101);
    EXPECT_EQ(QXTK_XMLAPI_initSetlocale(&a.h, const_cast<char*>("ko_KR")), 10101);
    EXPECT_EQ(a.h, before);
}

TEST(XmlApiHandle, FinishWithoutHandle) {
    void* h = nullptr;
    EXPECT_EQ(QXTK_XMLAPI_Finish(&h), 10100);
    EXPECT_EQ(QXTK_XMLAPI_Finish(nullptr), 10100);
}

TEST(XmlApiHandle, HandleAfterTheLastClosedWorks) {
    const int base = g_InitCount;
    for (int round = 0; round < 3; ++round) {
        Handle h;
        EXPECT_EQ(g_InitCount, base + 1);
        EXPECT_EQ(g_Init, 1);
        const char doc[] = "<a><b/></a>";
        EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument",
                                      [&] { h.x()->loadDocument(doc, sizeof(doc) - 1, 10105); }),
                  0);
        ASSERT_NE(h.x()->getDocument(), nullptr);
    }
    EXPECT_EQ(g_InitCount, base);
    // The libraries stay initialised for the next command.
    EXPECT_EQ(g_Init, 1);
    EXPECT_EQ(g_Finish, 0);
    EXPECT_NE(g_provider, nullptr);
}

struct CopyCase {
    const char* name;
    int len;
    std::string expected;  // bytes written; the rest stays 'X'
};

class XmlApiVersionCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(XmlApiVersionCopy, CopyRule) {
    Handle h;
    char buf[16];
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(QXTK_XMLAPI_GetVersion(h.h, GetParam().len, buf), 0);
    std::string want = GetParam().expected;
    want.append(sizeof(buf) - want.size(), 'X');
    EXPECT_EQ(std::string(buf, sizeof(buf)), want);
}

INSTANTIATE_TEST_SUITE_P(Lengths, XmlApiVersionCopy,
                         ::testing::Values(CopyCase{"Len0", 0, ""}, CopyCase{"Len3", 3, "V1."},
                                           CopyCase{"Len8", 8, "V1.0.0.7"},
                                           CopyCase{"Len9", 9, std::string("V1.0.0.7\0", 9)},
                                           CopyCase{"Len16", 16, std::string("V1.0.0.7\0", 9)},
                                           CopyCase{"Negative", -1, ""}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

TEST(XmlApiErrors, NullArguments) {
    Handle h;
    char buf[64] = {};
    EXPECT_EQ(QXTK_XMLAPI_GetVersion(nullptr, 64, buf), 10100);
    EXPECT_EQ(QXTK_XMLAPI_GetVersion(h.h, 64, nullptr), 10102);
    EXPECT_EQ(QXTK_XMLAPI_GetErrInfo(h.h, 64, nullptr), 10102);
    EXPECT_EQ(QXTK_XMLAPI_GetErrInfo(nullptr, 64, nullptr), 10100);
    EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(nullptr, nullptr, nullptr), 10100);
    EXPECT_EQ(QXTK_XMLAPI_VerifyCert(nullptr, nullptr, 0), 10100);
}

TEST(XmlApiErrors, NullHandleTextIsEucKr) {
    char buf[64];
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(QXTK_XMLAPI_GetErrInfo(nullptr, sizeof(buf), buf), 10100);
    EXPECT_EQ(std::strlen(buf), 23u);
    EXPECT_EQ(eucKrToUtf8(buf), "QXTKXML API 초기화 실패");
    // Exactly len bytes and no terminator when the text does not fit.
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(QXTK_XMLAPI_GetErrInfo(nullptr, 7, buf), 10100);
    EXPECT_EQ(std::string(buf, 8), "QXTKXMLX");
}

TEST(XmlApiErrors, GetXMLDocumentBeforeAResultWritesNothing) {
    Handle h;
    char* out = reinterpret_cast<char*>(0x1);
    int len = -7;
    EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(len, -7);
}

TEST(XmlApiErrors, ResultIsHandedOut) {
    Handle h;
    const char doc[] = "<a>x</a>";
    ASSERT_EQ(h.x()->runOperation("XMLDSIG_sign", [&] {
        h.x()->loadDocument(doc, sizeof(doc) - 1, 10105);
        h.x()->storeResult(h.x()->getDocument());
    }),
              0);
    char* out = nullptr;
    int len = 0;
    EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(out));
    EXPECT_NE(std::string(out).find("<a>x</a>"), std::string::npos);
}

TEST(XmlApiFrame, FailureTextAndSuccessKeepsIt) {
    Handle h;
    EXPECT_EQ(errText(h.h), "");
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument",
                                  [&] { h.x()->loadDocument("<a>", 3, 10105); }),
              10105);
    const std::string failed = errText(h.h);
    EXPECT_EQ(failed.rfind("XMLDSIG_setXMLDocument > ", 0), 0u) << failed;
    EXPECT_GT(failed.size(), std::strlen("XMLDSIG_setXMLDocument > "));
    EXPECT_EQ(h.x()->getLaseErrorCode(), 10105);
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [&] { h.x()->loadDocument("<a/>", 4, 10105); }), 0);
    EXPECT_EQ(errText(h.h), failed);
    EXPECT_EQ(h.x()->getLaseErrorCode(), 10105);
}

TEST(XmlApiFrame, ForeignExceptionIsUnknownError) {
    Handle h;
    EXPECT_EQ(h.x()->runOperation("XMLENC_encrypt", [] { throw std::runtime_error("boom"); }), 12011);
    EXPECT_EQ(eucKrToUtf8(errText(h.h)), "XMLENC_encrypt > 알수 없는 오류입니다.");
}

TEST(XmlApiFrame, SignatureLibraryExceptionKeepsItsType) {
    Handle h;
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_verify",
                                  [] { throw XSECException(XSECException::SignatureCreationError, "bad sig"); }),
              static_cast<int>(XSECException::SignatureCreationError));
    EXPECT_EQ(errText(h.h), "XMLDSIG_verify > bad sig");
}

TEST(XmlApiFrame, TextIsCutTo1023Bytes) {
    Handle h;
    const std::string longText(5000, 'm');
    EXPECT_EQ(h.x()->runOperation("decryptPriKey", [&] { throw QXXMLException(12011, longText); }), 12011);
    const std::string t = errText(h.h);
    EXPECT_EQ(t.size(), 1023u);
    EXPECT_EQ(t.rfind("decryptPriKey > mmm", 0), 0u);
}

TEST(XmlApiFrame, OwnCodeWithoutTextGetsTheLibraryMessage) {
    Handle h;
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_setXMLDocument", [] { throw QXXMLException(10107); }), 10107);
    EXPECT_EQ(errText(h.h), std::string("XMLDSIG_setXMLDocument > ") + QXXMLException::messageFor(10107));
}

TEST(XmlApiFree, FreesAndClears) {
    void* p = std::malloc(16);
    QXTK_XMLAPI_Free(&p);
    EXPECT_EQ(p, nullptr);
    QXTK_XMLAPI_Free(&p);
    QXTK_XMLAPI_Free(nullptr);
    QXXML_Sleep(5);
}

TEST(XmlApiThreads, ManyHandleLives) {
    const int base = g_InitCount;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 1000; ++i) {
                void* h = nullptr;
                if (QXTK_XMLAPI_init(&h) != 0 || !h) {
                    ++failures;
                    continue;
                }
                char buf[16] = {};
                if (QXTK_XMLAPI_GetVersion(h, sizeof(buf), buf) != 0 || std::strcmp(buf, "V1.0.0.7") != 0)
                    ++failures;
                if (QXTK_XMLAPI_Finish(&h) != 0) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_InitCount, base);
}

}  // namespace
