// CJSONManager: reading (types, %XX decoding, integers, hostile documents),
// the replies as python3's json module reads them, and IsUTF8Encode against
// python3's strict UTF-8 decoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "JSONManager.h"
#include "QXToolkitManager.h"
#include "TestUtil.h"

namespace {

using qxtest::hexOf;

// Takes two digits at a time, so "e282ac" gives three bytes and the empty string gives none. A
// lone last digit is dropped because the loop needs i + 1 to be in range. A pair that does not
// start with a hex digit makes std::stoi throw.
std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

// getline removes the newline and adds no empty entry after the last one, so the size equals the
// number of lines the script printed. Empty lines in the middle stay as empty strings, which keeps
// the row counts below exact.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Quotes the script for the shell but appends args as they come, so a caller must pass them
// through shq itself. A non-zero exit is recorded as a failure and the output is still returned:
// ASSERT_EQ cannot be used in a function that returns a value.
std::string python(const std::string& script, const std::string& args = "") {
    std::string out;
    EXPECT_EQ(qxtest::runCommand("python3 -c " + qxtest::shq(script) + " " + args, &out), 0);
    return out;
}

// Null, empty, cut-off and non-JSON texts all answer 1, and so does well-formed JSON whose root is
// not an object. After the whole series the object must still count as unread and give empty
// header members.
TEST(JsonRead, RefusedDocuments) {
    CJSONManager j;
    EXPECT_EQ(j.setJSONstring(nullptr), 1);
    EXPECT_EQ(j.setJSONstring(""), 1);
    EXPECT_EQ(j.setJSONstring("{\"a\":"), 1);
    EXPECT_EQ(j.setJSONstring("not json"), 1);
    EXPECT_EQ(j.setJSONstring("[1,2]"), 1) << "only an object carries members";
    EXPECT_EQ(j.setJSONstring("\"text\""), 1);
    EXPECT_EQ(j.setJSONstring("null"), 1);
    EXPECT_FALSE(j.IsJSONRead());
    EXPECT_EQ(j.getVersion(), "");
}

// Too deep a text has to come back as return code 1. An exception thrown by the parser and let
// through by setJSONstring would end the test as failed.
TEST(JsonRead, NestingPastTheLimitDoesNotEscape) {
    CJSONManager j;
    std::string deep(200000, '[');
    EXPECT_EQ(j.setJSONstring(deep.c_str()), 1);
    // These brackets are balanced and sit inside an object, so depth is the only ground for
    // refusal, unlike the text above, which is also unterminated and has an array as its root.
    std::string inObject = "{\"MessageID\":\"x\",\"0\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_EQ(j.setJSONstring(inObject.c_str()), 1);
    EXPECT_FALSE(j.IsJSONRead());
    // A hundred levels must still be read, which puts the accepted depth somewhere between this
    // text and the 5000 levels above. It also shows that the same object can read again after two
    // refusals.
    std::string fine = "{\"0\":" + std::string(100, '[') + std::string(100, ']') + ",\"MessageID\":\"m\"}";
    EXPECT_EQ(j.setJSONstring(fine.c_str()), 0);
    EXPECT_EQ(j.getMessageID(), "m");
    EXPECT_EQ(j.getKeyStringValue("0"), "") << "an array read as text";
}

// One document holds a member of each JSON type, to pin how the text and integer getters convert
// them. Scalars become their JSON text (true gives "true", 17 gives "17"), while null, objects and
// arrays give the empty text, and an object or array read as an integer gives 0.
TEST(JsonRead, HeaderMembersAsText) {
    CJSONManager j;
    ASSERT_EQ(j.setJSONstring("{\"Version\":\"1.0\",\"ServiceID\":true,\"MessageID\":17,\"SessionID\":null,"
                              "\"0\":{\"a\":1},\"1\":[\"x\"],\"2\":-3.5,\"3\":false}"),
              0);
    EXPECT_TRUE(j.IsJSONRead());
    EXPECT_EQ(j.getVersion(), "1.0");
    EXPECT_EQ(j.getServiceID(), "true");
    EXPECT_EQ(j.getMessageID(), "17");
    EXPECT_EQ(j.getSessionID(), "");
    EXPECT_EQ(j.getKeyStringValue("0"), "");
    EXPECT_EQ(j.getKeyStringValue("1"), "");
    EXPECT_EQ(j.getKeyIntValue("0"), 0);
    EXPECT_EQ(j.getKeyIntValue("1"), 0);
    // The fraction is cut towards zero: -3.5 gives -3, where rounding down would give -4.
    EXPECT_EQ(j.getKeyIntValue("2"), -3);
    EXPECT_EQ(j.getKeyStringValue("3"), "false");
    EXPECT_EQ(j.getKeyStringValue("missing"), "");
    // A null key is answered like a missing member, so callers need no check of their own.
    EXPECT_EQ(j.getKeyStringValue(nullptr), "");
    EXPECT_EQ(j.getJsonValue()["Version"].asString(), "1.0");

    // a later text that does not parse leaves nothing readable
    EXPECT_EQ(j.setJSONstring("{broken"), 1);
    // The "1.0" read above must be gone: a refused text may not leave the previous document's
    // members behind.
    EXPECT_EQ(j.getVersion(), "");
    // re-parsing replaces the root
    ASSERT_EQ(j.setJSONstring("{\"MessageID\":\"inner\"}"), 0);
    EXPECT_EQ(j.getMessageID(), "inner");
    EXPECT_EQ(j.getVersion(), "");
}

struct PercentRow {
    const char* name;
    const char* param;  // the JSON string member as written in the body
    // A std::string and not a char pointer, because one row expects a zero byte in the middle and
    // a C string would end there.
    std::string want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const PercentRow& r, std::ostream* os) { *os << r.name; }

class Percent : public ::testing::TestWithParam<PercentRow> {};

// The parameter is pasted between quotes with no escaping, so a row may only hold characters that
// are legal inside a JSON string. Both sides are compared as hex, which keeps multi-byte
// characters and the zero byte readable in a failure message.
TEST_P(Percent, Row) {
    CJSONManager j;
    std::string body = std::string("{\"0\":\"") + GetParam().param + "\"}";
    ASSERT_EQ(j.setJSONstring(body.c_str()), 0);
    EXPECT_EQ(hexOf(j.getKeyStringValue("0")), hexOf(GetParam().want));
}

// A '%' is decoded only when two hex digits follow; otherwise it stays and reading goes on with
// the next character. So in "a%%41" the first '%' is kept, since "%4" is no hex pair, and "%41"
// then gives 'A'. Output is not scanned again: "%2541" turns into "%41" and stops there. The
// lambda names the tests, so row names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    JsonRead, Percent,
    ::testing::Values(PercentRow{"hex_pair", "a%41b", "aAb"}, PercentRow{"short_pair", "%4", "%4"},
                      PercentRow{"not_hex", "%zz", "%zz"}, PercentRow{"trailing", "ab%", "ab%"},
                      PercentRow{"trailing_two", "ab%4", "ab%4"}, PercentRow{"plus_kept", "a+b", "a+b"},
                      PercentRow{"euro", "%e2%82%ac", "\xE2\x82\xAC"}, PercentRow{"upper", "%E2%82%AC", "\xE2\x82\xAC"},
                      PercentRow{"zero_byte", "ab%00cd", std::string("ab\0cd", 5)},
                      PercentRow{"double_percent", "a%%41", "a%A"}, PercentRow{"at_end", "x%41", "xA"},
                      PercentRow{"not_rescanned", "%2541", "%41"}),
    [](const ::testing::TestParamInfo<PercentRow>& i) { return std::string(i.param.name); });

