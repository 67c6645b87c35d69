// CA path cache, trust lists, verification settings and the utility exports.
// Trust lists come from data/ctl/make_ctls.sh (openssl asn1parse -genconf and
// openssl cms -sign) and are served by slapd and a loopback HTTP server; CA
// paths are gathered from slapd over the chains of data/directory and must
// equal the chain `openssl verify -show_chain` prints; object sets are read
// and written by `openssl asn1parse`; time texts are checked against
// python3's calendar.timegm under TZ=Asia/Seoul.
#include <cctype>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ASN1Sequence.h"
#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "DirectoryServers.h"
#include "PPlainText.h"
#include "QXToolkit.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_CMS.h"
#include "RPCaPubs.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;
using B514Q::ByteString;
using dirtest::bytes;
using dirtest::fileText;
using dirtest::text;

namespace {

// Local times in the messages and str2Time's offset are those of Seoul (no
// daylight saving); set before anything reads the zone.
const bool kSeoul = [] {
    // The third argument replaces a zone inherited from the environment. The lambda runs while the
    // file's globals are initialized, before a test starts; tests that depend on local time assert
    // kSeoul.
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    return true;
}();

const std::string kCtl = std::string(QX_TEST_DATA_DIR) + "/ctl/";
const std::string kDir = std::string(QX_TEST_DATA_DIR) + "/directory/";

std::string ctlFile(const std::string& name) { return fileText(kCtl + name + ".der"); }

// Upper-case hex, as the settings file writes it.
std::string hexOf(const std::string& s) {
    // qxtest::hexOf does the conversion and only the letters change here. The cast to unsigned
    // char is needed because toupper is undefined for negative values.
    std::string out = qxtest::hexOf(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A context over a given work directory (several contexts may share one).
struct SharedContext {
    // Stays null if the initialization fails, since its result is not looked at here; the first
    // call on the handle then shows it. An object must not be copied, or two destructors would
    // finish the same handle.
    void* h = nullptr;
    explicit SharedContext(const std::string& dir) { QXTK_API_Init(&h, const_cast<char*>(dir.c_str())); }
    ~SharedContext() { QXTK_API_Finish(&h); }
    QXTOOLKIT_CTX* ctx() const { return qxtk::context(h); }
};

// access() follows links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Copies the data before releasing it, so the record can serve as the output of a later call.
std::string readOut(BINSTR& b) {
    std::string s = str(b);
    QXTK_BINSTR_Delete(&b);
    return s;
}

// ---------------------------------------------------------------------------
// Object sets

TEST(ObjectSet, BuiltHereReadByOpenssl) {
    Context c;
    // Picked for their encodings: a short text, bytes that start with zero (hence the explicit
    // length), and 300 bytes, which need the long length form 04 82 01 2C.
    const std::vector<std::string> items = {"first", std::string("\x00\x01\x02", 3), std::string(300, 'x')};
    // AddObject creates the set when the record is empty and replaces it with a longer one on
    // later calls.
    BINSTR set{nullptr, 0};
    for (const std::string& it : items) {
        BINSTR obj = bin(it);
        ASSERT_EQ(QXTK_UTIL_AddObject(c.h, &obj, &set), 0u) << errorTextUtf8(c.h);
    }
    const std::string der = str(set);
    qxtest::writeFile(c.dir.file("set.der"), der);
    std::string parsed;
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(c.dir.file("set.der")), &parsed), 0);
    // "off:d=1  hl=H l=  L prim: OCTET STRING ..." lines: the items' bytes.
    std::vector<std::string> got;
    size_t at = 0;
    // Cuts the items out of der by the offsets openssl prints. The set has a 4-byte header, so the
    // first item's line begins with 4, with hl=2 and l=5: its content is the 5 bytes from offset
    // 6.
    while ((at = parsed.find("prim: OCTET STRING", at)) != std::string::npos) {
        // Goes back to the start of the line, where the offset stands. For the first line rfind
        // finds nothing, and the line starts at 0.
        size_t bol = parsed.rfind('\n', at);
        bol = bol == std::string::npos ? 0 : bol + 1;
        const std::string line = parsed.substr(bol, at - bol);
        long off = std::atol(line.c_str());
        long hl = std::atol(line.c_str() + line.find("hl=") + 3);
        // The space in " l=" keeps the search from stopping at "hl=". atol skips the blanks
        // openssl puts before the number.
        long len = std::atol(line.c_str() + line.find(" l=") + 3);
        // Depth 1 means the string lies directly in the outer SEQUENCE, not in a nested one.
        EXPECT_NE(line.find("d=1"), std::string::npos) << line;
        got.push_back(der.substr(static_cast<size_t>(off + hl), static_cast<size_t>(len)));
        // Any step past the start of the match is enough to keep find from returning the same one
        // again.
        at += 10;
    }
    EXPECT_EQ(got, items) << parsed;

    // Starts at a value no set can have, so a call that leaves it alone is noticed.
    int count = -1;
    ASSERT_EQ(QXTK_UTIL_GetObjectCount(c.h, &set, &count), 0u);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        BINSTR obj{nullptr, 0};
        ASSERT_EQ(QXTK_UTIL_GetObject(c.h, &set, i, &obj), 0u);
        EXPECT_EQ(readOut(obj), items[static_cast<size_t>(i)]) << i;
    }
    QXTK_BINSTR_Delete(&set);
}

TEST(ObjectSet, WrittenByOpensslReadHere) {
    Context c;
    // The HEX format makes the first item the three bytes 00 FF 10, so the reading side also meets
    // a zero byte and a byte above 0x7F.
    qxtest::writeFile(c.dir.file("set.cnf"),
                      "asn1 = SEQUENCE:set\n[set]\na = FORMAT:HEX,OCTETSTRING:00FF10\nb = OCTETSTRING:second\n"
                      "c = OCTETSTRING:third\n");
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genconf " + qxtest::shq(c.dir.file("set.cnf")) + " -noout -out " +
                                  qxtest::shq(c.dir.file("set.der")),
                              &out),
              0)
        << out;
    std::string der = fileText(c.dir.file("set.der"));
    // A view of der's own buffer. It is only read, so it must not go through QXTK_BINSTR_Delete.
    BINSTR set = bin(der);
    int count = 0;
    ASSERT_EQ(QXTK_UTIL_GetObjectCount(c.h, &set, &count), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(count, 3);
    const std::string want[] = {std::string("\x00\xff\x10", 3), "second", "third"};
    for (int i = 0; i < 3; ++i) {
        BINSTR obj{nullptr, 0};
        ASSERT_EQ(QXTK_UTIL_GetObject(c.h, &set, i, &obj), 0u) << i;
        EXPECT_EQ(readOut(obj), want[i]) << i;
    }
    // Appending keeps the earlier items and their order.
    std::string copy = der;
    // AddObject replaces the data of the set it is given, so the set to be extended is first
    // copied into a record of the library's own; the view above would not do.
    BINSTR grown{nullptr, 0};
    ASSERT_EQ(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(&copy[0]), static_cast<int>(copy.size()), &grown),
              0u);
    std::string extra = "fourth";
    BINSTR obj = bin(extra);
    ASSERT_EQ(QXTK_UTIL_AddObject(c.h, &obj, &grown), 0u);
    ASSERT_EQ(QXTK_UTIL_GetObjectCount(c.h, &grown, &count), 0u);
    EXPECT_EQ(count, 4);
    BINSTR last{nullptr, 0};
    // Index 3 is the new fourth item. Reading index 0 afterwards shows that the append did not put
    // it in front.
    ASSERT_EQ(QXTK_UTIL_GetObject(c.h, &grown, 3, &last), 0u);
    EXPECT_EQ(readOut(last), "fourth");
    ASSERT_EQ(QXTK_UTIL_GetObject(c.h, &grown, 0, &last), 0u);
    EXPECT_EQ(readOut(last), want[0]);
    QXTK_BINSTR_Delete(&grown);
}

TEST(ObjectSet, IndexBeyondAndArgumentErrors) {
    Context c;
    std::string one = "only";
    BINSTR obj = bin(one);
    BINSTR set{nullptr, 0};
    ASSERT_EQ(QXTK_UTIL_AddObject(c.h, &obj, &set), 0u);
    BINSTR out{nullptr, 0};
    // Indexes count from 0, so 1 is already past the end of a set with one object.
    EXPECT_EQ(QXTK_UTIL_GetObject(c.h, &set, 1, &out), 7502u);
    // The text as code page 949 bytes, turned into UTF-8 by iconv.
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_UTIL_GetObject] 객체 집합에는 1개의 객체를 포함하고 있으므로 1번째(0-base) 객체는 획득할 수 "
              "없습니다.");
    EXPECT_EQ(out.data, nullptr);
    QXTK_BINSTR_Delete(&set);

    std::string junk = "not a set";
    BINSTR bad = bin(junk);
    int count = 0;
    // The calls are stored as functions so that each runs inside the loop, directly before its
    // error text is read; the next failure would overwrite it.
    struct Row {
        const char* name;
        std::function<unsigned int()> call;
        unsigned int rc;
        const char* text;
    };
    // A record without data is treated like a missing argument and gives 1004.
    BINSTR empty{nullptr, 0};
    // Several rows pass the undecodable set together with a bad argument and expect 1004, not
    // 7500: arguments are checked before the set is decoded.
    const Row rows[] = {
        {"count_bad", [&] { return QXTK_UTIL_GetObjectCount(c.h, &bad, &count); }, 7500,
         "[QXTK_UTIL_GetObjectCount] 잘못된 객체 집합 형식입니다."},
        {"get_bad", [&] { return QXTK_UTIL_GetObject(c.h, &bad, 0, &out); }, 7500,
         "[QXTK_UTIL_GetObject] 잘못된 객체 집합 형식입니다."},
        {"add_bad", [&] { return QXTK_UTIL_AddObject(c.h, &obj, &bad); }, 7500,
         "[QXTK_UTIL_AddObject] 잘못된 객체 집합 형식입니다."},
        {"get_negative_before_decoding", [&] { return QXTK_UTIL_GetObject(c.h, &bad, -1, &out); }, 1004,
         "[QXTK_UTIL_GetObject] nIndex가 0보다 작습니다."},
        {"count_no_set", [&] { return QXTK_UTIL_GetObjectCount(c.h, &empty, &count); }, 1004,
         "[QXTK_UTIL_GetObjectCount] 객체 집합을 지정해 주세요."},
        {"count_null_out", [&] { return QXTK_UTIL_GetObjectCount(c.h, &bad, nullptr); }, 1004,
         "[QXTK_UTIL_GetObjectCount] pCnt의 포인터가 NULL입니다."},
        {"get_null_out", [&] { return QXTK_UTIL_GetObject(c.h, &bad, 0, nullptr); }, 1004,
         "[QXTK_UTIL_GetObject] pObj의 포인터가 NULL입니다."},
        {"add_no_object", [&] { return QXTK_UTIL_AddObject(c.h, &empty, &bad); }, 1004,
         "[QXTK_UTIL_AddObject] 추가할 객체를 지정해 주세요."},
        {"add_null_set", [&] { return QXTK_UTIL_AddObject(c.h, &obj, nullptr); }, 1004,
         "[QXTK_UTIL_AddObject] pObjs의 포인터가 NULL입니다."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), r.rc);
        EXPECT_EQ(errorTextUtf8(c.h), r.text);
    }
    // A failed append leaves the caller's record as it was.
    EXPECT_EQ(bad.data, reinterpret_cast<unsigned char*>(&junk[0]));
    // Without a handle there is no context to hold a message, so only the code is checked. This
    // check comes first: the set passed to AddObject was released above and is not looked at.
    EXPECT_EQ(QXTK_UTIL_GetObjectCount(nullptr, &bad, &count), 1001u);
    EXPECT_EQ(QXTK_UTIL_GetObject(nullptr, &bad, 0, &out), 1001u);
    EXPECT_EQ(QXTK_UTIL_AddObject(nullptr, &obj, &set), 1001u);
}

