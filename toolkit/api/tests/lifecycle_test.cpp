// Context creation and release, the setting exports, the error pair read
// back in code page 949, and the helpers the API layer shares.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CaseName.h"
#include "QXCryptoBase.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;

namespace {

std::string workDirOf(void* h) { return qxtk::context(h)->szWorkDir; }

TEST(ApiInit, DefaultsAndRelease) {
    Context c;
    ASSERT_NE(c.h, nullptr);
    QXTOOLKIT_CTX* x = c.ctx();
    EXPECT_EQ(x->szWorkDir, c.dir.path());
    EXPECT_EQ(x->ucOption, 0x01);
    EXPECT_EQ(x->ucCMPOption, 1);
    EXPECT_EQ(x->ucCMSOption, 0);
    EXPECT_EQ(x->nVerifyRange, 1u);
    EXPECT_EQ(x->nCheckFlag, 7u);
    EXPECT_EQ(x->nHashAlg, -1);
    EXPECT_EQ(x->nErrCode, 0u);
    EXPECT_EQ(x->ucLogLevel, 0);
    EXPECT_EQ(x->pszErrMsg, nullptr);
    EXPECT_EQ(x->szConfFile[0], 0);
}

TEST(ApiInit, RefusalsLeaveTheHandle) {
    void* h = nullptr;
    EXPECT_EQ(QXTK_API_Init(nullptr, const_cast<char*>("/tmp")), 1004u);
    EXPECT_EQ(QXTK_API_Init(&h, nullptr), 1003u);
    EXPECT_EQ(QXTK_API_Init(&h, const_cast<char*>("")), 1003u);
    EXPECT_EQ(h, nullptr);
    void* busy = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(QXTK_API_Init(&busy, const_cast<char*>("/tmp")), 1000u);
    EXPECT_EQ(busy, reinterpret_cast<void*>(0x1234));
}

struct DirCase {
    const char* name;
    std::string given;
    unsigned int rc;
    std::string stored;
};
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

class WorkDir : public ::testing::TestWithParam<DirCase> {};
TEST_P(WorkDir, StoredAsTheContextSays) {
    const DirCase& c = GetParam();
    void* h = nullptr;
    EXPECT_EQ(QXTK_API_Init(&h, const_cast<char*>(c.given.c_str())), c.rc);
    if (c.rc == 0) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(workDirOf(h), c.stored);
    } else {
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(QXTK_API_Finish(&h), 0u);
    EXPECT_EQ(h, nullptr);
}
INSTANTIATE_TEST_SUITE_P(
    Table, WorkDir,
    ::testing::Values(DirCase{"trailing_slash", "/opt/x/", 0, "/opt/x"},
                      DirCase{"one_slash_removed", "/opt/x//", 0, "/opt/x/"},
                      DirCase{"backslash", "C:\\x\\", 0, "C:\\x"},
                      DirCase{"semicolon", "/opt/y;/other;more", 0, "/opt/y"},
                      DirCase{"len255", "/" + std::string(254, 'a'), 0, "/" + std::string(254, 'a')},
                      DirCase{"len256", "/" + std::string(255, 'a'), 1025, ""},
                      DirCase{"len256_before_semicolon", "/" + std::string(255, 'a') + ";x", 1025, ""},
                      DirCase{"long_after_semicolon", "/b;" + std::string(400, 'a'), 0, "/b"}),
    qxtest::ByName());

TEST(ApiFinish, NullAndTwiceAreHarmless) {
    EXPECT_EQ(QXTK_API_Finish(nullptr), 0u);
    void* h = nullptr;
    EXPECT_EQ(QXTK_API_Finish(&h), 0u);
    ASSERT_EQ(QXTK_API_Init(&h, const_cast<char*>("/tmp")), 0u);
    // Everything a context may hold is released (the leak checker watches).
    QXTOOLKIT_CTX* x = qxtk::context(h);
    x->pSessionKey = new B514Q::ByteString("key");
    x->pCaPubs = new B514Q::ByteString("cas");
    x->pPathCache = new B514Q::ByteString[2];
    x->pPathCacheKey = new B514Q::ByteString[2];
    x->nPathCount = 2;
    qxtk::setErrorInfo(x, 1004, qxtk::kOwnCheck, "f", "m");
    EXPECT_EQ(QXTK_API_Finish(&h), 0u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(QXTK_API_Finish(&h), 0u);
    EXPECT_EQ(QXTK_API_Exit(), 0u);
}

TEST(ApiNullContext, EveryExportAnswers1001) {
    char a[32], b[512];
    const std::string abc = "abc";
    BINSTR in = bin(abc), out{nullptr, 0};
    EXPECT_EQ(QXTK_API_GetInfo(nullptr, a, b), 1001u);
    EXPECT_EQ(QXTK_API_SetConfFile(nullptr, const_cast<char*>("x")), 1001u);
    EXPECT_EQ(QXTK_API_SetAPIMode(nullptr, 1), 1001u);
    EXPECT_EQ(QXTK_API_SetHashAlgo(nullptr, 1), 1001u);
    EXPECT_EQ(QXTK_API_GetErrInfo(nullptr, 32, a), 1001u);
    EXPECT_EQ(QXTK_PEM_Decode(nullptr, &in, &out), 1001u);
    EXPECT_EQ(QXTK_PEM_Encode(nullptr, 1, &in, &out), 1001u);
    EXPECT_EQ(QXTK_BASE64_Decode(nullptr, &in, &out), 1001u);
    EXPECT_EQ(QXTK_BASE64_Encode(nullptr, &in, &out), 1001u);
}

TEST(ApiGetInfo, VersionAndZeroedInfo) {
    Context c;
    char version[32];
    char info[512];
    std::memset(info, 'x', sizeof info);
    ASSERT_EQ(QXTK_API_GetInfo(c.h, version, info), 0u);
    EXPECT_STREQ(version, "QXCToolkit V3.4.2.19");
    for (char ch : info) ASSERT_EQ(ch, 0);
    EXPECT_EQ(QXTK_API_GetInfo(c.h, nullptr, info), 1004u);
}

TEST(ApiConfFile, SetClearedAndRefused) {
    Context c;
    std::string conf = c.dir.file("qx.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(conf.c_str())), 0u);
    EXPECT_EQ(std::string(c.ctx()->szConfFile), conf);
    // An empty path leaves the context without a file, even after one was set.
    EXPECT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>("")), 1004u);
    EXPECT_EQ(c.ctx()->szConfFile[0], 0);
    ASSERT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(conf.c_str())), 0u);
    std::string longPath(256, 'p');
    EXPECT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(longPath.c_str())), 1025u);
    EXPECT_EQ(c.ctx()->szConfFile[0], 0);
}

