// CUtil's name, policy, domain, text and byte-buffer helpers over tables of
// cases; the DN parts also over the subject that openssl reads from a
// certificate it made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Util.h"

namespace {

// For arguments the callee only reads. A call that changes its text in place, such as ToLower,
// gets a writable array instead.
char* txt(const std::string& s) { return const_cast<char*>(s.c_str()); }

// Returns the command's whole output without its trailing line ends. The exit status is dropped
// and a failed start gives an empty text, so callers must check what they got.
std::string runText(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// An rc of 0 means the part was found and 1 that it was not. The three texts are the expected
// buffer contents after the calls.
struct DnCase {
    const char* name;
    const char* dn;
    int cnRc, oRc, ouRc;
    const char* cn;
    const char* o;
    const char* ou;
};

void PrintTo(const DnCase& c, std::ostream* os) { *os << c.name; }

class DnParts : public ::testing::TestWithParam<DnCase> {};

// The buffers start with a known word, so a call that writes although it found nothing shows up in
// the comparison.
TEST_P(DnParts, Reads) {
    const DnCase& c = GetParam();
    CUtil util(1, txt("/nowhere"));
    char cn[64], o[64], ou[64];
    std::strcpy(cn, "untouched");
    std::strcpy(o, "untouched");
    std::strcpy(ou, "untouched");
    EXPECT_EQ(util.GetCNString(txt(c.dn), sizeof cn, cn), c.cnRc);
    EXPECT_EQ(util.GetOString(txt(c.dn), sizeof o, o), c.oRc);
    EXPECT_EQ(util.GetOUString(txt(c.dn), sizeof ou, ou), c.ouRc);
    EXPECT_STREQ(cn, c.cn);
    EXPECT_STREQ(o, c.o);
    EXPECT_STREQ(ou, c.ou);
}

// Keywords match in either case and values keep theirs. An o= that ends the text with no comma
// behind it counts as not found. An empty cn returns 0 yet leaves the buffer alone, so 0 does not
// prove that something was written. The long value is cut to 63 characters, which with the
// terminator fill the 64-byte buffer.
const DnCase kDns[] = {
    {"cn_ou_o_c", "cn=Hong Gildong,ou=Personal,o=SignKorea,c=KR", 0, 0, 0, "Hong Gildong", "SignKorea", "Personal"},
    {"upper_keywords_keep_value_case", "CN=MiXeD,OU=Unit,O=Org,C=kr", 0, 0, 0, "MiXeD", "Org", "Unit"},
    {"o_last_not_found", "cn=A,ou=B,o=Last", 0, 1, 0, "A", "untouched", "B"},
    {"nothing", "c=KR", 1, 1, 1, "untouched", "untouched", "untouched"},
    {"empty_cn_copies_nothing", "cn=,o=X,c=KR", 0, 0, 1, "untouched", "X", "untouched"},
    {"korean_value", "cn=\xC8\xAB\xB1\xE6\xB5\xBF,o=yessign,c=KR", 0, 0, 1, "\xC8\xAB\xB1\xE6\xB5\xBF", "yessign",
     "untouched"},
    {"cut_to_size", "cn=0123456789012345678901234567890123456789012345678901234567890123456789,c=KR", 0, 1, 1,
     "012345678901234567890123456789012345678901234567890123456789012", "untouched", "untouched"},
};
// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which binds the name field of the table.
INSTANTIATE_TEST_SUITE_P(Table, DnParts, ::testing::ValuesIn(kDns),
                         [](const ::testing::TestParamInfo<DnCase>& i) { return std::string(i.param.name); });

// The subject of a certificate openssl made, in the order the toolkit writes
// it (last RDN first); the values from python's reading of the same file.
TEST(DnPartsOpenssl, SubjectOfARealCertificate) {
    std::string der = std::string(QX_TEST_DATA_DIR) + "/signCert.der";
    // An empty configuration keeps the machine's openssl settings out of the result. RFC2253
    // output puts the last RDN first and joins the RDNs with commas without spaces.
    std::string dn = runText("OPENSSL_CONF=/dev/null openssl x509 -inform DER -noout -subject -nameopt RFC2253 -in " +
                             der + " | sed 's/^subject=//'");
    ASSERT_FALSE(dn.empty());
    // Prints CN, O and OU on a line each. The [-1] takes the last attribute of its type in
    // certificate order, which is the first one in the reversed text that CUtil searches.
    std::string py = runText(
        "python3 -c \"import sys; from cryptography import x509; from cryptography.x509.oid import NameOID as N; "
        "c = x509.load_der_x509_certificate(open(sys.argv[1], 'rb').read()); "
        "g = lambda o: c.subject.get_attributes_for_oid(o)[-1].value; "
        "print(g(N.COMMON_NAME)); print(g(N.ORGANIZATION_NAME)); print(g(N.ORGANIZATIONAL_UNIT_NAME))\" " +
        der);
    // The final line end is already stripped, so two breaks separate the three values. If python
    // printed nothing, a is npos, a + 1 wraps to 0, the second search fails too and the assertion
    // stops the test.
    size_t a = py.find('\n'), b = py.find('\n', a + 1);
    ASSERT_NE(b, std::string::npos);
    CUtil util(2, txt("/nowhere"));
    char out[256];
    ASSERT_EQ(util.GetCNString(&dn[0], sizeof out, out), 0) << dn;
    EXPECT_EQ(std::string(out), py.substr(0, a));
    ASSERT_EQ(util.GetOString(&dn[0], sizeof out, out), 0) << dn;
    EXPECT_EQ(std::string(out), py.substr(a + 1, b - a - 1));
    // the first "ou=" of the text is the subject's last OU
    ASSERT_EQ(util.GetOUString(&dn[0], sizeof out, out), 0) << dn;
    EXPECT_EQ(std::string(out), py.substr(b + 1));
}

// The whole name is compared without regard to case: "TradeSign" gives 2, but "TradeSignCA" gives
// 8, the result for every name here that is not recognised, including empty and null.
TEST(CUtilTables, CertCAType) {
    const struct {
        const char* o;
        int domain;
    } rows[] = {
        {"Government of Korea", 1}, {"GOVERNMENT OF KOREA", 1}, {"yessign", 2},   {"YESSIGN", 2},
        {"CrossCert", 2},           {"kica", 2},                {"SignGate", 2},  {"NCASign", 2},
        {"SIGNKOREA", 2},           {"TradeSign", 2},           {"Ministry of National Defense", 4},
        {"TradeSignCA", 8},         {"", 8},                    {"Example Org", 8},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        // The start value is not a possible result, so a call that leaves d unset fails.
        int d = -1;
        util.GetCertCAType(txt(r.o), &d);
        EXPECT_EQ(d, r.domain) << r.o;
    }
    int d = -1;
    util.GetCertCAType(nullptr, &d);
    EXPECT_EQ(d, 8);
}

// For the issuer tradesignca, in any case, the policy becomes what follows the first comma, with
// one character skipped unread. So "1 2 3,x9" gives "9" and "1 2 3,9" gives an empty text. Without
// a comma the call returns -1 and changes nothing; another issuer's policy stays whole with 0.
TEST(CUtilTables, MakeCommonPolicyID) {
    const struct {
        const char* issuer;
        const char* policy;
        int rc;
        const char* after;
    } rows[] = {
        {"tradesignca", "1 2 410 200012 1 1 1, 1 2 410 200012 1 1 3", 0, "1 2 410 200012 1 1 3"},
        {"TradeSignCA", "1 2 410 200012 1 1 1", -1, "1 2 410 200012 1 1 1"},
        {"TradeSignCA", "1 2 3,", 0, ""},  // comma at the end: nothing read beyond the text
        {"TradeSignCA", "1 2 3,9", 0, ""},
        {"TradeSignCA", "1 2 3,x9", 0, "9"},
        {"yessignCA", "1 2 3, 4 5 6", 0, "1 2 3, 4 5 6"},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        // Each row gets a new record, so leftovers of an earlier row cannot affect the check of
        // the tail.
        std::unique_ptr<tagCERTINFO> info(new tagCERTINFO());
        std::strcpy(info->szIssuerCN, r.issuer);
        std::strcpy(info->szPolicyID, r.policy);
        EXPECT_EQ(util.MakeCommonPolicyID(info.get()), r.rc) << r.policy;
        EXPECT_STREQ(info->szPolicyID, r.after) << r.policy;
        // The rest of the field must be zeroed, not just terminated. In the first row 42
        // characters shrink to 20, and the 22 old ones behind them have to be gone.
        for (size_t i = std::strlen(r.after); i < sizeof info->szPolicyID; ++i) ASSERT_EQ(info->szPolicyID[i], 0);
    }
    EXPECT_EQ(util.MakeCommonPolicyID(nullptr), -1);
}

TEST(CUtilTables, PolicyLookups) {
    tagSETOID set[2];
    std::memset(set, 0, sizeof set);
    std::strcpy(set[0].szOID, "1 2 410 200005 1 1 1");
    // The field is filled to its last byte, so the comparison has to stop at the field's size and
    // not run on into the memory behind it.
    std::memset(set[1].szOID, '7', sizeof set[1].szOID);  // no terminator
    tagPOLICYID names[3];
    std::memset(names, 0, sizeof names);
    std::strcpy(names[0].szOID, "1 2 410 200005 1 1 1");
    std::strcpy(names[0].szName, "first");
    std::strcpy(names[1].szOID, "1 2 410 200005 1 1 5");
    std::strcpy(names[1].szName, "other");
    std::strcpy(names[2].szOID, "1 2 410 200005 1 1 1");
    std::memset(names[2].szName, 'n', sizeof names[2].szName);  // no terminator
    CUtil util(1, txt("/x"));
    EXPECT_EQ(util.CheckPolicyID(txt("1 2 410 200005 1 1 1"), set, 2), 1);
    EXPECT_EQ(util.CheckPolicyID(txt("1 2 410 200005 1 1 2"), set, 2), 0);
    // With a count of 0 the entries are not consulted, although the first one would match.
    EXPECT_EQ(util.CheckPolicyID(txt("1 2 410 200005 1 1 1"), set, 0), 0);
    EXPECT_EQ(util.CheckPolicyID(txt(std::string(40, '7')), set, 2), 1);
    // GetPolicyName is given no buffer size, so the caller must provide room for the longest name,
    // here 59 characters and a terminator.
    char out[128];
    std::strcpy(out, "keep");
    EXPECT_EQ(util.GetPolicyName(txt("9 9"), names, 3, out), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(util.GetPolicyName(txt("1 2 410 200005 1 1 5"), names, 3, out), 1);
    EXPECT_STREQ(out, "other");
    EXPECT_EQ(util.GetPolicyName(txt("1 2 410 200005 1 1 1"), names, 3, out), 1);
    // Entries 0 and 2 carry the same OID. The search goes on after a match, so "first" is
    // overwritten by the later name.
    EXPECT_EQ(std::string(out), std::string(59, 'n'));  // the last match wins, cut at its field
}

// The address is the text before the first bar, cut to size - 1 characters. Both numbers are set
// only when there are two bars: "addr|7" leaves both at -5. A part that is not a number reads as
// 0. Cutting the address does not disturb the numbers: size 5 gives "long" and still 1 and 2.
TEST(CUtilTables, USIMInstallURLParsing) {
    const struct {
        const char* text;
        int size;
        const char* address;
        int first, second;
    } rows[] = {
        {"https://usim.example/install|12|34", 64, "https://usim.example/install", 12, 34},
        {"addr|7", 64, "addr", -5, -5},
        {"no-bar-at-all", 64, "no-bar-at-all", -5, -5},
        {"no-bar-at-all", 6, "no-ba", -5, -5},
        {"long-address|1|2", 5, "long", 1, 2},
        {"|x|y", 64, "", 0, 0},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        char addr[64];
        // With no zero byte in the buffer beforehand, the terminator that EXPECT_STREQ relies on
        // has to come from the call.
        std::memset(addr, 'z', sizeof addr);
        int a = -5, b = -5;
        util.USIMInstallURLParsing(txt(r.text), r.size, addr, &a, &b);
        EXPECT_STREQ(addr, r.address) << r.text;
        EXPECT_EQ(a, r.first) << r.text;
        EXPECT_EQ(b, r.second) << r.text;
    }
}

// The text is read once from left to right and matches do not overlap: "aaa" with "aa" to "b"
// gives "ba". Inserted text is not searched again, otherwise replacing "ab" by "abab" would not
// end. An empty search text returns -1 and leaves the output as it was.
TEST(CUtilTables, ReplaceAll) {
    const struct {
        const char* text;
        const char* from;
        const char* to;
        int rc;
        const char* out;
    } rows[] = {
        {"a.b.c", ".", " ", 0, "a b c"},
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaa", "aa", "b", 0, "ba"},
        {"1 2 410", " ", "", 0, "12410"},
        {"abc", "x", "y", 0, "abc"},
        {"", "x", "y", 0, ""},
        {"abc", "", "y", -1, "keep"},
        {"abab", "ab", "abab", 0, "abababab"},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        CBinary out(txt("keep"), 4);
        EXPECT_EQ(util.ReplaceAll(txt(r.text), r.from, r.to, &out), r.rc) << r.text;
        EXPECT_STREQ(out.toString(), r.out) << r.text;
    }
}

// Matches may overlap, so "aa" is found twice in "aaa". The position depends on the count: with
// one match it is the offset just behind it, as in "key=value" where 4 + 5 gives 9; with several
// it is the start of the last one, as in "a|b|c" where it is 3. No match gives -1.
TEST(CUtilTables, BinaryFindCount) {
    const struct {
        const char* src;
        const char* needle;
        int count;
        int position;
    } rows[] = {
        {"abc", "x", 0, -1},        {"a|b", "|", 1, 2},       {"a|b|c", "|", 2, 3},
        {"aaa", "aa", 2, 1},        {"|x|y|z", "|", 3, 4},    {"key=value", "value", 1, 9},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        CBinary src(txt(r.src), static_cast<int>(std::strlen(r.src)));
        int pos = 99;
        EXPECT_EQ(util.BinaryFindCount(src, txt(r.needle), pos), r.count) << r.src;
        EXPECT_EQ(pos, r.position) << r.src;
        // ParingFindCnt delivers the same count through a pointer and gives no position.
        int n = -1;
        util.ParingFindCnt(src, txt(r.needle), &n);
        EXPECT_EQ(n, r.count) << r.src;
    }
    // the search reads the source as a text: nothing after a zero byte
    CBinary z(txt("ab\0|c"), 5);
    int pos = 0;
    EXPECT_EQ(util.BinaryFindCount(z, txt("|"), pos), 0);
    // The third argument is the offset where the search starts. From 2 the match at 1 is already
    // passed, so the one at 4 is found. An offset behind the end, a negative one and an empty
    // source all give -1.
    EXPECT_EQ(util.BinaryFind2(CBinary(txt("abcabc"), 6), txt("bc"), 2), 4);
    EXPECT_EQ(util.BinaryFind2(CBinary(txt("abcabc"), 6), txt("bc"), 7), -1);
    EXPECT_EQ(util.BinaryFind2(CBinary(txt("abcabc"), 6), txt("bc"), -1), -1);
    EXPECT_EQ(util.BinaryFind2(CBinary(), txt("bc"), 0), -1);
}

// A request that does not fit is refused whole, not shortened: 11 bytes of 10 give an empty
// result. For offset 2 and length 0x7fffffff the sum would overflow an int, so the bounds check
// must not depend on it.
TEST(CUtilTables, BinaryCutsStayInsideTheSource) {
    const struct {
        int fn;  // 0 left, 1 mid, 2 right
        int offset, n;
        const char* out;
    } rows[] = {
        {0, 0, 3, "012"}, {0, 0, 10, "0123456789"}, {0, 0, 11, ""}, {0, 0, 0, ""}, {0, 0, -1, ""},
        {1, 2, 3, "234"}, {1, 9, 1, "9"}, {1, 9, 2, ""}, {1, 10, 1, ""}, {1, -1, 2, ""}, {1, 2, 0x7fffffff, ""},
        {2, 0, 3, "789"}, {2, 0, 10, "0123456789"}, {2, 0, 11, ""}, {2, 0, -3, ""},
    };
    CUtil util(1, txt("/x"));
    for (auto& r : rows) {
        CBinary src(txt("0123456789"), 10);
        // The output starts with old content, so a refused cut has to clear it and not just
        // return.
        CBinary out(txt("old"), 3);
        if (r.fn == 0) util.BinaryLeft(src, &out, r.n);
        if (r.fn == 1) util.BinaryMid(src, &out, r.offset, r.n);
        if (r.fn == 2) util.BinaryRight(src, &out, r.n);
        EXPECT_EQ(std::string(out.toString()), r.out) << r.fn << " " << r.offset << " " << r.n;
    }
}

TEST(CUtilTables, TextHelpers) {
    CUtil util(1, txt("/x"));
    char out[64] = "pre:";
    std::string t = "a\tb\r\nc\n";
    // The result is appended to what out already holds, so out must be a terminated text before
    // the call. Tabs, carriage returns and line feeds are dropped.
    EXPECT_EQ(util.TrimData(&t[0], out), 7);
    EXPECT_STREQ(out, "pre:abc");

    char rep[16];
    std::memset(rep, 'z', sizeof rep);
    // Only the first character of the replacement is used: each "." becomes one space and the "x"
    // does not appear. The length therefore stays 7, and the eighth byte still shows the fill.
    util.ReplaceData(txt("1.2.410"), ".", " x", rep);
    EXPECT_EQ(std::string(rep, 8), "1 2 410z");  // no terminator written

    // The two bytes above 0x7f form one code page 949 character and must survive both conversions.
    // The text is changed in place and its length in bytes is returned, so that character counts
    // as 2.
    unsigned char lower[] = "AbC\xB0\xA1Z1";
    EXPECT_EQ(util.ToLower(lower), 7);
    EXPECT_STREQ(reinterpret_cast<char*>(lower), "abc\xB0\xA1z1");
    EXPECT_EQ(util.ToUpper(lower), 7);
    EXPECT_STREQ(reinterpret_cast<char*>(lower), "ABC\xB0\xA1Z1");

    char bin[16];
    int len = -1;
    std::string hex = "0A, ff 1b,C0";
    // Commas and spaces between the digit pairs are skipped and both letter cases are accepted.
    // The length comes back through len, as the output is binary and may contain zero bytes.
    util.HexStringToBin(&hex[0], static_cast<int>(hex.size()), bin, &len);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(std::memcmp(bin, "\x0A\xFF\x1B\xC0", 4), 0);

    char data[] = "\x00\x7F\xA5\xFF";
    // The result comes from new[] and belongs to the caller. Each byte gives two lower-case
    // digits; 0xFF must be taken as unsigned, since a sign-extended char would print more than
    // two.
    char* h = util.toHexString(data, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, "007fa5ff");
    delete[] h;
    // Length 0 still returns an allocated empty text that must be freed, while a negative length
    // returns null.
    h = util.toHexString(data, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, "");
    delete[] h;
    EXPECT_EQ(util.toHexString(data, -1), nullptr);

    EXPECT_EQ(util.WtoA(nullptr), nullptr);
    // The result is null even for a real text, so callers cannot use AtoW to convert.
    EXPECT_EQ(util.AtoW(txt("x")), nullptr);
    EXPECT_EQ(util.GetLanguageCode(), 100);
    EXPECT_EQ(util.LogFilePath(txt("x")), 0);
    // The function takes only a month, so February has 28 days in any year. The out-of-range month
    // 13 gets 31.
    EXPECT_EQ(util.day(2), 28);
    EXPECT_EQ(util.day(4), 30);
    EXPECT_EQ(util.day(11), 30);
    EXPECT_EQ(util.day(12), 31);
    EXPECT_EQ(util.day(13), 31);
}

// The three wrappers: code page 949 to UTF-8 (UTF8ToMultibyte and
// MultibyteToWideData, as their callers use them) and back, within the
// caller's buffer size.
TEST(CUtilTables, ConversionWrappers) {
    CUtil util(1, txt("/x"));
    char cp[] = "cn=\xC8\xAB\xB1\xE6\xB5\xBF";
    // Each of the three Korean characters takes two bytes in code page 949 and three in UTF-8, so
    // 9 bytes become 12.
    const std::string u8 = "cn=\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99";
    char out[64];
    // The length goes both ways: the buffer's capacity on entry, the bytes written on return. It
    // has to be set again before each call, or the previous result would limit the next one.
    int len = sizeof out;
    ASSERT_EQ(util.UTF8ToMultibyte(cp, out, &len), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), u8);
    len = sizeof out;
    ASSERT_EQ(util.MultibyteToWideData(cp, out, &len), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), u8);
    // One byte less than needed: the conversion fails with -1 and does not deliver a cut text,
    // which could end inside a character.
    len = static_cast<int>(u8.size()) - 1;
    EXPECT_EQ(util.UTF8ToMultibyte(cp, out, &len), -1);
    // A writable copy, because u8 is const and the wrapper takes a plain char*.
    std::string back = u8;
    len = sizeof out;
    ASSERT_EQ(util.WideDataToMultibyte(&back[0], out, &len), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), std::string(cp));
    EXPECT_EQ(util.WideDataToMultibyte(nullptr, out, &len), -1);
}

}  // namespace