// Sets carry private keys: at every log level only sizes reach the log.
TEST(ObjectSet, KeysNeverInTheLog) {
    // Both levels run the same calls, including a failing one, because error paths write to the
    // log too.
    for (const char* level : {"DEBUG", "EXAM"}) {
        SCOPED_TRACE(level);
        Context c(std::string("[LOG_INFO]\nLOG_LEVEL = ") + level + "\nLOG_TYPE = FILE\nLOG_PATH = \n");
        const std::string key = "PRIVATE-KEY-\x01\x02\x03-0123456789abcdef-SECRET";
        BINSTR obj = bin(key);
        BINSTR set{nullptr, 0};
        ASSERT_EQ(QXTK_UTIL_AddObject(c.h, &obj, &set), 0u);
        // Added twice so that index 1 exists and the second add has to decode a set that already
        // contains the key.
        ASSERT_EQ(QXTK_UTIL_AddObject(c.h, &obj, &set), 0u);
        int count = 0;
        ASSERT_EQ(QXTK_UTIL_GetObjectCount(c.h, &set, &count), 0u);
        BINSTR got{nullptr, 0};
        ASSERT_EQ(QXTK_UTIL_GetObject(c.h, &set, 1, &got), 0u);
        // The failing read must leave got alone: the line after it still reads the key from the
        // successful read.
        EXPECT_EQ(QXTK_UTIL_GetObject(c.h, &set, 5, &got), 7502u);
        EXPECT_EQ(readOut(got), key);
        // Copied before the release, because its first bytes are one of the texts searched for
        // below.
        const std::string setText = str(set);
        QXTK_BINSTR_Delete(&set);
        std::string log;
        ASSERT_EQ(qxtest::runCommand("cat " + qxtest::shq(c.dir.path()) + "/qxtk_*.log", &log), 0);
        // Proves that the log covers these calls at this level; without it, an empty log would
        // pass the searches below.
        if (std::string(level) == "DEBUG") {
            EXPECT_NE(log.find("QXTK_UTIL_GetObject"), std::string::npos);
        }
        // Looks for the key as plain text and as upper-case hex, and for the start of the set. The
        // key has 39 bytes, so each item takes 41 and the set begins 30 52 04 27, followed by the
        // first four letters of the key.
        for (const std::string& needle : {std::string("PRIVATE-KEY"), std::string("0123456789abcdef"),
                                          hexOf("PRIVATE-KEY"), hexOf("0123456789abcdef"), hexOf(setText.substr(0, 8))})
            EXPECT_EQ(log.find(needle), std::string::npos) << needle;
    }
}

// ---------------------------------------------------------------------------
// DN comparison and the unsupported families