TEST(ApiMode, RecordedInTheEngineFlag) {
    Context c;
    int mode = -1;
    ASSERT_EQ(QXTK_API_SetAPIMode(c.h, 2), 0u);
    QXCryptoBase::getKCMVMode(&mode);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(QXTK_API_SetAPIMode(c.h, 1), 0u);
    QXCryptoBase::getKCMVMode(&mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(QXTK_API_SetAPIMode(c.h, 3), 1004u);
    EXPECT_EQ(QXTK_API_SetAPIMode(c.h, 0), 1004u);
}

struct HashCase {
    const char* name;
    int arg;
    unsigned int rc;
    int stored;
};
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }
class HashAlgo : public ::testing::TestWithParam<HashCase> {};
TEST_P(HashAlgo, StoredAsCryptoLayerCode) {
    const HashCase& c = GetParam();
    Context ctx;
    ctx.ctx()->nHashAlg = 77;
    EXPECT_EQ(QXTK_API_SetHashAlgo(ctx.h, c.arg), c.rc);
    EXPECT_EQ(ctx.ctx()->nHashAlg, c.rc == 0 ? c.stored : 77);
}
INSTANTIATE_TEST_SUITE_P(Table, HashAlgo,
                         ::testing::Values(HashCase{"unset", -1, 0, -1}, HashCase{"none", 0, 0, 0},
                                           HashCase{"sha1", 1, 0, 1011}, HashCase{"md5", 2, 0, 1002},
                                           HashCase{"has160", 3, 0, 1020}, HashCase{"sha256", 4, 0, 1012},
                                           HashCase{"sha512", 5, 0, 1014},
                                           HashCase{"sha256_bit20", 4 + 0x100000, 0, 1012 | 0x100000},
                                           HashCase{"high_bits_ignored", 0x10001, 0, 1011},
                                           HashCase{"six", 6, 5007, 0}, HashCase{"low16_six", 0x20006, 5007, 0}),
                         qxtest::ByName());