// The getter returns all five bytes, as the zero_byte row shows, but a caller that goes through
// c_str() sees only "ab".
TEST(JsonRead, ZeroByteEndsTheText) {
    CJSONManager j;
    ASSERT_EQ(j.setJSONstring("{\"0\":\"ab%00cd\"}"), 0);
    EXPECT_STREQ(j.getKeyStringValue("0").c_str(), "ab");
}

struct IntRow {
    const char* name;
    // Raw JSON, inserted without added quotes, so a row can be a number, an object or, with its
    // own quotes, a string.
    const char* value;  // JSON value text
    int want;
};

void PrintTo(const IntRow& r, std::ostream* os) { *os << r.name; }

class IntParam : public ::testing::TestWithParam<IntRow> {};

TEST_P(IntParam, Row) {
    CJSONManager j;
    std::string body = std::string("{\"2\":") + GetParam().value + "}";
    ASSERT_EQ(j.setJSONstring(body.c_str()), 0);
    EXPECT_EQ(j.getKeyIntValue("2"), GetParam().want);
}

// Strings are read like a leading integer: blanks before it are skipped, letters after it end it,
// and no digits at all give 0. Values outside int are clamped to INT_MAX or INT_MIN and do not
// wrap. Unlike the text getter, the integer getter does no %XX decoding, so "%33%30" is 0 and not
// 30. The unquoted 1e300 gives 1, which fits a read of its text up to the 'e' and not a conversion
// of its value.
INSTANTIATE_TEST_SUITE_P(JsonRead, IntParam,
                         ::testing::Values(IntRow{"text", "\"30\"", 30}, IntRow{"encoded", "\"%33%30\"", 0},
                                           IntRow{"trailing_letters", "\"12ab\"", 12},
                                           IntRow{"leading_blank", "\" 7\"", 7}, IntRow{"number", "30", 30},
                                           IntRow{"negative", "\"-5\"", -5}, IntRow{"empty", "\"\"", 0},
                                           IntRow{"above_int", "\"99999999999\"", INT_MAX},
                                           IntRow{"below_int", "\"-99999999999\"", INT_MIN},
                                           IntRow{"real_number_text", "1e300", 1}, IntRow{"object", "{}", 0}),
                         [](const ::testing::TestParamInfo<IntRow>& i) { return std::string(i.param.name); });

