// Name comparison: RDN by RDN in any order (each RDN used once, no lossy
// conversion before comparing), the strict comparison for trust decisions,
// subtree inclusion as an in-order prefix, DN texts compared pair by pair,
// and the value normalisations behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ASN1Object.h"
#include "Asn1Parse.h"
#include "DNTestUtil.h"
#include "UDNSettings.h"

using namespace dntest;

namespace {

// The arcs are separated by blanks, not dots. This is the form that setType() and
// GetAttributeValue() are given throughout these tests.
const std::string CN = "2 5 4 3", O = "2 5 4 10", OU = "2 5 4 11", C = "2 5 4 6", E = "1 2 840 113549 1 9 1";

// A single-valued RDN.
std::vector<Attr> rdn(const std::string& type, const std::string& valueTlv) { return {{type, valueTlv}}; }

// ---- CompareByRDN ------------------------------------------------------------------------------

TEST(CompareByRDN, EdgeCases) {
    // The names are filled again for each case, so the order of the makeName() calls matters: a
    // keeps its three RDNs while b gains a fourth.
    RRDNSequence a, b;
    // the same RDNs in another order
    makeName(&a, {rdn(C, printable("KR")), rdn(O, utf8("Org")), rdn(CN, utf8("Name"))});
    makeName(&b, {rdn(CN, utf8("Name")), rdn(C, printable("KR")), rdn(O, utf8("Org"))});
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 0);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 0);
    // one RDN more on either side
    makeName(&b, {rdn(CN, utf8("Name")), rdn(C, printable("KR")), rdn(O, utf8("Org")), rdn(OU, utf8("U"))});
    // A different number of RDNs gives 1 in both directions, so this code does not tell which name
    // is longer.
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 1);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 1);
    RRDNSequence e1, e2;
    EXPECT_EQ(UDNSettings::CompareByRDN(&e1, &e2), 0);
    // A null first name is reported as 2 and a null second one as 7. The same distance of five
    // separates the other structural codes of the two sides.
    EXPECT_EQ(UDNSettings::CompareByRDN(nullptr, &e2), 2);
    EXPECT_EQ(UDNSettings::CompareByRDN(&e1, nullptr), 7);

    // x and y are whole values as hex text, tag and length included. PrintableString ignores case,
    // while UTF8String and IA5String do not; blanks at the ends are dropped and runs count as one.
    // Two equal UniversalStrings give 14, but one against a UTF8String gives 16, because the
    // differing types decide before the content is read.
    struct ValueCase {
        std::string x, y;
        int code;
    } values[] = {
        {printable("ABC"), printable("abc"), 0},
        {utf8("ABC"), utf8("abc"), 16},
        {utf8("ABC"), printable("ABC"), 16},
        {utf8("a  b "), utf8(" a b"), 0},
        {utf8("a\tb"), utf8("a b"), 0},
        {printable("a  B"), printable(" A b "), 0},
        {bmp("00410020002000420020"), bmp("00410020 0042"), 0},
        {ia5("x@Y"), ia5("x@y"), 16},
        {teletex("t  x"), teletex("t x"), 0},
        // no lossy conversion before comparing: characters outside the code page
        // 949 tables stay distinct
        {utf8("caf\xc3\xa9"), utf8("caf\xc3\xa8"), 16},
        {utf8("caf\xc3\xa9"), utf8("caf??"), 16},
        {bmp("00630061006600e9"), bmp("00630061006600e8"), 16},
        {utf8("\xe4\xb8\x80"), utf8("\xe4\xba\x8c"), 16},
        {utf8("\xed\x99\x8d"), utf8("\xed\x99\x8d"), 0},
        // values that cannot be read
        {"1c0400000041", "1c0400000041", 14},
        {utf8("x"), "1c0400000041", 16},  // different string types never match
        {"0c05", utf8("x"), 12},
        {utf8("x"), "0c05", 13},
        {bmp("004100"), bmp("004100"), 14},
    };
    for (const auto& v : values) {
        std::string x = v.x, y = v.y;
        // This removes blanks from the hex text itself. A blank inside a value is written there as
        // the digits 20 and stays.
        x.erase(std::remove(x.begin(), x.end(), ' '), x.end());
        y.erase(std::remove(y.begin(), y.end(), ' '), y.end());
        // One row, the BMP one with a gap between its digits, comes through here. substr(4) drops
        // the tag and a one-byte length, and bmp() puts them back for the text without the gap.
        // Both sides are rebuilt, so such a row must hold short BMP values on both.
        if (v.x.find(' ') != std::string::npos || v.y.find(' ') != std::string::npos) {
            // a BMP value written with blanks for readability: rebuild its length
            x = bmp(x.substr(4));
            y = bmp(y.substr(4));
        }
        makeName(&a, {rdn(CN, x)});
        makeName(&b, {rdn(CN, y)});
        EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), v.code) << v.x << " / " << v.y;
    }
}

