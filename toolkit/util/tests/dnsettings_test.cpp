// DN text: names to text and back, the keyword table, the fixed limits, DER
// equal to what `openssl req -utf8 -subj` writes for the same name (Korean
// values through iconv), the search form checked by an independent RFC 4514
// parser, and labelled log values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ASN1Sequence.h"
#include "Asn1Parse.h"
#include "DNTestUtil.h"
#include "UDNSettings.h"
#include "ULog.h"
#include "PythonView.h"

using namespace dntest;

namespace {

// The RDNs of a name in DER order, each as its attributes "type=valueTLV(hex)".
std::vector<std::vector<std::string>> attributesOf(RRDNSequence& name) {
    // Index 0 is the first RDN in the DER, which is the last one in the printed text. Keeping the
    // inner vector per RDN lets the tests tell "a+b" (one RDN with two attributes) from "a,b" (two
    // RDNs with one each).
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < name.count(); ++i) {
        RRelativeDistinguishedName rdn(name.get(i));
        std::vector<std::string> attrs;
        for (int j = 0; j < rdn.count(); ++j) {
            RAttributeTypeAndValue atv(rdn.get(j));
            // getValue gives the whole TLV, so the hex also shows which string type was chosen:
            // "x" as UTF8String is 0c0178, and as PrintableString 130178.
            attrs.push_back(textOf(atv.getType()) + "=" + hexOf(atv.getValue()));
        }
        out.push_back(attrs);
    }
    return out;
}

// The text is returned even when RDN2Str fails, because it then holds what was printed before the
// failing pair. A caller that cares about failure must pass `code`.
std::string printed(RRDNSequence& name, int* code = nullptr) {
    B514Q::ByteString t;
    int rc = UDNSettings::RDN2Str(&name, &t);
    if (code) *code = rc;
    return textOf(t);
}

// ---- Str2RDN: the text forms -------------------------------------------------------

struct ParseCase {
    // Bytes in code page 949, not UTF-8; the Hangul cases spell them out as escapes.
    std::string text;
    // With 1, a keyword without a fixed string type gets a UTF8String. With 0, such a value
    // becomes a PrintableString if its characters allow it and a UTF8String otherwise: "abc" gives
    // tag 13, "a_b" gives tag 0c.
    int utf8;
    int code;
    // expected RDNs in DER order (only when code is 0)
    std::vector<std::vector<std::string>> rdns;
    // Differs from `text` where the input used another spelling: keywords come back in the table's
    // form, OIDs of known types as keywords, and blanks around separators are gone.
    const char* printedBack;  // RDN2Str of the result, or null to skip
};
// googletest finds this overload by argument lookup and uses it to describe the parameter; without
// it the struct would be dumped as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "Str2RDN " << qxtest::nameOf(c.text) << (c.utf8 ? "" : " cp949"); }

class Str2RDNCases : public ::testing::TestWithParam<ParseCase> {};

// Each row runs against a name that already holds one RDN, so a count of 0 after a failure shows
// that the old content was removed, and a success shows that nothing was appended to it.
TEST_P(Str2RDNCases, ParsesAsTheTextSays) {
    const ParseCase& c = GetParam();
    RRDNSequence name;
    // a name that already holds an RDN is cleared first
    makeName(&name, {{{"2 5 4 3", utf8("old")}}});
    B514Q::ByteString t = bsOf(c.text);
    EXPECT_EQ(UDNSettings::Str2RDN(t, &name, c.utf8), c.code) << c.text;
    if (c.code != 0) {
        EXPECT_EQ(name.count(), 0) << "the name stays empty on failure: " << c.text;
        return;
    }
    EXPECT_EQ(attributesOf(name), c.rdns) << c.text;
    if (c.printedBack) {
        EXPECT_EQ(printed(name), c.printedBack);
    }
}

const std::string kLong49 = std::string(42, 'A') + "2.5.4.3";  // digit runs make the OID
const std::string kLong50 = std::string(43, 'A') + "2.5.4.3";