TEST(CompareDN, Table) {
    Context c;
    struct Row {
        const char* name;
        const char* dn1;
        const char* dn2;
        // 0 for equal names, 7503 for different ones, 1004 for a name that is not given. Spacing
        // and the case of the values do not count as a difference, but an additional component
        // does.
        unsigned int rc;
        const char* text;
    } rows[] = {
        {"same", "cn=CA1,o=QXTest,c=KR", "cn=CA1,o=QXTest,c=KR", 0, "<none>"},
        {"spacing_and_case", "cn=CA1,o=QXTest,c=KR", "cn=CA1, o=QXTEST, c=KR", 0, "<none>"},
        {"other_cn", "cn=CA1,o=QXTest,c=KR", "cn=CA2,o=QXTest,c=KR", 7503, "[QXTK_UTIL_CompareDN] 서로 다른 DN입니다."},
        {"other_organisation", "cn=CA1,o=QXTest,c=KR", "cn=CA1,o=Other,c=KR", 7503,
         "[QXTK_UTIL_CompareDN] 서로 다른 DN입니다."},
        {"extra_rdn", "cn=CA1,o=QXTest,c=KR", "cn=CA1,ou=Unit,o=QXTest,c=KR", 7503,
         "[QXTK_UTIL_CompareDN] 서로 다른 DN입니다."},
        {"first_empty", "", "cn=CA1", 1004, "[QXTK_UTIL_CompareDN] DN1을 지정해 주세요."},
        {"first_null", nullptr, "cn=CA1", 1004, "[QXTK_UTIL_CompareDN] DN1을 지정해 주세요."},
        {"second_empty", "cn=CA1", "", 1004, "[QXTK_UTIL_CompareDN] DN2을 지정해 주세요."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(QXTK_UTIL_CompareDN(c.h, const_cast<char*>(r.dn1), const_cast<char*>(r.dn2)), r.rc);
        if (r.rc != 0) {
            EXPECT_EQ(errorTextUtf8(c.h), r.text);
        }
    }
    EXPECT_EQ(QXTK_UTIL_CompareDN(nullptr, const_cast<char*>("a"), const_cast<char*>("a")), 1001u);
}

TEST(NotOffered, AnswerUnsupportedWhateverTheArguments) {
    Context c;
    std::string s = "x";
    BINSTR b = bin(s);
    struct Row {
        // Serves as the trace label and as the function name expected in the brackets of the
        // message.
        const char* name;
        // Takes the handle as a parameter so that the same call can be made with a real context
        // and with null.
        std::function<unsigned int(void*)> call;
    };
    const Row rows[] = {
        {"QXTK_UNI_VerifySignData", [](void* h) { return QXTK_UNI_VerifySignData(h, nullptr, nullptr, nullptr); }},
        {"QXTK_UNI_DecryptEnvData",
         [&](void* h) { return QXTK_UNI_DecryptEnvData(h, &b, nullptr, &b, nullptr); }},
        {"QXTK_WPKI_VerifyCert", [](void* h) { return QXTK_WPKI_VerifyCert(h, nullptr); }},
        {"QXTK_WPKI_SignData", [&](void* h) { return QXTK_WPKI_SignData(h, &b, &b, &b, nullptr); }},
        {"QXTK_WPKI_VerifyData", [](void* h) { return QXTK_WPKI_VerifyData(h, nullptr, nullptr, nullptr); }},
        {"QXTK_WPKI_EncryptData",
         [&](void* h) { return QXTK_WPKI_EncryptData(h, nullptr, &b, -1, nullptr, nullptr, nullptr); }},
        {"QXTK_WPKI_DecryptData", [](void* h) { return QXTK_WPKI_DecryptData(h, nullptr, nullptr, nullptr, nullptr); }},
        {"QXTK_CERT_Verify2", [](void* h) { return QXTK_CERT_Verify2(h, 1, nullptr); }},
        {"QXTK_CERT_SimpleVerify", [&](void* h) { return QXTK_CERT_SimpleVerify(h, 0, &b); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(c.h), 1013u);
        EXPECT_EQ(errorTextUtf8(c.h), std::string("[") + r.name + "] 해당 기능을 지원하지 않습니다.");
        // The handle is checked before the answer that the function is not supported.
        EXPECT_EQ(r.call(nullptr), 1001u);
    }
}

// ---------------------------------------------------------------------------
// Time texts

TEST(Str2Time, AgainstTimegmInSeoul) {
    ASSERT_TRUE(kSeoul);
    struct Row {
        const char* text;
        // The same digits for calendar.timegm, which reads them as UTC. Month 13 of 2025 is
        // written as January 2026, because str2Time lets the month run over into the next year.
        const char* py;  // calendar.timegm tuple, or "" for a refusal
        // True for texts without a final Z or z, which are Seoul time. Another letter in that
        // place, as in the X row, is also read as local time.
        bool local;
        const char* refusal;
    } rows[] = {
        {"20260315123456", "(2026,3,15,12,34,56)", true, nullptr},
        {"20260315123456Z", "(2026,3,15,12,34,56)", false, nullptr},
        {"20260315123456z", "(2026,3,15,12,34,56)", false, nullptr},
        {"20260315123456X", "(2026,3,15,12,34,56)", true, nullptr},
        {"20251301000000Z", "(2026,1,1,0,0,0)", false, nullptr},
        {"19700101000050Z", "(1970,1,1,0,0,50)", false, nullptr},
        {"20380119031407Z", "(2038,1,19,3,14,7)", false, nullptr},
        {"20380119031407", "(2038,1,19,3,14,7)", true, nullptr},
        // The range is judged on the digits read as UTC, before the offset.
        {"20380119121407", "", false, "1970년 이전 시간이나 2038년 1월 19일 03:14:07이후 시간은 지원하지 않습니다."},
        {"2026031512345", "", false, "시간은 YYYYMMDDhhmmss 또는 YYYYMMDDhhmmssZ형식으로 설정해야 합니다."},
        {"2026031512345678", "", false, "시간은 YYYYMMDDhhmmss 또는 YYYYMMDDhhmmssZ형식으로 설정해야 합니다."},
        {"19691231235959Z", "", false, "1970년 이전 시간이나 2038년 1월 19일 03:14:07이후 시간은 지원하지 않습니다."},
        {"19700101000049Z", "", false, "1970년 이전 시간이나 2038년 1월 19일 03:14:07이후 시간은 지원하지 않습니다."},
        {"20380119031408Z", "", false, "1970년 이전 시간이나 2038년 1월 19일 03:14:07이후 시간은 지원하지 않습니다."},
    };
    // Only accepted rows add a print line, so the output has one number for each of them, in table
    // order. The appended (0,0,0) fills the tuple up to the nine fields of a time tuple.
    std::string script = "import calendar\n";
    for (const Row& r : rows)
        if (r.py[0]) script += std::string("print(calendar.timegm(") + r.py + "+(0,0,0)))\n";
    qxtest::TempDir d;
    qxtest::writeFile(d.file("t.py"), script);
    std::string out;
    ASSERT_EQ(qxtest::runCommand("python3 " + qxtest::shq(d.file("t.py")), &out), 0) << out;
    std::vector<long> want;
    // Each number ends with the line feed that print writes, so the search for it finds one for
    // each line.
    for (size_t at = 0; at < out.size();) {
        size_t e = out.find('\n', at);
        want.push_back(std::atol(out.substr(at, e - at).c_str()));
        at = e + 1;
    }
    Context c;
    // Counts accepted rows only. Refused rows leave the loop body early, which keeps k in step
    // with want.
    size_t k = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        long t = 0;
        unsigned int rc = qxtk::str2Time(c.ctx(), "F", r.text, &t);
        if (r.refusal) {
            EXPECT_EQ(rc, 3004u);
            EXPECT_EQ(errorTextUtf8(c.h), std::string("[F] ") + r.refusal);
            continue;
        }
        ASSERT_EQ(rc, 0u) << errorTextUtf8(c.h);
        // Seoul is nine hours ahead, so a local text lies 32400 seconds before the same digits in
        // UTC: 20380119031407 gives 2147483647 - 32400 = 2147451247.
        EXPECT_EQ(t, want[k++] - (r.local ? 9 * 3600 : 0));
    }
}

// ---------------------------------------------------------------------------
// Settings

TEST(Settings, VerifyEnv1Table) {
    struct Row {
        const char* name;
        int range, flags;
        const char* url;
        unsigned int rc;
        // The state expected after the call, also after a refused one. A context starts with range
        // 1 and flags 7.
        uint32_t wantRange, wantFlags;
        const char* text;
    } rows[] = {
        {"range3_refused_flags_kept", 3, 2, nullptr, 1013, 1, 2,
         "[QXTK_CERT_SetVerifyEnv1] 서버용 툴킷에서만 인증서 검증 범위를 지정할 수 있습니다."},
        {"range4_refused", 4, 0, nullptr, 1013, 1, 0,
         "[QXTK_CERT_SetVerifyEnv1] 서버용 툴킷에서만 인증서 검증 범위를 지정할 수 있습니다."},
        {"range0_flags_only", 0, 5, nullptr, 0, 1, 5, "<none>"},
        {"strict_range", 0x21, 7, "", 0, 0x21, 7, "<none>"},
        {"simple_range", 0x40, 1, nullptr, 0, 0x40, 1, "<none>"},
        {"ocsp_url_refused_rest_kept", 0x11, 4, "http://127.0.0.1:1/ocsp", 1013, 0x11, 4,
         "[QXTK_CERT_SetVerifyEnv1] 서버용 툴킷에서만 OCSP URL을 직접 지정할 수 있습니다."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Context c;
        EXPECT_EQ(c.ctx()->nCheckFlag, 7u);
        // Settings are stored piece by piece: a refused range leaves range 1 but the flags are
        // taken over, range 0 changes only the flags, and a refused OCSP URL comes after both have
        // been stored.
        EXPECT_EQ(QXTK_CERT_SetVerifyEnv1(c.h, r.range, r.flags, true, const_cast<char*>(r.url)), r.rc);
        EXPECT_EQ(c.ctx()->nVerifyRange, r.wantRange);
        EXPECT_EQ(c.ctx()->nCheckFlag, r.wantFlags);
        EXPECT_EQ(errorTextUtf8(c.h), r.text);
    }
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv1(nullptr, 1, 1, false, nullptr), 1001u);
}

TEST(Settings, VerifyEnv2TimeStaysAndListsRefused) {
    Context c;
    std::string crl = "crl";
    BINSTR b = bin(crl);
    // The revocation list is refused, but the time in the same call has been stored by then.
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, const_cast<char*>("20300101000000Z"), nullptr, &b), 1013u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_SetVerifyEnv2] 서버용 툴킷에서만 ARL, CRL을 지정할 수 있습니다.");
    // 2030-01-01 00:00:00 UTC. The next call gives 09:00 without a Z, which in Seoul is the same
    // instant, so the value must not move.
    EXPECT_EQ(c.ctx()->tVerifyTime, 1893456000);
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, const_cast<char*>("20300101090000"), &b, nullptr), 1013u);
    EXPECT_EQ(c.ctx()->tVerifyTime, 1893456000);
    // An empty text leaves the time; a malformed one fails and leaves it too.
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, const_cast<char*>(""), nullptr, nullptr), 0u);
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(c.ctx()->tVerifyTime, 1893456000);
    // Four digits are neither of the two accepted lengths, so the call fails before it touches the
    // stored time.
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, const_cast<char*>("2030"), nullptr, nullptr), 3004u);
    EXPECT_EQ(errorTextUtf8(c.h),
              "[QXTK_CERT_SetVerifyEnv2] 시간은 YYYYMMDDhhmmss 또는 YYYYMMDDhhmmssZ형식으로 설정해야 합니다.");
    EXPECT_EQ(c.ctx()->tVerifyTime, 1893456000);
    // One day later, which shows that a new valid time replaces the old one: 86400 seconds more.
    EXPECT_EQ(QXTK_CERT_SetVerifyEnv2(c.h, const_cast<char*>("20300102000000Z"), nullptr, nullptr), 0u);
    EXPECT_EQ(c.ctx()->tVerifyTime, 1893456000 + 86400);
}

TEST(Settings, TrustedCertsListAndCaPubs) {
    Context c;
    std::string t = ctlFile("t"), r = ctlFile("r"), junk = "not a certificate";
    // Views of the strings declared above, which therefore must not change while the records are
    // in use.
    BINSTR bt = bin(t), br = bin(r), bj = bin(junk), none{nullptr, 0};
    EXPECT_EQ(QXTK_CERT_AddTrustedCert(c.h, &none), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_AddTrustedCert] 신뢰하는 최상위 인증기관 인증서를 지정하세요.");
    // Decoded when it is added, unlike the set given to SetCaPubs further down, which is stored
    // unread.
    EXPECT_EQ(QXTK_CERT_AddTrustedCert(c.h, &bj), 1500u);
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &bt), 0u) << errorTextUtf8(c.h);
    ASSERT_NE(c.ctx()->pTrustedCerts, nullptr);
    {
        // The stored value is an encoded list, not a bare certificate, so even a single entry has
        // to be decoded before it can be compared.
        PPlainText list;
        ASSERT_EQ(list.fromASN1Object(*c.ctx()->pTrustedCerts), 0);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(text(list.get(0)), t);
    }
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &br), 0u);
    // The same certificate a second time: duplicates are not filtered, so the list grows to t, r,
    // t.
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &bt), 0u);
    PPlainText list;
    ASSERT_EQ(list.fromASN1Object(*c.ctx()->pTrustedCerts), 0);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(text(list.get(1)), r);
    EXPECT_EQ(text(list.get(2)), t);
    // A stored list that no longer decodes is reported, not extended.
    *c.ctx()->pTrustedCerts = "broken";
    // The existing list is decoded before an entry is appended, which is where the broken one is
    // noticed.
    EXPECT_EQ(QXTK_CERT_AddTrustedCert(c.h, &bt), 1508u);

    EXPECT_EQ(QXTK_CERT_SetCaPubs(c.h, &none), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_CERT_SetCaPubs] 상위 인증서 목록(CaPubs)을 지정해 주세요.");
    EXPECT_EQ(c.ctx()->pCaPubs, nullptr);
    ASSERT_EQ(QXTK_CERT_SetCaPubs(c.h, &bj), 0u);  // not checked when stored
    // Replaces the set stored just before; the two are not joined.
    ASSERT_EQ(QXTK_CERT_SetCaPubs(c.h, &bt), 0u);
    EXPECT_EQ(text(*c.ctx()->pCaPubs), t);
    EXPECT_EQ(QXTK_CERT_FreeCaPubs(c.h), 0u);
    EXPECT_EQ(c.ctx()->pCaPubs, nullptr);
    // Freeing again when nothing is stored succeeds, so callers need not keep track.
    EXPECT_EQ(QXTK_CERT_FreeCaPubs(c.h), 0u);
    EXPECT_EQ(QXTK_CERT_FreeCaPubs(nullptr), 1001u);
    EXPECT_EQ(QXTK_CERT_AddTrustedCert(nullptr, &bt), 1001u);
}

// ---------------------------------------------------------------------------
// Memory cache

