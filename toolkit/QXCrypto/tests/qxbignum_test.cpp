// Big-number object: radix conversion and arithmetic checked against Python
// integers, the published edge cases, and the refusal of inputs beyond the
// limits and of a zero divisor.
#include <gtest/gtest.h>

#include <sstream>

#include "QXBigNum.h"
#include "ByteStringHex.h"
#include "QxTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "PythonView.h"

using B514Q::ByteString;
using qxcryptotest::bs;
using qxcryptotest::text;
using qxcryptotest::vec;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

using qxtest::hexOf;

// Python's view of one case, one line per result.
struct Case {
    std::vector<uint8_t> a, b;
    uint32_t w;
};

TEST(QXBigNum, AgainstPythonIntegers) {
    std::vector<Case> cases;
    for (uint32_t i = 0; i < 60; ++i) {
        Case c;
        c.a = qxtest::testBytes(1 + i % 45, 100 + i);
        c.b = qxtest::testBytes(1 + (i * 7) % 30, 300 + i);
        if (i % 5 == 0) c.a.insert(c.a.begin(), 2, 0);  // leading zero bytes
        if (i % 9 == 0) c.b = c.a;                       // equal operands
        const auto wb = qxtest::testBytes(4, 500 + i);
        c.w = (uint32_t)wb[0] << 24 | (uint32_t)wb[1] << 16 | (uint32_t)wb[2] << 8 | wb[3];
        if (i % 4 == 0) c.w &= 0xff;
        if (c.w == 0) c.w = 1;
        cases.push_back(c);
    }
    std::string script =
        "def h(v):\n  return (v.to_bytes((v.bit_length()+7)//8,'big') if v else b'\\x00').hex()\n"
        "def d(v):\n  return str(v) if v else ''\n";
    for (const Case& c : cases) {
        script += "a=int('0'+'" + toHex(c.a) + "',16);b=int('0'+'" + toHex(c.b) + "',16);w=" + std::to_string(c.w) +
                  "\n";
        script += "print(d(a));print(h(a//b) if b else 'x');print(h(a%b) if b else 'x');print(h(abs(a-b)));"
                  "print(h(a+w));print(h(a-w) if a>=w else 'neg');print((a>b)-(a<b));print(h(a//w));print(h(a%w))\n";
    }
    std::string out;
    ASSERT_EQ(qxtest::runPython(script, {}, &out), 0) << out;
    std::istringstream lines(out);
    auto next = [&]() {
        std::string l;
        std::getline(lines, l);
        return l;
    };
    QXBigNum bn;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ByteString a = bs(cases[i].a), b = bs(cases[i].b), r1, r2;
        const std::string dec = next();
        ASSERT_EQ(bn.hex2Dec(a, &r1), 0);
        EXPECT_EQ(text(r1), dec);
        ByteString decText = bs(dec);
        ASSERT_EQ(bn.dec2Hex(decText, &r2), 0);
        std::string stripped = toHex(cases[i].a);
        while (stripped.size() >= 2 && stripped.compare(0, 2, "00") == 0) stripped.erase(0, 2);
        EXPECT_EQ(hexOf(r2), stripped);

        const std::string q = next(), r = next();
        ASSERT_EQ(bn.divide(a, b, &r1, &r2), 0);
        EXPECT_EQ(hexOf(r1), q);
        EXPECT_EQ(hexOf(r2), r);
        EXPECT_EQ(bn.subtraction(a, b, &r1), 0);
        EXPECT_EQ(hexOf(r1), next());
        EXPECT_EQ(bn.addition(a, cases[i].w, &r1), 0);
        EXPECT_EQ(hexOf(r1), next());
        const std::string sub = next();
        if (sub == "neg") {
            EXPECT_EQ(bn.subtraction(a, cases[i].w, &r1), 1);
        } else {
            EXPECT_EQ(bn.subtraction(a, cases[i].w, &r1), 0);
            EXPECT_EQ(hexOf(r1), sub);
        }
        EXPECT_EQ(std::to_string(bn.compare(a, b)), next());
        ASSERT_EQ(bn.divide(a, (unsigned long)cases[i].w, &r1, &r2), 0);
        EXPECT_EQ(hexOf(r1), next());
        EXPECT_EQ(hexOf(r2), next());
    }
}