// The first a uses up its partner, so the second a is left facing b and the result is 16. Without
// marking used RDNs, a,a would match a,b in one direction, which is why both directions are
// checked.
TEST(CompareByRDN, EachRDNMatchesOnce) {
    RRDNSequence a, b;
    makeName(&a, {rdn(CN, utf8("a")), rdn(CN, utf8("a"))});
    makeName(&b, {rdn(CN, utf8("a")), rdn(CN, utf8("b"))});
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 16);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 16);
    makeName(&b, {rdn(CN, utf8("a")), rdn(CN, utf8("a"))});
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 0);
}

TEST(CompareByRDN, MultiValuedRDNs) {
    RRDNSequence a, b;
    makeName(&a, {{{CN, utf8("a")}, {O, utf8("b")}}});
    makeName(&b, {rdn(CN, utf8("a"))});
    // An RDN with two pairs in the first name is refused with 3 even though one of its pairs would
    // match.
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 3);
    // in the second name it is reported only when the search reaches it
    makeName(&a, {rdn(CN, utf8("a")), rdn(O, utf8("b"))});
    makeName(&b, {rdn(CN, utf8("a")), {{CN, utf8("a")}, {O, utf8("b")}}});
    // CN=a finds its partner in the first RDN of b and the search ends there. O=b then has to look
    // at the second RDN, meets two pairs and gives 8.
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 8);
    makeName(&a, {rdn(CN, utf8("a")), rdn(O, utf8("b"))});
    makeName(&b, {rdn(O, utf8("b")), rdn(CN, utf8("a"))});
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 0);
    // malformed RDNs and pairs
    B514Q::ByteString notSet = bsHex("30050403616263"), badPair = bsHex("300731050403616263");
    a.fromASN1Object(notSet);
    makeName(&b, {rdn(CN, utf8("a"))});
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 2);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 7);
    a.fromASN1Object(badPair);
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 4);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 9);
    // A SET without pairs gets the same codes as one with two, 3 and 8, because the comparison
    // wants exactly one pair per RDN.
    B514Q::ByteString emptyRdn = bsHex("30023100");
    a.fromASN1Object(emptyRdn);
    EXPECT_EQ(UDNSettings::CompareByRDN(&a, &b), 3);
    EXPECT_EQ(UDNSettings::CompareByRDN(&b, &a), 8);
}

// The code of a failure of the other argument: the first name's codes 2-5,
// 12 and 14 pair with the second's 7-10, 13 and 15.
int mirror(int code) {
    // The mapping undoes itself: 2 becomes 7 and 7 becomes 2, 14 becomes 15 and 15 becomes 14. The
    // results 0, 1 and 16 blame neither side and pass through unchanged.
    if (code >= 2 && code <= 5) return code + 5;
    if (code >= 7 && code <= 10) return code - 5;
    if (code == 12 || code == 14) return code + 1;
    if (code == 13 || code == 15) return code - 1;
    return code;
}

// ---- CompareNameStrict ---------------------------------------------------------------------

