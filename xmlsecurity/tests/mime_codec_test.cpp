// The MIME coders: Base64, quoted-printable and encoded words against
// python3's binascii, base64, quopri and email.header in both directions, the
// published encoded-word examples, and the edge cases of each coder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CFieldCodeAddress.h"
#include "CFieldCodeText.h"
#include "CMimeCodeBase64.h"
#include "CMimeCodeQP.h"
#include "CMimeEncodedWord.h"
#include "CMimeEnvironment.h"
#include "TestUtil.h"

namespace {

// Holds every coder to one protocol: SetInput with a direction flag, then GetEncodeLength or
// GetDecodeLength for an upper bound, then Encode or Decode into a buffer one byte larger. The
// encode and decode helpers keep that order, so the tests compare plain strings. Reference results
// come from a python3 child process, with the bytes passed both ways as lines of hex so that NUL,
// CR and LF survive. Some tests query the coder after a helper returns, for instance for the
// charset it found.
std::string encode(CMimeCodeBase& c, const std::string& in) {
    c.SetInput(in.data(), static_cast<int>(in.size()), true);
    int len = c.GetEncodeLength();
    // The extra byte gives the coder some room even when the bound is 0, as it may be for empty
    // input.
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = c.Encode(&out[0], len + 1);
    EXPECT_FALSE(c.IsTruncated());
    EXPECT_LE(r, len);
    // The bound may be larger than the real output, so the string is cut to the count that Encode
    // returned.
    out.resize(static_cast<size_t>(r));
    return out;
}

// Truncation is not checked here, only that the result stays within the bound; the test for a too
// small buffer calls Decode itself.
std::string decode(CMimeCodeBase& c, const std::string& in) {
    c.SetInput(in.data(), static_cast<int>(in.size()), false);
    int len = c.GetDecodeLength();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    int r = c.Decode(&out[0], len + 1);
    EXPECT_LE(r, len);
    out.resize(static_cast<size_t>(r));
    return out;
}

std::string hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: with a signed char a byte such as 0xC3 would be negative
    // and c >> 4 would index before the table.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string unhex(const std::string& h) {
    std::string out;
    // Takes two digits at a time, so "c3" becomes 195 and then the byte 0xC3. An odd last digit is
    // ignored, and an empty string gives an empty result.
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Evaluates a python3 expression over each input (bound to "data", bytes)
// in one run; the results are bytes.
std::vector<std::string> pythonEach(const std::string& expr, const std::vector<std::string>& inputs) {
    qxtest::TempDir dir;
    std::string lines;
    // An empty input still gets its own line. The script's [:-1] drops only the piece after the
    // last newline, so empty inputs keep their place in the order.
    for (const std::string& in : inputs) lines += hex(in) + "\n";
    qxtest::writeFile(dir.file("in"), lines);
    // The expression is pasted into the script as source. It must yield bytes, because hexlify
    // refuses a str; the exception would then end the run with a non-zero status.
    qxtest::writeFile(dir.file("p.py"), "import sys, binascii, base64, quopri, email.header\n"
                                        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                                        "    data = binascii.unhexlify(line)\n"
                                        "    out = " + expr + "\n"
                                        "    print(binascii.hexlify(out).decode())\n");
    std::string out;
    EXPECT_EQ(qxtest::runCommand("python3 " + dir.file("p.py") + " " + dir.file("in"), &out), 0);
    std::vector<std::string> results;
    size_t start = 0;
    // One result for each printed line. An empty line, where e equals start, is an empty result
    // and not the end of the output.
    while (start < out.size()) {
        size_t e = out.find('\n', start);
        if (e == std::string::npos) e = out.size();
        results.push_back(unhex(out.substr(start, e - start)));
        start = e + 1;
    }
    // After a failed run there may be fewer lines than inputs. Padding with empty strings keeps
    // the callers' index loops in range, so they report mismatches.
    results.resize(inputs.size());
    return results;
}

// The index 0 is valid even when python fails, since pythonEach returns as many results as it got
// inputs.
std::string python(const std::string& expr, const std::string& input) { return pythonEach(expr, {input})[0]; }

std::string bytes(size_t n, uint32_t seed) {
    auto v = qxtest::testBytes(n, seed);
    return std::string(v.begin(), v.end());
}

// Drops every CR, not only one before LF. The size difference between a text and its lf form is
// therefore its number of CR bytes.
std::string lf(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

TEST(MimeBase64, LinesAgainstPython) {
    std::vector<std::string> inputs;
    // The lengths sit around the group and line limits: 0 to 3 cover the fill, 57 bytes make
    // exactly one line of 76 characters (57 / 3 * 4), 56 and 58 fall on either side, and 114 makes
    // two full lines.
    for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 1000}) inputs.push_back(bytes(n, static_cast<uint32_t>(n) + 7));
    // base64.encodebytes writes lines of 76 characters, each ended.
    auto py = pythonEach("base64.encodebytes(data)", inputs);
    std::vector<std::string> ours;
    for (size_t i = 0; i < inputs.size(); ++i) {
        CMimeCodeBase64 c;
        std::string out = encode(c, inputs[i]);
        EXPECT_EQ(lf(out), py[i]) << i;
        size_t crlfs = 0;
        // Counts CR LF pairs. The next check sets this against the count of all CR bytes, so a CR
        // without its LF would show as a difference.
        for (size_t k = 0; k + 1 < out.size(); ++k) crlfs += out.compare(k, 2, "\r\n") == 0;
        EXPECT_EQ(out.size() - lf(out).size(), crlfs);
        CMimeCodeBase64 d;
        EXPECT_EQ(decode(d, py[i]), inputs[i]) << i;
        ours.push_back(out);
    }
    // The opposite direction: python reads our text with its CRLF line ends, all inputs in one
    // run.
    auto back = pythonEach("base64.decodebytes(data)", ours);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(back[i], inputs[i]) << i;
}

