// Text, URL, pattern, MD5 and Digest helpers and the head parser, checked
// against published vectors and the cases of the server's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"
#include "HttpServerInternal.h"
#include "TestUtil.h"

namespace {

// Hashes one C string to its 32 hex digits. The null pointer ends mg_md5's list of pieces, out has
// a 33rd byte for the terminator, and the returned std::string is built while out still exists.
std::string md5(const char* text) {
    char out[33];
    return mg_md5(out, text, nullptr);
}

struct Md5Case {
    const char* name;
    const char* input;
    const char* digest;
};
// gtest finds this overload through the argument's type and prints the case's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const Md5Case& c, std::ostream* os) { *os << c.name; }

// RFC 1321, appendix A.5.
const Md5Case kMd5Suite[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message_digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"alnum", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"digits80", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5Suite : public ::testing::TestWithParam<Md5Case> {};
TEST_P(Md5Suite, Rfc1321) { EXPECT_EQ(md5(GetParam().input), GetParam().digest); }
INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Suite, ::testing::ValuesIn(kMd5Suite), qxtest::ByName());

// The digest depends only on the joined bytes, so a text split into three pieces must give the
// suite's value for "message digest".
TEST(Md5, PiecesConcatenate) {
    char out[33];
    EXPECT_STREQ(mg_md5(out, "message", " ", "digest", nullptr), "f96b697d7cb7938d525a2f31aaf161d0");
    // Lengths around the 56- and 64-byte block boundaries against openssl.
    qxtest::TempDir dir;
    // MD5 pads with one byte and an eight-byte length. 55 bytes still fit one block (55 + 1 + 8 =
    // 64), while 56 need a second one; 119 and 120 are the same edge one block further on.
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string text(n, 'x');
        // The letters repeat every 26 bytes, which does not divide 64, so neighbouring blocks
        // differ and a block hashed twice or skipped would show. No byte is 0, which would end the
        // C string early.
        for (size_t i = 0; i < n; i++) text[i] = static_cast<char>('a' + i % 26);
        qxtest::writeFile(dir.file("in"), text);
        std::string ref;
        // With -r openssl prints the digest before the file name, so the first 32 characters of
        // ref are the whole digest.
        ASSERT_EQ(qxtest::openssl("dgst -md5 -r " + qxtest::shq(dir.file("in")), &ref), 0);
        EXPECT_EQ(md5(text.c_str()), ref.substr(0, 32)) << n;
    }
}