TEST(CompareNameStrict, Rules) {
    // The order of RDNs counts here, while the pairs within one RDN may come in any order. String
    // types are compared by their characters, with ASCII case ignored and blanks reduced; values
    // that are no strings are compared byte by byte. Each unreadable row has just one bad side,
    // which lets mirror() predict the swapped result. A new row with two bad sides would break
    // that.
    struct Case {
        const char* what;
        std::vector<std::vector<Attr>> x, y;
        int code;
    } cases[] = {
        {"identical", {rdn(C, printable("KR")), rdn(CN, utf8("Name"))}, {rdn(C, printable("KR")), rdn(CN, utf8("Name"))}, 0},
        {"ASCII case", {rdn(CN, utf8("Name"))}, {rdn(CN, utf8("nAME"))}, 0},
        {"blanks", {rdn(CN, utf8("  a \t b "))}, {rdn(CN, utf8("a b"))}, 0},
        {"string types", {rdn(CN, printable("Name"))}, {rdn(CN, utf8("name"))}, 0},
        {"BMP and UTF-8 Hangul", {rdn(CN, bmp("d64dae38b3d9"))}, {rdn(CN, "0c09ed998deab8b8eb8f99")}, 0},
        {"BMP surrogate pair", {rdn(CN, bmp("d83dde00"))}, {rdn(CN, utf8("\xf0\x9f\x98\x80"))}, 0},
        {"UniversalString", {rdn(CN, "1c0800000041000000e9")}, {rdn(CN, utf8("a\xc3\xa9"))}, 0},
        {"accents differ", {rdn(CN, utf8("caf\xc3\xa9"))}, {rdn(CN, utf8("cafe"))}, 16},
        {"non-ASCII case is not folded", {rdn(CN, utf8("\xc3\x89"))}, {rdn(CN, utf8("\xc3\xa9"))}, 16},
        {"order counts", {rdn(C, printable("KR")), rdn(CN, utf8("N"))}, {rdn(CN, utf8("N")), rdn(C, printable("KR"))}, 16},
        {"count", {rdn(CN, utf8("N"))}, {rdn(CN, utf8("N")), rdn(CN, utf8("N"))}, 1},
        {"type", {rdn(CN, utf8("N"))}, {rdn(OU, utf8("N"))}, 16},
        {"multi-valued in any order", {{{CN, utf8("a")}, {OU, utf8("b")}}}, {{{OU, utf8("B")}, {CN, utf8("A")}}}, 0},
        {"multi-valued used once", {{{CN, utf8("a")}, {CN, utf8("a")}}}, {{{CN, utf8("a")}, {CN, utf8("b")}}}, 16},
        {"multi-valued against single", {{{CN, utf8("a")}, {OU, utf8("b")}}}, {rdn(CN, utf8("a"))}, 16},
        {"other values byte for byte", {rdn(CN, "020105")}, {rdn(CN, "020105")}, 0},
        {"other values differ", {rdn(CN, "020105")}, {rdn(CN, "020106")}, 16},
        {"T.61 high octets only equal themselves", {rdn(CN, "1401c2")}, {rdn(CN, utf8("\xc3\x82"))}, 16},
        {"bad UTF-8 first", {rdn(CN, "0c01ff")}, {rdn(CN, utf8("x"))}, 14},
        {"bad UTF-8 second", {rdn(CN, utf8("x"))}, {rdn(CN, "0c02c0af")}, 15},
        {"odd BMP", {rdn(CN, "1e03004100")}, {rdn(CN, utf8("x"))}, 14},
        {"lone surrogate", {rdn(CN, utf8("x"))}, {rdn(CN, bmp("d800"))}, 15},
        {"PrintableString with a high octet", {rdn(CN, "1301e9")}, {rdn(CN, utf8("x"))}, 14},
        {"no TLV", {rdn(CN, "0c05")}, {rdn(CN, utf8("x"))}, 12},
        {"empty names", {}, {}, 0},
    };
    for (const auto& c : cases) {
        RRDNSequence a, b;
        // The outer vector gives the RDNs in order and the inner one the pairs of an RDN.
        // at.second is hex text of the whole value, so broken values such as 0c05, whose length
        // promises five missing bytes, can be put in as they are.
        for (const auto& r : c.x) {
            RRelativeDistinguishedName one;
            for (const auto& at : r) {
                RAttributeTypeAndValue atv;
                atv.setType(at.first.c_str());
                B514Q::ByteString v = bsHex(at.second);
                atv.setValue(v);
                one.add(&atv);
            }
            a.add(&one);
        }
        for (const auto& r : c.y) {
            RRelativeDistinguishedName one;
            for (const auto& at : r) {
                RAttributeTypeAndValue atv;
                atv.setType(at.first.c_str());
                B514Q::ByteString v = bsHex(at.second);
                atv.setValue(v);
                one.add(&atv);
            }
            b.add(&one);
        }
        EXPECT_EQ(UDNSettings::CompareNameStrict(&a, &b), c.code) << c.what;
        // Swapping the arguments also checks that a failure is attributed to the right side.
        int reverse = UDNSettings::CompareNameStrict(&b, &a);
        EXPECT_EQ(reverse, mirror(c.code)) << c.what << " (arguments swapped)";
    }
}