TEST(MimeBase64, EdgeCases) {
    CMimeCodeBase64 c;
    std::string line = encode(c, std::string(57, 'x'));
    // 57 bytes give 76 characters plus CRLF, 78 in all: a full last line is ended too.
    EXPECT_EQ(line.size(), 78u);
    EXPECT_EQ(line.substr(76), "\r\n");
    // The coder that has just written a line is used again. Empty input must give nothing, not
    // even a line break, and nothing left from the earlier call.
    EXPECT_EQ(encode(c, ""), "");
    // Each character carries 6 bits and only whole bytes come out: "QQ" has 12 bits and gives one
    // byte, while the fifth character of "QUJDQ" adds 6 bits to a finished group and gives none.
    struct Row {
        const char* in;
        std::string out;
    } rows[] = {
        {"QUJD", "ABC"},
        {"QU JD", "ABC"},          // spaces are skipped, not the end
        {"QU\r\nJD\n", "ABC"},     // line breaks skipped
        {"Q*U!J#D", "ABC"},        // any byte outside the alphabet skipped
        {"QUI=", "AB"},            // the fill ends the data
        {"QUI=QUJD", "AB"},        // nothing after the fill
        {"QQ", "A"},               // trailing partial groups give whole bytes
        {"QUJDQ", "ABC"},
        {"", ""},
    };
    for (const Row& r : rows) {
        CMimeCodeBase64 d;
        EXPECT_EQ(decode(d, r.in), r.out) << r.in;
    }
    // A decode buffer that is too small is filled and reported.
    CMimeCodeBase64 d;
    std::string in = "QUJDREVG";
    d.SetInput(in.data(), static_cast<int>(in.size()), false);
    char small[4];
    // The eight characters stand for the six bytes "ABCDEF". With room for 4 the result is 3, the
    // first whole group.
    EXPECT_EQ(d.Decode(small, 4), 3);
    EXPECT_TRUE(d.IsTruncated());
}

