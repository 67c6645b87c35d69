// The frames' Base64 codec: RFC 4648's test vectors with the input split
// between the header part and the data part at every point, random inputs
// against python3's base64 module, and the texts the toolkit's decoder
// refuses, refused alike.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBase64.h"
#include "ProcessTestUtil.h"
#include "PythonView.h"

namespace {

// Checks a Base64 encoder that takes its input as two pieces and a decoder that works in two
// steps. Encode and Decode wrap these calls for strings, so each test handles whole texts. The
// encoder writes into a buffer sized beforehand by EncodedLength; the decoder first measures the
// text and then fills a buffer of that size.
std::string Encode(const std::string& in, size_t split) {
    std::string out(FrameBase64::EncodedLength(in.size()), '?');
    FrameBase64::Encode(reinterpret_cast<const unsigned char*>(in.data()), split,
                        reinterpret_cast<const unsigned char*>(in.data()) + split, in.size() - split, &out[0]);
    return out;
}

// Measure yields the byte count for the buffer and the character count that Decode must be given;
// if it refuses the text, no buffer is made. *out is written only on success.
int Decode(const std::string& text, std::string* out) {
    size_t n = 0, chars = 0;
    int rc = FrameBase64::Measure(text.data(), text.size(), &n, &chars);
    if (rc != 0) return rc;
    std::string buf(n, '\0');
    rc = FrameBase64::Decode(text.data(), chars, reinterpret_cast<unsigned char*>(&buf[0]), n);
    if (rc == 0) *out = buf;
    return rc;
}

TEST(FrameBase64, Rfc4648Vectors) {
    const char* const rows[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& r : rows) {
        const std::string in = r[0];
        for (size_t split = 0; split <= in.size(); ++split) EXPECT_EQ(Encode(in, split), r[1]) << in << " " << split;
        // The empty vector is checked for encoding only.
        if (in.empty()) continue;
        std::string back;
        ASSERT_EQ(Decode(r[1], &back), 0) << r[1];
        EXPECT_EQ(back, in);
    }
}

TEST(FrameBase64, RandomAgainstPython) {
    std::string script =
        "import base64, os, sys\n"
        "for n in [1, 2, 3, 7, 8, 9, 100, 1000, 4097]:\n"
        "    b = os.urandom(n)\n"
        "    print(b.hex(), base64.b64encode(b).decode())\n";
    std::string out;
    ASSERT_EQ(qxtest::runPython(script, {}, &out), 0) << out;
    for (const std::string& line : qxtest::linesOf(out)) {
        const size_t sp = line.find(' ');
        const std::string in = ptest::Unhex(line.substr(0, sp)), text = line.substr(sp + 1);
        // Seven is no multiple of three, so a group straddles the two pieces: for n = 8 the second
        // holds one byte. Inputs of up to seven bytes go entirely into the first.
        EXPECT_EQ(Encode(in, 7 < in.size() ? 7 : in.size()), text);
        std::string back;
        ASSERT_EQ(Decode(text, &back), 0);
        EXPECT_EQ(back, in);
    }
}

TEST(FrameBase64, RefusedAsTheToolkitRefuses) {
    const char* const bad[] = {"Zg=", "Zg", "Z===", "====", "Zm9v\n", "Zm 9", "Zm9v====", "Zg=a", "Z*==", "A==="};
    for (const char* text : bad) {
        std::string out;
        EXPECT_EQ(Decode(text, &out), FrameBase64::kBadText) << text;
    }
    // Bits below the last character's significant ones are not checked.
    std::string out;
    // 'Z' is 25 (011001) and 'h' is 33 (100001). The byte takes the six bits of the first and the
    // top two of the second, 01100110 = 'f'; the trailing 0001 is dropped.
    EXPECT_EQ(Decode("Zh==", &out), 0);
    EXPECT_EQ(out, "f");
}

}  // namespace