TEST(CompareNameStrict, NamesFromOpensslCertificates) {
    // openssl writes the issuer of a certificate as the CA wrote its subject;
    // the strict comparison finds them equal, and a case-changed subject too
    qxtest::TempDir dir;
    std::string out;
    // The -utf8 option makes openssl read the subject as UTF-8, which the Hangul in CN needs. If
    // the command fails, the ASSERT ends the test with its output, since the later steps depend on
    // the certificate.
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("k.pem") +
                                  " -utf8 -subj " + qxtest::shq("/C=KR/O=Test CA/CN=루트 CA") +
                                  " -days 1 -outform DER -out " + dir.file("ca.der"),
                              &out),
              0)
        << out;
    std::string issuer, subject;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + dir.file("ca.der") + " -noout -issuer -nameopt RFC2253", &issuer), 0);
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + dir.file("ca.der") + " -noout -subject -nameopt RFC2253", &subject), 0);
    // The text up to the first equals sign is the label, which differs between the two outputs.
    // This confirms with openssl's own reading that issuer and subject are the same name before
    // our comparison is tried.
    EXPECT_EQ(issuer.substr(issuer.find('=') + 1), subject.substr(subject.find('=') + 1));
    // the same name typed by a person, with other case and blanks, as DN text
    B514Q::ByteString typed = bsOf(cp949("cn=루트  ca , o=test ca,c=kr"));
    RRDNSequence fromText;
    // The typed text starts with cn, while the certificate starts with C. The strict comparison
    // below respects order and still expects a match, so with 1 as the last argument the final
    // pair of the text must become the first RDN.
    ASSERT_EQ(UDNSettings::Str2RDN(typed, &fromText, 1), 0);
    auto der = qxtest::readFile(dir.file("ca.der"));
    // the subject is the sixth element at depth 2 of the certificate (after
    // version, serial, signature algorithm, issuer, validity)
    auto elems = qxtest::asn1parse(dir.file("ca.der"));
    // The pointers refer to entries of elems, so elems must stay unchanged while they are in use.
    std::vector<const qxtest::ParsedElem*> depth2;
    for (const auto& e : elems)
        if (e.depth == 2) depth2.push_back(&e);
    // Guards the fixed indexes below. Counting from 0, the issuer is entry 3 and the subject entry
    // 5.
    ASSERT_GE(depth2.size(), 6u);
    auto subjectTlv = depth2[5]->tlv(der), issuerTlv = depth2[3]->tlv(der);
    RRDNSequence subj, iss;
    ASSERT_EQ(subj.fromASN1Object(subjectTlv.data(), static_cast<int>(subjectTlv.size()), false), 0);
    ASSERT_EQ(iss.fromASN1Object(issuerTlv.data(), static_cast<int>(issuerTlv.size()), false), 0);
    EXPECT_EQ(UDNSettings::CompareNameStrict(&subj, &iss), 0);
    EXPECT_EQ(UDNSettings::CompareByRDN(&subj, &iss), 0);
    // Case, the double blank and the blanks around commas have to be levelled out on the way from
    // the typed text to this match.
    EXPECT_EQ(UDNSettings::CompareNameStrict(&subj, &fromText), 0);
    // C is PrintableString on both sides; the lenient comparison wants equal case in UTF8String
    EXPECT_EQ(UDNSettings::CompareByRDN(&subj, &fromText), 16);
}

// ---- IncludeSubRDN -----------------------------------------------------------------------------