TEST(PathCache, GrowsReplacesAndDropsTheOldest) {
    Context c;
    QXTOOLKIT_CTX* ctx = c.ctx();
    // While the cache is below its limit, a key stays at the index at which it was stored, which
    // the next loop relies on.
    for (int i = 0; i < 11; ++i) {
        ByteString key(("key" + std::to_string(i)).c_str()), path(("path" + std::to_string(i)).c_str());
        ASSERT_EQ(qxtk::setCertPath(ctx, key, path), 0u);
    }
    EXPECT_EQ(ctx->nPathCount, 11);
    for (int i = 0; i < 11; ++i) {
        int at = qxtk::getCertPathIndex(ctx, ("key" + std::to_string(i)).c_str());
        ASSERT_EQ(at, i);
        EXPECT_EQ(text(ctx->pPathCache[at]), "path" + std::to_string(i));
    }
    EXPECT_EQ(qxtk::getCertPathIndex(ctx, "key11"), -1);
    // Keys must match in full: "key" is the beginning of each stored key and still is not found.
    EXPECT_EQ(qxtk::getCertPathIndex(ctx, "key"), -1);
    // A stale path stored again under its key replaces the old one.
    ByteString key("key3"), fresh("fresh");
    // Storing under a known key overwrites that entry, so the count stays at 11.
    ASSERT_EQ(qxtk::setCertPath(ctx, key, fresh), 0u);
    EXPECT_EQ(ctx->nPathCount, 11);
    EXPECT_EQ(text(ctx->pPathCache[qxtk::getCertPathIndex(ctx, "key3")]), "fresh");
    // Bounded: the oldest keys go first.
    for (int i = 11; i < qxtk::kMaxCachedPaths + 5; ++i) {
        // Adds keys up to kMaxCachedPaths + 4. Together with key0 to key10 that makes five more
        // distinct keys than the cache can hold.
        ByteString k(("key" + std::to_string(i)).c_str()), p(("path" + std::to_string(i)).c_str());
        ASSERT_EQ(qxtk::setCertPath(ctx, k, p), 0u);
    }
    EXPECT_EQ(ctx->nPathCount, qxtk::kMaxCachedPaths);
    // key0 to key4 are gone, and key3 is among them although it was stored afresh above: the age
    // of an entry counts from its first storing, not from its last replacement.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(qxtk::getCertPathIndex(ctx, ("key" + std::to_string(i)).c_str()), -1) << i;
    for (int i = 5; i < qxtk::kMaxCachedPaths + 5; ++i) {
        // Looked up again for each key, because dropping the oldest entries may have moved the
        // others.
        int at = qxtk::getCertPathIndex(ctx, ("key" + std::to_string(i)).c_str());
        ASSERT_GE(at, 0) << i;
        EXPECT_EQ(text(ctx->pPathCache[at]), i == 3 ? "fresh" : "path" + std::to_string(i));
    }
}

// ---------------------------------------------------------------------------
// CA paths over the directory

struct PathServers {
    // Declared before the servers, so the folder is destroyed after them.
    qxtest::TempDir dir;
    // Held by pointer so that stop() can end it while the certificates in der stay usable.
    std::unique_ptr<dirtest::HttpServer> http;
    std::unique_ptr<dirtest::Slapd> slapd;
    int ldapPort = 0;
    std::string error;
    std::map<std::string, std::string> der;

    // The web server is started first because its port is written into the certificates.
    PathServers() : http(new dirtest::HttpServer) {
        ldapPort = dirtest::freePort();
        // No server is started on this port; the generator needs a number for the certificates
        // that name a dead address.
        const int dead = dirtest::freePort();
        const std::string w = dir.path();
        std::string out;
        // Standard error is merged into out for the error text. On failure the constructor returns
        // without a directory server, so a test has to assert that error is empty before it goes
        // on.
        if (qxtest::runCommand("cd " + qxtest::shq(w) + " && python3 " + qxtest::shq(kDir + "make_chains.py") + " " +
                                   qxtest::shq(kDir) + " " + std::to_string(ldapPort) + " " +
                                   std::to_string(http->port()) + " " + std::to_string(dead) + " 2>&1",
                               &out) != 0) {
            error = "make_chains.py: " + out;
            return;
        }
        for (const char* n : {"root", "ca1", "ca2", "ee_ldap", "ee_aia_http", "lookalike", "ee_lookalike", "ee_root",
                              "ee_expired", "ee_outlives", "ee_root_expired", "ca1_expired", "ca1_revoked"})
            der[n] = fileText(dir.file(std::string(n) + ".der"));
        // Appends the LDIF form for a value read from a file, so that binary certificates need no
        // base64.
        auto f = [&](const std::string& path) { return ":< file://" + path + "\n"; };
        std::string ldif = "dn: c=KR\nobjectClass: country\nc: KR\n\n"
                           "dn: o=QXTest,c=KR\nobjectClass: organization\no: QXTest\n\n";
        // attrs ends with a line feed; the additional one leaves the empty line that closes the
        // record.
        auto entry = [&](const std::string& cn, const std::string& attrs) {
            ldif += "dn: cn=" + cn + ",o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiCA\ncn: " + cn +
                    "\n" + attrs + "\n";
        };
        // The revocation list in this entry is what lets a verification with flag 1 reject the
        // revoked CA in StalePathIsReplacedByAFreshOne.
        entry("Root", "cACertificate;binary" + f(dir.file("root.der")) + "authorityRevocationList;binary" +
                          f(kDir + "root_arl.der"));
        // The entry holds the genuine CA only. The expired and the revoked variant are loaded into
        // der for tests to plant, but they are not served.
        entry("CA1", "cACertificate;binary" + f(dir.file("ca1.der")));
        entry("CA2", "cACertificate;binary" + f(dir.file("ca2.der")));
        slapd.reset(new dirtest::Slapd(dir, ldapPort, ldif));
        if (!slapd->ok()) error += slapd->error();
        // The look-alike is reachable over the web server only; the directory's Root entry holds
        // the genuine root.
        for (const char* n : {"root", "ca1", "lookalike"})
            http->route(std::string("/") + n + ".der", dirtest::HttpServer::ok(der[n]));
    }
    // Afterwards http is null, so its port has to be read before. ldapPort and der remain valid.
    void stop() {
        slapd.reset();
        http.reset();
    }
};

// The chain openssl prints for cert, root first, as DER texts.
std::vector<std::string> opensslChain(PathServers& s, const std::string& cert, const std::vector<std::string>& cas) {
    // The CAs are offered as untrusted and only the root is a trust anchor, so openssl builds the
    // chain itself instead of repeating the given list.
    std::string untrusted;
    for (const std::string& n : cas) untrusted += fileText(s.dir.file(n + ".pem"));
    qxtest::writeFile(s.dir.file("untrusted.pem"), untrusted);
    std::string out;
    if (qxtest::openssl("verify -show_chain -CAfile " + qxtest::shq(s.dir.file("root.pem")) + " -untrusted " +
                            qxtest::shq(s.dir.file("untrusted.pem")) + " " + qxtest::shq(s.dir.file(cert + ".pem")),
                        &out) != 0)
        return {};
    // "depth=N: <subject>" lines, leaf first: the CAs from the root down.
    std::vector<std::string> chain;
    size_t at = 0;
    // Takes the common name from lines such as "depth=1: C = KR, O = QXTest, CN = CA1
    // (untrusted)".
    while ((at = out.find("depth=", at)) != std::string::npos) {
        size_t eol = out.find('\n', at);
        std::string line = out.substr(at, eol - at);
        at = eol;
        size_t cn = line.find("CN");
        if (cn == std::string::npos) continue;
        // Skips blanks and the equals sign, so both "CN = CA1" and "CN=CA1" work.
        std::string name = line.substr(line.find_first_not_of(" =", cn + 2));
        // Cuts off what may follow the name: the next component or a remark such as "(untrusted)".
        name = name.substr(0, name.find_first_of(" ,("));
        for (const char* n : {"root", "ca1", "ca2"}) {
            // Maps the file name to the common name: "root" to "Root", and "ca1" to "CA1" through
            // its third character. Names outside the list, such as the end entity's, are passed
            // over.
            std::string want = std::string(n) == "root" ? "Root" : std::string("CA") + n[2];
            // openssl prints the leaf first; inserting at the front turns that into the root-first
            // order of the stored paths.
            if (name == want) chain.insert(chain.begin(), s.der[n]);
        }
    }
    return chain;
}

std::vector<std::string> elements(const std::string& set) {
    std::vector<std::string> out;
    ByteString b = bytes(set);
    RPCaPubs pubs;
    // A set that does not decode gives an empty list, so comparing it with an expected chain fails
    // instead of crashing.
    if (pubs.fromASN1Object(b) != 0) return out;
    for (int i = 0; i < pubs.count(); ++i) out.push_back(text(pubs.get(i)));
    return out;
}

// A context of the work directory that trusts the chains' root, with no
// revocation checks.
struct Trusting : SharedContext {
    Trusting(const std::string& dir, PathServers& s) : SharedContext(dir) {
        // Has to be set before the first verification: it decides whether addresses named in the
        // certificate are used to fetch its issuer.
        ctx()->ucOption = 1;
        BINSTR root = bin(s.der["root"]);
        // EXPECT and not ASSERT, because a constructor cannot use the fatal form, which returns
        // from the function.
        EXPECT_EQ(QXTK_CERT_AddTrustedCert(h, &root), 0u);
        // Flags 0 switch off the revocation checks that a new context has on. A test that needs
        // them calls SetVerifyEnv1 again.
        EXPECT_EQ(QXTK_CERT_SetVerifyEnv1(h, 0x11, 0, false, nullptr), 0u);  // no policy asked for
    }
    // type is the intended use of the certificate: the tables below pass 1 for signing, 2 for key
    // management and 0 where no particular use is asked for. The optional outputs are left null.
    unsigned int verify(const std::string& cert, int type = 0) {
        BINSTR b = bin(cert);
        return QXTK_CERT_Verify(h, &b, type, nullptr, 0, nullptr, nullptr);
    }
};