// A comma or plus separates only when another "type=" follows it. In "CN=a,b,O=x" the first comma
// therefore belongs to the value "a,b", and the trailing comma of "CN=a," stays too. "CN=abc O=x"
// has no separator before its second "=", so it fails with 3. Expected RDNs are listed in the
// reverse of the text order. Runs of blanks inside a value shrink to one space, while blanks at
// its ends are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Str2RDNCases,
    ::testing::Values(
        ParseCase{"", 1, 0, {}, ""},
        ParseCase{"abc", 1, 15, {}, nullptr},
        ParseCase{"CN=Alpha, O=Org , C=KR",
                  1,
                  0,
                  {{"2 5 4 6=" + printable("KR")}, {"2 5 4 10=" + utf8("Org")}, {"2 5 4 3=" + utf8("Alpha")}},
                  "cn=Alpha,o=Org,c=KR"},
        ParseCase{"cn=a+o=b", 1, 0, {{"2 5 4 3=" + utf8("a"), "2 5 4 10=" + utf8("b")}}, "cn=a+o=b"},
        ParseCase{"CN=a,b,O=x", 1, 0, {{"2 5 4 10=" + utf8("x")}, {"2 5 4 3=" + utf8("a,b")}}, "cn=a,b,o=x"},
        ParseCase{"CN=a,", 1, 0, {{"2 5 4 3=" + utf8("a,")}}, "cn=a,"},
        ParseCase{"st=Main Road", 1, 0, {{"2 5 4 9=" + utf8("Main Road")}}, "street=Main Road"},
        ParseCase{"STREET=Main Road", 1, 0, {{"2 5 4 9=" + utf8("Main Road")}}, "street=Main Road"},
        ParseCase{"s=Seoul", 1, 0, {{"2 5 4 8=" + utf8("Seoul")}}, "s=Seoul"},
        ParseCase{"postalCode=04524,pc=1", 1, 0, {{"2 5 4 17=" + utf8("1")}, {"2 5 4 17=" + utf8("04524")}},
                  "pc=04524,pc=1"},
        ParseCase{"2.5.4.3=x", 1, 0, {{"2 5 4 3=" + utf8("x")}}, "cn=x"},
        ParseCase{"OID.2.5.4.3=x", 1, 0, {{"2 5 4 3=" + utf8("x")}}, "cn=x"},
        ParseCase{"2 5 4 65=x", 1, 0, {{"2 5 4 65=" + utf8("x")}}, "2 5 4 65=x"},
        // the string type follows the keyword as written
        ParseCase{"2 5 4 6=KR", 1, 0, {{"2 5 4 6=" + utf8("KR")}}, "c=KR"},
        ParseCase{"XYZ=x", 1, 3, {}, nullptr},
        ParseCase{"=x", 1, 3, {}, nullptr},
        ParseCase{"CN=a   b", 1, 0, {{"2 5 4 3=" + utf8("a b")}}, "cn=a b"},
        ParseCase{"CN=a \t\t b\t", 1, 0, {{"2 5 4 3=" + utf8("a b")}}, "cn=a b"},
        ParseCase{" \tcn \t= \tx ", 1, 0, {{"2 5 4 3=" + utf8("x")}}, "cn=x"},
        ParseCase{"CN=", 1, 0, {{"2 5 4 3=" + utf8("")}}, "cn="},
        ParseCase{"CN=,O=x", 1, 0, {{"2 5 4 10=" + utf8("x")}, {"2 5 4 3=" + utf8("")}}, "cn=,o=x"},
        // no separator between a value and the next "="
        ParseCase{"CN=abc O=x", 1, 3, {}, nullptr},
        ParseCase{"CN==x", 1, 3, {}, nullptr},
        ParseCase{kLong49 + "=x", 1, 0, {{"2 5 4 3=" + utf8("x")}}, "cn=x"},
        ParseCase{kLong50 + "=x", 1, 2, {}, nullptr},
        ParseCase{"E=user@example.com", 1, 0, {{"1 2 840 113549 1 9 1=" + ia5("user@example.com")}},
                  "e=user@example.com"},
        ParseCase{"DC=example,DC=com", 1, 0, {{"0 9 2342 19200300 100 1 25=" + ia5("com")},
                                              {"0 9 2342 19200300 100 1 25=" + ia5("example")}},
                  "dc=example,dc=com"},
        ParseCase{"E=\xc8\xab@x", 1, 4, {}, nullptr},
        ParseCase{"C=K_R", 1, 6, {}, nullptr},
        ParseCase{"SERIALNUMBER=12-34", 1, 0, {{"2 5 4 5=" + printable("12-34")}}, "serialNumber=12-34"},
        ParseCase{"dnQualifier=q", 1, 0, {{"2 5 4 46=" + printable("q")}}, "dnQualifier=q"},
        ParseCase{"CN=abc", 0, 0, {{"2 5 4 3=" + printable("abc")}}, "cn=abc"},
        ParseCase{"CN=a_b", 0, 0, {{"2 5 4 3=" + utf8("a_b")}}, "cn=a_b"},
        ParseCase{"CN=\xc8\xab\xb1\xe6\xb5\xbf", 1, 0, {{"2 5 4 3=0c09ed998deab8b8eb8f99"}},
                  "cn=\xc8\xab\xb1\xe6\xb5\xbf"},
        ParseCase{"CN=\xc8\xab", 0, 0, {{"2 5 4 3=0c03ed998d"}}, "cn=\xc8\xab"},
        // a lead byte without its trail byte is no code page 949 text
        ParseCase{"CN=a\xc8", 1, 10, {}, nullptr},
        ParseCase{"CN=a\xc8", 0, 8, {}, nullptr},
        ParseCase{"title=Dr,givenName=G,initials=I,generationQualifier=III,businessCategory=B,sn=S,l=L,ou=U", 1, 0,
                  {{"2 5 4 11=" + utf8("U")},
                   {"2 5 4 7=" + utf8("L")},
                   {"2 5 4 4=" + utf8("S")},
                   {"2 5 4 15=" + utf8("B")},
                   {"2 5 4 44=" + utf8("III")},
                   {"2 5 4 43=" + utf8("I")},
                   {"2 5 4 42=" + utf8("G")},
                   {"2 5 4 12=" + utf8("Dr")}},
                  "title=Dr,givenName=G,initials=I,generationQualifier=III,businessCategory=B,sn=S,l=L,ou=U"},
        ParseCase{"jurisdictionOfIncorporationCountryName=KR,jurisdictionOfIncorporationStateOrProvinceName=S,"
                  "jurisdictionOfIncorporationLocalityName=L",
                  1, 0,
                  {{"1 3 6 1 4 1 311 60 2 1 1=" + utf8("L")},
                   {"1 3 6 1 4 1 311 60 2 1 2=" + utf8("S")},
                   {"1 3 6 1 4 1 311 60 2 1 3=" + utf8("KR")}},
                  "jurisdictionOfIncorporationCountryName=KR,jurisdictionOfIncorporationStateOrProvinceName=S,"
                  "jurisdictionOfIncorporationLocalityName=L"}),
    [](const ::testing::TestParamInfo<ParseCase>& i) {
        // googletest needs distinct names within a suite. The index goes in along with the text,
        // and the suffix marks the mode, since "CN=a" with a lone lead byte is listed once for
        // each value of `utf8`.
        return qxtest::indexedName(i.index, i.param.text + (i.param.utf8 ? "" : " cp949"));
    });

