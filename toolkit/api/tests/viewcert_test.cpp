// The certificate display text: the eight sections every certificate has
// against the text python3 composes from cryptography's view of the fixture
// (expected.txt, "view", local times of Asia/Seoul), the extension sections
// in their order, the hex grouping and the codes of the export.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteString.h"
#include "CaseName.h"
#include "KeyTestUtil.h"
#include "QXToolkit.h"
#include "QXToolkit_ViewCert.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;

namespace {

// Renders fixture certificates through QXTK_UNI_ViewCert and compares the text in code page 949.
// view() is the common path: it sets the time zone, supplies the buffer and returns the code with
// the text, which expectedView() or titles converted by cp949() are then held against. The time
// zone is process-wide state, changed for the length of one call and put back afterwards. The last
// test exercises StringConvert, the hex grouping, without a certificate.
std::string fixture(const std::string& name) { return keytest::slurp(std::string(QX_TEST_DATA_DIR) + "/cert/" + name); }

std::string unhex(const std::string& hex) {
    std::string out;
    // Steps over pairs of digits; an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The composed text of a fixture, or "" when it has none.
std::string expectedView(const std::string& file) {
    // The key for "v1.der" is "v1.der.view = ", and whatever follows on that line is the text in
    // hex. A file that cannot be opened also ends in the empty result, which the caller has to
    // reject.
    std::ifstream in(std::string(QX_TEST_DATA_DIR) + "/cert/expected.txt");
    std::string line, key = file + ".view = ";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return unhex(line.substr(key.size()));
    return "";
}

// Code page 949 of a UTF-8 text, by iconv.
std::string cp949(const std::string& utf8) {
    // The titles in this source are UTF-8 while the export writes code page 949, so a direct
    // search would miss them.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("t"), utf8);
    std::string out;
    EXPECT_EQ(qxtest::runCommand("iconv -f UTF-8 -t CP949 " + qxtest::shq(d.file("t")), &out), 0);
    return out;
}

// Runs the export under TZ=Asia/Seoul.
struct Seoul {
    std::string saved;
    // Tells a TZ that was unset from one set to an empty string; the two must be restored
    // differently.
    bool had;
    Seoul() {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        if (had) saved = old;
        setenv("TZ", "Asia/Seoul", 1);
        // The C library picks up the changed variable for certain only after tzset, so it follows
        // each change.
        tzset();
    }
    ~Seoul() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

struct View {
    unsigned int code;
    std::string text;
};

View view(void* h, const std::string& der, int bufLen = 65536) {
    Seoul tz;
    // The fill byte is not zero, so the end of the text read below must come from the export's own
    // terminator. The vector is 8 bytes longer than the size the export is told.
    std::vector<char> buf(static_cast<size_t>(bufLen) + 8, '\x7f');
    BINSTR b = bin(der);
    unsigned int rc = QXTK_UNI_ViewCert(h, &b, bufLen, buf.data());
    // The buffer is read as a string only on success, since a failed call need not have terminated
    // it.
    return {rc, rc == 0 ? std::string(buf.data()) : std::string()};
}

// Each name needs its ".view" line in expected.txt, or the test stops at the check for an empty
// text.
const char* const kFiles[] = {"v1.der",      "ee.der",    "km.der",        "ca.der",  "sub.der", "ec.der",
                              "rsa3072.der", "rsa4096.der", "kcdsa.der", "expired.der", "empty_ext.der", "sia.der"};

class Sections : public ::testing::TestWithParam<const char*> {};

TEST_P(Sections, AlwaysSectionsAsComposedFromCryptography) {
    Context c;
    std::string want = expectedView(GetParam());
    ASSERT_FALSE(want.empty());
    View v = view(c.h, fixture(GetParam()));
    ASSERT_EQ(v.code, 0u) << errorTextUtf8(c.h);
    // Only the beginning is compared, because the extension sections follow the common ones.
    EXPECT_EQ(v.text.substr(0, want.size()), want);
    // Without extensions the text ends behind the grouped key.
    if (std::string(GetParam()) == "v1.der") {
        EXPECT_EQ(v.text, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Sections, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& i) { return qxtest::nameOf(i.param); });

TEST(ViewCert, ExtensionSectionsInOrder) {
    struct Case {
        const char* file;
        std::vector<const char*> titles;
    };
    const Case cases[] = {
        {"ee.der",
         {"[기관 키 식별자]", "[주체 키 식별자]", "[주체 대체 이름]", "[발급자 대체 이름]", "[CRL 배포지점]",
          "[키 사용]", "[기본 제한]", "[정책 제한]", "[확장 키 사용]", "[인증서 정책]", "[기관 정보 엑세스]"}},
        {"sia.der", {"[기본 제한]", "[이름 제한]", "[모든 정책 사용 제한]\n2\n", "[최근 CRL]", "[주체 정보 액세스]"}},
    };
    for (const Case& k : cases) {
        Context c;
        View v = view(c.h, fixture(k.file));
        ASSERT_EQ(v.code, 0u) << k.file << " " << errorTextUtf8(c.h);
        size_t at = 0;
        // Each search starts at the title found before, so a title that stands too early in the
        // text is not found. If one is missing, the position stays where it was and the remaining
        // titles are still checked.
        for (const char* t : k.titles) {
            size_t p = v.text.find(cp949(t), at);
            EXPECT_NE(p, std::string::npos) << k.file << ": " << t;
            if (p != std::string::npos) at = p;
        }
    }
    // The subject-information-access section reads like the authority one.
    Context c;
    View v = view(c.h, fixture("sia.der"));
    EXPECT_NE(v.text.find("URL=http://repo.example.kr/"), std::string::npos);
}

TEST(ViewCert, BufferSizeAndCodes) {
    Context c;
    std::string der = fixture("v1.der");
    // The size counts the characters without the terminating zero. A buffer of n bytes is thus one
    // too small, and n + 1, the figure named in the message, is just enough.
    const size_t n = expectedView("v1.der").size();
    View tight = view(c.h, der, static_cast<int>(n));
    EXPECT_EQ(tight.code, 1005u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UNI_ViewCert] pszDisplay에 할당된 메모리가 부족합니다. (필요한 메모리 크기 : " +
                                      std::to_string(n + 1) + ")");
    EXPECT_EQ(view(c.h, der, static_cast<int>(n + 1)).code, 0u);

    std::string wtls = der, other = der;
    // The first byte decides the type before anything is parsed: 0x30 opens a DER certificate,
    // 0x01 is a known but unsupported type, and 0x31 is an unknown one.
    wtls[0] = 0x01;
    other[0] = 0x31;
    EXPECT_EQ(view(c.h, wtls).code, 1013u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UNI_ViewCert] 해당 기능을 지원하지 않습니다.");
    EXPECT_EQ(view(c.h, other).code, 7000u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UNI_ViewCert] 알수없는 인증서 타입입니다.");
    // Half a certificate still begins with 0x30, so it passes the type check and fails in the
    // parser.
    std::string cut = der.substr(0, der.size() / 2);
    EXPECT_EQ(view(c.h, cut).code, 1500u);
    EXPECT_EQ(view(c.h, fixture("univ.der")).code, 1500u);

    BINSTR b = bin(der);
    char buf[8];
    EXPECT_EQ(QXTK_UNI_ViewCert(c.h, nullptr, 8, buf), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UNI_ViewCert] 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_UNI_ViewCert(c.h, &b, 8, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UNI_ViewCert] pszDisplay의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_UNI_ViewCert(nullptr, &b, 8, buf), 1001u);
}

TEST(StringConvert, GroupsAndLines) {
    std::string digits;
    // 128 digits make 32 groups of four. At width 60 a line takes 15 groups, leaving 15, 15 and 2;
    // the last line starts at digit 120, and 120 % 16 is 8, hence "89ab cdef".
    for (int i = 0; i < 128; ++i) digits += "0123456789abcdef"[i % 16];
    B514Q::ByteString in(digits.c_str());
    B514Q::ByteString out;
    StringConvert(in, &out, 60);
    std::string text(static_cast<char*>(out), out.getLength());
    std::vector<std::string> lines;
    // The condition p <= size also yields an empty last line if the text ended in a line break, so
    // the count of three rules out a trailing one.
    for (size_t p = 0, e; p <= text.size(); p = e + 1) {
        e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        lines.push_back(text.substr(p, e - p));
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 15u * 5);  // 15 groups, each with its blank
    EXPECT_EQ(lines[0].back(), ' ');
    EXPECT_EQ(lines[1].size(), 15u * 5);
    EXPECT_EQ(lines[2], "89ab cdef");
    // In place, and without line breaks for a width of 0.
    StringConvert(in, &in, 0);
    std::string flat(static_cast<char*>(in), in.getLength());
    EXPECT_EQ(flat.find('\n'), std::string::npos);
    // 32 groups with 31 blanks between them, 159 characters, and no blank at the end.
    EXPECT_EQ(flat.size(), 32u * 4 + 31);
}

}  // namespace