// Each stored text, read back and turned into UTF-8 by iconv, is the
// documented one.
struct ErrCase {
    const char* name;
    unsigned int (*call)(void* h);
    unsigned int rc;
    const char* text;
};
void PrintTo(const ErrCase& c, std::ostream* os) { *os << c.name; }

BINSTR g_out{nullptr, 0};
unsigned int pemDecode(void* h, const char* text, BINSTR* out) {
    std::string s(text);
    BINSTR in = bin(s);
    return QXTK_PEM_Decode(h, &in, out);
}

const ErrCase kErrors[] = {
    {"conf_empty", [](void* h) { return QXTK_API_SetConfFile(h, const_cast<char*>("")); }, 1004,
     "[QXTK_API_SetConfFile] 환경 파일 위치를 지정해 주세요."},
    {"conf_long",
     [](void* h) {
         std::string p(300, 'x');
         return QXTK_API_SetConfFile(h, const_cast<char*>(p.c_str()));
     },
     1025, "[QXTK_API_SetConfFile] 지정한 파일 경로의 길이가 깁니다."},
    {"mode", [](void* h) { return QXTK_API_SetAPIMode(h, 7); }, 1004,
     "[QXTK_API_SetAPIMode] 지원되지 않는 옵션입니다."},
    {"hash", [](void* h) { return QXTK_API_SetHashAlgo(h, 9); }, 5007,
     "[QXTK_API_SetHashAlgo] 지원되지 않는 HASH 알고리즘입니다."},
    {"info_null", [](void* h) { return QXTK_API_GetInfo(h, nullptr, nullptr); }, 1004,
     "[QXTK_API_GetInfo] pszVersion의 포인터가 NULL입니다."},
    {"pem_no_input", [](void* h) { return QXTK_PEM_Decode(h, nullptr, &g_out); }, 1004,
     "[QXTK_PEM_Decode] 디코딩할 데이터를 지정해 주세요."},
    {"pem_null_out", [](void* h) { return pemDecode(h, "QUJD", nullptr); }, 1004,
     "[QXTK_PEM_Decode] pData의 포인터가 NULL입니다."},
    {"pem_no_end", [](void* h) { return pemDecode(h, "-----BEGIN X-----\r\nQUJD\r\n", &g_out); }, 5503,
     "[QXTK_PEM_Decode] PEM 디코딩을 실패하였습니다."},
    {"pem_bad_b64", [](void* h) { return pemDecode(h, "-----BEGIN X-----\nQU*D\n-----END X-----", &g_out); },
     5503, "[QXTK_PEM_Decode] PEM 디코딩을 실패하였습니다."},
    {"pem_enc_no_input", [](void* h) { return QXTK_PEM_Encode(h, 1, nullptr, &g_out); }, 1004,
     "[QXTK_PEM_Encode] 인코딩할 데이터를 지정해 주세요."},
    {"pem_enc_null_out",
     [](void* h) {
         static const std::string text1 = "abc";
         BINSTR in = bin(text1);
         return QXTK_PEM_Encode(h, 1, &in, nullptr);
     },
     1004, "[QXTK_PEM_Encode] pEncData의 포인터가 NULL입니다."},
    {"pem_type6",
     [](void* h) {
         static const std::string text2 = "abc";
         BINSTR in = bin(text2);
         return QXTK_PEM_Encode(h, 6, &in, &g_out);
     },
     6009, "[QXTK_PEM_Encode] 지원되지 않는 데이터 종류입니다."},
    {"pem_type_minus1",
     [](void* h) {
         static const std::string text3 = "abc";
         BINSTR in = bin(text3);
         return QXTK_PEM_Encode(h, -1, &in, &g_out);
     },
     6009, "[QXTK_PEM_Encode] 지원되지 않는 데이터 종류입니다."},
    {"b64_five_chars",
     [](void* h) {
         static const std::string text4 = "QUJDR";
         BINSTR in = bin(text4);
         return QXTK_BASE64_Decode(h, &in, &g_out);
     },
     5501, "[QXTK_BASE64_Decode] BASE64 디코딩을 실패하였습니다."},
    {"b64_line_end",
     [](void* h) {
         static const std::string text5 = "QUJD\nQUJD";
         BINSTR in = bin(text5);
         return QXTK_BASE64_Decode(h, &in, &g_out);
     },
     5501, "[QXTK_BASE64_Decode] BASE64 디코딩을 실패하였습니다."},
    {"b64_dec_null_out",
     [](void* h) {
         static const std::string text6 = "QUJD";
         BINSTR in = bin(text6);
         return QXTK_BASE64_Decode(h, &in, nullptr);
     },
     1004, "[QXTK_BASE64_Decode] pData의 포인터가 NULL입니다."},
    {"b64_enc_empty",
     [](void* h) {
         BINSTR in{reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 0};
         return QXTK_BASE64_Encode(h, &in, &g_out);
     },
     1004, "[QXTK_BASE64_Encode] 인코딩할 데이터를 지정해 주세요."},
};