TEST(Str2RDN, LengthLimitAndZeroBytes) {
    // 256 bytes accepted, 257 refused
    std::string base = "CN=";
    // "CN=" takes 3 bytes, so 253 bytes of value bring the text to exactly 256: the limit counts
    // the whole text, not the value.
    std::string t256 = base + std::string(256 - base.size(), 'x');
    RRDNSequence name;
    B514Q::ByteString a = bsOf(t256);
    EXPECT_EQ(UDNSettings::Str2RDN(a, &name, 1), 0);
    B514Q::ByteString b = bsOf(t256 + "x");
    // `name` still holds the RDN from the accepted call above, so the count checked next shows
    // that a refusal for length clears the name as well.
    EXPECT_EQ(UDNSettings::Str2RDN(b, &name, 1), 1);
    EXPECT_EQ(name.count(), 0);
    // a ten-kilobyte value is refused, not read
    B514Q::ByteString big = bsOf("CN=" + std::string(10240, 'v'));
    EXPECT_EQ(UDNSettings::Str2RDN(big, &name, 1), 1);
    // a zero byte never cuts the text short
    B514Q::ByteString z = bsOf(std::string("CN=a\0,O=evil", 12));
    // The explicit length 12 in the string above keeps the bytes after the zero; built from the
    // bare literal, the text would end at "CN=a" and the case would test nothing.
    EXPECT_EQ(UDNSettings::Str2RDN(z, &name, 1), 16);
    EXPECT_EQ(name.count(), 0);
}

TEST(Str2RDN, ThirtyRDNs) {
    std::string t;
    // Gives "c=KA,c=KB,...", starting again at "KA" after 26 entries, so equal RDNs occur and must
    // all be kept. Thirty pairs of 4 bytes and 29 commas are 149 bytes, well under the 256 limit.
    for (int i = 0; i < 30; ++i) t += (i ? "," : "") + std::string("c=K") + static_cast<char>('A' + (i % 26));
    ASSERT_LE(t.size(), 256u);
    RRDNSequence name;
    B514Q::ByteString tb = bsOf(t);
    ASSERT_EQ(UDNSettings::Str2RDN(tb, &name, 1), 0);
    EXPECT_EQ(name.count(), 30);
    // Parsing reverses the order and printing reverses it back. The input already uses the printed
    // form, lower-case keyword and no blanks, so it must come back byte for byte.
    EXPECT_EQ(printed(name), t);
}

// The overload that writes DER behaves differently on failure from the one that fills a name: it
// reports 1 where the other gives 15 for the same "abc", and it leaves the output as it was
// instead of clearing it.
TEST(Str2RDN, DerForm) {
    B514Q::ByteString empty, der;
    EXPECT_EQ(UDNSettings::Str2RDN(empty, &der, 1), 0);
    // An empty text is a valid name without RDNs, encoded as an empty SEQUENCE.
    EXPECT_EQ(hexOf(der), "3000");
    B514Q::ByteString bad = bsOf("abc");
    // A recognisable value is put in first, so that the check after the failing call can show the
    // output was not touched.
    der = bsHex("0102");
    EXPECT_EQ(UDNSettings::Str2RDN(bad, &der, 1), 1);
    EXPECT_EQ(hexOf(der), "0102");
    B514Q::ByteString cn = bsOf("CN=A");
    EXPECT_EQ(UDNSettings::Str2RDN(cn, &der, 1), 0);
    // From the inside out: the OID takes 5 bytes and the value 0c0141 takes 3, so the pair is
    // 3008, the SET around it 310a and the name 300c.
    EXPECT_EQ(hexOf(der), "300c310a300806035504030c0141");
}

// ---- RDN2Str: the value types ------------------------------------------------------------

