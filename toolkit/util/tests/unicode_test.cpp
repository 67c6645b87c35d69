// Code page 949 <-> UCS-2LE <-> UTF-8. The C library's iconv (CP949, UCS-2LE,
// UTF-16LE, UTF-8 converters) is the reference for the tables and for UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "UUTF8String.h"
#include "UUnicode.h"
#include "ByteStringHex.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes toBytes(B514Q::ByteString& s) {
    const unsigned char* p = s.getBuffer();
    return Bytes(p, p + s.getLength());
}

B514Q::ByteString bs(const Bytes& b) { return qxtest::bsOf(b); }

// Converts with iconv in one piece; false when iconv refuses any of the input.
bool iconvConvert(const char* to, const char* from, const Bytes& in, Bytes* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv_open " << to << " " << from;
        return false;
    }
    out->assign(in.size() * 4 + 16, 0);
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(out->data());
    size_t ol = out->size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0) return false;
    out->resize(out->size() - ol);
    return true;
}

int ksc2uni(const Bytes& in, Bytes* out, int room) {
    out->assign(room > 0 ? room : 1, 0xEE);
    int len = room;
    int rc = UUnicode::KSC2Unicode(in.data(), static_cast<int>(in.size()), out->data(), &len);
    out->resize(len > 0 ? len : 0);
    return rc;
}

int uni2ksc(const Bytes& in, Bytes* out, int room) {
    out->assign(room > 0 ? room : 1, 0xEE);
    int len = room;
    int rc = UUnicode::Unicode2KSC(in.data(), static_cast<int>(in.size()), out->data(), &len);
    out->resize(len > 0 ? len : 0);
    return rc;
}

TEST(UUnicodeTest, EveryDoubleByteCodeAgreesWithIconv) {
    int characters = 0;
    iconv_t cd = iconv_open("UCS-2LE", "CP949");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            unsigned char ref[8];
            char* ip = reinterpret_cast<char*>(pair);
            size_t il = 2;
            char* op = reinterpret_cast<char*>(ref);
            size_t ol = sizeof(ref);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            size_t r = iconv(cd, &ip, &il, &op, &ol);
            bool refOk = r != static_cast<size_t>(-1) && il == 0 && sizeof(ref) - ol == 2;
            int code = lead * 256 + trail;
            bool covered = code >= 0x8141 && code <= 0xC8FE && code != 0xA2E6 && code != 0xA2E7;

            unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            int len = sizeof(out);
            int rc = UUnicode::KSC2Unicode(pair, 2, out, &len);
            if (covered && refOk) {
                ASSERT_EQ(rc, 0) << std::hex << code;
                ASSERT_EQ(len, 2);
                ASSERT_EQ(out[0], ref[0]) << std::hex << code;
                ASSERT_EQ(out[1], ref[1]) << std::hex << code;
                ++characters;
            } else {
                // No character of the covered code page: refused, never U+0000.
                ASSERT_EQ(rc, 2) << std::hex << code;
                ASSERT_EQ(len, 0);
            }
        }
    }
    iconv_close(cd);
    EXPECT_EQ(characters, 12160 - 2);  // iconv's characters in 0x8141..0xC8FE, less the euro and registered signs
}

TEST(UUnicodeTest, EveryUnitAgreesWithIconvOrBecomesQuestionMark) {
    iconv_t cd = iconv_open("CP949", "UCS-2LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        Bytes in = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
        Bytes out;
        ASSERT_EQ(uni2ksc(in, &out, 4), 0);
        bool covered = (u >= 0x3131 && u <= 0x318F) || (u >= 0x3041 && u <= 0x30FF) || (u >= 0xAC00 && u <= 0xD7A3);
        if (u < 0x80) {
            ASSERT_EQ(out, Bytes{static_cast<unsigned char>(u)});
            continue;
        }
        unsigned char ref[8];
        char* ip = reinterpret_cast<char*>(in.data());
        size_t il = 2;
        char* op = reinterpret_cast<char*>(ref);
        size_t ol = sizeof(ref);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        bool refOk = (u < 0xD800 || u > 0xDFFF) && r != static_cast<size_t>(-1) && il == 0 && sizeof(ref) - ol == 2;
        if (covered && refOk) {
            ASSERT_EQ(out, Bytes(ref, ref + 2)) << std::hex << u;
        } else {
            ASSERT_EQ(out, Bytes{'?'}) << std::hex << u;
        }
    }
    iconv_close(cd);
}

