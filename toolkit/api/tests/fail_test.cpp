// The formatting failure forms at the 4,095-byte edge of a stored text:
// failf cuts the message, failfWhole stores it whole or empty, as the
// directory client's messages made by ByteString::format2K always were.
#include <string>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteString.h"
#include "QXToolkit_QXAP.h"

namespace {

const unsigned int kCode = qxtk::QXTK_ERR_HTTP_CONNECT;

std::string stored(QXTOOLKIT_CTX* ctx) { return ctx->pszErrMsg ? ctx->pszErrMsg : "<none>"; }

// The directory client's former way: the message made by format2K (left
// empty when it does not fit), then stored by fail.
std::string throughFormat2K(QXTOOLKIT_CTX* ctx, const char* func, const std::string& arg) {
    B514Q::ByteString text;
    text.format2K("m:%s", arg.c_str());
    qxtk::fail(ctx, func, __LINE__, kCode, static_cast<char*>(text));
    return stored(ctx);
}

TEST(FailfWhole, StoresWhatFormat2KAndFailStored) {
    apitest::Context c;
    for (size_t n : {0, 10, 4085, 4086, 4087, 4093, 4094, 5000}) {
        for (const char* func : {"f", static_cast<const char*>(nullptr)}) {
            const std::string arg(n, 'a');
            const std::string want = throughFormat2K(c.ctx(), func, arg);
            qxtk::clearErrorInfo(c.ctx());
            EXPECT_EQ(qxtk::failfWhole(c.ctx(), func, __LINE__, kCode, "m:%s", arg.c_str()), kCode);
            EXPECT_EQ(c.ctx()->nErrCode, kCode);
            EXPECT_EQ(stored(c.ctx()), want) << "length " << n << (func ? " named" : " bare");
        }
    }
}

TEST(FailfWhole, EdgeTexts) {
    apitest::Context c;
    QXTOOLKIT_CTX* ctx = c.ctx();
    struct Case {
        const char* func;
        size_t arg;
        std::string text;
    } cases[] = {
        {"f", 10, "[f] m:" + std::string(10, 'a')},
        {"f", 4089, "[f] m:" + std::string(4089, 'a')},  // 4,095 bytes in all
        {"f", 4090, "<none>"},                            // fits as a message, not framed
        {"f", 4094, "[f] "},                              // the message does not fit
        {nullptr, 4093, "m:" + std::string(4093, 'a')},
        {nullptr, 4094, "<none>"},
    };
    for (const Case& k : cases) {
        const std::string arg(k.arg, 'a');
        qxtk::failfWhole(ctx, k.func, __LINE__, kCode, "m:%s", arg.c_str());
        EXPECT_EQ(stored(ctx), k.text) << k.arg;
    }
}

TEST(Failf, CutsTheMessageInstead) {
    apitest::Context c;
    QXTOOLKIT_CTX* ctx = c.ctx();
    const std::string arg(5000, 'a');
    qxtk::failfBare(ctx, "f", __LINE__, kCode, "m:%s", arg.c_str());
    EXPECT_EQ(stored(ctx), "m:" + std::string(4093, 'a'));
    qxtk::failf(ctx, "f", __LINE__, kCode, "m:%s", arg.c_str());
    EXPECT_EQ(stored(ctx), "<none>");
}

}  // namespace