// The getters may be called before any setJSONstring and then give the same defaults as for a
// missing member.
TEST(JsonRead, NothingReadGivesZero) {
    CJSONManager j;
    EXPECT_EQ(j.getKeyIntValue("2"), 0);
    EXPECT_EQ(j.getKeyStringValue("0"), "");
}

// urllib.parse.unquote_to_bytes applies the same rule ('+' kept, an
// incomplete '%' kept); random texts over '%', hex digits, other letters, '+'
// and multi-byte UTF-8 characters.
TEST(JsonRead, PercentDecodingAgainstPython) {
    // The fixed seed gives the same 500 texts on every run, so a failure can be repeated. '%' is
    // listed six times to make complete and broken escapes frequent. The alphabet has no quote,
    // backslash or control character, which lets each text go into a JSON string unescaped. Both
    // columns are printed as hex so that any byte survives the pipe.
    const char* script = R"PY(
import random, urllib.parse
r = random.Random(2023)
alphabet = ["%"] * 6 + list("0123456789abcdefABCDEF") + ["g", "z", "+", "\u00e9", "\u20ac", "\ud55c"]
for i in range(500):
    t = "".join(r.choice(alphabet) for _ in range(r.randrange(0, 16)))
    print(t.encode().hex(), urllib.parse.unquote_to_bytes(t).hex())
)PY";
    int rows = 0;
    for (const std::string& l : lines(python(script))) {
        std::istringstream f(l);
        std::string in, want;
        // An empty random text prints only the separating blank. Both reads then fail and leave in
        // and want empty, which is the right expectation for that row.
        f >> in >> want;
        CJSONManager j;
        std::string body = "{\"p\":\"" + unhex(in) + "\"}";
        ASSERT_EQ(j.setJSONstring(body.c_str()), 0) << l;
        EXPECT_EQ(hexOf(j.getKeyStringValue("p")), want) << unhex(in);
        ++rows;
    }
    // Without this count a script that printed nothing would skip the loop and pass.
    EXPECT_EQ(rows, 500);
}

