// The six character string classes: setter checks against the X.680 character
// sets (as this toolkit narrows them), decoding, the UTF8String conversion,
// and the openssl command line as a peer for the encodings.
#include <gtest/gtest.h>

#include <string>

#include "ASN1BMPString.h"
#include "ASN1IA5String.h"
#include "ASN1PrintableString.h"
#include "ASN1T61String.h"
#include "ASN1UTF8String.h"
#include "ASN1VisibleString.h"
#include "Asn1TestUtil.h"
#include "TestUtil.h"
#include "UUTF8String.h"
#include "UUnicode.h"

namespace {

using qxtest::textOf;

// The accepted octets of each checking class, written out independently.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kPrintableSet = kAlnum + " '()+,-./:=?";
const std::string kVisibleSet = kAlnum + " !\"%&'()*+,-./:;<=>?@\\^_|~";

bool inSet(const std::string& set, unsigned char c) { return set.find(static_cast<char>(c)) != std::string::npos; }

template <class T>
void checkEveryOctet(const char* name, bool (*allowed)(unsigned char), const char* messageFormat) {
    for (int c = 0; c < 256; ++c) {
        T s;
        s.setValue("kept");
        unsigned char text3[3] = {'a', static_cast<unsigned char>(c), static_cast<unsigned char>(c)};
        int rc = s.setValue(text3, 3);
        bool ok = allowed(static_cast<unsigned char>(c)) && c != 0;
        if (c == 0) ok = false;  // NUL is in none of the sets
        ASSERT_EQ(rc, ok ? 0 : 1) << name << " " << c;
        if (ok) {
            EXPECT_EQ(hexOf(s.getValue()), hexOf(B514Q::ByteString(text3, 3))) << name;
        } else {
            EXPECT_EQ(textOf(s.getValue()), "kept") << name;
            char msg[96];
            snprintf(msg, sizeof(msg), messageFormat, c);
            std::string info = static_cast<char*>(s.getErrorInfo());
            EXPECT_NE(info.find(std::string("]") + name + "::setValue-data(1)," + msg), std::string::npos) << info;
            EXPECT_EQ(s.getErrorCode(), 0);
        }
    }
}

TEST(ASN1StringSetters, EveryOctetAgainstItsSet) {
    checkEveryOctet<ASN1PrintableString>(
        "ASN1PrintableString", [](unsigned char c) { return inSet(kPrintableSet, c); },
        "Value(%x)is not ASN1PrintableString");
    checkEveryOctet<ASN1IA5String>(
        "ASN1IA5String", [](unsigned char c) { return c >= 0x20 && c <= 0x7E; }, "Value(%x)is not ASN1IA5String");
    checkEveryOctet<ASN1VisibleString>(
        "ASN1VisibleString", [](unsigned char c) { return inSet(kVisibleSet, c); },
        "Char (%0x2d)does not in ASN1_TAG_VISIBLESTRING");
}

TEST(ASN1StringSetters, NamedCases) {
    ASN1PrintableString p;
    EXPECT_EQ(p.setValue("Seoul 04-1 (Kor.)"), 0);
    EXPECT_EQ(textOf(p.getValue()), "Seoul 04-1 (Kor.)");
    for (const char* bad : {"R&D", "a_b", "me@x", "caf\xc3\xa9"}) EXPECT_EQ(p.setValue(bad), 1) << bad;
    EXPECT_EQ(textOf(p.getValue()), "Seoul 04-1 (Kor.)");
    // The first refused octet is reported.
    EXPECT_EQ(p.setValue("a@b&"), 1);
    EXPECT_NE(std::string(static_cast<char*>(p.getErrorInfo())).find("Value(40)is not"), std::string::npos);

    ASN1IA5String i;
    EXPECT_EQ(i.setValue(" !~user@example.com"), 0);
    EXPECT_EQ(i.setValue("a\tb"), 1);
    EXPECT_EQ(i.setValue("a\rb"), 1);
    EXPECT_EQ(i.setValue("\x7f"), 1);

    ASN1VisibleString v;
    EXPECT_EQ(v.setValue("a@b~c"), 0);
    EXPECT_EQ(v.setValue("#1"), 1);
    EXPECT_NE(std::string(static_cast<char*>(v.getErrorInfo())).find("Char (232d)does not in ASN1_TAG_VISIBLESTRING"),
              std::string::npos);
    EXPECT_EQ(v.setValue("{"), 1);

    // All three setter forms check; an empty text is accepted by every class.
    B514Q::ByteString bad("a&b"), empty;
    EXPECT_EQ(p.setValue(bad), 1);
    EXPECT_EQ(p.setValue(const_cast<char*>("a&b")), 1);
    EXPECT_EQ(p.setValue(empty), 0);
    EXPECT_EQ(p.getLength(), 0);
    EXPECT_EQ(p.setValue(""), 0);
    EXPECT_EQ(i.setValue(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(v.setValue(reinterpret_cast<const unsigned char*>("x"), -1), 0);
    EXPECT_EQ(v.getLength(), 0);

    // Setting an object's own content again.
    p.setValue("abc");
    EXPECT_EQ(p.setValue(p.getValue()), 0);
    EXPECT_EQ(textOf(p.getValue()), "abc");

    ASN1T61String t;
    EXPECT_EQ(t.setValue("\x01\xff&"), 0);
    ASN1BMPString b;
    EXPECT_EQ(b.setValue(reinterpret_cast<const unsigned char*>("\x00\x41"), 2), 0);
}

struct DecodeCase {
    const char* hex;
    int printable, ia5, visible, t61, bmp, utf8;  // decode results per class
};

TEST(ASN1StringDecode, TagsAndUncheckedContent) {
    // Contents are never checked on decoding; each class wants its own tag.
    const DecodeCase cases[] = {
        {"130140", 0, 2, 2, 2, 2, 2},     // PrintableString with '@'
        {"160109", 2, 0, 2, 2, 2, 2},     // IA5String with a tab
        {"1a0123", 2, 2, 0, 2, 2, 2},     // VisibleString with '#'
        {"1401ff", 2, 2, 2, 0, 2, 2},     // T61String
        {"1e03004100", 2, 2, 2, 2, 0, 2},  // BMPString of odd length
        {"0c02c3a9", 2, 2, 2, 2, 2, 0},   // UTF8String
        {"800140", 0, 0, 0, 0, 0, 0},     // [0] IMPLICIT: taken as the class's own type
        {"13", 1, 1, 1, 1, 1, 1},
    };
    for (const DecodeCase& c : cases) {
        B514Q::ByteString enc = bsOf(c.hex);
        EXPECT_EQ(ASN1PrintableString(enc).getErrorCode(), c.printable) << c.hex;
        EXPECT_EQ(ASN1IA5String(enc).getErrorCode(), c.ia5) << c.hex;
        EXPECT_EQ(ASN1VisibleString(enc).getErrorCode(), c.visible) << c.hex;
        EXPECT_EQ(ASN1T61String(enc).getErrorCode(), c.t61) << c.hex;
        EXPECT_EQ(ASN1BMPString(enc).getErrorCode(), c.bmp) << c.hex;
        EXPECT_EQ(ASN1UTF8String(enc).getErrorCode(), c.utf8) << c.hex;
    }
    B514Q::ByteString enc = bsOf("130140");
    ASN1PrintableString p(enc);
    EXPECT_EQ(textOf(p.getValue()), "@");
    EXPECT_EQ(p.getTag(), 19);
    EXPECT_EQ(hexOf(p.toASN1Object()), "130140");

    enc = bsOf("0c0141");
    ASN1VisibleString v;
    EXPECT_EQ(v.fromASN1Object(enc), 2);
    EXPECT_NE(std::string(static_cast<char*>(v.getErrorInfo())).find("Tag(c2d) is not ASN1_TAG_VISIBLESTRING"),
              std::string::npos);
    ASN1UTF8String u;
    enc = bsOf("130141");
    EXPECT_EQ(u.fromASN1Object(enc), 2);
    EXPECT_NE(std::string(static_cast<char*>(u.getErrorInfo())).find("Tag(132d) is not ASN1_TAG_UTF8STRING"),
              std::string::npos);
    ASN1IA5String i;
    enc = bsOf("0c0141");
    EXPECT_EQ(i.fromASN1Object(enc), 2);
    EXPECT_NE(std::string(static_cast<char*>(i.getErrorInfo())).find("TagType(12)is not ASN1_TAG_IA5STRING"),
              std::string::npos);
}

TEST(ASN1UTF8String, GetUTF8String) {
    struct {
        const char* content;
        const char* units;
    } cases[] = {
        {"41", "4100"},
        {"eab080", "00ac"},
        {"c3a9", "3f003f00"},
        {"e4b880", "3f003f003f00"},          // U+4E00 (Hanja)
        {"e0", "3f00"},                      // cut off
        {"e384b1", "3131"},                  // U+3131 jamo
        {"e3818102", "41300200"},            // U+3041 hiragana, then 02
        {"e383bf", "ff30"},                  // U+30FF katakana
        {"e38480", "3f003f003f00"},          // U+3100 (bopomofo): not kept
        {"ed9ea3", "a3d7"},                  // U+D7A3
        {"eda080", "3f003f003f00"},          // a surrogate (ill-formed UTF-8)
        {"e08080", "3f003f003f00"},          // overlong
        {"f09f9880", "3f003f003f003f00"},    // four-octet sequence
        {"eab0", "3f003f00"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASN1UTF8String u;
        auto v = hexv(c.content);
        u.setValue(v.data(), static_cast<long>(v.size()));
        EXPECT_EQ(hexOf(u.getUTF8String()), c.units) << c.content;
    }
    // A referenced content is read in place.
    auto enc = hexv("0c03eab080");
    ASN1UTF8String r;
    ASSERT_EQ(r.fromASN1Object(enc.data(), static_cast<int>(enc.size()), false), 0);
    EXPECT_EQ(hexOf(r.getUTF8String()), "00ac");
}

TEST(ASN1UTF8String, SetUTF8String) {
    struct {
        const char* units;
        int rc;
        const char* content;
    } cases[] = {
        {"4100", 0, "41"},
        {"e900", 0, "c3a9"},
        {"00ac", 0, "eab080"},
        {"ffff", 0, "efbfbf"},
        {"3dd800de", 0, "f09f9880"},  // surrogate pair: one four-octet character
        {"00d8", 0, "3f"},            // lone high surrogate
        {"00dc4100", 0, "3f41"},      // lone low surrogate
        {"410042", 1, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        ASN1UTF8String u;
        u.setValue("old");
        B514Q::ByteString in = bsOf(c.units);
        EXPECT_EQ(u.setUTF8String(in), c.rc) << c.units;
        EXPECT_EQ(hexOf(u.getValue()), c.content) << c.units;
    }
    // Round trip through the object's own output.
    ASN1UTF8String u;
    B514Q::ByteString in = bsOf("00ac4100");
    u.setUTF8String(in);
    EXPECT_EQ(u.setUTF8String(u.getUTF8String()), 0);
    EXPECT_EQ(hexOf(u.getValue()), "eab08041");
}

TEST(ASN1StringPeer, OpensslReadsOurEncodings) {
    qxtest::TempDir dir;
    struct {
        ASN1Object* obj;
        const char* value;
        const char* type;
    } cases[3];
    ASN1PrintableString p;
    p.setValue("Seoul 04-1 (Kor.)");
    ASN1IA5String i;
    i.setValue("user@example.com");
    ASN1VisibleString v;
    v.setValue("a@b~c");
    cases[0] = {&p, "Seoul 04-1 (Kor.)", "PRINTABLESTRING"};
    cases[1] = {&i, "user@example.com", "IA5STRING"};
    cases[2] = {&v, "a@b~c", "VISIBLESTRING"};
    for (auto& c : cases) {
        B514Q::ByteString enc = c.obj->toASN1Object();
        std::string path = dir.file("s.der");
        qxtest::writeFile(path, std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()));
        std::string out;
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(path), &out), 0) << out;
        size_t at = out.find(c.type);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.substr(out.find(':', at) + 1), std::string(c.value) + "\n") << out;
    }
    // Korean text: UCS-2 -> UTF8String, which openssl shows as UTF-8.
    ASN1UTF8String u;
    B514Q::ByteString units = bsOf("5cd500ae4100");  // U+D55C U+AE00 'A'
    ASSERT_EQ(u.setUTF8String(units), 0);
    B514Q::ByteString enc = u.toASN1Object();
    std::string path = dir.file("u.der");
    qxtest::writeFile(path, std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(path), &out), 0);
    EXPECT_NE(out.find("UTF8STRING        :\xed\x95\x9c\xea\xb8\x80" "A"), std::string::npos) << out;
}

