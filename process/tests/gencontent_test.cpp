// Frames and sign bodies of CGenContent: the published frame vectors, the
// codes of bad input, and python3 (struct, base64) as an independent writer
// and reader of frames.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenContent.h"
#include "PythonView.h"
#include "TestUtil.h"

namespace {

// Exercises CGenContent in both directions. The fixture's Make and Parse turn the
// pointer-and-length calls into strings and check the handling of the returned buffer, while B64
// and Frame build expected texts without the code under test. A frame is three single bytes, a
// four-byte big-endian length and the payload, all in Base64; parsing wants it between kOpen and
// kClose, building returns it bare. Parsing leaves the version it read in gc and later building
// writes that version, so the order of calls within a test matters.
const std::string kOpen = "<Kestrovan:ENCRYTPED_DATA>";
const std::string kClose = "</Kestrovan:ENCRYTPED_DATA>";

// Packs three bytes into 24 bits and takes six at a time from the top. One leftover byte gives two
// characters and "==", two give three and "=". For "f", v is 0x660000: v >> 18 is 25 ('Z'), the
// next six bits are 32 ('g'), so the result is "Zg==".
std::string B64(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for strings shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts a byte of 0x80 or more could be sign-extended where char is signed,
        // and v >> 18 would then index past the alphabet.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += a[v & 63];
    }
    // The loop leaves zero, one or two bytes; with zero, neither branch runs and no padding is
    // added.
    if (bytes.size() - i == 1) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += a[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The first three arguments go in as raw bytes, so '1' (0x31) and 1 make different frames. A
// non-negative declared replaces the real payload size, which lets a test write a length that does
// not match.
std::string Frame(char major, char minor, char type, const std::string& payload, long declared = -1) {
    std::string f;
    f += major;
    f += minor;
    f += type;
    // The length_huge case relies on long being wider than 32 bits: 0xFFFFFFFF then stays positive
    // and is not taken for the default -1.
    unsigned long n = declared < 0 ? payload.size() : static_cast<unsigned long>(declared);
    f += static_cast<char>(n >> 24);
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    return f + payload;
}

class GenContentTest : public ::testing::Test {
protected:
    GenContentTest() : gc(5, 48, 2, QX_TOOLKIT_DIR) {}
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a gc whose
    // Init failed.
    void SetUp() override { ASSERT_EQ(gc.Init(), 0); }

    // Returns the library's code and sets text only on success. The buffer goes back through
    // gc.MemFree, which must also null the pointer.
    int Make(int type, const std::string& data, std::string* text) {
        char* out = nullptr;
        int len = -1;
        int rc = gc.MakeContentInfo(type, data.data(), static_cast<int>(data.size()), &out, &len);
        if (rc == 0) {
            text->assign(out, static_cast<size_t>(len));
            // Equality shows that the text is terminated at len and holds no earlier zero byte.
            EXPECT_EQ(strlen(out), static_cast<size_t>(len));
            gc.MemFree(&out);
            EXPECT_EQ(out, nullptr);
        }
        return rc;
    }
    // type receives whatever the parser left there, even after a failure, and -1 if it wrote
    // nothing. payload changes only on success.
    int Parse(const std::string& text, std::string* payload, int* type = nullptr) {
        char* out = nullptr;
        int len = -1;
        int t = -1;
        int rc = gc.ParseContentInfo(text.data(), static_cast<int>(text.size()), &t, &out, &len);
        if (type) *type = t;
        if (rc == 0) {
            payload->assign(out, static_cast<size_t>(len));
            // The payload may contain zero bytes, so the terminator is checked at len and not with
            // strlen.
            EXPECT_EQ(out[len], '\0');
            gc.MemFree(&out);
        } else {
            // A failed parse must hand out no buffer, since the caller would not free one.
            EXPECT_EQ(out, nullptr);
        }
        return rc;
    }

    CGenContent gc;
};

TEST_F(GenContentTest, PublishedFrame) {
    std::string text;
    ASSERT_EQ(Make(0, "abcde", &text), 0);
    // Decoded, this is 01 00 00, the length 00 00 00 05 and then "abcde": 12 bytes in 16
    // characters without padding.
    EXPECT_EQ(text, "AQAAAAAABWFiY2Rl");
    EXPECT_EQ(gc.m_nBindingType, 0);
}

TEST_F(GenContentTest, EmptyData) {
    std::string text;
    ASSERT_EQ(Make(0, "", &text), 0);
    // The explicit 7 is needed because a string built from the literal alone would end at its
    // first zero byte.
    EXPECT_EQ(text, B64(std::string("\x01\x00\x00\x00\x00\x00\x00", 7)));
}

TEST_F(GenContentTest, AllowedTypes) {
    // Going past 255 shows that the type is checked before it is narrowed to a byte: 256 would
    // become 0 and 276 would become 20, both allowed.
    for (int type = -1; type < 300; ++type) {
        std::string text;
        const bool allowed = type == 0 || type == 1 || (type >= 20 && type <= 23) || (type >= 30 && type <= 33);
        int rc = Make(type, "x", &text);
        if (allowed) {
            ASSERT_EQ(rc, 0) << type;
            EXPECT_EQ(text, B64(Frame(1, 0, static_cast<char>(type), "x"))) << type;
        } else {
            ASSERT_EQ(rc, CGenContent::kUnknownType) << type;
        }
    }
}

struct ParseCase {
    const char* name;
    std::string text;
    int code;
};

TEST_F(GenContentTest, ParseCodes) {
    // Incoming frames carry the version as the characters '1' and '0', unlike the raw bytes 1 and
    // 0 that Make produces.
    const std::string good = B64(Frame('1', '0', 0, "abc"));
    // The codes fit content taken from the first '>' to the last '<'. With close_tag_first nothing
    // lies between them, so the frame is too short; with "<<x" at the end, the closing tag itself
    // falls into the Base64 text. In length_beyond the frame declares four bytes and holds three.
    const ParseCase cases[] = {
        {"only_open_tag", kOpen + good, CGenContent::kNoCloseTag},
        {"no_tags", good, CGenContent::kNoOpenTag},
        {"close_tag_only", good + kClose, CGenContent::kNoOpenTag},
        {"empty", "", CGenContent::kNoOpenTag},
        {"type_21", kOpen + B64(Frame('1', '0', 21, "abc")) + kClose, CGenContent::kWrongType},
        {"six_bytes", kOpen + B64(std::string("10\0\0\0\0", 6)) + kClose, CGenContent::kShortFrame},
        {"one_byte", kOpen + B64("1") + kClose, CGenContent::kShortFrame},
        {"length_beyond", kOpen + B64(Frame('1', '0', 0, "abc", 4)) + kClose, CGenContent::kShortFrame},
        {"length_huge", kOpen + B64(Frame('1', '0', 0, "abc", 0xFFFFFFFFL)) + kClose, CGenContent::kShortFrame},
        {"no_content", kOpen + kClose, CGenContent::kShortFrame},
        // The closing tag is found wherever it stands, '<' after it or not.
        {"close_tag_then_text", kOpen + good + kClose + "<<x", 5501},
        {"partial_close_at_end", kOpen + good + "</Kestrovan:ENCRYTPED_DAT", CGenContent::kNoCloseTag},
        {"close_tag_first", kClose + kOpen + good, CGenContent::kShortFrame},
        {"bad_character", kOpen + good.substr(0, 4) + "*" + good.substr(5) + kClose, 5501},
    };
    for (const ParseCase& c : cases) {
        std::string payload;
        EXPECT_EQ(Parse(c.text, &payload), c.code) << c.name;
    }
    // A line break inside the Base64 text is refused by the decoder.
    std::string payload;
    EXPECT_NE(Parse(kOpen + good.substr(0, 4) + "\n" + good.substr(4) + kClose, &payload), 0);
}

// Digit characters are stored as numbers and written back as raw bytes. The second round uses
// minor version 2, so the version gc starts with cannot explain the result.
TEST_F(GenContentTest, VersionReadAsDigits) {
    std::string payload, text;
    ASSERT_EQ(Parse(kOpen + B64(Frame('1', '0', 0, "abc")) + kClose, &payload), 0);
    EXPECT_EQ(payload, "abc");
    EXPECT_EQ(gc.m_nFrameVerMajor, 1);
    EXPECT_EQ(gc.m_nFrameVerMinor, 0);
    ASSERT_EQ(Make(0, "abcde", &text), 0);
    EXPECT_EQ(text, "AQAAAAAABWFiY2Rl");

    ASSERT_EQ(Parse(kOpen + B64(Frame('1', '2', 0, "")) + kClose, &payload), 0);
    EXPECT_EQ(payload, "");
    ASSERT_EQ(Make(20, "z", &text), 0);
    EXPECT_EQ(text, B64(Frame(1, 2, 20, "z")));
}

TEST_F(GenContentTest, ContentBetweenFirstGtAndLastLt) {
    // Text around the tags is ignored; the payload may hold bytes of any value.
    std::string bin;
    // The payload includes zero, '<' and '>'; Base64 keeps them from being mistaken for tags.
    for (int i = 0; i < 256; ++i) bin += static_cast<char>(i);
    std::string payload;
    ASSERT_EQ(Parse(kOpen + B64(Frame('1', '0', 0, bin)) + kClose + "\r\n", &payload), 0);
    EXPECT_EQ(payload, bin);
}

// The body is a two-byte length, the random bytes, a four-byte length and the signed data, so
// lengthAt is 2 + randomLen: 22 for 20 random bytes, 2 for none.
struct SignBodyCase {
    const char* name;
    int randomLen;
    int signedLen;
    std::string head;  // first bytes, hex
    size_t lengthAt;   // offset of the SignedData's length
};

TEST_F(GenContentTest, SignBody) {
    const SignBodyCase cases[] = {
        {"random_20", 20, 1000, "0014", 22},
        {"no_random", 0, 1000, "0000000003e8", 2},
        {"empty_signed", 3, 0, "0003", 5},
    };
    for (const SignBodyCase& c : cases) {
        std::vector<uint8_t> random = qxtest::testBytes(static_cast<size_t>(c.randomLen), 7);
        std::vector<uint8_t> sd = qxtest::testBytes(static_cast<size_t>(c.signedLen), 9);
        char* out = nullptr;
        int len = 0;
        ASSERT_EQ(gc.MakeSignContentInfo(reinterpret_cast<char*>(sd.data()), c.signedLen,
                                         reinterpret_cast<char*>(random.data()), c.randomLen, &out, &len),
                  0)
            << c.name;
        ASSERT_EQ(len, c.randomLen + 6 + c.signedLen) << c.name;
        const unsigned char* b = reinterpret_cast<unsigned char*>(out);
        char hex[3];
        std::string head;
        for (size_t i = 0; i < c.head.size() / 2; ++i) {
            snprintf(hex, sizeof hex, "%02x", b[i]);
            head += hex;
        }
        EXPECT_EQ(head, c.head) << c.name;
        // The cast comes before the shift by 24 because a byte of 0x80 or more, promoted to int,
        // would not fit there.
        const unsigned long k = (unsigned long)b[c.lengthAt] << 24 | b[c.lengthAt + 1] << 16 |
                                b[c.lengthAt + 2] << 8 | b[c.lengthAt + 3];
        EXPECT_EQ(k, static_cast<unsigned long>(c.signedLen)) << c.name;
        EXPECT_EQ(std::string(out + 2, random.size()), std::string(random.begin(), random.end())) << c.name;
        EXPECT_EQ(std::string(out + c.lengthAt + 4, sd.size()), std::string(sd.begin(), sd.end())) << c.name;
        gc.MemFree(&out);
    }
    char* out = nullptr;
    int len = 0;
    // 0x10000 is one more than a two-byte length can express. It must be refused, not written as
    // zero.
    std::vector<char> big(0x10000, 'r');
    EXPECT_EQ(gc.MakeSignContentInfo("s", 1, big.data(), 0x10000, &out, &len), 1001);
    EXPECT_EQ(out, nullptr);
}

// python3 writes tagged frames of random payloads that we read, and reads the
// frames we write.
TEST_F(GenContentTest, PythonInterop) {
    // One script serves both directions, chosen by argv[2]; argv[1] seeds the random payloads. A
    // failed assert ends python3 with a non-zero code, which the caller checks.
    const char* script = R"PY(
import base64, struct, sys, os, random
random.seed(int(sys.argv[1]))
mode = sys.argv[2]
if mode == "write":
    for n in (0, 1, 2, 3, 57, 1000, 70000):
        p = bytes(random.getrandbits(8) for _ in range(n))
        f = b"10" + bytes([0]) + struct.pack(">I", n) + p
        print(p.hex(), "<Kestrovan:ENCRYTPED_DATA>" + base64.b64encode(f).decode() + "</Kestrovan:ENCRYTPED_DATA>")
else:
    for line in sys.stdin.read().split():
        t, hexp, text = line.split(",")
        f = base64.b64decode(text, validate=True)
        ver, typ, n = f[0:2], f[2], struct.unpack(">I", f[3:7])[0]
        assert ver == b"\x01\x00", ver
        assert typ == int(t) and n == len(f) - 7 and f[7:].hex() == hexp
        print("ok")
)PY";
    std::string out;
    ASSERT_EQ(qxtest::runPython(script, {"11", "write"}, &out), 0) << out;
    int rows = 0;
    for (const std::string& line : qxtest::linesOf(out)) {
        // The row for the empty payload begins with the space, so sp is 0 and hexp is empty.
        const size_t sp = line.find(' ');
        ASSERT_NE(sp, std::string::npos);
        const std::string hexp = line.substr(0, sp);
        std::string payload;
        ASSERT_EQ(Parse(line.substr(sp + 1), &payload), 0) << hexp.size();
        std::string hex;
        char h[3];
        for (unsigned char ch : payload) {
            snprintf(h, sizeof h, "%02x", ch);
            hex += h;
        }
        EXPECT_EQ(hex, hexp);
        ++rows;
    }
    // Without this count, output with no rows would pass the loop unnoticed.
    EXPECT_EQ(rows, 7);

    // Ours, read by python3.
    qxtest::TempDir dir;
    std::string lines;
    const int types[] = {0, 1, 20, 21, 22, 23, 30, 33};
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        // Sizes run from 0 to 259 in steps of 37, so frame lengths leave each remainder modulo
        // three and all paddings occur. The last, 0x103, needs a second length byte.
        std::vector<uint8_t> p = qxtest::testBytes(i * 37, static_cast<uint32_t>(i));
        std::string text;
        ASSERT_EQ(Make(types[i], std::string(p.begin(), p.end()), &text), 0);
        char h[3];
        std::string hex;
        for (uint8_t b : p) {
            snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        // Commas keep the hex field in place even when it is empty, since the script splits its
        // rows at whitespace.
        lines += std::to_string(types[i]) + "," + hex + "," + text + "\n";
    }
    qxtest::writeFile(dir.file("frames.txt"), lines);
    // The prepended lines make stdin read from the file in argv[3], so the script's reading branch
    // works unchanged. The seed only fills its argument slot here.
    ASSERT_EQ(qxtest::runPython(std::string("import sys\nsys.stdin = open(sys.argv[3])\n") + script,
                                {"1", "read", dir.file("frames.txt")}, &out),
              0)
        << out;
    EXPECT_EQ(qxtest::linesOf(out).size(), 8u);
}

}  // namespace