// RFC 2617 section 3.5.
TEST(Digest, Rfc2617Example) {
    // Everything needed for the response is in this header except the method and the password,
    // which the test supplies itself below.
    const char* header =
        "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    char buf[1024];
    ah a;
    ASSERT_EQ(parse_auth_header_value(header, buf, sizeof(buf), &a), 1);
    EXPECT_STREQ(a.user, "Mufasa");
    EXPECT_STREQ(a.nonce, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    EXPECT_STREQ(a.uri, "/dir/index.html");
    EXPECT_STREQ(a.qop, "auth");
    EXPECT_STREQ(a.nc, "00000001");
    EXPECT_STREQ(a.cnonce, "0a4f113b");
    char ha1[33], ha2[33], resp[33];
    // The response is rebuilt from the parsed fields: one hash over user, realm and password, one
    // over method and uri, then one over both with the nonce, nc, cnonce and qop between them. A
    // field cut wrongly or joined in another order changes resp.
    mg_md5(ha1, "Mufasa", ":", "testrealm@host.com", ":", "Circle Of Life", nullptr);
    mg_md5(ha2, "GET", ":", a.uri, nullptr);
    mg_md5(resp, ha1, ":", a.nonce, ":", a.nc, ":", a.cnonce, ":", a.qop, ":", ha2, nullptr);
    EXPECT_STREQ(resp, a.response);
}

TEST(Digest, HeaderWithoutUsernameIsRefused) {
    char buf[256];
    ah a;
    // A result of 0 means that no user was found, even when other fields were read well; an empty
    // header counts the same.
    EXPECT_EQ(parse_auth_header_value("realm=\"x\", nonce=\"1\"", buf, sizeof(buf), &a), 0);
    EXPECT_EQ(parse_auth_header_value("", buf, sizeof(buf), &a), 0);
    // Escaped quotes inside a quoted value.
    ASSERT_EQ(parse_auth_header_value("username=\"a\\\"b\", nc=1", buf, sizeof(buf), &a), 1);
    // The header text is username="a\"b": the backslash is dropped and the quote after it does not
    // end the value. That nc is still found shows that parsing went on at the right place.
    EXPECT_STREQ(a.user, "a\"b");
    EXPECT_STREQ(a.nc, "1");
}

TEST(UrlDecode, FormFlag) {
    char out[64];
    const char* in = "%41%4a+%zz";
    // Six bytes come out: %41 gives A, %4a gives J, the plus sign is one, and %zz, which is not
    // hex, stays as three. The last argument changes only the plus sign, which becomes a blank
    // when it is 1.
    EXPECT_EQ(mg_url_decode(in, static_cast<int>(strlen(in)), out, sizeof(out), 0), 6);
    EXPECT_STREQ(out, "AJ+%zz");
    EXPECT_EQ(mg_url_decode(in, static_cast<int>(strlen(in)), out, sizeof(out), 1), 6);
    EXPECT_STREQ(out, "AJ %zz");
    // A destination too small: -1, cut and terminated.
    char small[3];
    // Three bytes hold two characters and the terminator. The -1 tells a cut result from a whole
    // one, though the text that fitted is still there.
    EXPECT_EQ(mg_url_decode("abcdef", 6, small, sizeof(small), 0), -1);
    EXPECT_STREQ(small, "ab");
    // A '%' at the very end and one with a single digit stay.
    EXPECT_EQ(mg_url_decode("a%4", 3, out, sizeof(out), 0), 3);
    EXPECT_STREQ(out, "a%4");
}

// A row of the pattern table. expected is the number of bytes of text that the pattern covers, not
// a yes or no: 0 is a match of nothing, as with an empty pattern, and -1 is no match.
struct PrefixCase {
    const char* name;
    const char* pattern;
    const char* text;
    int expected;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }
const PrefixCase kPrefixCases[] = {
    {"cgi_or_pl", "**.cgi$|**.pl$", "/a/b.pl", 7},
    {"star_stops_at_slash", "/x*", "/xyz/abc", 4},
    {"dollar_needs_end", "/x$", "/xy", -1},
    {"empty_pattern", "", "/abc", 0},
    {"question", "/?b", "/ab", 3},
    {"case_blind", "/ABC", "/abc/d", 4},
    {"no_match", "/a", "/b", -1},
    {"double_star", "/a/**", "/a/b/c", 6},
    {"star_backtracks", "/*.js", "/x.js", 5},
    {"alternative_second", "/q|/a", "/abc", 2},
};
class MatchPrefix : public ::testing::TestWithParam<PrefixCase> {};
TEST_P(MatchPrefix, Table) {
    const PrefixCase& c = GetParam();
    EXPECT_EQ(match_prefix(c.pattern, static_cast<int>(strlen(c.pattern)), c.text), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Patterns, MatchPrefix, ::testing::ValuesIn(kPrefixCases), qxtest::ByName());

// The dots are removed, not resolved: "/a//b/../c" becomes "/a/b/c" with b still in it, and does
// not climb to "/a/c". Backslashes count as separators too, and a path of nothing but separators
// and dots ends as a single slash.
TEST(Normalise, SeparatorsAndDots) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a//b/../c", "/a/b/c"}, {"/../../etc/passwd", "/etc/passwd"}, {"\\\\x\\..\\y", "\\x\\y"},
                 {"/", "/"},               {"/a/b", "/a/b"},                    {"//..//..//", "/"}};
    for (auto& c : cases) {
        char buf[64];
        // The function rewrites its argument in place, so each literal is first copied to a buffer
        // that may be written.
        snprintf(buf, sizeof(buf), "%s", c.in);
        remove_double_dots_and_double_slashes(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(TextHelpers, CaseAndSearch) {
    EXPECT_EQ(mg_strcasecmp("Content-Length", "content-length"), 0);
    // Letters are compared after folding their case. By raw byte values "a" (97) would come after
    // "B" (66).
    EXPECT_LT(mg_strcasecmp("a", "B"), 0);
    EXPECT_EQ(mg_strncasecmp("HOSTx", "hosty", 4), 0);
    // The limit decides: the first four letters are equal but for case, and the fifth, x against
    // y, differs.
    EXPECT_NE(mg_strncasecmp("HOSTx", "hosty", 5), 0);
    const char* t = "text/html; Boundary=xyz";
    // The result points into the searched text itself, here just past the 11 bytes of "text/html;
    // ".
    EXPECT_EQ(mg_strcasestr(t, "boundary="), t + 11);
    EXPECT_EQ(mg_strcasestr(t, "nothing"), nullptr);
    char* d = mg_strdup("copy");
    EXPECT_STREQ(d, "copy");
    // The copy belongs to the caller, who gives it back with free.
    free(d);
}

// A result of 0 or more is the length of the decoded value, -1 means that the name is absent, and
// -2 that there is no destination or too small a one. An empty value (0) is therefore not the same
// as a missing one (-1).
TEST(FormVars, GetVar) {
    const char* data = "a=1&Name=J%20D+x&b=&name=second";
    char out[32];
    // Names match without regard to case and the first pair wins, so "Name" is taken and the later
    // "name=second" is not. "J%20D+x" decodes to the five characters "J D x".
    EXPECT_EQ(mg_get_var(data, strlen(data), "name", out, sizeof(out)), 5);
    EXPECT_STREQ(out, "J D x");
    EXPECT_EQ(mg_get_var(data, strlen(data), "b", out, sizeof(out)), 0);
    EXPECT_EQ(mg_get_var(data, strlen(data), "zz", out, sizeof(out)), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(mg_get_var(data, strlen(data), "a", nullptr, 10), -2);
    char tiny[2];
    EXPECT_EQ(mg_get_var(data, strlen(data), "name", tiny, sizeof(tiny)), -2);
    // "ame=" inside "Name=" is no match: the name must start the pair.
    EXPECT_EQ(mg_get_var(data, strlen(data), "ame", out, sizeof(out)), -1);
}

// The codes differ from those of mg_get_var: a destination that is too small gives -3 here, and -2
// is left for a missing one. A caller cannot share one check for both.
TEST(Cookies, GetCookie) {
    const char* h = "sid=abc; Theme=\"dark\"; last=1";
    char out[16];
    EXPECT_EQ(mg_get_cookie(h, "sid", out, sizeof(out)), 3);
    EXPECT_STREQ(out, "abc");
    // The surrounding quotes are neither copied nor counted, so "dark" in quotes has length 4.
    EXPECT_EQ(mg_get_cookie(h, "theme", out, sizeof(out)), 4);
    EXPECT_STREQ(out, "dark");
    EXPECT_EQ(mg_get_cookie(h, "last", out, sizeof(out)), 1);
    EXPECT_EQ(mg_get_cookie(h, "none", out, sizeof(out)), -1);
    EXPECT_EQ(mg_get_cookie(h, "sid", nullptr, 4), -2);
    char tiny[3];
    // The value "abc" needs four bytes with its terminator.
    EXPECT_EQ(mg_get_cookie(h, "sid", tiny, sizeof(tiny)), -3);
}

TEST(UrlEncode, KeepsSafeCharacters) {
    char out[64];
    mg_url_encode("a b/c._-$,;~()é", out, sizeof(out));
    // Encoding goes byte by byte in lower-case hex, so the last letter, two bytes in UTF-8,
    // becomes two escapes. The slash is escaped as well, so a whole path does not keep its
    // separators.
    EXPECT_STREQ(out, "a%20b%2fc._-$,;~()%c3%a9");
    char small[5];
    mg_url_encode("ab c", small, sizeof(small));
    // After "ab" the blank would need three bytes and the terminator one, but only three of the
    // five are left. The escape is dropped whole and never cut in the middle.
    EXPECT_STREQ(small, "ab");
}

// The type goes by the end of the name, in any case, so "a.tar.gz" counts as gz. A name without a
// known ending falls back to text/plain, and so does ".js", which has nothing before its
// extension.
TEST(MimeTypes, Builtin) {
    EXPECT_STREQ(mg_get_builtin_mime_type("/x/INDEX.HTML"), "text/html");
    EXPECT_STREQ(mg_get_builtin_mime_type("a.json"), "text/json");
    EXPECT_STREQ(mg_get_builtin_mime_type("a.tar.gz"), "application/x-gunzip");
    EXPECT_STREQ(mg_get_builtin_mime_type("a.ttf"), "application/x-font-ttf");
    EXPECT_STREQ(mg_get_builtin_mime_type("noext"), "text/plain");
    EXPECT_STREQ(mg_get_builtin_mime_type(".js"), "text/plain");
}

// Each line of the file is user:realm:digest, where the digest covers "user:realm:password". One
// call does all three jobs: it adds an unknown user, replaces the line of a known one, and with an
// empty password removes the line.
TEST(PasswordsFile, AddChangeDelete) {
    qxtest::TempDir dir;
    std::string f = dir.file("pw");
    ASSERT_EQ(mg_modify_passwords_file(f.c_str(), "realm", "alice", "secret"), 1);
    ASSERT_EQ(mg_modify_passwords_file(f.c_str(), "realm", "bob", "b"), 1);
    std::string text;
    {
        // The block closes the stream before the next call changes the file.
        std::ifstream in(f);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text, "alice:realm:" + md5("alice:realm:secret") + "\nbob:realm:" + md5("bob:realm:b") + "\n");
    ASSERT_EQ(mg_modify_passwords_file(f.c_str(), "realm", "alice", "new"), 1);
    ASSERT_EQ(mg_modify_passwords_file(f.c_str(), "realm", "bob", ""), 1);
    {
        std::ifstream in(f);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text, "alice:realm:" + md5("alice:realm:new") + "\n");
    // The result is 0 when the file cannot be made, here because its directory does not exist.
    EXPECT_EQ(mg_modify_passwords_file((dir.path() + "/missing/pw").c_str(), "r", "u", "p"), 0);
}

// Each call takes one item off the list and returns where the next begins, or null once nothing is
// left. The parts are pointers into the list with a length and no terminator, so they are compared
// through std::string(ptr, len).
TEST(Options, NextOption) {
    vec a, b;
    const char* list = "x=1,y,=z";
    list = next_option(list, &a, &b);
    EXPECT_EQ(std::string(a.ptr, a.len), "x");
    EXPECT_EQ(std::string(b.ptr, b.len), "1");
    list = next_option(list, &a, &b);
    EXPECT_EQ(std::string(a.ptr, a.len), "y");
    // A null pointer tells that the item had no equals sign. The third item is the reverse: it has
    // a value but a name of length 0.
    EXPECT_EQ(b.ptr, nullptr);
    list = next_option(list, &a, &b);
    EXPECT_EQ(a.len, 0u);
    EXPECT_EQ(std::string(b.ptr, b.len), "z");
    EXPECT_EQ(next_option(list, &a, &b), nullptr);
}

struct NetCase {
    const char* name;
    const char* text;
    int consumed;
    uint32_t net, mask;
};
void PrintTo(const NetCase& c, std::ostream* os) { *os << c.name; }
const NetCase kNets[] = {
    {"host", "127.0.0.1", 9, 0x7f000001u, 0xffffffffu},
    {"slash8", "10.0.0.0/8", 10, 0x0a000000u, 0xff000000u},
    {"slash0", "0.0.0.0/0", 9, 0, 0},
    {"octet_too_big", "256.0.0.1", 0, 0, 0},
    {"mask_too_big", "1.2.3.4/33", 0, 0, 0},
    {"three_octets", "1.2.3", 0, 0, 0},
    {"word", "abc", 0, 0, 0},
};
class ParseNet : public ::testing::TestWithParam<NetCase> {};
TEST_P(ParseNet, Table) {
    const NetCase& c = GetParam();
    uint32_t net = 0, mask = 0;
    EXPECT_EQ(parse_net(c.text, &net, &mask), c.consumed);
    // After a refusal only the 0 is promised, so net and mask are not looked at.
    if (c.consumed) {
        EXPECT_EQ(net, c.net);
        EXPECT_EQ(mask, c.mask);
    }
}
INSTANTIATE_TEST_SUITE_P(Nets, ParseNet, ::testing::ValuesIn(kNets), qxtest::ByName());

TEST(HostCheck, LocalNamesOnly) {
    struct {
        const char* host;
        int verdict;  // 1 local, 0 another host, -1 no host[:port]
    } cases[] = {{"127.0.0.1", 1},        {"127.0.0.1:42233", 1},  {"localhost", 1},         {"LOCALHOST:1", 1},
                 {"[::1]", 1},            {"[::1]:8080", 1},       {"agent.test", 1},        {"agent.test:443", 1},
                 {"localhost:65535", 1},  {"localhost:00080", 1},  {"evil.example", 0},      {"localhost.evil", 0},
                 {"127.0.0.2", 0},        {"[::2]:80", 0},         {"evil.example:80", 0},   {"localhost:", -1},
                 {"localhost:123456", -1}, {"localhost:65536", -1}, {"localhost:99999", -1}, {"localhost:0", -1},
                 {"localhost:80x", -1},   {"localhost:http", -1},  {"", -1},                 {"::1", -1},
                 {"127.0.0.1:80:80", -1}, {"[::1", -1},            {"[]", -1},               {"[::1]x", -1},
                 {"[::1]:", -1},          {":80", -1},             {"local host", -1},       {"localhost/", -1},
                 {"u@localhost", -1},     {"[::1]:-1", -1},        {"localhost:+80", -1}};
    for (auto& c : cases) EXPECT_EQ(is_local_host_value(c.host, "agent.test"), c.verdict) << c.host;
    // Without a name of its own the server knows only the loopback names, and an empty or null one
    // matches nothing.
    EXPECT_EQ(is_local_host_value("agent.test", ""), 0);
    EXPECT_EQ(is_local_host_value("agent.test", nullptr), 0);
}

TEST(OriginCheck, ListedOnly) {
    const char* list = "https://a.example, https://b.example:8443";
    EXPECT_EQ(is_listed_origin("https://a.example", list), 1);
    EXPECT_EQ(is_listed_origin("https://b.example:8443", list), 1);
    EXPECT_EQ(is_listed_origin("https://b.example", list), 0);
    EXPECT_EQ(is_listed_origin("https://a.example.evil", list), 0);
    EXPECT_EQ(is_listed_origin("null", "null"), 0);
    EXPECT_EQ(is_listed_origin("https://a.example", nullptr), 0);
    EXPECT_EQ(is_listed_origin("https://a.example", ""), 0);
}

// Spellings of one origin are one origin: on either side of the comparison,
// and the listed one comes out in its normal form.
TEST(OriginCheck, OneFormForEverySpelling) {
    const char* list = "HTTPS://A.Example:443, https://b.example:8443";
    std::string normal;
    // Scheme and host are folded to lower case and the default port of https is dropped. The port
    // is read as a number, so "0443" is 443 and goes too.
    for (const char* o : {"https://a.example", "HTTPS://A.EXAMPLE", "https://a.example:443", "Https://a.Example:0443"}) {
        EXPECT_EQ(is_listed_origin(o, list, &normal), 1) << o;
        EXPECT_EQ(normal, "https://a.example") << o;
    }
    EXPECT_EQ(is_listed_origin("HTTPS://B.EXAMPLE:8443", list, &normal), 1);
    EXPECT_EQ(normal, "https://b.example:8443");
    for (const char* o : {"https://b.example", "http://a.example", "https://a.example:444", "https://a.example/",
                          "https://a.example:", "https://a.example.", "null"}) {
        EXPECT_EQ(is_listed_origin(o, list, &normal), 0) << o;
        EXPECT_EQ(normal, "") << o;
    }
}

// --- the head parser ---

TEST(HeadLength, Endings) {
    // A positive result is the length of the head with its blank line, 0 asks for more bytes, and
    // -1 is a malformed head. The request line here has 14 bytes, so two CR LF pairs make 18.
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\r\n\r\n", 18), 18);
    // Bare LFs end lines as well: 14 + 2 = 16, and the four bytes of the body are not counted.
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\n\nbody", 20), 16);
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\r\n", 16), 0);
    EXPECT_EQ(get_request_len("GET /\x01 HTTP/1.1\r\n\r\n", 20), -1);
    // A CR alone ends no line: the head is malformed, not split there.
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\rX: y\r\n\r\n", 24), -1);
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\r\nA: b\r\r\n\r\n", 26), -1);
    // A CR at the end of what arrived may still get its LF.
    EXPECT_EQ(get_request_len("GET / HTTP/1.1\r", 15), 0);
    // Bytes of 128 and above are allowed.
    EXPECT_EQ(get_request_len("GET /\xc3\xa9 HTTP/1.1\r\n\r\n", 20), 20);
}

// The result of one head: status is 0 when it was parsed, an HTTP error code when the parser
// refused it, and -1 when get_request_len found it unfinished or malformed, so that the parser
// never ran.
struct Parsed {
    int status;
    mg_request_info ri;
    char buf[2048];
    char err[256];
};

// Takes the two steps in their order: find the length of the head, then parse only that many
// bytes. The head must fit in the 2048 bytes of buf.
Parsed parse(const std::string& head) {
    Parsed p{};
    memcpy(p.buf, head.data(), head.size());
    int len = get_request_len(p.buf, static_cast<int>(head.size()));
    p.status = len > 0 ? parse_http_head(p.buf, len, &p.ri, p.err, sizeof(p.err)) : -1;
    return p;
}

TEST(HeadParser, RequestLineAndHeaders) {
    Parsed p = parse("  POST /a//b/../c?x=1 HTTP/1.1\r\nHost:  localhost\r\nContent-Length: 5\r\n\r\n");
    ASSERT_EQ(p.status, 0);
    EXPECT_STREQ(p.ri.method, "POST");
    // The target stays as it was sent, with its double slash, dots and query; cleaning the path is
    // a separate step. Only the blanks before the method are skipped.
    EXPECT_STREQ(p.ri.uri, "/a//b/../c?x=1");
    EXPECT_STREQ(p.ri.version, "1.1");
    ASSERT_EQ(p.ri.header_count, 2);
    EXPECT_STREQ(p.ri.headers[0].name, "Host");
    EXPECT_STREQ(p.ri.headers[0].value, "localhost");
    int64_t len = 0;
    EXPECT_EQ(parse_content_length(&p.ri, &len), 1);
    EXPECT_EQ(len, 5);
}

// Methods are matched with their case, unlike header names, so "post" is an unknown method (501)
// and not a malformed request.
TEST(HeadParser, LowerCaseMethodIsNotImplemented) {
    Parsed p = parse("post / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(p.status, 501);
    EXPECT_STREQ(p.err, "Method not implemented");
}

// The same parser serves replies: the first line is split at its first two blanks, so method holds
// the protocol, uri the status code and version the rest, "OK fine", with its inner blank.
TEST(HeadParser, ReplyHeadForTheClient) {
    Parsed p = parse("HTTP/1.1 200 OK fine\r\nContent-Length: 2\r\n\r\n");
    ASSERT_EQ(p.status, 0);
    EXPECT_STREQ(p.ri.method, "HTTP/1.1");
    EXPECT_STREQ(p.ri.uri, "200");
    EXPECT_STREQ(p.ri.version, "OK fine");
    ASSERT_EQ(p.ri.header_count, 1);
    EXPECT_STREQ(p.ri.headers[0].value, "2");
}

TEST(HeadParser, ValueBlanksDropped) {
    Parsed p = parse("GET / HTTP/1.1\r\nX-A:   a b  \r\nX-B:\r\n\r\n");
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.ri.header_count, 2);
    EXPECT_STREQ(p.ri.headers[0].value, "a b");
    EXPECT_STREQ(p.ri.headers[1].name, "X-B");
    // A header without a value gives an empty string and not null, so callers may read it as text.
    EXPECT_STREQ(p.ri.headers[1].value, "");
}

TEST(HeadParser, SixtyFiveHeadersAreRefused) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 64; i++) head += "X-" + std::to_string(i) + ": v\r\n";
    Parsed ok = parse(head + "\r\n");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.ri.header_count, 64);
    // The 65th header is an Origin on purpose. If the parser kept 64 and silently dropped the
    // rest, the origin checks would see a request without one; the whole head is refused with 431
    // instead.
    Parsed bad = parse(head + "Origin: https://late.example\r\n\r\n");
    EXPECT_EQ(bad.status, 431);
}

// result is 1 for a usable length, 0 when there is no such header and -1 when there is one that
// cannot be relied on. Two headers are refused even when they agree, and twenty nines because they
// exceed the largest int64_t, about 9.2 x 10^18.
struct LengthCase {
    const char* name;
    const char* headers;
    int result;
    int64_t value;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
const LengthCase kLengths[] = {
    {"none", "", 0, 0},
    {"digits", "Content-Length: 42\r\n", 1, 42},
    {"zero", "content-length: 0\r\n", 1, 0},
    {"trailing_blank", "Content-Length: 7 \r\n", 1, 7},
    {"two_headers", "Content-Length: 1\r\nContent-Length: 1\r\n", -1, 0},
    {"sign", "Content-Length: +5\r\n", -1, 0},
    {"negative", "Content-Length: -5\r\n", -1, 0},
    {"hex", "Content-Length: 0x10\r\n", -1, 0},
    {"empty", "Content-Length:\r\n", -1, 0},
    {"inner_blank", "Content-Length: 1 2\r\n", -1, 0},
    {"overflow", "Content-Length: 99999999999999999999\r\n", -1, 0},
};
class ContentLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(ContentLength, Table) {
    const LengthCase& c = GetParam();
    // Each case brings its own line ends, so the last CR LF is the blank line that closes the
    // head, also when there are no headers at all.
    Parsed p = parse(std::string("POST / HTTP/1.1\r\n") + c.headers + "\r\n");
    ASSERT_EQ(p.status, 0);
    int64_t len = 0;
    EXPECT_EQ(parse_content_length(&p.ri, &len), c.result);
    if (c.result == 1) {
        EXPECT_EQ(len, c.value);
    }
}
INSTANTIATE_TEST_SUITE_P(Heads, ContentLength, ::testing::ValuesIn(kLengths), qxtest::ByName());

}  // namespace

// --- the body share of an origin ---

namespace {

// A connection without a socket, in the state the server reaches once a POST head has been read
// and parsed. Only the head is there: len is announced in Content-Length, but no body bytes exist.
struct HeadConn {
    struct mg_connection* conn;
    HeadConn(struct mg_context* ctx, const std::string& origin, int64_t len) {
        // One zeroed block holds the connection and, right behind it, its buffer. conn + 1 is
        // therefore the start of the buffer, and the single free in the destructor releases both.
        conn = static_cast<struct mg_connection*>(calloc(1, sizeof(struct mg_connection) + MG_BUF_LEN));
        conn->ctx = ctx;
        conn->buf = reinterpret_cast<char*>(conn + 1);
        conn->buf_size = MG_BUF_LEN;
        const std::string head = "POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin +
                                 "\r\nContent-Length: " + std::to_string(len) + "\r\n\r\n";
        memcpy(conn->buf, head.data(), head.size());
        conn->data_len = static_cast<int>(head.size());
        reset_request(conn);
        conn->head_len = get_request_len(conn->buf, conn->data_len);
        // A refused head does not stop the constructor; whoever uses the connection must look at
        // head_ok first, and ebuf then has the reason.
        conn->head_ok = parse_request(conn, conn->ebuf, sizeof conn->ebuf);
    }
    ~HeadConn() { free(conn); }
};

// Bodies of one budget, each taken in at its head (alloc_body) and charged
// as its bytes come (charge_body), as the server's loop does; all returned
// at the end.
class Bodies {
public:
    // ctx is only borrowed and must outlive this object, since the destructor returns the bodies
    // to its budget. The tests therefore put Bodies in an inner block and look at ctx after it.
    explicit Bodies(struct mg_context* ctx) : m_ctx(ctx) {}
    ~Bodies() {
        // Refused bodies have a null entry and nothing to give back. The connections are still
        // alive here, as members are destroyed only after the destructor's own code.
        for (size_t i = 0; i < m_conns.size(); ++i)
            if (m_bufs[i]) release_body(m_conns[i]->conn, m_bufs[i], 0);
    }
    // The body's number when one of len bytes of origin is taken in at its
    // head, -1 when it is refused there.
    int admit(const std::string& origin, int64_t len) {
        // The connection is kept even when its body is refused, so both vectors stay in step and
        // lastReason can still read why.
        m_conns.emplace_back(new HeadConn(m_ctx, origin, len));
        struct mg_connection* c = m_conns.back()->conn;
        // The order matters: a head that failed to parse is not asked about its body, and
        // alloc_body is reached only for a body that is wanted.
        m_bufs.push_back(c->head_ok && body_is_wanted(c) ? alloc_body(c, len) : nullptr);
        return m_bufs.back() ? static_cast<int>(m_bufs.size()) - 1 : -1;
    }
    // Whether body i may hold total bytes (its own and its 0).
    bool charge(int i, int64_t total) { return charge_body(m_conns[static_cast<size_t>(i)]->conn, total) == 1; }
    // The bound that body i, or the last one taken in or refused, did not fit.
    const char* reason(int i) const { return m_conns[static_cast<size_t>(i)]->conn->busy_reason; }
    // A refused body gets -1 and no number, so its reason can be read only as that of the last
    // connection, before the next admit.
    const char* lastReason() const { return m_conns.back()->conn->busy_reason; }

private:
    struct mg_context* m_ctx;
    std::vector<std::unique_ptr<HeadConn>> m_conns;
    // Entry i belongs to connection i and is null where the body was refused; the others are held
    // until release_body in the destructor.
    std::vector<char*> m_bufs;
};

const int64_t kMiB = int64_t(1) << 20;

}  // namespace

// Spellings of one origin hold one share of the body budget; another origin
// has its own.
TEST(BodyShare, OneShareForEverySpelling) {
    struct mg_context ctx;
    char allowed[] = "https://a.example,https://b.example";
    ctx.options[ALLOWED_ORIGINS] = allowed;
    const int64_t len = MG_BODY_STEP * 4;
    const char* spellings[] = {"https://a.example", "HTTPS://A.EXAMPLE", "https://a.example:443"};
    std::vector<std::unique_ptr<HeadConn>> conns;
    std::vector<char*> bodies;
    for (const char* o : spellings) {
        conns.emplace_back(new HeadConn(&ctx, o, len));
        struct mg_connection* c = conns.back()->conn;
        ASSERT_TRUE(c->head_ok) << o << ": " << c->ebuf;
        ASSERT_EQ(body_is_wanted(c), 1) << o;
        // The connection keeps the normal form, whatever the client wrote, and that form is what
        // the share is counted under.
        EXPECT_STREQ(mg_get_origin(c), "https://a.example") << o;
        bodies.push_back(alloc_body(c, len));
        ASSERT_NE(bodies.back(), nullptr) << o;
        ASSERT_EQ(charge_body(c, len), 1) << o;
    }
    conns.emplace_back(new HeadConn(&ctx, "https://b.example", len));
    ASSERT_EQ(body_is_wanted(conns.back()->conn), 1);
    bodies.push_back(alloc_body(conns.back()->conn, len));
    ASSERT_EQ(charge_body(conns.back()->conn, len), 1);
    {
        // The lock covers only this look at the shares; its block ends before the bodies are
        // released below, which changes the same shares.
        std::lock_guard<std::mutex> lk(ctx.budget_lock);
        ASSERT_EQ(ctx.origin_bytes.size(), 2u);
        // Shares are found by the hash of the normal origin, so the three spellings meet in one
        // entry of 3 x len. The size of 2 checked before is that entry and the one of b.
        int64_t a = ctx.origin_bytes[std::hash<std::string_view>()("https://a.example")].held;
        EXPECT_EQ(a, 3 * len);
    }
    for (size_t i = 0; i < conns.size(); ++i) release_body(conns[i]->conn, bodies[i], 0);
    // The entry of an origin goes away with its last body; it does not stay behind with a count of
    // 0.
    EXPECT_TRUE(ctx.origin_bytes.empty());
    EXPECT_EQ(ctx.body_bytes, 0);
}

// Shares shrink as more origins hold bodies, but a body already taken in goes
// on within the share it was taken under; the origin's new large bodies are
// refused until it is back within its share, while its large bodies still
// leave its small ones room.
TEST(BodyShare, TakenBodyKeepsTheShareItWasTakenUnder) {
    struct mg_context ctx;
    char allowed[] = "https://a.example,https://b.example,https://c.example";
    ctx.options[ALLOWED_ORIGINS] = allowed;
    {
        Bodies bodies(&ctx);
        // Alone, a's large bodies may hold half of the budget less the small
        // reserve (24 MiB).
        int a = bodies.admit("https://a.example", 20 * kMiB);
        ASSERT_GE(a, 0);
        // Only half of a's body has come so far, so it is still under way while b and c take their
        // parts of the budget.
        ASSERT_TRUE(bodies.charge(a, 10 * kMiB));
        int b = bodies.admit("https://b.example", 20 * kMiB);
        ASSERT_GE(b, 0);
        // The charge is the total held so far, not an increase, and its last byte is the 0 kept
        // after the body.
        ASSERT_TRUE(bodies.charge(b, 20 * kMiB + 1));
        for (int i = 0; i < 20; i++) {
            int c = bodies.admit("https://c.example", 250000);
            ASSERT_GE(c, 0) << i;
            // c ends with 20 x 250,001 = 5,000,020 bytes, about 4.8 MiB; with b's 20 MiB that
            // makes some 24.8 MiB that a can no longer share in.
            ASSERT_TRUE(bodies.charge(c, 250001)) << i;
        }
        // a's share is now half of what b and c leave (19.6 MiB); its body
        // comes whole all the same.
        EXPECT_TRUE(bodies.charge(a, 20 * kMiB + 1)) << bodies.reason(a);
        // a now holds 20 MiB and one byte, more than its present 19.6 MiB, so a new body of
        // 300,000 bytes is refused at its head, before any of it is read.
        int more = bodies.admit("https://a.example", 300000);
        EXPECT_EQ(more, -1);
        EXPECT_STREQ(bodies.lastReason(), "its origin's large bodies hold what they may of its share of the body budget");
        int small = bodies.admit("https://a.example", 1000);
        ASSERT_GE(small, 0);
        EXPECT_TRUE(bodies.charge(small, 1001));
    }
    EXPECT_TRUE(ctx.origin_bytes.empty());
    EXPECT_EQ(ctx.body_bytes, 0);
}

// Four origins whose bodies were all taken in before any bytes came, each
// within half of the budget, fill it only up to its spare part as the bytes
// come: a fifth origin that holds none still gets its bodies in.
TEST(BodyShare, SpareIsLeftForAnOriginThatHoldsNone) {
    struct mg_context ctx;
    char allowed[] = "https://a.example,https://b.example,https://c.example,https://d.example,https://e.example";
    ctx.options[ALLOWED_ORIGINS] = allowed;
    const char* four[] = {"https://a.example", "https://b.example", "https://c.example", "https://d.example"};
    const int64_t kBody = 250000;
    // Each origin announces 64 x 250,000 = 16,000,000 bytes. All 256 bodies, each with its final
    // 0, would come to 64,000,256 bytes, which is more than the budget gives without its spare
    // part.
    const int kEach = 64;
    {
        Bodies bodies(&ctx);
        std::vector<int> taken;
        for (int i = 0; i < kEach; i++) {
            for (const char* o : four) {
                // Nothing is charged during these rounds, so the announced sizes alone do not make
                // any of the 256 heads fail.
                taken.push_back(bodies.admit(o, kBody));
                ASSERT_GE(taken.back(), 0) << o << " " << i;
            }
        }
        int cut = 0;
        for (int step = 1; step <= 4; step++) {
            for (int i : taken) {
                // Each body grows to a total of 62,500, then 125,000, 187,500 and 250,001 bytes,
                // and all of them take a step before any takes the next. The four origins so fill
                // the budget side by side, and a body that is cut does not stop the others.
                if (bodies.charge(i, (kBody + 1) * step / 4)) continue;
                cut++;
                EXPECT_STREQ(bodies.reason(i), "the body budget is full");
            }
        }
        // At least one body must have been cut; otherwise the budget never reached its bound and
        // the checks after this would show nothing.
        EXPECT_GT(cut, 0);
        // MG_SPARE_PART is a divisor and not a size: the spare is that fraction of the budget, and
        // the four origins together must leave it untouched.
        EXPECT_LE(ctx.body_bytes, ctx.body_budget - ctx.body_budget / MG_SPARE_PART);
        // The four origins still hold all they were charged, so both bodies of e can only come out
        // of the spare part.
        for (int i = 0; i < 2; i++) {
            int e = bodies.admit("https://e.example", kBody);
            ASSERT_GE(e, 0) << i;
            EXPECT_TRUE(bodies.charge(e, kBody + 1)) << i;
        }
    }
    EXPECT_TRUE(ctx.origin_bytes.empty());
    EXPECT_EQ(ctx.body_bytes, 0);
}