struct PrintCase {
    // Hex of the complete value, tag and length included, so that wrong lengths and types that are
    // not strings can be given too.
    std::string valueTlv;
    int code;
    // Expected text in code page 949. Rows with a non-zero code leave it empty, because then only
    // the pair printed before the failure is compared.
    std::string shown;
};
void PrintTo(const PrintCase& c, std::ostream* os) { *os << "value tag " << c.valueTlv.substr(0, 2) << ", code " << c.code; }

// The universal string type of a value TLV given in hex.
std::string valueTypeName(const std::string& tlvHex) {
    // The first two hex digits are the tag byte. The result only labels the test cases, so a tag
    // not listed here falls through to its number.
    const std::string tag = tlvHex.substr(0, 2);
    if (tag == "0c") return "utf8";
    if (tag == "13") return "printable";
    if (tag == "14") return "teletex";
    if (tag == "16") return "ia5";
    if (tag == "1c") return "universal";
    if (tag == "1e") return "bmp";
    return "tag " + tag;
}

class RDN2StrValues : public ::testing::TestWithParam<PrintCase> {};

TEST_P(RDN2StrValues, ShowsEachType) {
    const PrintCase& c = GetParam();
    RRDNSequence name;
    // the failing value sits in the first RDN: the pair printed before it stays
    makeName(&name, {{{"2 5 4 3", c.valueTlv}}, {{"2 5 4 10", utf8("Org")}}});
    int code = -1;
    std::string t = printed(name, &code);
    EXPECT_EQ(code, c.code) << c.valueTlv;
    // RDN2Str starts with the last RDN, so "o=Org" is out before the value under test is reached.
    // On failure the text must stop there, with neither a trailing comma nor a dangling "cn=".
    EXPECT_EQ(t, c.code == 0 ? "o=Org,cn=" + c.shown : "o=Org") << c.valueTlv;
}

// Replacement works on different units: the two UTF-8 bytes c3 a9 of one accented letter show as
// two question marks, while the single BMP character 0100 shows as one. Code 21 covers values that
// are no plain universal string, including the constructed 2c and the context tag 80.
// UniversalString has its own code 10, a BMPString of odd length gives 17, and a value shorter
// than its length says (0c05 with nothing after it) gives 5.
INSTANTIATE_TEST_SUITE_P(
    Table, RDN2StrValues,
    ::testing::Values(PrintCase{utf8("plain"), 0, "plain"},
                      // Hangul as UTF8String and as BMPString, shown in code page 949
                      PrintCase{"0c09ed998deab8b8eb8f99", 0, "\xc8\xab\xb1\xe6\xb5\xbf"},
                      PrintCase{bmp("d64dae38b3d9"), 0, "\xc8\xab\xb1\xe6\xb5\xbf"},
                      // characters outside the tables show as '?'
                      PrintCase{utf8("caf\xc3\xa9"), 0, "caf??"}, PrintCase{bmp("00410100"), 0, "A?"},
                      PrintCase{printable("P (x)"), 0, "P (x)"}, PrintCase{teletex("T61"), 0, "T61"},
                      PrintCase{ia5("a@b"), 0, "a@b"}, PrintCase{"1c0400000041", 10, ""},
                      PrintCase{"3003020101", 21, ""}, PrintCase{"020101", 21, ""}, PrintCase{"800141", 21, ""},
                      PrintCase{"2c030c0141", 21, ""}, PrintCase{"1e03004100", 17, ""}, PrintCase{"0c05", 5, ""},
                      // a zero byte is refused, never cut
                      PrintCase{utf8(std::string("a\0b", 3)), 22, ""}, PrintCase{ia5(std::string("a\0b", 3)), 22, ""},
                      PrintCase{bmp("00610000"), 22, ""}),
    [](const ::testing::TestParamInfo<PrintCase>& i) {
        return qxtest::indexedName(i.index, valueTypeName(i.param.valueTlv) +
                                                (i.param.code ? " refused " + std::to_string(i.param.code) : ""));
    });

TEST(RDN2Str, MalformedRDNsAndPairs) {
    // an RDN that is no SET, a pair that is no AttributeTypeAndValue
    RRDNSequence name;
    // A SEQUENCE holding an OCTET STRING "abc" where a SET belongs. fromASN1Object accepts it, so
    // the wrong element only comes to light when RDN2Str opens the RDN.
    B514Q::ByteString notSet = bsHex("30050403616263");
    ASSERT_EQ(name.fromASN1Object(notSet), 0);
    EXPECT_EQ(UDNSettings::RDN2Str(&name, &notSet), 1);
    // One level deeper than before: the SET is in place, but it holds the OCTET STRING instead of
    // a type and value pair. The code changes from 1 to 2.
    B514Q::ByteString badPair = bsHex("30073105040361626" "3");
    ASSERT_EQ(name.fromASN1Object(badPair), 0);
    B514Q::ByteString out;
    EXPECT_EQ(UDNSettings::RDN2Str(&name, &out), 2);
    // A null name shares code 1 with an RDN that is no SET, so the code alone does not tell the
    // two apart.
    EXPECT_EQ(UDNSettings::RDN2Str(nullptr, &out), 1);
    RRDNSequence empty;
    // Old text in the output must be replaced even if there is nothing to print; otherwise an
    // empty name would show the name printed before it.
    out = "stale";
    EXPECT_EQ(UDNSettings::RDN2Str(&empty, &out), 0);
    EXPECT_EQ(out.getLength(), 0);
}