TEST(CaPubs, NetworkThenFileThenMemory) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    qxtest::TempDir work;
    // The file is named after the cache key, the DN of the issuer, so certificates of the same CA
    // share one stored path.
    const std::string file = work.path() + "/cache/CaPubs/cn=CA1,o=QXTest,c=KR.cpb";
    std::string first;
    {
        Trusting a(work.path(), s);
        ByteString cert = bytes(s.der["ee_ldap"]), set, k;
        // Overwritten with the place the path came from. -1 serves as a start value that differs
        // from the expected codes.
        int source = -1;
        ASSERT_EQ(qxtk::readCaPubs(a.ctx(), "F", 0, cert, &set, &source, &k), 0u) << errorTextUtf8(a.h);
        EXPECT_EQ(source, qxtk::kCaPubsFromNetwork);
        EXPECT_EQ(text(k), "cn=CA1,o=QXTest,c=KR");
        first = text(set);
        // The expected chain comes from openssl, so the gathered set is not merely compared with
        // itself.
        std::vector<std::string> want = opensslChain(s, "ee_ldap", {"ca1"});
        ASSERT_EQ(want.size(), 2u);
        EXPECT_EQ(elements(first), want);
        // Fetched is not kept: only a path that validated to a trusted root is.
        EXPECT_FALSE(exists(file));
        EXPECT_EQ(a.ctx()->nPathCount, 0);
        // A successful verification stores the path in both places: the file appears with the
        // bytes fetched before, and the memory cache gets its first entry, index 0.
        ASSERT_EQ(a.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(a.h);
        EXPECT_EQ(fileText(file), first);
        EXPECT_EQ(qxtk::getCertPathIndex(a.ctx(), "cn=CA1,o=QXTest,c=KR"), 0);

        // A longer older file is replaced whole.
        qxtest::writeFile(file, first + std::string(500, 'z'));
        // If the new path were merely written over the start of the file, the 500 added characters
        // would remain behind it.
        ASSERT_EQ(qxtk::keepCertPath(a.ctx(), k, set, false), 0u);
        EXPECT_EQ(fileText(file), first);
    }
    // From here on, a path can only come from what was kept.
    s.stop();
    {
        // A new context over the same folder: its memory cache is empty, so the file is the one
        // place left to answer.
        SharedContext b(work.path());
        b.ctx()->ucOption = 1;
        ByteString cert = bytes(s.der["ee_ldap"]), set, k;
        int source = -1;
        ASSERT_EQ(qxtk::readCaPubs(b.ctx(), "F", 0, cert, &set, &source, &k), 0u) << errorTextUtf8(b.h);
        EXPECT_EQ(source, qxtk::kCaPubsFromFile);
        EXPECT_EQ(text(set), first);
        // Once the verification has stored the composed path, memory answers.
        ASSERT_EQ(qxtk::setCertPath(b.ctx(), k, set), 0u);
        ByteString again;
        ASSERT_EQ(qxtk::readCaPubs(b.ctx(), "F", 0, cert, &again, &source, &k), 0u);
        EXPECT_EQ(source, qxtk::kCaPubsFromMemory);
        EXPECT_EQ(text(again), first);
        // Without a source the caches are passed over: the stopped servers fail.
        EXPECT_NE(qxtk::readCaPubs(b.ctx(), "F", 0, cert, &again, nullptr, &k), 0u);
        const std::string msg = errorTextUtf8(b.h);
        EXPECT_EQ(msg.rfind("[F] 인증서 경로 구축 실패 - [F] ", 0), 0u) << msg;
        // The failed fetch must not remove the stored path.
        EXPECT_EQ(fileText(file), first);
    }
    {
        // The export answers from the file as well.
        SharedContext d(work.path());
        d.ctx()->ucOption = 1;
        BINSTR in = bin(s.der["ee_ldap"]);
        BINSTR out{nullptr, 0};
        // The servers are gone and this context is new, so success here means that the export
        // reads the file too.
        ASSERT_EQ(QXTK_UTIL_GetCertPath(d.h, &in, &out), 0u) << errorTextUtf8(d.h);
        EXPECT_EQ(readOut(out), first);
        EXPECT_EQ(QXTK_UTIL_GetCertPath(d.h, nullptr, &out), 1004u);
        EXPECT_EQ(errorTextUtf8(d.h), "[QXTK_UTIL_GetCertPath] 인증서를 지정해 주세요.");
        EXPECT_EQ(QXTK_UTIL_GetCertPath(d.h, &in, nullptr), 1004u);
        EXPECT_EQ(errorTextUtf8(d.h), "[QXTK_UTIL_GetCertPath] pPath의 포인터가 NULL입니다.");
    }
}

// The files of cache/CaPubs under work, name and content.
std::map<std::string, std::string> cacheFiles(const std::string& work) {
    std::string listing;
    // When the folder does not exist, cd fails, its message is discarded and the listing stays
    // empty, giving an empty map. -A also lists names with a leading dot, so hidden leftovers
    // would show up in the comparisons.
    qxtest::runCommand("cd " + qxtest::shq(work + "/cache/CaPubs") + " 2>/dev/null && ls -A", &listing);
    std::map<std::string, std::string> files;
    size_t at = 0, eol;
    while ((eol = listing.find('\n', at)) != std::string::npos) {
        const std::string name = listing.substr(at, eol - at);
        files[name] = fileText(work + "/cache/CaPubs/" + name);
        at = eol + 1;
    }
    return files;
}

// A certificate under a look-alike of the trusted root (its name, serial
// number and key identifier, another key) whose issuer address serves that
// look-alike: its check fails and keeps nothing. The genuine root's
// certificate then passes in a new context, and its path is kept; a
// look-alike check after that neither uses nor drops it. A look-alike path
// planted in the file (as an earlier version could leave it) is dropped by
// the check that fails on it, which then passes on a path fetched afresh.
TEST(CaPubs, LookAlikeRootIsNeverKeptNorDecides) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    qxtest::TempDir work;
    const std::string file = work.path() + "/cache/CaPubs/cn=Root,o=QXTest,c=KR.cpb";
    {
        Trusting a(work.path(), s);
        // The issuer has the same name as the trusted root, so an answer based on the name alone
        // would accept it.
        EXPECT_NE(a.verify(s.der["ee_lookalike"]), 0u);
        EXPECT_TRUE(cacheFiles(work.path()).empty());
        EXPECT_EQ(a.ctx()->nPathCount, 0);
    }
    {
        Trusting b(work.path(), s);
        EXPECT_EQ(b.verify(s.der["ee_root"]), 0u) << errorTextUtf8(b.h);
        // The certificate is issued by the root directly, so the kept path is the root alone.
        EXPECT_EQ(elements(fileText(file)), std::vector<std::string>{s.der["root"]});
        // Both certificates share one cache key, since their issuers have the same name. The
        // failing check runs between two passing ones to show that it neither replaces nor removes
        // the kept path.
        EXPECT_NE(b.verify(s.der["ee_lookalike"]), 0u);
        EXPECT_EQ(b.verify(s.der["ee_root"]), 0u) << errorTextUtf8(b.h);
    }
    // The single file that is allowed to exist; the later blocks must end with exactly this
    // content.
    const std::map<std::string, std::string> kept = cacheFiles(work.path());
    EXPECT_EQ(kept.size(), 1u);
    {
        Trusting c(work.path(), s);
        EXPECT_NE(c.verify(s.der["ee_lookalike"]), 0u);
        EXPECT_EQ(cacheFiles(work.path()), kept);
    }
    // Wraps the look-alike in a SEQUENCE by hand: tag 30, then 82 for two length bytes, high byte
    // first. A certificate of 800 bytes (0x0320) would get the header 30 82 03 20. This form fits
    // sizes from 256 to 65535.
    qxtest::writeFile(file, "\x30\x82" + std::string(1, static_cast<char>(s.der["lookalike"].size() >> 8)) +
                                std::string(1, static_cast<char>(s.der["lookalike"].size() & 0xFF)) +
                                s.der["lookalike"]);
    {
        Trusting d(work.path(), s);
        EXPECT_EQ(d.verify(s.der["ee_root"]), 0u) << errorTextUtf8(d.h);
        // The planted content is gone and the genuine path is back, byte for byte as it was kept
        // before.
        EXPECT_EQ(cacheFiles(work.path()), kept);
    }
}

// A path as the caches keep it: DER SEQUENCE OF the certificates.
std::string pathOf(const std::vector<std::string>& certs) {
    ASN1Sequence seq;
    for (const std::string& c : certs) {
        // addComponent takes the ByteString by name, so the string is converted into a local
        // first. The position -1 appends, which keeps the order of certs; the root has to come
        // first.
        ByteString b = bytes(c);
        EXPECT_EQ(seq.addComponent(b, -1), 0);
    }
    return text(seq.toASN1Object());
}

// The memory cache's path under key, or "" when there is none.
std::string memoryPath(QXTOOLKIT_CTX* ctx, const char* key) {
    // -1 means that the key is not there, and it has to be ruled out before it is used as an
    // index.
    const int at = qxtk::getCertPathIndex(ctx, key);
    return at < 0 ? std::string() : text(ctx->pPathCache[at]);
}