class ErrorText : public ::testing::TestWithParam<ErrCase> {};
TEST_P(ErrorText, StoredInCodePage949) {
    const ErrCase& c = GetParam();
    Context ctx;
    EXPECT_EQ(c.call(ctx.h), c.rc);
    EXPECT_EQ(ctx.ctx()->nErrCode, c.rc);
    EXPECT_EQ(errorTextUtf8(ctx.h), c.text);
    // Read any number of times.
    EXPECT_EQ(errorTextUtf8(ctx.h), c.text);
    QXTK_BINSTR_Delete(&g_out);
}
INSTANTIATE_TEST_SUITE_P(Table, ErrorText, ::testing::ValuesIn(kErrors), qxtest::ByName());

TEST(ErrInfo, CutToTheBufferAndClearedBySuccess) {
    Context c;
    ASSERT_EQ(QXTK_API_SetAPIMode(c.h, 9), 1004u);
    const char* stored = c.ctx()->pszErrMsg;
    ASSERT_NE(stored, nullptr);
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    ASSERT_EQ(QXTK_API_GetErrInfo(c.h, 10, buf), 0u);
    EXPECT_EQ(std::string(buf), std::string(stored, 9));
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 'z');  // nothing past the given length
    EXPECT_EQ(QXTK_API_GetErrInfo(c.h, 1, buf), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(QXTK_API_GetErrInfo(c.h, 0, buf), 1004u);
    EXPECT_EQ(QXTK_API_GetErrInfo(c.h, 10, nullptr), 1004u);
    // A successful export forgets the error.
    ASSERT_EQ(QXTK_API_SetAPIMode(c.h, 1), 0u);
    EXPECT_EQ(QXTK_API_GetErrInfo(c.h, 16, buf), 1006u);
    EXPECT_EQ(c.ctx()->nErrCode, 0u);
}

TEST(SetErrorInfo, KindsAndDataAsData) {
    Context c;
    QXTOOLKIT_CTX* x = c.ctx();
    struct {
        int kind;
        const char* func;
        const char* expected;
    } rows[] = {
        {0, "F", "[F] m%s%n"},
        {0, nullptr, "m%s%n"},
        {1, "F", "[F] m%s%n <vultlib> inner %d"},
        {1, nullptr, "m%s%n <vultlib> inner %d"},
        {2, "F", "[F] m%s%n <ldaplib> errcode=0x51,msg=inner %d"},
        {3, "F", "[F] m%s%n <dynamiclib> fnc=Lib_Fn,errcode=0x51,msg=inner %d"},
        {4, "F", "[F] m%s%n <ivs> respcode=81,respdesc=inner %d"},
        {4, nullptr, "m%s%n <ivs> respcode=81,respdesc=inner %d"},
    };
    for (const auto& r : rows) {
        qxtk::setErrorInfo(x, 1234, r.kind, r.func, "m%s%n", "Lib_Fn", 0x51, "inner %d");
        EXPECT_EQ(x->nErrCode, 1234u);
        ASSERT_NE(x->pszErrMsg, nullptr) << r.kind;
        EXPECT_STREQ(x->pszErrMsg, r.expected);
    }
    // Unknown kind or an over-long text: code kept, no text.
    qxtk::setErrorInfo(x, 7, 5, "F", "m");
    EXPECT_EQ(x->nErrCode, 7u);
    EXPECT_EQ(x->pszErrMsg, nullptr);
    std::string huge(5000, 'h');
    qxtk::setErrorInfo(x, 8, 0, "F", huge.c_str());
    EXPECT_EQ(x->pszErrMsg, nullptr);
    char buf[8];
    EXPECT_EQ(QXTK_API_GetErrInfo(c.h, 8, buf), 1006u);
    // No message: the code only, the text as it was.
    qxtk::setErrorInfo(x, 9, 0, "F", "kept");
    qxtk::setErrorInfo(x, 10, 0, "F", nullptr);
    EXPECT_EQ(x->nErrCode, 10u);
    EXPECT_STREQ(x->pszErrMsg, "[F] kept");
}