TEST(RDN2Str, TenKilobyteValuesAndThirtyRDNs) {
    // no fixed work area: long values print whole
    std::string big(10240, 'q');
    RRDNSequence name;
    // The name is built attribute by attribute, since Str2RDN refuses text over 256 bytes. The
    // second RDN has two attributes, which print joined by "+" in their stored order, ahead of the
    // first RDN.
    makeName(&name, {{{"2 5 4 3", utf8(big)}}, {{"2 5 4 10", printable(big)}, {"2 5 4 11", ia5(big)}}});
    EXPECT_EQ(printed(name), "o=" + big + "+ou=" + big + ",cn=" + big);
    RRDNSequence thirty;
    std::string want;
    for (int i = 0; i < 30; ++i) {
        RRelativeDistinguishedName rdn;
        RAttributeTypeAndValue atv;
        atv.setType("2 5 4 3");
        std::string v = std::string(1000, static_cast<char>('a' + i % 26));
        B514Q::ByteString tlvBs = bsHex(utf8(v));
        atv.setValue(tlvBs);
        rdn.add(&atv);
        thirty.add(&rdn);
        // Each new RDN goes in front of the expected text, because the one added last is printed
        // first: after two rounds it reads "cn=bbb...,cn=aaa...".
        want = "cn=" + v + (want.empty() ? "" : ",") + want;
    }
    EXPECT_EQ(printed(thirty), want);
}

TEST(TextForms, RoundTripOfPrintedNames) {
    // names whose types are in the table or OID text and whose string types
    // are the ones Str2RDN chooses come back with the same DER
    const char* texts[] = {
        "cn=Alpha,o=Org,c=KR",
        "cn=a+ou=b+o=c,dc=example,dc=com",
        "e=x@y.z,serialNumber=1234,cn=\xc8\xab\xb1\xe6\xb5\xbf,o=\xb1\xe6,c=KR",
        "2 5 4 65=pseudo,cn=x",
        "street=1 Main St,pc=12345,l=City,s=State,c=US",
    };
    // The texts are written exactly as RDN2Str prints them, so one can be compared with the output
    // directly. Comparing the DER as well catches a changed string type, which the text would not
    // show.
    for (const char* t : texts) {
        RRDNSequence a, b;
        B514Q::ByteString tb = bsOf(t);
        ASSERT_EQ(UDNSettings::Str2RDN(tb, &a, 1), 0) << t;
        std::string p = printed(a);
        EXPECT_EQ(p, t);
        B514Q::ByteString pb = bsOf(p);
        ASSERT_EQ(UDNSettings::Str2RDN(pb, &b, 1), 0);
        EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(b.toASN1Object())) << t;
    }
}

// ---- against openssl req -utf8 -subj -------------------------------------------------------

struct SubjectCase {
    // The slash form lists RDNs in DER order, first RDN first.
    const char* subj;  // for openssl, UTF-8
    // Lists the same RDNs as `subj` in reverse order, last RDN first.
    const char* text;  // our DN text, UTF-8 (converted to code page 949 for the call)
};
void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.subj; }

// The cases share one directory and one key, made before the first case runs. The key has no
// bearing on the comparison, which takes only the subject out of each request.
class OpensslSubjects : public ::testing::TestWithParam<SubjectCase> {
protected:
    static void SetUpTestSuite() {
        s_dir = new qxtest::TempDir;
        std::string out;
        ASSERT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + s_dir->file("k.pem"),
                                  &out),
                  0)
            << out;
    }
    // Resetting the pointer lets SetUpTestSuite start afresh if the suite is run again in the same
    // process.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static qxtest::TempDir* s_dir;
};
qxtest::TempDir* OpensslSubjects::s_dir = nullptr;

TEST_P(OpensslSubjects, SameDerBothWays) {
    const SubjectCase& c = GetParam();
    std::string out;
    const std::string req = s_dir->file("r.der");
    // The subject goes through a shell and contains blanks, parentheses and backslashes, so it has
    // to be quoted.
    ASSERT_EQ(qxtest::openssl("req -new -utf8 -subj " + qxtest::shq(c.subj) + " -key " + s_dir->file("k.pem") +
                                  " -outform DER -out " + req,
                              &out),
              0)
        << out;
    auto der = qxtest::readFile(req);
    auto elems = qxtest::asn1parse(req);
    ASSERT_GE(elems.size(), 4u);
    // In a certification request the elements come in this order: 0 is the outer SEQUENCE, 1 the
    // request info, 2 its version and 3 the subject, at depth 2. The depth check guards the fixed
    // index.
    ASSERT_EQ(elems[3].depth, 2);
    auto subject = elems[3].tlv(der);

    std::string t949 = cp949(c.text);
    // An empty text is accepted by Str2RDN as an empty name, so a failed conversion is stopped
    // here rather than showing up later as a puzzling difference in DER.
    ASSERT_FALSE(t949.empty());
    B514Q::ByteString t = bsOf(t949);
    RRDNSequence ours;
    ASSERT_EQ(UDNSettings::Str2RDN(t, &ours, 1), 0) << c.text;
    EXPECT_EQ(hexOf(ours.toASN1Object()), qxtest::toHex(subject)) << c.subj;

    // The other direction: the name openssl wrote must print as our text for both values of the
    // copy argument. `subject` is declared outside the loop and so outlives each `theirs`.
    for (bool copy : {true, false}) {
        RRDNSequence theirs;
        ASSERT_EQ(theirs.fromASN1Object(subject.data(), static_cast<int>(subject.size()), copy), 0);
        EXPECT_EQ(printed(theirs), t949) << c.subj;
    }
}