// Each reply file read by json.loads: every member in text order as
// name:type:hex-of-UTF-8-value.
const char* kReadReplies = R"PY(
import json, sys, os
d = sys.argv[1]
for name in sorted(os.listdir(d)):
    obj = json.loads(open(os.path.join(d, name), "rb").read().decode("utf-8"))
    parts = []
    for k, v in obj.items():
        if isinstance(v, bool):
            parts.append(k + ":bool:" + str(v))
        elif isinstance(v, int):
            parts.append(k + ":int:" + str(v))
        else:
            parts.append(k + ":" + type(v).__name__ + ":" + v.encode("utf-8", "surrogatepass").hex())
    print(name, "|".join(parts))
)PY";

// Both overloads have to give exactly the format that kReadReplies prints, where "str" and "int"
// are python's type names and a text value is hex. An integer sent as a JSON string would
// therefore show up as a mismatch.
std::string member(const std::string& k, const std::string& v) { return k + ":str:" + hexOf(v); }
std::string member(const std::string& k, int v) { return k + ":int:" + std::to_string(v); }

// Builds all replies first, writes each to its own file and lets one python run read the
// directory. Python keeps members in text order, so the expected lines check the order as well as
// the values. The order is by byte value: capitals come before small letters, which puts Version
// ahead of algoasync.
TEST(JsonReply, ReadByPython) {
    qxtest::TempDir dir;
    struct Case {
        std::string reply;
        std::string want;
    };
    std::vector<Case> cases;
    const std::string korean = "\xEB\xA9\x94\xEC\x8B\x9C\xEC\xA7\x80";  // three syllables
    // Holds the characters JSON must escape (quote, backslash, newline, tab, a control character)
    // next to multi-byte text that has to come through unchanged.
    const std::string tricky = "quote\" back\\ nl\n tab\t ctl\x01 " + korean;

    {
        CJSONManager j;
        // With a null message and the must flag not yet set, the ResultMessage member is left out
        // altogether.
        cases.push_back({j.setResultValue("1.0", "svc", "PKI_Sign", 7, nullptr, nullptr),
                         member("MessageID", "PKI_Sign") + "|" + member("ResultCode", 7) + "|" +
                             member("ServiceID", "svc") + "|" + member("Version", "1.0")});
        cases.push_back({j.setResultValue("1.0", "svc", "PKI_Sign", -1, tricky.c_str(), nullptr),
                         member("MessageID", "PKI_Sign") + "|" + member("ResultCode", -1) + "|" +
                             member("ResultMessage", tricky) + "|" + member("ServiceID", "svc") + "|" +
                             member("Version", "1.0")});
        // Null header texts are sent as empty strings, so MessageID, ServiceID and Version are
        // present in the reply even when the caller has nothing to put there.
        cases.push_back({j.setResultValue(nullptr, nullptr, nullptr, 44, nullptr, nullptr),
                         member("MessageID", "") + "|" + member("ResultCode", 44) + "|" + member("ServiceID", "") +
                             "|" + member("Version", "")});
        // The flag stays set on j for the rest of this block, so the order of the cases matters:
        // from here on setResultValue writes an empty ResultMessage where it left the member out
        // before.
        j.setMustResultMessage(1);
        cases.push_back({j.setResultValue("v", "s", "m", 0, nullptr, nullptr),
                         member("MessageID", "m") + "|" + member("ResultCode", 0) + "|" + member("ResultMessage", "") +
                             "|" + member("ServiceID", "s") + "|" + member("Version", "v")});
        cases.push_back({j.setResultValue("v", "s", "m", 3, "msg", nullptr),
                         member("MessageID", "m") + "|" + member("ResultCode", 3) + "|" +
                             member("ResultMessage", "msg") + "|" + member("ServiceID", "s") + "|" +
                             member("Version", "v")});
        // Giving edata adds two members: edata itself and edatamac, which is present but empty.
        cases.push_back({j.setResultValue("v", "s", "m", 3, nullptr, "abcd"),
                         member("MessageID", "m") + "|" + member("ResultCode", 3) + "|" + member("ResultMessage", "") +
                             "|" + member("ServiceID", "s") + "|" + member("Version", "v") + "|" +
                             member("edata", "abcd") + "|" + member("edatamac", "")});
        // The must flag is still set, yet result_makecert leaves ResultMessage out for a null
        // message. The flag is honoured by setResultValue and not here. An empty certificate is
        // sent as an empty member, not dropped.
        cases.push_back({j.result_makecert("v", "s", "makecert", 0, nullptr, "00112233445566778899aabbccddeeff", "RSA",
                                           "SEED-CBC", "sha256", "", "cermachexstring"),
                         member("E2ESessionID", "00112233445566778899aabbccddeeff") + "|" +
                             member("MessageID", "makecert") + "|" + member("ResultCode", 0) + "|" +
                             member("ServiceID", "s") + "|" + member("Version", "v") + "|" +
                             member("algoasync", "RSA") + "|" + member("algomac", "sha256") + "|" +
                             member("algosync", "SEED-CBC") + "|" + member("cert", "") + "|" +
                             member("certmac", "cermachexstring")});
        // The one-letter values differ so that swapped arguments show: the order of the parameters
        // is asymmetric, symmetric, MAC algorithm, certificate, certificate MAC, while the reply
        // lists algomac before algosync. The message ID is the caller's and is not fixed to
        // "makecert".
        cases.push_back({j.result_makecert("v", "s", "heartbeat", 5, "why", "id", "a", "b", "c", "d", "e"),
                         member("E2ESessionID", "id") + "|" + member("MessageID", "heartbeat") + "|" +
                             member("ResultCode", 5) + "|" + member("ResultMessage", "why") + "|" +
                             member("ServiceID", "s") + "|" + member("Version", "v") + "|" + member("algoasync", "a") +
                             "|" + member("algomac", "c") + "|" + member("algosync", "b") + "|" + member("cert", "d") +
                             "|" + member("certmac", "e")});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        char name[32];
        // The number is zero-padded because the script sorts the names as text: "r10" would come
        // before "r2" and the lines would no longer match cases[i]. Two digits are enough for up
        // to 100 cases.
        std::snprintf(name, sizeof name, "r%02zu.json", i);
        qxtest::writeFile(dir.file(name), cases[i].reply);
    }
    std::vector<std::string> got = lines(python(kReadReplies, qxtest::shq(dir.path())));
    // Has to be an ASSERT, since the loop below indexes got with the positions of cases.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r%02zu.json", i);
        EXPECT_EQ(got[i], std::string(name) + " " + cases[i].want) << cases[i].reply;
    }
}