TEST(QXBigNum, EdgeCases) {
    QXBigNum bn;
    ByteString out, q, r;
    ByteString b0100 = bs(fromHex("0100")), b000001 = bs(fromHex("000001")), b00 = bs(fromHex("00"));
    ASSERT_EQ(bn.hex2Dec(b0100, &out), 0);
    EXPECT_EQ(text(out), "256");
    ASSERT_EQ(bn.hex2Dec(b000001, &out), 0);
    EXPECT_EQ(text(out), "1");
    ASSERT_EQ(bn.hex2Dec(b00, &out), 0);
    EXPECT_TRUE(out.isEmpty());
    ByteString empty;
    EXPECT_EQ(bn.hex2Dec(empty, &out), 1);

    const std::pair<const char*, const char*> dec2hex[] = {{"256", "0100"}, {"255", "ff"}, {"4096", "1000"},
                                                           {"0", ""},       {"", ""},      {"000017", "11"}};
    for (const auto& [d, h] : dec2hex) {
        ByteString in = bs(std::string(d));
        ASSERT_EQ(bn.dec2Hex(in, &out), 0) << d;
        EXPECT_EQ(hexOf(out), h) << d;
    }
    for (const char* bad : {"12a4", "-5", "1 2", "0x10"}) {
        ByteString in = bs(std::string(bad));
        EXPECT_EQ(bn.dec2Hex(in, &out), 3) << bad;
    }
    ByteString withNul = bs(std::string("12\0" "3", 4));
    EXPECT_EQ(bn.dec2Hex(withNul, &out), 3);

    ASSERT_EQ(bn.divide(b0100, 7UL, &q, &r), 0);
    EXPECT_EQ(hexOf(q), "24");
    EXPECT_EQ(hexOf(r), "04");
    ByteString b05 = bs(fromHex("05")), b03 = bs(fromHex("03")), b0005 = bs(fromHex("0005"));
    ASSERT_EQ(bn.divide(b03, 7UL, &q, &r), 0);
    EXPECT_EQ(hexOf(q), "00");  // a zero quotient is one zero byte
    EXPECT_EQ(hexOf(r), "03");
    ASSERT_EQ(bn.subtraction(b03, b05, &out), 0);
    EXPECT_EQ(hexOf(out), "02");
    EXPECT_EQ(bn.compare(b0005, b05), 0);
    EXPECT_EQ(bn.compare(b03, b05), -1);
    EXPECT_EQ(bn.compare(b0100, b05), 1);
    EXPECT_EQ(bn.compare(empty, b00), 0);
    // The divisor is taken as a 32-bit word.
    ASSERT_EQ(bn.divide(b0100, 0x100000007UL, &q, &r), 0);
    EXPECT_EQ(hexOf(q), "24");
}