// Certificates a caller may hand in only to have them refused (an expired
// one under the kept CA, one that outlives it, an expired one under the
// root, the root itself as
// a signing and as a key-management certificate) fail as they should and
// leave the paths kept for the genuine ones, in memory and on disk: with the
// directory gone afterwards, the genuine certificates still verify, in the
// same context and in a new one.
TEST(CaPubs, RefusedCertificatesLeaveTheKeptPaths) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    qxtest::TempDir work;
    const char* ca1 = "cn=CA1,o=QXTest,c=KR";
    const char* root = "cn=Root,o=QXTest,c=KR";
    Trusting a(work.path(), s);
    // Fills both caches with one path for each issuer, CA1 and the root. The rest of the test
    // compares against this state.
    ASSERT_EQ(a.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(a.h);
    ASSERT_EQ(a.verify(s.der["ee_root"]), 0u) << errorTextUtf8(a.h);
    const std::map<std::string, std::string> kept = cacheFiles(work.path());
    ASSERT_EQ(kept.size(), 2u);
    // Copied out as text, so later changes in the cache cannot change what is compared.
    const std::string ca1Path = memoryPath(a.ctx(), ca1), rootPath = memoryPath(a.ctx(), root);
    ASSERT_EQ(elements(ca1Path), (std::vector<std::string>{s.der["root"], s.der["ca1"]}));
    ASSERT_EQ(elements(rootPath), std::vector<std::string>{s.der["root"]});
    struct Row {
        const char* name;
        std::string cert;
        int type;
        unsigned int code;
    } rows[] = {
        {"expired under CA1", s.der["ee_expired"], 0, 1518},
        {"outliving CA1", s.der["ee_outlives"], 0, 1518},
        {"expired under the root", s.der["ee_root_expired"], 0, 1518},
        // The root names no place its CA path could be fetched from: the
        // check made on the kept path answers.
        {"the root as signing certificate", s.der["root"], 1, 1519},
        {"the root as key-management certificate", s.der["root"], 2, 1519},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The directory still runs during these rows. A refused certificate could therefore cause
        // a new fetch, and the checks after it show that even then the kept paths stay as they
        // are.
        EXPECT_EQ(a.verify(row.cert, row.type), row.code) << errorTextUtf8(a.h);
        EXPECT_EQ(cacheFiles(work.path()), kept);
        EXPECT_EQ(memoryPath(a.ctx(), ca1), ca1Path);
        EXPECT_EQ(memoryPath(a.ctx(), root), rootPath);
    }
    // From here the passing checks can only use what was kept: first in memory, then through a new
    // context in the files.
    s.stop();
    EXPECT_EQ(a.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(a.h);
    EXPECT_EQ(a.verify(s.der["ee_root"]), 0u) << errorTextUtf8(a.h);
    // s is used here for its certificates only, which outlive its servers.
    Trusting b(work.path(), s);
    EXPECT_EQ(b.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(b.h);
    EXPECT_EQ(b.verify(s.der["ee_root"]), 0u) << errorTextUtf8(b.h);
}

// Counts the connections made to a loopback port, closing each at once.
class ConnectionCounter {
public:
    // Takes over the port of a stopped server. Whether that worked is reported by ok(), which
    // callers must check: a counter that is not listening stays at 0 and would make "no fetch"
    // pass for the wrong reason.
    explicit ConnectionCounter(int port) {
        // Close-on-exec, so that programs started during the test do not inherit the socket and
        // keep the port in use.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The server before may have left connections in the TIME_WAIT state on this port, and
        // without SO_REUSEADDR bind could then fail.
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Evaluated from left to right, so a failed step skips the ones after it.
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 16) == 0;
        // Started last, when the socket is already listening, and not at all after a failure,
        // which is why the destructor asks whether the thread can be joined.
        if (m_ok) m_thread = std::thread([this] { serve(); });
    }
    ~ConnectionCounter() {
        // Set before the shutdown: that call wakes the waiting accept with an error, and the loop
        // must then find the flag set, or it would go round again.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The thread uses members of this object, so it must have ended before they are destroyed.
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_ok; }
    int count() const { return m_count; }

private:
    void serve() {
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // Covers both a passing accept error and the shutdown; the loop condition tells them
            // apart.
            if (c < 0) continue;
            // Counted before the connection is closed, so a client that has seen its connection
            // end is already included in count().
            ++m_count;
            ::close(c);
        }
    }
    int m_fd = -1;
    bool m_ok = false;
    // Both values are shared between the serving thread and the test, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::thread m_thread;
};

// With the directory and the web server gone, a certificate refused on a
// kept path gets that refusal's code and text: an end certificate outside
// its own dates at once, without a fetch; the root handed in as a signing or
// key-management certificate once no fresh path could be fetched (it names
// no place to fetch from). A certificate that outlives its CA on the kept
// path is a validity failure of the path, which a renewed CA could mend: it
// gets the answer of the check made again on a fresh path, here the failed
// fetch's. The same in the context that kept the paths (memory) and in a
// new one (the files).
TEST(CaPubs, FailureOnAKeptPathStandsWhenNoFreshPathComes) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    qxtest::TempDir work;
    Trusting a(work.path(), s);
    ASSERT_EQ(a.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(a.h);
    ASSERT_EQ(a.verify(s.der["ee_root"]), 0u) << errorTextUtf8(a.h);
    // Read before stop(), after which the web server object no longer exists.
    const int ldapPort = s.ldapPort, httpPort = s.http->port();
    s.stop();
    // Listening on the old ports makes an attempted fetch visible: it connects, is counted, and
    // then fails because the connection is closed without an answer.
    ConnectionCounter ldap(ldapPort), http(httpPort);
    ASSERT_TRUE(ldap.ok() && http.ok());
    const std::string validity = "[QXTK_CERT_Verify] 인증서 경로 검증 시, 유효기간 검증을 실패하였습니다.";
    const std::string keyUsage = "[QXTK_CERT_Verify] 인증서 경로 검증 시, 키용도 검증을 실패하였습니다.";
    const std::string noPath = "[QXTK_CERT_Verify] 인증서 경로 구축 실패 - ";
    struct Row {
        const char* name;
        std::string cert;
        int type;
        unsigned int code;
        std::string text;  // how the error text begins
        // Whether the check must have tried one of the two ports. The root rows are false although
        // a fresh path is wanted there: with no address in the certificate there is nothing to
        // connect to.
        bool fetches;
    } rows[] = {
        {"expired under CA1", s.der["ee_expired"], 0, 1518, validity, false},
        {"expired under the root", s.der["ee_root_expired"], 0, 1518, validity, false},
        {"outliving CA1", s.der["ee_outlives"], 0, 6005, noPath, true},
        {"the root as signing certificate", s.der["root"], 1, 1519, keyUsage, false},
        {"the root as key-management certificate", s.der["root"], 2, 1519, keyUsage, false},
    };
    // Created after the servers are gone, so its memory cache is empty and the kept files are its
    // only source.
    Trusting b(work.path(), s);
    for (Trusting* t : {&a, &b}) {
        SCOPED_TRACE(t == &a ? "kept in memory" : "kept in the files");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The counters run on across rows and contexts, so each row compares with the count
            // taken just before its call.
            const int before = ldap.count() + http.count();
            EXPECT_EQ(t->verify(row.cert, row.type), row.code) << errorTextUtf8(t->h);
            const std::string msg = errorTextUtf8(t->h);
            // rfind with position 0 tests for a prefix. The noPath text goes on with the reason of
            // the failed fetch, which the table does not fix.
            EXPECT_EQ(msg.rfind(row.text, 0), 0u) << msg;
            if (row.fetches)
                EXPECT_GT(ldap.count() + http.count(), before);
            else
                EXPECT_EQ(ldap.count() + http.count(), before);
        }
    }
}

// A kept path that is itself stale (its CA expired, its CA revoked in the
// root's ARL, or a set that composes no path to a root), in the file or in
// memory, is replaced by the path fetched afresh once that validates.
TEST(CaPubs, StalePathIsReplacedByAFreshOne) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    const char* key = "cn=CA1,o=QXTest,c=KR";
    // What both caches must hold in the end: the same encoding as a fetched path of the root
    // followed by CA1.
    const std::string fresh = pathOf({s.der["root"], s.der["ca1"]});
    struct Row {
        const char* name;
        std::string stale;
        // The two revoked rows need 1, since the kept path counts as stale only when the
        // revocation list is looked at. The other rows fail without it.
        int checkFlags;
        bool inMemory;
    } rows[] = {
        {"expired CA in the file", pathOf({s.der["root"], s.der["ca1_expired"]}), 0, false},
        {"CA revoked in the ARL, in the file", pathOf({s.der["root"], s.der["ca1_revoked"]}), 1, false},
        {"no root in the file", pathOf({s.der["ca1"]}), 0, false},
        {"expired CA in memory", pathOf({s.der["root"], s.der["ca1_expired"]}), 0, true},
        {"CA revoked in the ARL, in memory", pathOf({s.der["root"], s.der["ca1_revoked"]}), 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder of its own for each row, so that a path repaired in one row cannot help the
        // next.
        qxtest::TempDir work;
        const std::string file = work.path() + "/cache/CaPubs/" + key + ".cpb";
        // The folder does not exist before the first path is kept, so it is made here to plant a
        // file in it. The mode given keeps the group and others from writing to CaPubs; otherwise
        // the cache would be passed over.
        ASSERT_EQ(qxtest::runCommand("mkdir -p -m 0700 " + qxtest::shq(work.path() + "/cache/CaPubs")), 0);
        Trusting t(work.path(), s);
        // Replaces the flags 0 set by Trusting with those of the row.
        ASSERT_EQ(QXTK_CERT_SetVerifyEnv1(t.h, 0x11, row.checkFlags, false, nullptr), 0u);
        ByteString k(key), stale = bytes(row.stale);
        if (row.inMemory)
            ASSERT_EQ(qxtk::setCertPath(t.ctx(), k, stale), 0u);
        else
            qxtest::writeFile(file, row.stale);
        EXPECT_EQ(t.verify(s.der["ee_ldap"]), 0u) << errorTextUtf8(t.h);
        // Both places are checked whichever of them held the stale path: the renewed path goes to
        // the file and to memory.
        EXPECT_EQ(fileText(file), fresh);
        EXPECT_EQ(memoryPath(t.ctx(), key), fresh);
    }
}