// Pins the exact bytes of a reply: three blanks of indentation, a blank on both sides of the colon
// and a final newline. The python comparison above reads values only and would not notice a change
// of layout.
TEST(JsonReply, StyledForm) {
    CJSONManager j;
    EXPECT_EQ(j.setResultValue("1", "2", "3", 4, "5", nullptr),
              "{\n   \"MessageID\" : \"3\",\n   \"ResultCode\" : 4,\n   \"ResultMessage\" : \"5\",\n"
              "   \"ServiceID\" : \"2\",\n   \"Version\" : \"1\"\n}\n");
}

// In E2E mode setCommonResultValue builds two replies. The inner one carries the header from
// setE2EHeader and the real result; the outer one carries the header given in the call and holds
// the inner one in edata.
TEST(JsonReply, WrappedWithoutToolkitManager) {
    CJSONManager outer;
    EXPECT_EQ(outer.setE2EHeader("", "s", "m"), 1);
    EXPECT_EQ(outer.setE2EHeader("v", nullptr, "m"), 1);
    // The second refused call had a valid version "v", so an empty member here shows that a
    // refusal stores nothing, not even the parts that were good.
    EXPECT_EQ(outer.m_strE2EVersion, "");
    EXPECT_EQ(outer.setE2EHeader("iv", "is", "PKI_Sign"), 0);
    outer.setE2EMode(1);
    unsigned char key[16] = {1, 2, 3};
    outer.setE2EKey(key, 16);
    outer.setE2EIv(key, 16);
    std::string reply = outer.setCommonResultValue("ov", "os", "encdata", 1234, "failed");

    CJSONManager read;
    ASSERT_EQ(read.setJSONstring(reply.c_str()), 0) << reply;
    EXPECT_EQ(read.getKeyIntValue("ResultCode"), 0) << "the outer reply always shows 0";
    EXPECT_EQ(read.getMessageID(), "encdata");
    // The real code and message belong to the inner reply, so the outer one has no ResultMessage
    // at all.
    EXPECT_FALSE(read.getJsonValue().isMember("ResultMessage"));
    EXPECT_EQ(read.getKeyStringValue("edatamac"), "");
    // without a toolkit manager the inner reply travels as its serialised text
    CJSONManager inner;
    // The member is taken through getJsonValue because getKeyStringValue would decode %XX
    // sequences in it before the inner text is parsed.
    ASSERT_EQ(inner.setJSONstring(read.getJsonValue()["edata"].asString().c_str()), 0);
    EXPECT_EQ(inner.getKeyIntValue("ResultCode"), 1234);
    EXPECT_EQ(inner.getKeyStringValue("ResultMessage"), "failed");
    // The inner header is the one given to setE2EHeader ("PKI_Sign", "iv"), not the "encdata" and
    // "ov" of the outer call.
    EXPECT_EQ(inner.getMessageID(), "PKI_Sign");
    EXPECT_EQ(inner.getVersion(), "iv");

    // Switching the mode off on the same object is enough to get a single plain reply again: the
    // given code 9 is now visible and there is no edata, although the E2E header is still set.
    outer.setE2EMode(0);
    std::string plain = outer.setCommonResultValue("ov", "os", "m", 9, nullptr);
    ASSERT_EQ(read.setJSONstring(plain.c_str()), 0);
    EXPECT_EQ(read.getKeyIntValue("ResultCode"), 9);
    EXPECT_FALSE(read.getJsonValue().isMember("edata"));
}