// In openssl's form the plus must be escaped, or it would join two attributes; our text takes
// "a+b" as it is, because no "=" follows. Likewise "Org, Inc." keeps its comma, as " Inc." starts
// no pair. Three CN entries check that repeated types keep their order.
INSTANTIATE_TEST_SUITE_P(
    Subjects, OpensslSubjects,
    ::testing::Values(
        SubjectCase{"/C=KR/O=Example Org/OU=Unit One/CN=Test User/emailAddress=test@example.com",
                    "e=test@example.com,cn=Test User,ou=Unit One,o=Example Org,c=KR"},
        SubjectCase{"/DC=com/DC=example/CN=host.example.com", "cn=host.example.com,dc=example,dc=com"},
        SubjectCase{"/C=KR/O=한국정보인증/OU=전자서명/CN=홍길동", "cn=홍길동,ou=전자서명,o=한국정보인증,c=KR"},
        SubjectCase{"/C=KR/O=Org, Inc./CN=A. B-C (x)", "cn=A. B-C (x),o=Org, Inc.,c=KR"},
        SubjectCase{"/CN=ㄱㄴㄷ カタカナ ひらがな/OU=a\\+b", "ou=a+b,cn=ㄱㄴㄷ カタカナ ひらがな"},
        SubjectCase{"/CN=x/CN=y/CN=z", "cn=z,cn=y,cn=x"}),
    [](const ::testing::TestParamInfo<SubjectCase>& i) { return qxtest::indexedName(i.index, i.param.subj); });

// ---- DN2SearchDN ---------------------------------------------------------------------------------

// Parses RFC 4514 strings with python3-cryptography, one call for all; for
// each string its attributes as "dotted-oid=value", in the order of the
// string (last RDN first).
std::vector<std::vector<std::string>> parse4514(const std::vector<std::string>& strings) {
    // One string per line goes in, and one line with attributes joined by "|" comes back. The
    // strings must therefore contain neither a line feed nor a bar.
    qxtest::TempDir dir;
    std::string all;
    for (const auto& s : strings) all += s + "\n";
    qxtest::writeFile(dir.file("in"), all);
    // The `[:-1]` drops the empty piece after the last line feed. `reversed` is needed because the
    // parser stores the RDNs in DER order, the opposite of the string.
    const std::string script =
        "import sys\nfrom cryptography import x509\n"
        "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
        "    n = x509.Name.from_rfc4514_string(line)\n"
        "    print('|'.join(a.oid.dotted_string + '=' + a.value for a in reversed(list(n))))\n";
    std::string out;
    // An EXPECT and not an ASSERT, since the fatal macros return without a value and so compile
    // only in void functions.
    EXPECT_EQ(qxtest::runPython(script, {dir.file("in")}, &out), 0) << out;
    std::vector<std::vector<std::string>> result;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::vector<std::string> attrs;
        size_t start = 0;
        for (size_t bar; (bar = l.find('|', start)) != std::string::npos; start = bar + 1)
            attrs.push_back(l.substr(start, bar - start));
        // The last attribute, or the only one, has no bar after it and is added here.
        attrs.push_back(l.substr(start));
        result.push_back(attrs);
    }
    return result;
}