// The cache folder is used only when it is a real folder of this process's
// user that the group and others cannot write: a link (to a folder the
// process may write), a group-writable folder and, run as root, a folder of
// another user are left as they are, and the check passes without the
// cache. A FIFO or a link where a cache file belongs is not read: the check
// neither waits nor follows it.
TEST(CaPubs, OnlyTheProcesssOwnFolderHoldsTheCache) {
    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    struct Row {
        const char* name;
        // Prepares the folder for one row. elsewhere is a second temporary folder, used as the
        // target of the links. An ASSERT inside ends only the function, not the test.
        std::function<void(const std::string& work, const std::string& elsewhere)> place;
        bool asRootOnly;
    } rows[] = {
        {"CaPubs is a link",
         [](const std::string& w, const std::string& e) {
             ASSERT_EQ(::mkdir((w + "/cache").c_str(), 0700), 0);
             ASSERT_EQ(::symlink(e.c_str(), (w + "/cache/CaPubs").c_str()), 0);
         },
         false},
        {"cache is a link",
         [](const std::string& w, const std::string& e) { ASSERT_EQ(::symlink(e.c_str(), (w + "/cache").c_str()), 0); },
         false},
        {"cache is group-writable",
         [](const std::string& w, const std::string&) {
             ASSERT_EQ(::mkdir((w + "/cache").c_str(), 0700), 0);
             // A separate chmod, because the mode given to mkdir is reduced by the umask, which
             // commonly removes the group's write permission.
             ASSERT_EQ(::chmod((w + "/cache").c_str(), 0770), 0);
         },
         false},
        {"cache is another user's",
         [nobody](const std::string& w, const std::string&) {
             ASSERT_EQ(::mkdir((w + "/cache").c_str(), 0700), 0);
             // Giving a folder to another user needs root, which is why this row is skipped
             // otherwise.
             ASSERT_EQ(::chown((w + "/cache").c_str(), nobody, nobody), 0);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asRootOnly && !root) continue;
        qxtest::TempDir work, elsewhere;
        // Has to come before the context is created, so that the context meets the prepared folder
        // from its start.
        row.place(work.path(), elsewhere.path());
        Trusting t(work.path(), s);
        // An unusable cache must not make the verification fail; the path comes from the directory
        // instead.
        EXPECT_EQ(t.verify(s.der["ee_root"]), 0u) << errorTextUtf8(t.h);
        std::string listing;
        // The pattern also catches names with something after .cpb. find does not follow links met
        // on the way, so the link's target is searched as a starting point of its own.
        qxtest::runCommand("find " + qxtest::shq(elsewhere.path()) + " " + qxtest::shq(work.path()) +
                               " -name '*.cpb*'",
                           &listing);
        EXPECT_EQ(listing, "");
    }

    qxtest::TempDir work, elsewhere;
    ASSERT_EQ(qxtest::runCommand("mkdir -p -m 0700 " + qxtest::shq(work.path() + "/cache/CaPubs")), 0);
    const std::string fifo = work.path() + "/cache/CaPubs/cn=Root,o=QXTest,c=KR.cpb";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        Trusting t(work.path(), s);
        EXPECT_EQ(t.verify(s.der["ee_root"]), 0u) << errorTextUtf8(t.h);
    }
    struct stat st;
    // lstat describes the name itself; stat would follow a link and could report a regular file
    // behind it.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the validated path replaced it
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    const std::string planted = elsewhere.path() + "/planted";
    // An empty SEQUENCE. The length is given because the second byte is zero and would end a C
    // string.
    qxtest::writeFile(planted, std::string("\x30\x00", 2));
    ASSERT_EQ(::symlink(planted.c_str(), fifo.c_str()), 0);
    {
        Trusting t(work.path(), s);
        EXPECT_EQ(t.verify(s.der["ee_root"]), 0u) << errorTextUtf8(t.h);
    }
    // The bytes behind the link are unchanged, so the path kept by the verification was not
    // written through it.
    EXPECT_EQ(fileText(planted), std::string("\x30\x00", 2));
}