TEST(JsonReply, ToolkitFailureSendsPlainReplyWithTheCode) {
    // a manager without a context: the cipher fails with 1001, so the wrapped
    // reply goes out plain with that code and without the command's message
    CQXToolkitManager manager;
    CJSONManager outer;
    // Passes the address of a local, so the JSON manager must not delete it. The toolkit manager
    // is declared first and is therefore destroyed after outer.
    outer.setQXToolkitManager(&manager);
    outer.setE2EMode(1);
    outer.setMustResultMessage(1);
    outer.setE2EHeader("v", "s", "m");
    std::string reply = outer.setCommonResultValue("ov", "os", "om", 5, "secret command output");
    CJSONManager read;
    ASSERT_EQ(read.setJSONstring(reply.c_str()), 0);
    EXPECT_FALSE(read.getJsonValue().isMember("edata"));
    EXPECT_FALSE(read.getJsonValue().isMember("edatamac"));
    // The cipher's 1001 takes the place of the caller's 5, and also of the 0 that a wrapped reply
    // shows on the outside, so the page can tell that the wrapping failed.
    EXPECT_EQ(read.getKeyIntValue("ResultCode"), 1001);
    EXPECT_EQ(read.getMessageID(), "om");
    // Searches the whole reply text and not one member, so the message may not turn up under any
    // name.
    EXPECT_EQ(reply.find("secret command output"), std::string::npos);
    // the inner reply alone: the empty text when the cipher fails
    EXPECT_EQ(outer.setEncryptResultValue(nullptr, 0, nullptr, 0, "v", "s", "m", 1, nullptr), "");
    // a plain reply with edata keeps its members, the MAC empty
    std::string plain = outer.setResultValue("v", "s", "m", 0, nullptr, "abcd");
    ASSERT_EQ(read.setJSONstring(plain.c_str()), 0);
    EXPECT_EQ(read.getKeyStringValue("edata"), "abcd");
    EXPECT_EQ(read.getKeyStringValue("edatamac"), "");
}