TEST(IncludeSubRDN, PrefixInOrder) {
    // This name stays the same for the whole table; the rows vary the subtree alone.
    RRDNSequence name;
    makeName(&name, {rdn(C, printable("KR")), rdn(O, utf8("X")), rdn(CN, utf8("Y"))});
    // Codes 12 and 2 here concern the subtree, although it is the second argument, and 7 concerns
    // the name. Seen by argument position this is the reverse of CompareByRDN(). A subtree longer
    // than the name gives 1, and an empty one is a prefix of this name.
    struct Case {
        const char* what;
        std::vector<std::vector<Attr>> subtree;
        int code;
    } cases[] = {
        {"empty subtree", {}, 0},
        {"first RDN", {rdn(C, printable("KR"))}, 0},
        {"two leading RDNs", {rdn(C, printable("KR")), rdn(O, utf8("X"))}, 0},
        {"whole name", {rdn(C, printable("KR")), rdn(O, utf8("X")), rdn(CN, utf8("Y"))}, 0},
        {"case and string type", {rdn(C, utf8("kr")), rdn(O, printable("x"))}, 0},
        {"an RDN that is not leading", {rdn(O, utf8("X"))}, 16},
        {"leading RDNs out of order", {rdn(O, utf8("X")), rdn(C, printable("KR"))}, 16},
        {"other value", {rdn(C, printable("KR")), rdn(O, utf8("Z"))}, 16},
        {"more RDNs than the name",
         {rdn(C, printable("KR")), rdn(O, utf8("X")), rdn(CN, utf8("Y")), rdn(CN, utf8("Z"))},
         1},
        {"bad subtree value", {rdn(C, "0c05")}, 12},
    };
    for (const auto& c : cases) {
        RRDNSequence sub;
        for (const auto& r : c.subtree) {
            RRelativeDistinguishedName one;
            for (const auto& at : r) {
                RAttributeTypeAndValue atv;
                atv.setType(at.first.c_str());
                B514Q::ByteString v = bsHex(at.second);
                atv.setValue(v);
                one.add(&atv);
            }
            sub.add(&one);
        }
        EXPECT_EQ(UDNSettings::IncludeSubRDN(&name, &sub), c.code) << c.what;
    }
    RRDNSequence bad;
    B514Q::ByteString notSet = bsHex("30050403616263");
    bad.fromASN1Object(notSet);
    RRDNSequence one;
    makeName(&one, {rdn(C, printable("KR"))});
    EXPECT_EQ(UDNSettings::IncludeSubRDN(&name, &bad), 2);
    // The malformed name is now the first argument and gives 7, while the well-formed subtree has
    // one RDN to look for.
    EXPECT_EQ(UDNSettings::IncludeSubRDN(&bad, &one), 7);
}

TEST(IncludeSubRDN, ThirtyRDNsWithLongValues) {
    RRDNSequence name, sub;
    // Thirty values of 10240 bytes each come to about 300 kB per name. The letters start again
    // after 26 RDNs, so the last four values repeat the first four, and the comparison in any
    // order has to cope with equal RDNs.
    for (int i = 0; i < 30; ++i) {
        RRelativeDistinguishedName r;
        RAttributeTypeAndValue atv;
        atv.setType(OU.c_str());
        B514Q::ByteString v = bsHex(utf8(std::string(10240, static_cast<char>('a' + i % 26))));
        atv.setValue(v);
        r.add(&atv);
        name.add(&r);
        // Leaves out the last RDN, which makes sub a true prefix of name. With the arguments
        // swapped, 30 RDNs are sought in 29 and the result is 1.
        if (i < 29) sub.add(&r);
    }
    EXPECT_EQ(UDNSettings::IncludeSubRDN(&name, &sub), 0);
    EXPECT_EQ(UDNSettings::CompareNameStrict(&name, &name), 0);
    EXPECT_EQ(UDNSettings::CompareByRDN(&name, &name), 0);
    EXPECT_EQ(UDNSettings::IncludeSubRDN(&sub, &name), 1);
}

// ---- CompareByName -------------------------------------------------------------------------------