TEST(UUnicodeTest, TablesAreTheSyllablesAndLinearRows) {
    for (unsigned u = 0xAC00; u <= 0xD7A3; ++u) {
        unsigned code = UUnicode::uni2ksc[u - 0xAC00];
        ASSERT_EQ(UUnicode::ksc2uni[code - 0x8141], u);
    }
    for (int i = 0; i < 96; ++i) EXPECT_EQ(UUnicode::uni2ksc_consonant[i], 0xA4A0 + i);
    for (int i = 0; i < 192; ++i) EXPECT_EQ(UUnicode::uni2ksc_hiragana[i], i < 96 ? 0xAAA0 + i : 0xABA0 + i - 96);
    EXPECT_EQ(UUnicode::ksc2uni[0xA2E6 - 0x8141], 0);
    EXPECT_EQ(UUnicode::ksc2uni[0xA2E7 - 0x8141], 0);
}

TEST(UUnicodeTest, KnownConversions) {
    struct Case {
        Bytes in;
        int rc;
        Bytes out;
    } cases[] = {
        {{0xB0, 0xA1, 0x41}, 0, {0x00, 0xAC, 0x41, 0x00}},
        {{0x81, 0x41}, 0, {0x02, 0xAC}},
        {{0xA2, 0xE6}, 2, {}},  // euro sign: not in this table, refused
        {{0xCA, 0xA1}, 2, {}},  // Hanja
        {{0xB0}, 2, {}},        // lead byte without trail
        {{0x41, 0xB0}, 2, {0x41, 0x00}},
        {{0xC8, 0xFE}, 0, {0x9D, 0xD7}},
        {{0x80, 0x41}, 2, {}},
        {{0xFF, 0xFF}, 2, {}},
        {{0xB0, 0x20}, 2, {}},  // trail byte outside every row
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(ksc2uni(c.in, &out, 16), c.rc);
        EXPECT_EQ(out, c.out);
    }
    Bytes out;
    EXPECT_EQ(uni2ksc({0x42, 0x30, 0x31, 0x31}, &out, 16), 0);
    EXPECT_EQ(out, (Bytes{0xAA, 0xA2, 0xA4, 0xA1}));
    // Odd last byte: a unit with high byte 0.
    EXPECT_EQ(uni2ksc({0x00, 0xAC, 0x41}, &out, 16), 0);
    EXPECT_EQ(out, (Bytes{0xB0, 0xA1, 0x41}));
    // Kana and jamo positions that KS X 1001 leaves empty have no code.
    for (unsigned u : {0x3094u, 0x30A0u, 0x30FFu, 0x318Fu}) {
        EXPECT_EQ(uni2ksc({static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)}, &out, 16), 0);
        EXPECT_EQ(out, Bytes{'?'}) << std::hex << u;
    }
}

TEST(UUnicodeTest, RoomChecks) {
    Bytes out;
    EXPECT_EQ(ksc2uni({0x41}, &out, 0), 1);
    EXPECT_EQ(ksc2uni({0x41}, &out, 1), 3);
    EXPECT_EQ(ksc2uni({0x41, 0x42}, &out, 3), 3);
    EXPECT_EQ(out, (Bytes{0x41, 0x00}));
    EXPECT_EQ(ksc2uni({0xB0, 0xA1}, &out, 2), 0);

    EXPECT_EQ(uni2ksc({0x41, 0x00}, &out, 0), 1);
    EXPECT_EQ(uni2ksc({0x41, 0x00, 0x42, 0x00}, &out, 1), 2);
    EXPECT_EQ(out, Bytes{0x41});
    EXPECT_EQ(uni2ksc({0x41, 0x00, 0x00, 0xAC}, &out, 2), 3);
    EXPECT_EQ(out, Bytes{0x41});
    EXPECT_EQ(uni2ksc({0x00, 0xAC}, &out, 2), 0);

    int len = 8;
    EXPECT_EQ(UUnicode::KSC2Unicode(nullptr, 2, out.data(), &len), 2);
    EXPECT_EQ(UUnicode::KSC2Unicode(out.data(), 1, nullptr, &len), 1);
    EXPECT_EQ(UUnicode::Unicode2KSC(out.data(), 1, out.data(), nullptr), 1);
}