TEST(ASN1StringPeer, WeReadOpensslEncodings) {
    qxtest::TempDir dir;
    std::string path = dir.file("g.der");
    auto gen = [&](const std::string& spec) {
        std::string out;
        EXPECT_EQ(qxtest::openssl("asn1parse -genstr " + qxtest::shq(spec) + " -noout -out " + qxtest::shq(path), &out),
                  0)
            << out;
        auto bytes = qxtest::readFile(path);
        return B514Q::ByteString(bytes.data(), static_cast<long>(bytes.size()));
    };
    B514Q::ByteString enc = gen("FORMAT:UTF8,UTF8String:\xed\x95\x9c\xea\xb8\x80 A");
    ASN1UTF8String u(enc);
    ASSERT_EQ(u.getErrorCode(), 0);
    EXPECT_EQ(hexOf(u.getUTF8String()), "5cd500ae20004100");

    enc = gen("FORMAT:UTF8,BMPSTRING:\xed\x95\x9c\xea\xb8\x80 A");
    ASN1BMPString b(enc);
    ASSERT_EQ(b.getErrorCode(), 0);
    B514Q::ByteString units = b.getValue();
    ASSERT_EQ(UUnicode::changePosition(units.getBuffer(), static_cast<int>(units.getLength())), 0);
    B514Q::ByteString ksc;
    ASSERT_EQ(UUnicode::Unicode2KSC(units, &ksc), 0);
    EXPECT_EQ(hexOf(ksc), "c7d1b1db2041");  // code page 949 of the same text

    enc = gen("PRINTABLESTRING:Seoul 04-1");
    ASN1PrintableString p(enc);
    EXPECT_EQ(p.getErrorCode(), 0);
    EXPECT_EQ(textOf(p.getValue()), "Seoul 04-1");
    enc = gen("IA5STRING:a@b");
    EXPECT_EQ(ASN1IA5String(enc).getErrorCode(), 0);
    enc = gen("VISIBLESTRING:a#b");
    ASN1VisibleString v(enc);
    EXPECT_EQ(v.getErrorCode(), 0);  // '#' is refused by the setter only
    EXPECT_EQ(textOf(v.getValue()), "a#b");
    enc = gen("T61STRING:abc");
    EXPECT_EQ(ASN1T61String(enc).getErrorCode(), 0);
}

}  // namespace