TEST(CaPubs, PresetSetAndUnsafeKeys) {
    qxtest::TempDir work;
    SharedContext c(work.path());
    // Not even a valid encoding: a preset set is returned exactly as it was stored, without being
    // decoded.
    std::string preset = "any bytes at all";
    BINSTR p = bin(preset);
    ASSERT_EQ(QXTK_CERT_SetCaPubs(c.h, &p), 0u);
    std::string t = ctlFile("t");
    ByteString cert = bytes(t), set, key("untouched");
    // A value that is none of the source codes. Together with the text in key it shows that a
    // preset answer leaves both outputs alone.
    int source = -7;
    ASSERT_EQ(qxtk::readCaPubs(c.ctx(), "F", 0, cert, &set, &source, &key), 0u);
    EXPECT_EQ(text(set), preset);
    EXPECT_EQ(source, -7);
    EXPECT_EQ(text(key), "untouched");
    EXPECT_EQ(c.ctx()->nPathCount, 0);
    BINSTR in = bin(t), out{nullptr, 0};
    ASSERT_EQ(QXTK_UTIL_GetCertPath(c.h, &in, &out), 0u);
    EXPECT_EQ(readOut(out), preset);
    // The preset answered before the cache was consulted, so not even the folder was created.
    EXPECT_FALSE(exists(work.path() + "/cache"));
    // Needed for the rest of the test: as long as a preset is stored, it would answer the calls
    // below.
    ASSERT_EQ(QXTK_CERT_FreeCaPubs(c.h), 0u);

    // A key with '/' names no file: a planted one is never read, none is written.
    const std::string dn = "cn=A/B,o=QXTest,c=KR";
    // The slash splits the name: the path leads to a file "B,o=QXTest,c=KR.cpb" in a folder
    // "cn=A". That is the file a key used without a check would reach, so the test plants content
    // there.
    const std::string planted = work.path() + "/cache/CaPubs/cn=A/B,o=QXTest,c=KR.cpb";
    ASSERT_EQ(qxtest::runCommand("mkdir -p " + qxtest::shq(work.path() + "/cache/CaPubs/cn=A")), 0);
    qxtest::writeFile(planted, t);
    ByteString name(dn.c_str());
    source = -7;
    // With type 255 the argument is the DN of a CRL issuer instead of a certificate, and the
    // failure text speaks of the CRL issuer's path.
    EXPECT_NE(qxtk::readCaPubs(c.ctx(), "F", 255, name, &set, &source, &key), 0u);
    // Still the start value: neither cache answered, although a file lies at the path the key
    // would give.
    EXPECT_EQ(source, -7);
    EXPECT_EQ(text(key), dn);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[F] CRL 발급자 인증서 경로 구축 실패 - ", 0), 0u) << errorTextUtf8(c.h);
    std::string listing;
    qxtest::runCommand("find " + qxtest::shq(work.path()) + " -name '*.cpb'", &listing);
    // The search finds the planted file and no other, so nothing was written under such a key.
    EXPECT_EQ(listing, planted + "\n");

    // A certificate that does not decode: the message depends on the caller.
    ByteString junk("junk");
    // The code is 1500 in the three calls; the wording depends on the function name and the type.
    // Type 3 under QXTK_CERT_Verify speaks of an OCSP certificate, and an unknown name gets the
    // general text.
    EXPECT_EQ(qxtk::readCaPubs(c.ctx(), "QXTK_CERT_Verify", 3, junk, &set, &source, &key), 1500u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CERT_Verify] 잘못된 형식의 OCSP 인증서 입니다.", 0), 0u);
    EXPECT_EQ(qxtk::readCaPubs(c.ctx(), "QXTK_CERT_Verify2", 0, junk, &set, &source, &key), 1500u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[QXTK_CERT_Verify2] 검증하고자 하는 인증서의 형식이 잘못되었습니다.", 0), 0u);
    EXPECT_EQ(qxtk::readCaPubs(c.ctx(), "G", 0, junk, &set, &source, &key), 1500u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind("[G] 잘못된 인증서 형식입니다.", 0), 0u);
}

TEST(RootCert, FromThePathOrTheLastVerification) {
    Context c;
    BINSTR none{nullptr, 0}, out{nullptr, 0};
    // An empty record at a moment when no root is kept: the missing certificate is reported.
    EXPECT_EQ(QXTK_UTIL_GetRootCert(c.h, &none, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UTIL_GetRootCert] 인증서를 지정해 주세요.");
    c.ctx()->pRootCert = new ByteString("kept root");
    // A null pointer for the certificate asks for the root kept in the context by an earlier
    // verification.
    ASSERT_EQ(QXTK_UTIL_GetRootCert(c.h, nullptr, &out), 0u);
    EXPECT_EQ(readOut(out), "kept root");

    PathServers s;
    ASSERT_TRUE(s.error.empty()) << s.error;
    c.ctx()->ucOption = 1;
    BINSTR in = bin(s.der["ee_ldap"]);
    // With a certificate given, the root comes from its gathered path; the one kept in the context
    // is not used, though it is still there.
    ASSERT_EQ(QXTK_UTIL_GetRootCert(c.h, &in, &out), 0u) << errorTextUtf8(c.h);
    EXPECT_EQ(readOut(out), s.der["root"]);
    EXPECT_EQ(QXTK_UTIL_GetRootCert(nullptr, &in, &out), 1001u);
}

// ---------------------------------------------------------------------------
// Trust lists

TEST(VerifyCTL, Table) {
    ASSERT_TRUE(kSeoul);
    Context c;
    // The trusted certificate t is the expected signer of the lists; r and o are the roots looked
    // up in them.
    ByteString t = bytes(ctlFile("t")), r = bytes(ctlFile("r")), o = bytes(ctlFile("o"));
    struct Row {
        const char* name;
        const char* ctl;
        // Given in UTC, while the messages show Seoul time, so midnight appears as 09:00:00.
        const char* time;  // verification time, "" for now
        bool otherRoot;
        unsigned int rc;
        const char* text;  // message start, "" for none
    } rows[] = {
        {"listed_sha1", "ctl_good", "", false, 0, ""},
        {"listed_sha256", "ctl_sha256", "", false, 0, ""},
        {"listed_md5", "ctl_md5", "", false, 0, ""},
        {"other_listed_root", "ctl_good", "", true, 0, ""},
        {"not_listed", "ctl_unlisted", "", false, 1511, ""},
        {"wrong_usage", "ctl_usage", "", false, 1512,
         "[F] CTL의 사용 목적에 맞지 않는 주체 사용(SubjectUsage) 입니다."},
        {"expired", "ctl_good", "20360102000000Z", false, 1514,
         "[F] 이미 유효기간이 지난 CTL 입니다.(현재 시간 : 2036-01-02 09:00:00, 다음 갱신 시간 : 2036-01-01 "
         "09:00:00)"},
        {"not_yet_valid", "ctl_good", "20251231000000Z", false, 1513,
         "[F] 인증서 신뢰 목록을 발급한 시간(2026-01-01 09:00:00)이 현재 시간(2025-12-31 09:00:00) 보다 이후입니다."},
        {"signed_by_other_root", "ctl_other", "", false, 1516, "[F] 신뢰하는 최상위 인증기관에서 발급된 CTL이 아닙니다."},
        {"sha384_hashes", "ctl_sha384", "", false, 5007, "[F] 지원되지 않는 HASH 알고리즘입니다."},
        {"flipped_byte", "ctl_flipped", "", false, 1512, "[F] 잘못된 신뢰 인증서 목록입니다."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new context for each row, because a verification time stays set in its context and
        // would carry over into the next row.
        Context k;
        if (row.time[0]) {
            ASSERT_EQ(QXTK_CERT_SetVerifyEnv2(k.h, const_cast<char*>(row.time), nullptr, nullptr), 0u);
        }
        ByteString ctl = bytes(ctlFile(row.ctl));
        // The root to look up comes before the signer's certificate; exchanging the two would ask
        // whether t is listed in a list signed by r.
        EXPECT_EQ(qxtk::verifyCTL(k.ctx(), "F", ctl, row.otherRoot ? o : r, t), row.rc);
        const std::string msg = errorTextUtf8(k.h);
        // A row without a text must leave no message. This includes not_listed, which returns 1511
        // but sets no error text: a root missing from a list is an answer and not a fault in the
        // list.
        if (row.text[0])
            EXPECT_EQ(msg.rfind(row.text, 0), 0u) << msg;
        else
            EXPECT_TRUE(msg == "<none>" || msg.empty()) << msg;
    }
}

// Serves the trust lists both ways: as values of directory entries and as files of the web server.
// A test picks one by the address it passes to conf().
struct CtlServers {
    qxtest::TempDir dir;
    dirtest::HttpServer http;
    std::unique_ptr<dirtest::Slapd> slapd;
    int ldapPort = 0;
    std::string error;

    CtlServers() {
        ldapPort = dirtest::freePort();
        // Gives the complete attribute line for one list. An entry with several lists repeats the
        // attribute, which makes it multi-valued.
        auto f = [&](const std::string& n) { return "certificateTrustList:< file://" + kCtl + n + ".der\n"; };
        std::string ldif = "dn: c=KR\nobjectClass: country\nc: KR\n\n"
                           "dn: o=QXTest,c=KR\nobjectClass: organization\no: QXTest\n\n";
        auto entry = [&](const std::string& cn, const std::vector<std::string>& lists) {
            ldif += "dn: cn=" + cn + ",o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: qxDirectoryData\ncn: " + cn + "\n";
            // The order of the lists is part of the test: OtherThenGood and UnlistedThenGood
            // depend on which list is met first.
            for (const std::string& l : lists) ldif += f(l);
            ldif += "\n";
        };
        entry("One", {"ctl_good"});
        entry("Unlisted", {"ctl_unlisted"});
        // An undecodable list, a good one and one from another signer: the bad list in front must
        // not keep the good one from being found.
        entry("Three", {"ctl_flipped", "ctl_good", "ctl_other"});
        entry("Other", {"ctl_other"});
        entry("OtherThenGood", {"ctl_other", "ctl_good"});
        entry("UnlistedThenGood", {"ctl_unlisted", "ctl_good"});
        slapd.reset(new dirtest::Slapd(dir, ldapPort, ldif));
        // Collected here and asserted by the test, since a constructor cannot use gtest's fatal
        // assertions.
        if (!slapd->ok()) error = slapd->error();
        http.route("/ctl_good.der", dirtest::HttpServer::ok(ctlFile("ctl_good")));
        http.route("/ctl_other.der", dirtest::HttpServer::ok(ctlFile("ctl_other")));
    }
    // A configuration naming the trust list of the trusted root.
    std::string conf(const std::string& dirUrl, const std::string& ctlDn) {
        // The counter gives each call a file of its own, conf1.conf, conf2.conf and so on, so an
        // earlier context's configuration is not overwritten.
        const std::string path = dir.file("conf" + std::to_string(++m_n) + ".conf");
        // The section is found by the DN in CA_DN, and CTL_DN is then joined to DIR_URL with a
        // slash. That is why the web rows can put a file name there instead of a DN.
        qxtest::writeFile(path, "[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 1\n[CA_INFO1]\nCA_DN = cn=Trusted Root,o=QXTest,c=KR\n"
                                "DIR_URL = " + dirUrl + "\nCTL_DN = " + ctlDn + "\n");
        return path;
    }
    std::string ldap() const { return "ldap://127.0.0.1:" + std::to_string(ldapPort); }
    std::string web() const { return "http://127.0.0.1:" + std::to_string(http.port()); }

private:
    int m_n = 0;
};

// Created at first use and shared, so slapd starts once. The request count of its web server
// therefore keeps growing, and tests compare differences.
CtlServers& ctlServers() {
    static CtlServers s;
    return s;
}

TEST(TrustSearch, DirectoryEntries) {
    CtlServers& s = ctlServers();
    ASSERT_TRUE(s.error.empty()) << s.error;
    const std::string t = ctlFile("t"), r = ctlFile("r");
    struct Row {
        const char* name;
        std::string ctlDn;
        bool http;
        // The results of searchCTL and of the exported QXTK_UTIL_IsTrustCert stand side by side
        // because they differ: for a missing entry the search returns 0 and "not trusted", while
        // the export returns 6005.
        unsigned int searchRc;
        bool searchTrusted;
        unsigned int utilRc;
        bool utilTrusted;
    } rows[] = {
        {"one_good", "cn=One,o=QXTest,c=KR", false, 0, true, 0, true},
        {"one_unlisted", "cn=Unlisted,o=QXTest,c=KR", false, 0, false, 0, false},
        {"bad_good_other", "cn=Three,o=QXTest,c=KR", false, 0, true, 0, true},
        {"single_other_signer_ends", "cn=Other,o=QXTest,c=KR", false, 1516, false, 1516, false},
        {"other_then_good", "cn=OtherThenGood,o=QXTest,c=KR", false, 0, true, 0, true},
        // The search takes a list that does not name the root as the entry's
        // answer; the utility export reads on.
        {"unlisted_then_good", "cn=UnlistedThenGood,o=QXTest,c=KR", false, 0, false, 0, true},
        {"missing_entry", "cn=Nobody,o=QXTest,c=KR", false, 0, false, 6005, false},
        {"http_good", "ctl_good.der", true, 0, true, 0, true},
        {"http_other_signer", "ctl_other.der", true, 0, false, 1516, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Context c;
        // The address form has to match the row: a DN for the directory, a file name for the web
        // server.
        std::string conf = s.conf(row.http ? s.web() : s.ldap(), row.ctlDn);
        ASSERT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(conf.c_str())), 0u);
        BINSTR bt = bin(t);
        ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &bt), 0u);
        // Taken before the search, because rows before this one may already have made requests on
        // the shared server.
        const size_t before = s.http.requests().size();
        ByteString root = bytes(r);
        // Starts as the opposite of the expected answer, so a search that does not set it fails
        // the check below.
        bool trusted = !row.searchTrusted;
        unsigned int rc = qxtk::searchCTL(c.ctx(), "F", root, *c.ctx()->pTrustedCerts, &trusted);
        EXPECT_EQ(rc, row.searchRc) << errorTextUtf8(c.h);
        EXPECT_EQ(trusted, row.searchTrusted);
        if (row.http) {
            EXPECT_EQ(s.http.requests().size(), before + 1);  // one list, fetched once
        }

        // Set to the wrong answer beforehand for the same reason. Failing rows expect false, so
        // the export has to clear the flag on failure as well.
        bool verdict = !row.utilTrusted;
        BINSTR br = bin(r);
        EXPECT_EQ(QXTK_UTIL_IsTrustCert(c.h, &bt, &br, &verdict), row.utilRc) << errorTextUtf8(c.h);
        EXPECT_EQ(verdict, row.utilTrusted);
    }
}

TEST(TrustSearch, UtilArgumentsAndBadTrustedCert) {
    Context c;
    std::string t = ctlFile("t"), junk = "junk";
    BINSTR bt = bin(t), bj = bin(junk), none{nullptr, 0};
    // True at the start, so that the check after the undecodable certificate proves that the flag
    // was cleared and not just left alone.
    bool v = true;
    EXPECT_EQ(QXTK_UTIL_IsTrustCert(c.h, &none, &bt, &v), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UTIL_IsTrustCert] 신뢰하는 최상위 인증기관 인증서를 지정하세요.");
    EXPECT_EQ(QXTK_UTIL_IsTrustCert(c.h, &bt, &none, &v), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UTIL_IsTrustCert] 신뢰여부를 확인할 최상위 인증서를 지정하세요.");
    EXPECT_EQ(QXTK_UTIL_IsTrustCert(c.h, &bt, &bt, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(c.h), "[QXTK_UTIL_IsTrustCert] pIsTrust의 포인터가 NULL입니다.");
    // The trusted certificate is a non-empty argument and passes the first checks; decoding it
    // then fails, which gives 1500 instead of 1004.
    EXPECT_EQ(QXTK_UTIL_IsTrustCert(c.h, &bj, &bt, &v), 1500u);
    EXPECT_FALSE(v);
    EXPECT_EQ(QXTK_UTIL_IsTrustCert(nullptr, &bt, &bt, &v), 1001u);

    PPlainText list;
    // The list itself is well formed and only its single entry is not a certificate, so this
    // reaches the check of the entries and not the decoding of the list.
    ASSERT_EQ(list.add(junk.c_str()), 0);
    ByteString der = list.toASN1Object(), root = bytes(t);
    bool trusted = true;
    EXPECT_EQ(qxtk::searchCTL(c.ctx(), "F", root, der, &trusted), 3009u);
    EXPECT_EQ(errorTextUtf8(c.h).rfind(
                  "[F] 지정된 신뢰하는 최상위 인증기관 인증서 중에 잘못된 형식의 인증서가 있습니다.", 0),
              0u);
    // trusted began as true; a bad entry among the trusted certificates must not leave a positive
    // answer behind.
    EXPECT_FALSE(trusted);
}

}  // namespace