TEST(QXBigNum, RefusesInputsBeyondLimits) {
    QXBigNum bn;
    ByteString out = bs("kept"), q = bs("kept"), r = bs("kept");
    // Division by zero, as a word and as a number.
    ByteString a = bs(fromHex("0100")), zero = bs(fromHex("0000")), empty;
    EXPECT_EQ(bn.divide(a, 0UL, &q, &r), 2);
    EXPECT_EQ(bn.divide(a, 0x100000000UL, &q, &r), 2);
    EXPECT_EQ(bn.divide(a, zero, &q, &r), 2);
    EXPECT_EQ(bn.divide(a, empty, &q, &r), 2);
    EXPECT_EQ(text(q), "kept");
    EXPECT_EQ(text(r), "kept");
    // Results above 50 bytes.
    ByteString big50 = bs(std::vector<uint8_t>(50, 0xff)), big51 = bs(std::vector<uint8_t>(51, 0x01));
    EXPECT_EQ(bn.addition(big50, 1UL, &out), 1);
    EXPECT_EQ(bn.addition(big50, 0UL, &out), 0);
    EXPECT_EQ(out.getLength(), 50);
    out = "kept";
    EXPECT_EQ(bn.subtraction(big51, 1UL, &out), 1);
    ByteString one = bs(fromHex("01"));
    EXPECT_EQ(bn.subtraction(big51, one, &out), 1);
    EXPECT_EQ(bn.divide(big51, 1UL, &q, &r), 1);
    EXPECT_EQ(bn.divide(big51, big50, &q, &r), 0);  // small quotient and remainder
    // Operands beyond the big-number record.
    ByteString huge = bs(std::vector<uint8_t>(900, 0x11));
    EXPECT_EQ(bn.divide(huge, huge, &q, &r), 1);
    EXPECT_EQ(bn.compare(huge, huge), 0);  // compared on the bytes: no limit
    EXPECT_EQ(bn.compare(huge, big51), 1);
    // More than 600 digits.
    ByteString longDec = bs(std::string(601, '7')), okDec = bs(std::string(600, '7'));
    EXPECT_EQ(bn.dec2Hex(longDec, &out), 3);
    EXPECT_EQ(bn.dec2Hex(okDec, &out), 0);
    EXPECT_EQ(out.getLength(), 250);
    ByteString longBin = bs(std::vector<uint8_t>(301, 0xab));
    EXPECT_EQ(bn.hex2Dec(longBin, &out), 3);
    // 249 bytes give 600 decimal digits at most; 250 bytes of 0xff give 603.
    ByteString fits = bs(std::vector<uint8_t>(249, 0xff)), over = bs(std::vector<uint8_t>(250, 0xff));
    EXPECT_EQ(bn.hex2Dec(fits, &out), 0);
    EXPECT_EQ(out.getLength(), 600);
    EXPECT_EQ(bn.hex2Dec(over, &out), 3);
}

TEST(ConvertAdic, Table) {
    struct Row {
        const char* in;
        int from, to;
        int rc;
        const char* out;
    };
    const Row rows[] = {
        {"ff", 16, 10, 3, "255"},  {"FF", 16, 2, 8, "11111111"}, {"255", 10, 16, 2, "FF"}, {"0", 10, 16, 0, ""},
        {"000", 16, 10, 0, ""},    {"", 10, 16, 0, ""},          {"777", 8, 10, 3, "511"}, {"101", 2, 16, 1, "5"},
        {"12", 10, 10, 2, "12"},   {"0012", 10, 10, 2, "12"},    {"19", 10, 1, -1, ""},    {"19", 17, 10, -1, ""},
        {"1g", 16, 10, -2, ""},    {"1a", 10, 16, -2, ""},       {"8", 8, 10, -2, ""},     {"z", 16, 10, -2, ""},
    };
    for (const Row& r : rows) {
        char out[700] = "unchanged";
        std::string in = r.in;
        EXPECT_EQ(ConvertAdic(out, r.to, &in[0], r.from), r.rc) << r.in << " " << r.from << "->" << r.to;
        if (r.rc >= 0) {
            EXPECT_STREQ(out, r.out) << r.in;
        }
    }
    std::string tooLong(601, '1');
    char out[700];
    EXPECT_EQ(ConvertAdic(out, 16, &tooLong[0], 10), -3);
    std::string bits(600, '1');  // 600 binary digits fit; in base 10 they take 181
    EXPECT_EQ(ConvertAdic(out, 10, &bits[0], 2), 181);
    std::string hex600(600, 'f');  // 600 hex digits need 723 decimal digits
    EXPECT_EQ(ConvertAdic(out, 10, &hex600[0], 16), -3);
}

}  // namespace