TEST(JsonReply, KeyAndIvLengths) {
    CJSONManager j;
    unsigned char k[32];
    // The bytes run from 1 to 32, all different and none zero, so a copy that starts at the wrong
    // place or stops early cannot compare equal.
    for (int i = 0; i < 32; ++i) k[i] = static_cast<unsigned char>(i + 1);
    j.setE2EKey(k, 32);
    // A longer key is cut to 20 bytes and the stored length is the cut one. The call reports
    // nothing, so the length member is the place where the cut can be seen.
    EXPECT_EQ(j.m_nE2EKeyLen, 20);
    EXPECT_EQ(std::memcmp(j.m_byE2EKey, k, 20), 0);
    j.setE2EIv(k, 16);
    EXPECT_EQ(j.m_nE2EIvLen, 16);
    j.setE2EIv(k, 20);
    EXPECT_EQ(j.m_nE2EIvLen, 20);
    j.setE2EKey(k, -1);
    EXPECT_EQ(j.m_nE2EKeyLen, 0) << "a negative length copies nothing";
    j.setE2EKey(nullptr, 16);
    // A null pointer sets the length to 0 even though the length argument is positive.
    EXPECT_EQ(j.m_nE2EKeyLen, 0);
}

// Text that is already valid UTF-8 is copied as it is; otherwise it is read as code page 949. On
// success the function returns 0 and hands over a new zero-terminated buffer that the caller frees
// with delete[].
TEST(JsonReply, AnsiCopyIsUtf8) {
    CJSONManager j;
    struct Case {
        const char* in;
        const char* want;
    };
    // In the last row each of the two bad bytes turns into its own U+FFFD of three bytes, so "bad
    // " grows from 6 input bytes to 10.
    const Case cases[] = {
        {"\xB0\xA1 text", "가 text"},             // code page 949
        {"가 text", "가 text"},                     // UTF-8 stays
        {"plain", "plain"},
        {"bad \xFF\xC9", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},  // no character: U+FFFD
    };
    for (const Case& c : cases) {
        // A pointer that is neither null nor valid, to catch a call that returns without setting
        // the output.
        char* out = reinterpret_cast<char*>(1);
        int len = -1;
        ASSERT_EQ(j.ANSIstringToUTF8string(c.in, &out, &len), 0);
        // The reported length counts UTF-8 bytes and leaves out the terminating zero.
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.want)));
        EXPECT_STREQ(out, c.want);
        delete[] out;
    }
    char* out = reinterpret_cast<char*>(1);
    int len = -1;
    EXPECT_EQ(j.ANSIstringToUTF8string(nullptr, &out, &len), -1);
    // On a null input the output is reset to null, so a caller may delete[] it without looking at
    // the return code first.
    EXPECT_EQ(out, nullptr);
}

// A toolkit text in code page 949 reaches the page as the same Korean text,
// read back by python3's json module; plain and wrapped-failure replies alike.
TEST(JsonReply, Cp949MessageReadsAsKorean) {
    CJSONManager j;
    // The last eight bytes are four characters of two bytes each, which become twelve bytes in
    // UTF-8.
    const std::string cp949 = "[QXTK_CRYPT_SetKeyAndIV] SEED \xBE\xCB\xB0\xED\xB8\xAE\xC1\xF2";
    std::string text = j.setResultValue("1.0", "svc", "mid", 33, cp949.c_str(), nullptr);
    // The script writes bytes to stdout.buffer, so the locale's encoding has no say, and adds no
    // newline, so the output can be compared as it is.
    std::string seen = python("import json,sys\nsys.stdout.buffer.write(json.loads(sys.argv[1])['ResultMessage']"
                              ".encode())",
                              qxtest::shq(text));
    EXPECT_EQ(seen, "[QXTK_CRYPT_SetKeyAndIV] SEED 알고리즘");
}

struct Utf8Row {
    const char* name;
    const char* text;
    // Held as an int because IsUTF8Encode answers 1 or 0, which also lets the random test below
    // add the answers up.
    int want;
};

void PrintTo(const Utf8Row& r, std::ostream* os) { *os << r.name; }