TEST(DN2SearchDN, EscapesAndConverts) {
    // Input is code page 949 and output UTF-8. Keywords keep their spelling, and blanks inside a
    // value stay as they are, unlike in Str2RDN. A keyword may have 15 characters, and 16 give
    // code 2. The value limit of 256 counts the escaped text: 128 commas become 256 bytes and
    // pass, while 129 plus signs become 258 and give code 3. Rows with an empty `attrs` are not
    // handed to the RFC 4514 parser.
    struct Case {
        std::string in;
        int code;
        std::string out;
        std::vector<std::string> attrs;  // as an RFC 4514 parser reads the output
    } cases[] = {
        {"CN=a+b, O=x;y", 0, "CN=a\\+b,O=x\\;y", {"2.5.4.3=a+b", "2.5.4.10=x;y"}},
        {"cn = Beta", 0, "cn=Beta", {}},
        {"CN = Beta", 0, "CN=Beta", {"2.5.4.3=Beta"}},
        {"CN=a,b", 0, "CN=a\\,b", {"2.5.4.3=a,b"}},
        {"CN=#1,O=\"q\" <t> \\", 0, "CN=\\#1,O=\\\"q\\\" \\<t\\> \\\\", {"2.5.4.3=#1", "2.5.4.10=\"q\" <t> \\"}},
        {"CN=\xc8\xab\xb1\xe6\xb5\xbf,C=KR", 0, "CN=홍길동,C=KR", {"2.5.4.3=홍길동", "2.5.4.6=KR"}},
        {"2 5 4 3=x,2.5.4.10=y", 0, "2.5.4.3=x,2.5.4.10=y", {"2.5.4.3=x", "2.5.4.10=y"}},
        {"CN=a  b", 0, "CN=a  b", {"2.5.4.3=a  b"}},
        {"no pairs", 0, "", {}},
        {"", 1, "", {}},
        {"abcdefghijklmnop=x", 2, "", {}},
        {"abcdefghijklmno=x", 0, "abcdefghijklmno=x", {}},
        // caller text that would add or change RDNs is refused
        {"O=a,x+cn=1", 4, "", {}},
        {"x,CN=a", 4, "", {}},
        {"CN=x)(uid=*", 6, "", {}},
        {"OID.2.5.4.3=x", 4, "", {}},
        {std::string("CN=a\0,O=b", 9), 5, "", {}},
        {"CN=" + std::string(256, 'v'), 0, "CN=" + std::string(256, 'v'), {}},
        {"CN=" + std::string(257, 'v'), 3, "", {}},
        {"CN=" + std::string(128, ','), 0, "CN=" + [] {
             std::string s;
             for (int i = 0; i < 128; ++i) s += "\\,";
             return s;
         }(), {}},
        {"CN=" + std::string(129, '+'), 3, "", {}},
        {"CN=" + std::string(10240, 'v'), 3, "", {}},
    };
    // Both lists grow together, so entry n of one belongs to entry n of the other, and a single
    // Python run can check them all.
    std::vector<std::string> parsedFrom;
    std::vector<std::vector<std::string>> wanted;
    for (const auto& c : cases) {
        B514Q::ByteString in = bsOf(c.in);
        B514Q::ByteString out = bsOf("untouched");
        EXPECT_EQ(UDNSettings::DN2SearchDN(in, &out), c.code) << c.in;
        if (c.code != 0) {
            // On failure the caller's output keeps its old content, so the return code has to be
            // checked before the text is used.
            EXPECT_EQ(textOf(out), "untouched");
            continue;
        }
        EXPECT_EQ(textOf(out), c.out) << c.in;
        if (!c.attrs.empty()) {
            parsedFrom.push_back(textOf(out));
            wanted.push_back(c.attrs);
        }
    }
    EXPECT_EQ(parse4514(parsedFrom), wanted);
    // thirty pairs
    std::string many, want;
    for (int i = 0; i < 30; ++i) {
        // The blank after each comma is left out of the expected text: blanks around a separator
        // are not part of the search form.
        many += std::string(i ? ", " : "") + "ou=u" + std::to_string(i);
        want += std::string(i ? "," : "") + "ou=u" + std::to_string(i);
    }
    B514Q::ByteString in = bsOf(many), out;
    EXPECT_EQ(UDNSettings::DN2SearchDN(in, &out), 0);
    EXPECT_EQ(textOf(out), want);
}

TEST(DN2SearchDN, InsertBackslashAndFilterAndUrlEscapes) {
    char dst[32];
    // Filling the buffer with a known letter makes any write past the end of the result visible.
    std::memset(dst, 'Z', sizeof dst);
    // Nine characters go in, seven of them special. Each of those gains a backslash, so 16 are
    // written, and the caller's buffer must have room for up to twice the input.
    UDNSettings::InsertBackslash("a,+\"<>;\\b", 9, dst);
    EXPECT_EQ(std::string(dst, 16), "a\\,\\+\\\"\\<\\>\\;\\\\b");
    EXPECT_EQ(dst[16], 'Z') << "no terminating zero, nothing past the copy";
    UDNSettings::InsertBackslash("x", 0, dst);
    // With length 0 nothing is written, so the "a" of the previous call is still there.
    EXPECT_EQ(dst[0], 'a');

    B514Q::ByteString v = bsOf(std::string("a*)(uid=*)\\\0", 12)), out;
    EXPECT_EQ(UDNSettings::EscapeLDAPFilter(v, &out), 0);
    // Filter escapes are a backslash and two hex digits per byte. The zero byte becomes "\00"
    // instead of ending the value.
    EXPECT_EQ(textOf(out), "a\\2a\\29\\28uid=\\2a\\29\\5c\\00");
    B514Q::ByteString u = bsOf("cn=a\\,b&o=\xed\x99\x8d ?#/"), uo;
    EXPECT_EQ(UDNSettings::EscapeURL(u, &uo), 0);
    // Escaping works byte by byte, so the one Hangul character gives three groups. A blank becomes
    // %20, not "+", and the slash is escaped too.
    EXPECT_EQ(textOf(uo), "cn%3Da%5C%2Cb%26o%3D%ED%99%8D%20%3F%23%2F");
}