TEST(CompareByName, Table) {
    std::string pairs21, pairs20;
    for (int i = 0; i < 21; ++i) {
        // The two lists share their first 20 pairs and lie on both sides of the limit: 20 pairs
        // are compared, 21 give 5.
        if (i < 20) pairs20 += std::string(i ? "," : "") + "ou=u" + std::to_string(i);
        pairs21 += std::string(i ? "," : "") + "ou=u" + std::to_string(i);
    }
    std::string reversed20;
    // The same 20 pairs with the order, the case of the values and the blanks around the commas
    // changed. None of these differences may count, so the expected result is 0.
    for (int i = 19; i >= 0; --i) reversed20 += "ou=U" + std::to_string(i) + (i ? " , " : "");
    // Code 1 means different. Attribute names of 50 characters give 2 on either side; shorter
    // unknown ones give 3 in the first text and 4 in the second. Code 5 stands for malformed text
    // and exceeded limits: a value may have 256 bytes, not 257. ASCII case is ignored until a
    // value holds Korean bytes, so x and X before the same Hangul differ. Texts with a zero byte
    // need an explicit length, or std::string would stop at that byte.
    struct Case {
        std::string a, b;
        int code;
    } cases[] = {
        {"cn=Beta,o=Org", "O = org , CN=BETA", 0},
        {"cn=Beta", "cn=Beta,o=Org", 1},
        {"cn=Beta,o=Org", "cn=Beta", 1},
        {"cn=a+b,o=c", "o=c,cn=a+b", 0},
        {"CN=a  b", "cn=a\tb", 0},
        {"st=x", "STREET=X", 0},
        {"pc=1", "postalCode=1", 0},
        {"c=KR", "s=KR", 1},
        // texts that are no DN text are equal only when identical
        {"abc", "abc", 0},
        {"abc", "xyz", 1},
        {"abc", "cn=a", 1},
        {"", "", 1},
        {"", "cn=a", 1},
        {"cn=a", "", 1},
        {"2 5 4 3=x", "cn=x", 3},
        {"cn=x", "2 5 4 3=x", 4},
        {"cn=x", "xyz=x", 4},
        {std::string(49, 'k') + "=x", "cn=x", 3},
        {std::string(50, 'k') + "=x", "cn=x", 2},
        {"cn=x", std::string(50, 'k') + "=x", 2},
        // each pair is matched once
        {"CN=a,O=b", "CN=a,CN=a", 1},
        {"CN=a,CN=a", "CN=a,O=b", 1},
        {"CN=a,CN=a", "CN=a,CN=a ", 0},
        // Korean values compare exactly, and no lossy conversion takes place
        {"cn=\xc8\xab", "cn=\xc8\xab", 0},
        {"cn=\xc8\xab\xb1\xe6", "cn=\xc8\xab", 1},
        {"cn=x\xc8\xab", "cn=X\xc8\xab", 1},
        // limits: pairs and value lengths
        {pairs20, reversed20, 0},
        {pairs21, pairs21 + " ", 5},
        {"cn=" + std::string(256, 'v'), "cn=" + std::string(256, 'V'), 0},
        {"cn=" + std::string(257, 'v'), "cn=" + std::string(257, 'V'), 5},
        {"cn=" + std::string(10240, 'v'), "cn=x", 5},
        {"cn=x", "cn=" + std::string(10240, 'v'), 5},
        // a zero byte never ends the text early
        {std::string("cn=a\0,o=evil", 12), "cn=a", 5},
        {"cn=a", std::string("cn=a\0", 5), 5},
        // malformed text
        {"cn=a o=b", "cn=a", 5},
    };
    for (const auto& c : cases) {
        B514Q::ByteString a = bsOf(c.a), b = bsOf(c.b);
        EXPECT_EQ(UDNSettings::CompareByName(a, b), c.code) << "[" << c.a << "] [" << c.b << "]";
    }
}

// ---- GetAttributeValue, GetValue, StringConversion, RemoveSpace ------------------------------

TEST(GetAttributeValue, FirstMatchingAttribute) {
    RRDNSequence name;
    makeName(&name, {rdn(C, printable("KR")), rdn(E, ia5("a@b.c")), rdn(E, ia5("second@b.c"))});
    // The marker text shows whether a call writes to out, since the return code does not reveal
    // it.
    B514Q::ByteString out = bsOf("untouched");
    EXPECT_EQ(UDNSettings::GetAttributeValue(E.c_str(), &name, &out), 0);
    // The result is the complete value with tag and length, not just the address text, and it
    // comes from the first of the two matching RDNs.
    EXPECT_EQ(hexOf(out), ia5("a@b.c"));
    makeName(&name, {rdn(C, printable("KR")), rdn(CN, utf8("x"))});
    out = bsOf("untouched");
    // A missing attribute also returns 0 and leaves out as it was. A caller that has to notice
    // this must set out to a known content beforehand.
    EXPECT_EQ(UDNSettings::GetAttributeValue(E.c_str(), &name, &out), 0);
    EXPECT_EQ(textOf(out), "untouched");
    makeName(&name, {{{CN, utf8("x")}, {OU, utf8("y")}}, rdn(E, ia5("a@b.c"))});
    // The wanted attribute stands in the second RDN, but the walk ends with 2 at the first one
    // because that has two pairs.
    EXPECT_EQ(UDNSettings::GetAttributeValue(E.c_str(), &name, &out), 2);
    B514Q::ByteString notSet = bsHex("30050403616263"), badPair = bsHex("300731050403616263");
    name.fromASN1Object(notSet);
    EXPECT_EQ(UDNSettings::GetAttributeValue(E.c_str(), &name, &out), 1);
    name.fromASN1Object(badPair);
    EXPECT_EQ(UDNSettings::GetAttributeValue(E.c_str(), &name, &out), 3);
}