TEST(MimeQP, Rows) {
    // Blanks are coded only at the end of a line or of the text, where transport may strip them. A
    // dot alone on its line is coded because it would end the message in SMTP; the dot in "a.b"
    // stays.
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    } enc[] = {
        {"equals", "a=b", "a=3Db"},
        {"trailing space", "ab ", "ab=20"},
        {"space before CR", "a \r\nb", "a=20\r\nb"},
        {"tab inside", "a\tb", "a\tb"},
        {"lone dot", "x\r\n.\r\ny", "x\r\n=2E\r\ny"},
        {"dot in text", "a.b", "a.b"},
        {"high byte", "\xC3\xA9", "=C3=A9"},
        {"control", std::string("\x01", 1), "=01"},
    };
    for (const Row& r : enc) {
        CMimeCodeQP c;
        EXPECT_EQ(encode(c, r.in), r.out) << r.name;
    }
    // A soft break may end in CRLF or in a bare LF. When the two characters after '=' are not
    // taken as a code, only the '=' is lost, as in "=GH". An escape cut off by the end of the
    // input vanishes whole, so "ab=4" gives "ab".
    struct DRow {
        const char* in;
        const char* out;
    } dec[] = {
        {"=41", "A"},
        {"a=\r\nb", "ab"},
        {"a=\nb", "ab"},
        {"=GH", "GH"},
        {"=3d", "="},
        {"=d3", "d3"},
        {"a_b", "a_b"},
        {"ab=4", "ab"},
        {"ab=", "ab"},
    };
    for (const DRow& r : dec) {
        CMimeCodeQP d;
        EXPECT_EQ(decode(d, r.in), r.out) << r.in;
    }
}

TEST(MimeQP, SoftBreaksKeepLinesShort) {
    // The inputs cover runs with no blank to break at, escapes that triple the length (40 '='
    // become 120 characters), arbitrary bytes, and blanks just before a line break.
    std::vector<std::string> inputs = {std::string(80, 'a'), std::string(200, 'b'),
                                       std::string(40, '=') + std::string(60, 'c'),
                                       std::string("word ") + std::string(90, 'd') + " tail", bytes(600, 3),
                                       "line one \r\nline two\t\r\n" + std::string(150, 'e')};
    std::vector<std::string> ours;
    for (const std::string& in : inputs) {
        CMimeCodeQP c;
        std::string out = encode(c, in);
        // No line (between CR or LF bytes) is longer than 76 characters.
        size_t len = 0;
        for (char ch : out) {
            if (ch == '\r' || ch == '\n') {
                len = 0;
                continue;
            }
            // The '=' of a soft break counts towards the 76.
            ASSERT_LE(++len, 76u) << out;
        }
        CMimeCodeQP d;
        EXPECT_EQ(decode(d, out), in);
        ours.push_back(out);
    }
    // quopri reads what we write, and we read what it writes.
    auto back = pythonEach("quopri.decodestring(data)", ours);
    auto theirs = pythonEach("quopri.encodestring(data)", inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(back[i], inputs[i]) << i;
        CMimeCodeQP d;
        EXPECT_EQ(decode(d, theirs[i]), inputs[i]) << i;
    }
    CMimeCodeQP c;
    // 75 letters and the '=' fill the line to 76; the other 5 of the 80 follow on the next.
    EXPECT_EQ(encode(c, std::string(80, 'a')), std::string(75, 'a') + "=\r\n" + std::string(5, 'a'));
}