TEST(UUnicodeTest, ByteStringForms) {
    B514Q::ByteString in = bs({0xB0, 0xA1, 0x41});
    B514Q::ByteString out("keep");
    EXPECT_EQ(UUnicode::KSC2Unicode(in, &out), 0);
    EXPECT_EQ(toBytes(out), (Bytes{0x00, 0xAC, 0x41, 0x00}));
    EXPECT_EQ(UUnicode::Unicode2KSC(out, &out), 0);  // in place
    EXPECT_EQ(toBytes(out), (Bytes{0xB0, 0xA1, 0x41}));

    // A failure leaves out as it was.
    B514Q::ByteString bad = bs({0x41, 0xA2, 0xE6, 0x42});
    B514Q::ByteString kept("keep");
    EXPECT_EQ(UUnicode::KSC2Unicode(bad, &kept), 2);
    EXPECT_EQ(std::string(static_cast<char*>(kept)), "keep");
    EXPECT_EQ(UUnicode::KSC2Unicode(bad, nullptr), 1);

    B514Q::ByteString empty;
    EXPECT_EQ(UUnicode::KSC2Unicode(empty, &kept), 0);
    EXPECT_EQ(kept.getLength(), 0);
    kept = "x";
    EXPECT_EQ(UUnicode::Unicode2KSC(empty, &kept), 0);
    EXPECT_EQ(kept.getLength(), 0);
}

TEST(UUnicodeTest, ChangePosition) {
    unsigned char b[4] = {0x00, 0x41, 0xAC, 0x00};
    EXPECT_EQ(UUnicode::changePosition(b, 4), 0);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x41, 0x00, 0x00, 0xAC}));
    EXPECT_EQ(UUnicode::changePosition(b, 3), 1);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0x41, 0x00, 0x00, 0xAC}));
    EXPECT_EQ(UUnicode::changePosition(b, 0), 0);
    EXPECT_EQ(UUnicode::changePosition(nullptr, 2), 1);
    EXPECT_EQ(UUnicode::changePosition(b, -2), 1);
}

TEST(UUTF8StringTest, UnicodeToUTF8MatchesIconvOverTheBMP) {
    Bytes all;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        all.push_back(static_cast<unsigned char>(u & 0xFF));
        all.push_back(static_cast<unsigned char>(u >> 8));
    }
    Bytes ref;
    ASSERT_TRUE(iconvConvert("UTF-8", "UCS-2LE", all, &ref));
    B514Q::ByteString in = bs(all), out;
    ASSERT_EQ(UUTF8String::UnicodeToUTF8(in, &out), 0);
    EXPECT_EQ(toBytes(out), ref);
}

TEST(UUTF8StringTest, SurrogatesFollowRfc3629) {
    // A pair is one supplementary character (four bytes, as UTF-16 reads it);
    // a lone surrogate has no UTF-8 form and becomes '?'.
    Bytes pair = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00};  // U+1F600 'A'
    Bytes ref;
    ASSERT_TRUE(iconvConvert("UTF-8", "UTF-16LE", pair, &ref));
    B514Q::ByteString in = bs(pair), out;
    EXPECT_EQ(UUTF8String::UnicodeToUTF8(in, &out), 0);
    EXPECT_EQ(toBytes(out), ref);
    EXPECT_EQ(toBytes(out), (Bytes{0xF0, 0x9F, 0x98, 0x80, 0x41}));

    struct {
        Bytes in, out;
    } lone[] = {
        {{0x00, 0xD8}, {'?'}},
        {{0x00, 0xDC, 0x41, 0x00}, {'?', 'A'}},
        {{0x00, 0xD8, 0x41, 0x00}, {'?', 'A'}},
        {{0x00, 0xD8, 0x00, 0xD8, 0x00, 0xDC}, {'?', 0xF0, 0x90, 0x80, 0x80}},
    };
    for (auto& c : lone) {
        in = bs(c.in);
        EXPECT_EQ(UUTF8String::UnicodeToUTF8(in, &out), 0);
        EXPECT_EQ(toBytes(out), c.out);
    }
}

