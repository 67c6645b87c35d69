// Cp949Text against python3's cp949 codec (every double-byte code of the
// toolkit's table), against the toolkit's own error texts as iconv reads
// them, and with bytes that are no code page 949 text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "Cp949Text.h"
#include "PythonView.h"
#include "QXToolkit.h"
#include "TestUtil.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

using qxtest::hexOf;

std::string unhex(const std::string& h) {
    std::vector<uint8_t> v = qxtest::hexv(h);
    return std::string(v.begin(), v.end());
}

// Every code of lead bytes 0x81..0xC8 as python3 decodes it: one line per
// lead byte, "lead code-bytes utf8-bytes" for the codes it decodes.
TEST(Cp949Text, EveryTableCodeAsPythonReadsIt) {
    const char* script = R"PY(
for lead in range(0x81, 0xC9):
    for trail in range(0x41, 0xFF):
        b = bytes([lead, trail])
        try:
            s = b.decode("cp949")
        except UnicodeDecodeError:
            continue
        print(b.hex(), s.encode("utf-8").hex())
)PY";
    std::string out;
    ASSERT_EQ(qxtest::runPython(script, {}, &out), 0) << out;
    int rows = 0;
    std::string all, want;
    for (const std::string& line : qxtest::linesOf(out)) {
        size_t blank = line.find(' ');
        std::string code = unhex(line.substr(0, blank)), utf8 = unhex(line.substr(blank + 1));
        // The toolkit's table leaves the euro and registered signs out.
        if (code == "\xA2\xE6" || code == "\xA2\xE7") utf8 = kFFFD;
        EXPECT_EQ(Cp949Text::ToUtf8(code.data(), code.size()), utf8) << hexOf(code);
        all += code + "/";
        want += utf8 + "/";
        ++rows;
    }
    EXPECT_GT(rows, 12000);
    EXPECT_EQ(Cp949Text::ToUtf8(all.data(), all.size()), want) << "the codes one after another";
}

// The toolkit's own error texts (code page 949) read as iconv reads them.
TEST(Cp949Text, ToolkitErrorTextsAsIconvReadsThem) {
    qxtest::TempDir dir;
    void* h = nullptr;
    ASSERT_EQ(QXTK_API_Init(&h, const_cast<char*>(dir.path().c_str())), 0u);
    struct Case {
        const char* name;
        std::vector<unsigned char> key, iv;
        const char* want;
    };
    const Case cases[] = {
        {"short key", std::vector<unsigned char>(8, 1), std::vector<unsigned char>(16, 2),
         "[QXTK_CRYPT_SetKeyAndIV] SEED 알고리즘은 16바이트의 Key가 필요합니다."},
        {"no key", {}, std::vector<unsigned char>(16, 2),
         "[QXTK_CRYPT_SetKeyAndIV] 대칭키 암복호화에 사용될 key(pKey)를 지정하세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BINSTR k{const_cast<unsigned char*>(c.key.data()), static_cast<int>(c.key.size())};
        BINSTR v{const_cast<unsigned char*>(c.iv.data()), static_cast<int>(c.iv.size())};
        EXPECT_NE(QXTK_CRYPT_SetKeyAndIV(h, 48, &k, &v), 0u);
        char text[1024] = {};
        ASSERT_EQ(QXTK_API_GetErrInfo(h, sizeof text - 1, text), 0u);
        std::string raw(text);
        std::string iconv;
        ASSERT_EQ(qxtest::runPython("import sys\nsys.stdout.buffer.write(bytes.fromhex(sys.argv[1]).decode('cp949')"
                                    ".encode())",
                                    {hexOf(raw)}, &iconv),
                  0);
        EXPECT_EQ(Cp949Text::ToUtf8(text), c.want);
        EXPECT_EQ(Cp949Text::ToUtf8(text), iconv);
        EXPECT_EQ(Cp949Text::ForReply(raw.data(), raw.size()), c.want);
    }
    QXTK_API_Finish(&h);
}

struct BadRow {
    const char* name;
    std::string in;
    std::string want;
};

void PrintTo(const BadRow& r, std::ostream* os) { *os << r.name; }

class Cp949Bad : public ::testing::TestWithParam<BadRow> {};

TEST_P(Cp949Bad, Row) {
    const BadRow& r = GetParam();
    std::string out = Cp949Text::ToUtf8(r.in.data(), r.in.size());
    EXPECT_EQ(hexOf(out), hexOf(r.want));
    EXPECT_TRUE(Cp949Text::IsUtf8(out.data(), out.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cp949Text, Cp949Bad,
    ::testing::Values(
        BadRow{"empty", "", ""}, BadRow{"ascii", "a b\t~", "a b\t~"},
        BadRow{"lead_at_end", "ok\xB0", "ok" + kFFFD}, BadRow{"byte_80", "\x80" "A", kFFFD + "A"},
        BadRow{"byte_ff", "\xFF\xB0\xA1", kFFFD + "가"},
        BadRow{"hanja_pair", "\xC9\xA1" "x", kFFFD + "x"}, BadRow{"ascii_trail_kept", "\xA1 x", kFFFD + " x"},
        BadRow{"trail_below_41", "\xB0\x30", kFFFD + "0"}, BadRow{"gap_in_table", "\xA2\xE6", kFFFD},
        // UTF-8 bytes are no text of the toolkit's table: 0xED starts a Hanja
        // row, 0x9C at the end is a lead byte without trail.
        BadRow{"utf8_bytes", "\xED\x95\x9C", kFFFD + kFFFD},
        BadRow{"zero_byte_kept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const ::testing::TestParamInfo<BadRow>& i) { return std::string(i.param.name); });

// Any bytes give well-formed UTF-8 of at most three times their length.
TEST(Cp949Text, AnyBytesGiveUtf8) {
    uint32_t x = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        int n = static_cast<int>(x % 24);
        for (int i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            in += static_cast<char>((x >> 16) & 0xFF);
        }
        x = x * 1103515245u + 12345u;
        std::string out = Cp949Text::ToUtf8(in.data(), in.size());
        ASSERT_TRUE(Cp949Text::IsUtf8(out.data(), out.size())) << hexOf(in);
        ASSERT_LE(out.size(), in.size() * 3) << hexOf(in);
    }
}

TEST(Cp949Text, ForReplyKeepsUtf8) {
    const std::string utf8 = "서명 완료 \xF0\x9F\x98\x80";
    EXPECT_EQ(Cp949Text::ForReply(utf8.data(), utf8.size()), utf8);
    const std::string cp949 = "cn=\xC8\xAB\xB1\xE6\xB5\xBF";
    EXPECT_EQ(Cp949Text::ForReply(cp949.data(), cp949.size()), "cn=홍길동");
    EXPECT_EQ(Cp949Text::ToUtf8(nullptr), "");
    EXPECT_EQ(Cp949Text::ForReply(nullptr, 3), "");
}

}  // namespace