// On success the value is replaced by its bare content. UTF8String and BMPString come out in code
// page 949, so a Hangul syllable of three UTF-8 bytes shrinks to two, and PrintableString alone is
// put in lower case.
TEST(GetValue, Normalisations) {
    // The tag is passed separately from the value, and a mismatch has its own code for each
    // supported tag: 5 for tag 12, 3 for 19, 1 for 20, 12 for 22 and 8 for 30. Tags 28 and 4 give
    // 14 even though they match their values. In failing rows result is not looked at. The
    // expected BMP text is split into two literals because the A would otherwise be read as part
    // of the hex escape.
    struct Case {
        unsigned char tag;
        std::string tlv;
        int code;
        std::string result;
    } cases[] = {
        {12, "0c09ed998deab8b8eb8f99", 0, "\xc8\xab\xb1\xe6\xb5\xbf"},
        {12, utf8("AbC"), 0, "AbC"},
        {19, printable("AbC"), 0, "abc"},
        {20, teletex("AbC"), 0, "AbC"},
        {22, ia5("AbC"), 0, "AbC"},
        {30, bmp("d64d0041"), 0, "\xc8\xab" "A"},
        {30, "1e03d64d00", 10, ""},
        {12, printable("x"), 5, ""},
        {19, utf8("x"), 3, ""},
        {20, utf8("x"), 1, ""},
        {22, utf8("x"), 12, ""},
        {30, utf8("x"), 8, ""},
        {28, "1c0400000041", 14, ""},
        {4, "040141", 14, ""},
    };
    for (const auto& c : cases) {
        B514Q::ByteString v = bsHex(c.tlv);
        EXPECT_EQ(UDNSettings::GetValue(c.tag, &v), c.code) << c.tlv;
        // After a failure the argument must still hold the original value with its tag and length,
        // so a caller can go on using it.
        if (c.code == 0)
            EXPECT_EQ(textOf(v), c.result) << c.tlv;
        else
            EXPECT_EQ(hexOf(v), c.tlv) << "unchanged on failure";
    }
}

TEST(StringConversionAndRemoveSpace, Table) {
    // The conversion to upper case is all or nothing. The underscore in a_b lies outside the
    // PrintableString characters, so the letters beside it stay small, and a Korean byte pair has
    // the same effect.
    struct Conv {
        std::string in, out;
    } convs[] = {{"abc 'x'(y)+,-./:=?", "ABC 'X'(Y)+,-./:=?"}, {"a_b", "a_b"}, {"\xc8\xab" "a", "\xc8\xab" "a"}, {"", ""}};
    for (const auto& c : convs) {
        B514Q::ByteString t = bsOf(c.in);
        UDNSettings::StringConversion(t);
        EXPECT_EQ(textOf(t), c.out);
    }
    // With keep false, the blanks after the equals sign and before the comma go, while the one
    // after the comma stays. With keep true, runs of blanks and tabs become one blank and the ends
    // are trimmed. The limit of 254 bytes is applied before the trimming: one blank and 254
    // letters make 255 bytes, so the text stays as it is. A zero byte also leaves the text
    // unchanged.
    struct Space {
        bool keep;
        std::string in, out;
    } spaces[] = {
        {false, "cn= a , o=b", "cn=a, o=b"},
        {true, "cn= a , o=b", "cn= a , o=b"},
        {true, "  a \t\t b  ", "a b"},
        {true, "\t", ""},
        {true, std::string(254, 'x'), std::string(254, 'x')},
        {true, " " + std::string(252, 'x') + " ", std::string(252, 'x')},
        {true, " " + std::string(254, 'x'), " " + std::string(254, 'x')},  // 255 bytes: unchanged
        {true, "  " + std::string(254, 'x'), "  " + std::string(254, 'x')},  // over 254 after collapsing: unchanged
        {true, std::string(10240, 'x') + "  y", std::string(10240, 'x') + "  y"},
        {true, std::string("a  \0  b", 7), std::string("a  \0  b", 7)},
    };
    for (const auto& s : spaces) {
        B514Q::ByteString t = bsOf(s.in);
        UDNSettings::RemoveSpace(s.keep, &t);
        // The message gives the length of the input, since some rows hold thousands of characters.
        EXPECT_EQ(textOf(t), s.out) << s.in.size();
    }
}

}  // namespace