TEST(UUTF8StringTest, UTF8ToUnicodeKeepsAsciiAndSyllablesOnly) {
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{'A'}, {'A', 0}},
        {{0xEA, 0xB0, 0x80}, {0x00, 0xAC}},
        {{0xED, 0x9E, 0xA3}, {0xA3, 0xD7}},         // U+D7A3, last syllable
        {{0xED, 0x9E, 0xA4}, {'?', 0, '?', 0, '?', 0}},  // U+D7A4
        {{0xC3, 0xA9}, {'?', 0, '?', 0}},
        {{0xE3, 0x81, 0x82}, {'?', 0, '?', 0, '?', 0}},
        {{0xF0, 0x9F, 0x98, 0x80}, {'?', 0, '?', 0, '?', 0, '?', 0}},
        // RFC 3629 ill-formed input: overlong, surrogate, truncated, stray.
        {{0xE0, 0x80, 0x80}, {'?', 0, '?', 0, '?', 0}},
        {{0xC0, 0x80}, {'?', 0, '?', 0}},
        {{0xED, 0xA0, 0x80}, {'?', 0, '?', 0, '?', 0}},
        {{0xEA, 0xB0}, {'?', 0, '?', 0}},
        {{0xEA, 0xB0, 0x41}, {'?', 0, '?', 0, 'A', 0}},
        {{0x80, 0xEA, 0xB0, 0x80}, {'?', 0, 0x00, 0xAC}},
        {{0xFF}, {'?', 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        B514Q::ByteString in = bs(c.in), out("junk");
        EXPECT_EQ(UUTF8String::UTF8ToUnicode(in, &out), 0);
        EXPECT_EQ(toBytes(out), c.out);
    }
    B514Q::ByteString in = bs({0xEA, 0xB0, 0x80});
    EXPECT_EQ(UUTF8String::UTF8ToUnicode(in, &in), 0);  // same string
    EXPECT_EQ(toBytes(in), (Bytes{0x00, 0xAC}));
}

TEST(UUTF8StringTest, OddUnicodeInputIsRefused) {
    B514Q::ByteString in = bs({0x41, 0x00, 0x42}), out("junk");
    EXPECT_EQ(UUTF8String::UnicodeToUTF8(in, &out), 1);
    EXPECT_EQ(out.getLength(), 0);
}

TEST(UUTF8StringTest, KscAndUtf8) {
    struct Case {
        Bytes utf8, ksc;
    } cases[] = {
        {{0xEA, 0xB0, 0x80}, {0xB0, 0xA1}},
        {{'A'}, {'A'}},
        {{0xC3, 0xA9}, {'?', '?'}},
        {{0xE3, 0x81, 0x82}, {'?', '?', '?'}},
    };
    for (const Case& c : cases) {
        B514Q::ByteString s = bs(c.utf8);
        EXPECT_EQ(UUTF8String::UTF8ToKSC(s, &s), 0);  // in place
        EXPECT_EQ(toBytes(s), c.ksc);
    }
    B514Q::ByteString s = bs({0xB0, 0xA1});
    EXPECT_EQ(UUTF8String::KSCToUTF8(s, &s), 0);
    EXPECT_EQ(toBytes(s), (Bytes{0xEA, 0xB0, 0x80}));

    B514Q::ByteString bad = bs({0xB0, 0xA1, 0xA2}), out("keep");
    EXPECT_EQ(UUTF8String::KSCToUTF8(bad, &out), 1);
    EXPECT_EQ(std::string(static_cast<char*>(out)), "keep");
}

TEST(UUTF8StringTest, EverySyllableRoundTripsAndMatchesIconv) {
    Bytes ksc;
    for (unsigned u = 0xAC00; u <= 0xD7A3; ++u) {
        unsigned code = UUnicode::uni2ksc[u - 0xAC00];
        ksc.push_back(static_cast<unsigned char>(code >> 8));
        ksc.push_back(static_cast<unsigned char>(code & 0xFF));
    }
    ksc.push_back('!');
    Bytes ref;
    ASSERT_TRUE(iconvConvert("UTF-8", "CP949", ksc, &ref));
    B514Q::ByteString s = bs(ksc);
    ASSERT_EQ(UUTF8String::KSCToUTF8(s, &s), 0);
    EXPECT_EQ(toBytes(s), ref);
    ASSERT_EQ(UUTF8String::UTF8ToKSC(s, &s), 0);
    EXPECT_EQ(toBytes(s), ksc);
}

TEST(UUTF8StringTest, KsX1001TextThroughUtf8MatchesIconv) {
    // Every character of the table, as text: symbols, jamo, kana, Greek,
    // Cyrillic and both kinds of syllables.
    Bytes ksc;
    for (int code = 0x8141; code <= 0xC8FE; ++code) {
        if (UUnicode::ksc2uni[code - 0x8141] == 0) continue;
        ksc.push_back(static_cast<unsigned char>(code >> 8));
        ksc.push_back(static_cast<unsigned char>(code & 0xFF));
    }
    Bytes ref;
    ASSERT_TRUE(iconvConvert("UTF-8", "CP949", ksc, &ref));
    B514Q::ByteString s = bs(ksc), out;
    ASSERT_EQ(UUTF8String::KSCToUTF8(s, &out), 0);
    EXPECT_EQ(toBytes(out), ref);
}

}  // namespace