TEST(MimeEncodedWord, PublishedExamples) {
    // White space between two encoded words is dropped, a folded line break included, but a space
    // next to plain text is kept. A word without its end or with an unknown encoding letter passes
    // through unchanged.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        // The underscore is kept as it stands.
        {"(=?ISO-8859-1?Q?a_b?=)", "(a_b)"},
        {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith_Moore <moore@cs.utk.edu>"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", "Keld_J\xF8rn_Simonsen <keld@dkuug.dk>"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
        {"plain text", "plain text"},
        {"=?broken", "=?broken"},
        {"=?x?z?abc?=", "=?x?z?abc?="},
        {"  =?x?q?a?=", "  a"},
    };
    for (const Row& r : rows) {
        CMimeEncodedWord w;
        EXPECT_EQ(decode(w, r.in), r.out) << r.in;
    }
    CMimeEncodedWord w;
    decode(w, "=?ISO-8859-1?B?SWY=?= =?ISO-8859-2?Q?a?=");
    // With several words the charset and encoding reported are those of the first, and the letter
    // comes back in lower case: 'b' for the B written here.
    EXPECT_STREQ(w.GetCharset(), "ISO-8859-1");
    EXPECT_EQ(w.GetEncoding(), 'b');
}

TEST(MimeEncodedWord, EucKrWordsJoined) {
    // Two B words in euc-kr: the texts joined without the space.
    std::string han = "\xC7\xD1\xB1\xDB";
    CMimeEncodedWord w;
    // "x9E=" holds the bytes C7 D1 and "sds=" holds B1 DB, so each word carries one whole two-byte
    // character.
    EXPECT_EQ(decode(w, "=?euc-kr?B?x9E=?= =?euc-kr?B?sds=?="), han);
    EXPECT_STREQ(w.GetCharset(), "euc-kr");
    // What python's Header writes in euc-kr decodes here.
    std::string text = han + " " + han + " abc";
    // The first encode() yields the header as a str, the second turns it into the bytes that the
    // script must print.
    std::string pyWords = python("email.header.Header(data, 'euc-kr').encode().encode()", text);
    CMimeEncodedWord d;
    EXPECT_EQ(decode(d, pyWords), text) << pyWords;
    EXPECT_STREQ(d.GetCharset(), "euc-kr");
}

TEST(MimeEncodedWord, EncodeBothFormsAgainstPython) {
    std::vector<std::string> inputs, words;
    for (int form : {'B', 'Q'}) {
        for (const std::string& in : {std::string("\xC7\xD1\xB1\xDB\xBE\xEE test"), bytes(200, 9), std::string("a=b?c_d")}) {
            CMimeEncodedWord w;
            // The form and charset are set before encode() runs, because GetEncodeLength and
            // Encode work from them.
            w.SetEncoding(form, "euc-kr");
            std::string out = encode(w, in);
            // Every word is at most 75 characters.
            size_t start = 0;
            // In the output a space only separates words, so each piece between spaces must be a
            // complete word that starts with "=?".
            while (start < out.size()) {
                size_t e = out.find(' ', start);
                if (e == std::string::npos) e = out.size();
                EXPECT_LE(e - start, 75u);
                EXPECT_EQ(out.compare(start, 2, "=?"), 0);
                start = e + 1;
            }
            // Other readers take '_' in a Q word as a space, while our decoder keeps it. Writing
            // neither spaces nor underscores as '_' gives both the same text.
            EXPECT_EQ(out.find('_'), std::string::npos);
            CMimeEncodedWord d;
            EXPECT_EQ(decode(d, out), in);
            inputs.push_back(in);
            words.push_back(out);
        }
    }
    // decode_header gives a str when nothing was encoded and bytes otherwise, so the expression
    // accepts both before joining.
    auto py = pythonEach("b''.join(p if isinstance(p, bytes) else p.encode() "
                         "for p, cs in email.header.decode_header(data.decode()))",
                         words);
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(py[i], inputs[i]) << words[i];
}