TEST(Helpers, FindSemicolonAndStrcpyAndSprintf) {
    EXPECT_EQ(qxtk::findSemicolon("ab;c;"), 2u);
    EXPECT_EQ(qxtk::findSemicolon("abc"), 0xFFFFFFFFu);
    EXPECT_EQ(qxtk::findSemicolon(nullptr), 0xFFFFFFFFu);
    char dst[5] = "zzzz";
    EXPECT_EQ(qxtk::qx_strcpy(dst, 5, "abcd"), 0);
    EXPECT_STREQ(dst, "abcd");
    EXPECT_EQ(qxtk::qx_strcpy(dst, 5, "vwxyz"), 1);
    EXPECT_STREQ(dst, "abcd");
    char buf[8];
    std::memset(buf, 'q', sizeof buf);
    EXPECT_EQ(qxtk::qx_sprintf(buf, 8, "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buf, "abcdef");  // size - 1 bytes with the zero
    EXPECT_EQ(buf[7], 'q');
    FILE* fp = reinterpret_cast<FILE*>(0x1);
    EXPECT_EQ(qxtk::qx_fopen(&fp, "/nonexistent/dir/file", "rb"), 1);
    EXPECT_EQ(fp, nullptr);
}

TEST(Helpers, IndexOf) {
    EXPECT_EQ(qxtk::indexOf("Content-Length: 5", "content-length"), 0u);
    EXPECT_EQ(qxtk::indexOf("HTTP/1.0 200\r\nCONTENT-LENGTH: 5", "content-length"), 14u);
    EXPECT_EQ(qxtk::indexOf("abc", "abcd"), 0xFFFFFFFFu);
    EXPECT_EQ(qxtk::indexOf("abc", ""), 0xFFFFFFFFu);
    EXPECT_EQ(qxtk::indexOf(nullptr, "a"), 0xFFFFFFFFu);
    EXPECT_EQ(qxtk::indexOf("abc", nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(qxtk::indexOf("abc", "x"), 0xFFFFFFFFu);
    // A haystack far beyond 512 bytes is searched whole without overflow.
    std::string big(3000, 'a');
    big += "Content-Length";
    EXPECT_EQ(qxtk::indexOf(big.c_str(), "content-length"), 3000u);
}

struct TimeoutCase {
    const char* name;
    const char* conf;  // null: no configuration file
    int expected;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
class Timeout : public ::testing::TestWithParam<TimeoutCase> {};
TEST_P(Timeout, FromTheConfigurationFile) {
    const TimeoutCase& c = GetParam();
    Context ctx;
    if (c.conf) {
        std::string path = ctx.dir.file("qx.conf");
        qxtest::writeFile(path, std::string(c.conf));
        ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(path.c_str())), 0u);
    }
    EXPECT_EQ(qxtk::getTimeout(ctx.ctx()), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, Timeout,
                         ::testing::Values(TimeoutCase{"no_file", nullptr, 10},
                                           TimeoutCase{"no_key", "[QXTK_OPTION]\nOTHER = 3\n", 10},
                                           TimeoutCase{"thirty", "[QXTK_OPTION]\nTIME_OUT = 30\n", 30},
                                           TimeoutCase{"other_section", "[X]\nTIME_OUT = 30\n", 10},
                                           TimeoutCase{"zero", "[QXTK_OPTION]\nTIME_OUT = 0\n", 10},
                                           TimeoutCase{"negative", "[QXTK_OPTION]\nTIME_OUT = -5\n", 10}),
                         qxtest::ByName());

TEST(Timeout, MissingFileNamedInContext) {
    Context ctx;
    std::string path = ctx.dir.file("gone.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(path.c_str())), 0u);
    EXPECT_EQ(qxtk::getTimeout(ctx.ctx()), 10);
}

}  // namespace