// ---- ULog::writeToString ------------------------------------------------------------------------

class WriteToString : public ::testing::Test {
protected:
    void SetUp() override { ULog::setPath(m_dir.file("log").c_str(), "INFO"); }
    // The log settings are global to the process, so logging is switched off again before other
    // tests run.
    void TearDown() override { ULog::setPath(nullptr, "OFF"); }
    // Relies on the tests passing "fn" as the function name. It returns an empty string both when
    // the header is missing and when nothing follows it, so a test that expects no text has to
    // check the header itself.
    std::string logged() {
        auto v = qxtest::readFile(m_dir.file("log"));
        std::string all(v.begin(), v.end());
        // the part after the record header "...[func] "
        size_t p = all.find("[fn] ");
        return p == std::string::npos ? std::string() : all.substr(p + 5);
    }
    qxtest::TempDir m_dir;
};

// Bits count from the top of the first byte. 0x86 is 1000 0110, which sets bits 0, 5 and 6:
// digitalSignature, keyCertSign and crlSign. The ninth name, decipherOnly, is the top bit of the
// second byte, and it is shown for "0180" but not for the three-byte "018000".
TEST_F(WriteToString, KeyUsageBits) {
    struct Case {
        std::string bitsHex;
        std::string line;
    } cases[] = {
        {"86", "usage (0x86) : digitalSignature, keyCertSign, crlSign\n"},
        {"", "usage (0x) : \n"},
        {"00", "usage (0x00) : \n"},
        {"ff80", "usage (0xff80) : digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, "
                 "keyCertSign, crlSign, encipherOnly, decipherOnly\n"},
        {"0180", "usage (0x0180) : encipherOnly, decipherOnly\n"},
        {"018000", "usage (0x018000) : encipherOnly\n"},
    };
    for (const auto& c : cases) {
        ULog::setPath(m_dir.file("log").c_str(), "INFO");
        // `logged` reads the whole file, so the record of the previous case has to go first.
        std::remove(m_dir.file("log").c_str());
        B514Q::ByteString bits = bsHex(c.bitsHex);
        ULog::writeToString("src/x.cpp", 7, "fn", 1, "usage", &bits);
        EXPECT_EQ(logged(), c.line) << c.bitsHex;
    }
}

// The number before the label selects how the pointer is read: 2 takes a name, 3 raw bytes and 4 a
// time_t. Nothing in the call checks that the pointer fits the number, so the two must be kept in
// step.
TEST_F(WriteToString, NameBytesTimeAndOtherKinds) {
    RRDNSequence name;
    makeName(&name, {{{"2 5 4 6", printable("KR")}}, {{"2 5 4 3", utf8("Alpha")}}});
    ULog::writeToString("x.cpp", 1, "fn", 2, "subject", &name);
    EXPECT_EQ(logged(), "subject : cn=Alpha,c=KR\n");

    std::remove(m_dir.file("log").c_str());
    // a name that fails part way logs what was printed before the failure
    makeName(&name, {{{"2 5 4 3", "1c0400000041"}}, {{"2 5 4 10", utf8("Org")}}});
    ULog::writeToString("x.cpp", 1, "fn", 2, "issuer", &name);
    EXPECT_EQ(logged(), "issuer : o=Org\n");

    std::remove(m_dir.file("log").c_str());
    B514Q::ByteString bytes = bsHex("00ff10ab");
    ULog::writeToString("x.cpp", 1, "fn", 3, "serial", &bytes);
    EXPECT_EQ(logged(), "serial : 00ff10ab\n");

    std::remove(m_dir.file("log").c_str());
    time_t when = 1700000000;
    ULog::writeToString("x.cpp", 1, "fn", 4, "notAfter", &when);
    std::string local;
    // The log shows local time, so the expected text comes from the `date` command under the same
    // time zone rather than from a fixed string.
    ASSERT_EQ(qxtest::runCommand("date -d @1700000000 '+%Y-%m-%d %H:%M:%S'", &local), 0);
    while (!local.empty() && local.back() == '\n') local.pop_back();
    EXPECT_EQ(logged(), "notAfter : " + local + "\n");

    std::remove(m_dir.file("log").c_str());
    ULog::writeToString("x.cpp", 1, "fn", 9, "other", &when);
    EXPECT_EQ(logged(), "") << "only the header, without a line end";
    auto v = qxtest::readFile(m_dir.file("log"));
    std::string all(v.begin(), v.end());
    // `logged` cannot tell a bare header from no record at all. This shows that the header was
    // written and that the file ends right after it.
    EXPECT_EQ(all.substr(all.size() - 5), "[fn] ");

    // nothing at all while INFO is off
    std::remove(m_dir.file("log").c_str());
    ULog::setPath(m_dir.file("log").c_str(), "WARN");
    ULog::writeToString("x.cpp", 1, "fn", 3, "serial", &bytes);
    // The file was removed above, so its absence shows that neither setPath nor the suppressed
    // record creates it.
    EXPECT_NE(access(m_dir.file("log").c_str(), F_OK), 0);
}

}  // namespace