TEST(MimeFieldCoder, SubjectAndAddressWithACharset) {
    std::string subject = "\xC7\xD1\xB1\xDB \xC1\xA6\xB8\xF1 " + std::string(60, 'x') + " \xB3\xA1";
    CFieldCodeText text;
    EXPECT_EQ(encode(text, subject), subject);  // no charset: unchanged
    text.SetCharset("euc-kr");
    std::string out = encode(text, subject);
    size_t start = 0;
    // With a charset set, the plain run of 60 x is encoded too, so no piece may stand outside a
    // word.
    while (start < out.size()) {
        size_t e = out.find(' ', start);
        if (e == std::string::npos) e = out.size();
        EXPECT_LE(e - start, 75u);
        EXPECT_EQ(out.compare(start, 2, "=?"), 0) << out;
        start = e + 1;
    }
    CFieldCodeText back;
    EXPECT_EQ(decode(back, out), subject);
    // This coder was never given a charset; it took the name from the encoded words.
    EXPECT_STREQ(back.GetCharset(), "euc-kr");

    // The space between two encoded segments is kept inside a word, so that
    // readers (python's decode_header here) keep it.
    CFieldCodeAddress name;
    name.SetCharset("euc-kr");
    std::string twoWords = encode(name, "\xC8\xAB \xB1\xE6\xB5\xBF <a@b.c>");
    CFieldCodeAddress nameBack;
    EXPECT_EQ(decode(nameBack, twoWords), "\xC8\xAB \xB1\xE6\xB5\xBF <a@b.c>") << twoWords;
    EXPECT_EQ(python("b''.join(p if isinstance(p, bytes) else p.encode() "
                     "for p, cs in email.header.decode_header(data.decode()))",
                     twoWords),
              "\xC8\xAB \xB1\xE6\xB5\xBF <a@b.c>");

    CFieldCodeAddress addr;
    addr.SetCharset("euc-kr");
    std::string folded = encode(addr, "Group: \xC7\xD1 <a@b.c>, c@d.e");
    EXPECT_NE(folded.find(":\r\n\t"), std::string::npos) << folded;
    EXPECT_NE(folded.find(",\r\n\tc@d.e"), std::string::npos) << folded;
    EXPECT_NE(folded.find("=?euc-kr?"), std::string::npos) << folded;
}

TEST(MimeEnvironment, TransferCodersByName) {
    const std::string enc = "QUJD";
    for (const char* name : {"base64", "BASE64", "Base64"}) {
        // The caller owns the coder that CreateCoder returns, hence the unique_ptr.
        std::unique_ptr<CMimeCodeBase> c(CMimeEnvironment::CreateCoder(name));
        EXPECT_EQ(decode(*c, enc), "ABC") << name;
    }
    // Unknown, empty and null names still give a coder, one that copies its input. The cast lets
    // the list deduce one element type, as nullptr alone has a type of its own.
    for (const char* name : {"7bit", "8bit", "binary", "x-unknown", "", static_cast<const char*>(nullptr)}) {
        std::unique_ptr<CMimeCodeBase> c(CMimeEnvironment::CreateCoder(name));
        EXPECT_EQ(decode(*c, enc), enc);
        EXPECT_EQ(encode(*c, enc), enc);
    }
    // Automatic folding registers the line wrapper for 7bit and 8bit.
    CMimeEnvironment::SetAutoFolding(true);
    std::unique_ptr<CMimeCodeBase> wrap(CMimeEnvironment::CreateCoder("7bit"));
    std::string longLine;
    for (int i = 0; i < 30; ++i) longLine += "word ";
    std::string wrapped = encode(*wrap, longLine);
    // The setting is shared by the whole program, so it is switched off before the checks; left
    // on, it would change the 7bit coder for later code.
    CMimeEnvironment::SetAutoFolding(false);
    EXPECT_NE(wrapped.find("\r\n"), std::string::npos);
    // Steps over each CRLF by 2. On the last piece e is the size, so s passes the end and the loop
    // stops.
    for (size_t s = 0, e; s < wrapped.size(); s = e + 2) {
        e = wrapped.find("\r\n", s);
        if (e == std::string::npos) e = wrapped.size();
        EXPECT_LE(e - s, 77u);
    }
    std::unique_ptr<CMimeCodeBase> copy(CMimeEnvironment::CreateCoder("7bit"));
    // Shows that the switch was undone: the same name gives a plain copy again, with the 150
    // characters on one line.
    EXPECT_EQ(encode(*copy, longLine), longLine);
}