class Utf8 : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8, Row) {
    CJSONManager j;
    EXPECT_EQ(j.IsUTF8Encode(GetParam().text), GetParam().want);
}

// The check is stricter than UTF-8 itself: tab, CR and LF are accepted, but other control
// characters and DEL give 0. The multi-byte rows stand at the limits: F4 8F BF BF is U+10FFFF, the
// last code point, while F4 90 80 80 would be one past it; ED A0 80 would be the surrogate U+D800,
// and C0 80 writes zero in two bytes instead of one. Null is refused while the empty text counts
// as valid.
INSTANTIATE_TEST_SUITE_P(
    JsonUtf8, Utf8,
    ::testing::Values(Utf8Row{"null", nullptr, 0}, Utf8Row{"empty", "", 1}, Utf8Row{"ascii", "a b\t\r\n~", 1},
                      Utf8Row{"overlong_c0", "\xC0\x80", 0}, Utf8Row{"surrogate", "\xED\xA0\x80", 0},
                      Utf8Row{"above_max", "\xF4\x90\x80\x80", 0}, Utf8Row{"max", "\xF4\x8F\xBF\xBF", 1},
                      Utf8Row{"euro", "\xE2\x82\xAC", 1}, Utf8Row{"emoji", "\xF0\x9F\x98\x80", 1},
                      Utf8Row{"overlong_e0", "\xE0\x80\xAF", 0}, Utf8Row{"overlong_f0", "\xF0\x80\x80\xAF", 0},
                      Utf8Row{"del", "\x7F", 0}, Utf8Row{"control", "\x01", 0}, Utf8Row{"truncated", "\xE2\x82", 0},
                      Utf8Row{"lone_trail", "\x80", 0}, Utf8Row{"f5", "\xF5\x80\x80\x80", 0}),
    [](const ::testing::TestParamInfo<Utf8Row>& i) { return std::string(i.param.name); });

TEST(JsonUtf8Python, RandomBytes) {
    // The pool starts at 1 because IsUTF8Encode takes a C string, and a zero byte would end the
    // text before python's version of it. Lead bytes are picked from the edges of the valid ranges
    // and followed by zero to three bytes, among them 0x41, which breaks a sequence. The filter
    // after the strict decode repeats the rule for control characters, as plain UTF-8 allows them.
    const char* script = R"PY(
import random
r = random.Random(77)
pool = list(range(1, 256))
lead = [0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xC0, 0xC1, 0xF5, 0xFF]
trail = list(range(0x80, 0xC0))
for i in range(2000):
    b = bytearray()
    for _ in range(r.randrange(0, 10)):
        x = r.random()
        if x < 0.3:
            b += bytes([r.choice(lead)]) + bytes(r.choice(trail + [0x41]) for _ in range(r.randrange(0, 4)))
        elif x < 0.5:
            b += r.choice(["\u00e9", "\u20ac", "\ud55c", "\U0001F600", "\uffff", "\U0010ffff"]).encode()
        else:
            b.append(r.choice(pool))
    try:
        s = b.decode("utf-8", "strict")
        ok = all(c in "\t\n\r" or 32 <= ord(c) <= 126 or ord(c) >= 128 for c in s)
    except UnicodeDecodeError:
        ok = False
    print(b.hex() or "-", 1 if ok else 0)
)PY";
    int rows = 0, yes = 0;
    CJSONManager j;
    for (const std::string& l : lines(python(script))) {
        std::istringstream f(l);
        std::string h;
        int want;
        f >> h >> want;
        // The script prints "-" for an empty text. With an empty first field, >> would skip the
        // blank and read the expected answer into h.
        std::string bytes = h == "-" ? std::string() : unhex(h);
        EXPECT_EQ(j.IsUTF8Encode(bytes.c_str()), want) << h;
        yes += want;
        ++rows;
    }
    EXPECT_EQ(rows, 2000);
    // Guards against a sample made up almost entirely of broken texts, which a function that
    // answers 0 to everything would nearly pass.
    EXPECT_GT(yes, 100) << "the sample holds valid texts too";
}

}  // namespace
