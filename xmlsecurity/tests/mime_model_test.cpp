// The header and body accessors of the MIME model: media types, parameters,
// generated boundaries, file names, fields read from raw lines, embedded
// messages, files and the Date field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CMimeBody.h"
#include "CMimeField.h"
#include "CMimeMessage.h"
#include "MimeTestUtil.h"
#include "MimeText.h"
#include "TestUtil.h"

using namespace mimetest;

// Checks the MIME header, field, body and message accessors by setting values and comparing exact
// text, type numbers or sizes. Each test builds its own objects, and parsed input goes through
// load() and comes back through store() or text(). Two things outlive an object: the generated
// boundary number, so its test compares neighbouring values, and the process's TZ setting, which
// the date test saves and restores. The last test covers the free search and comparison functions.
TEST(MimeModel, MediaTypes) {
    struct Row {
        const char* value;
        int type;
        const char* main;
        const char* sub;
    } rows[] = {
        {"Multipart/Related; boundary=x", 5, "Multipart", "Related"},
        {"video/mpeg", 3, "video", "mpeg"},
        {"x-custom/thing", 7, "x-custom", "thing"},
        {"text/xml ; charset=utf-8", 0, "text", "xml"},
        {"application", 4, "application", "application"},
        {"/xml", 7, "", ""},
    };
    for (const Row& r : rows) {
        CMimeHeader h;
        h.SetFieldValue("content-type", r.value);
        EXPECT_EQ(h.GetMediaType(), r.type) << r.value;
        EXPECT_EQ(h.GetMainType(), r.main) << r.value;
        EXPECT_EQ(h.GetSubType(), r.sub) << r.value;
    }
    CMimeHeader none;
    EXPECT_EQ(none.GetMediaType(), 0);
    EXPECT_EQ(none.GetMainType(), "text");
    EXPECT_EQ(none.GetSubType(), "plain");
}

TEST(MimeModel, Parameters) {
    CMimeField f;
    f.SetName("Content-Type");
    f.SetValue("multipart/mixed");
    f.SetParameter("boundary", "abc");
    EXPECT_STREQ(f.GetValue(), "multipart/mixed; boundary=\"abc\"");
    // Setting a parameter that is already there replaces its value in place; no second boundary is
    // appended.
    f.SetParameter("boundary", "xyz");
    EXPECT_STREQ(f.GetValue(), "multipart/mixed; boundary=\"xyz\"");
    // A value that already carries quotes is not quoted again, and a null value is written as an
    // empty quoted string.
    f.SetParameter("name", "\"q\"");
    f.SetParameter("empty", nullptr);
    EXPECT_STREQ(f.GetValue(), "multipart/mixed; boundary=\"xyz\"; name=\"q\"; empty=\"\"");
    std::string out;
    EXPECT_TRUE(f.GetParameter("BOUNDARY", out));
    EXPECT_EQ(out, "xyz");
    EXPECT_TRUE(f.GetParameter("empty", out));
    EXPECT_EQ(out, "");
    // The whole name must match: "bound" is only the start of "boundary".
    EXPECT_FALSE(f.GetParameter("bound", out));
    EXPECT_FALSE(f.GetParameter("missing", out));
    // Unquoted values end at a space or special character; names need "=".
    f.SetValue("text/plain; charset=euc-kr (comment); xname=1; name =2");
    EXPECT_TRUE(f.GetParameter("charset", out));
    EXPECT_EQ(out, "euc-kr");
    // The search must pass over xname=1, whose tail also reads name=, and accept the blank before
    // the equals sign, giving 2 and not 1.
    EXPECT_TRUE(f.GetParameter("name", out));
    EXPECT_EQ(out, "2");
    std::string v;
    f.SetValue("text/plain   ; x=1");
    // This overload gives the value without its parameters and without the blanks before the
    // semicolon.
    f.GetValue(v);
    EXPECT_EQ(v, "text/plain");
}

TEST(MimeModel, GeneratedBoundariesCountOneToNine) {
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        CMimeHeader h;
        h.SetBoundary();
        std::string b = h.GetBoundary();
        ASSERT_EQ(b.rfind("__=_Part_Boundary_", 0), 0u) << b;
        // The prefix is 18 characters long, so atoi starts at the number behind it.
        seen.push_back(std::atoi(b.c_str() + 18));
    }
    // The number cycles 1 to 9: after 3 comes 4, after 9 comes 9 % 9 + 1 = 1. Twelve values are
    // sure to cross the wrap wherever the count starts.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] % 9 + 1) << i;
    CMimeHeader h;
    h.SetFieldValue("Content-Type", "text/plain");
    // A boundary needs a multipart type, so text/plain gives way to multipart/mixed.
    h.SetBoundary("B");
    EXPECT_STREQ(h.GetFieldValue("Content-Type"), "multipart/mixed; boundary=\"B\"");
}

TEST(MimeModel, NamesAndTypes) {
    struct Row {
        const char* name;
        const char* type;
    } rows[] = {
        {"a.XML", "application/xml; name=\"a.XML\""},
        {"b.jpg", "image/jpeg; name=\"b.jpg\""},
        {"c.tiff", "image/tiff; name=\"c.tiff\""},
        {"d.mp3", "audio/basic; name=\"d.mp3\""},
        {"e.unknown", "application/octet-stream; name=\"e.unknown\""},
        {"noext", "application/octet-stream; name=\"noext\""},
    };
    // The extension picks the type regardless of case; an unknown or absent one falls back to
    // application/octet-stream.
    for (const Row& r : rows) {
        CMimeHeader h;
        h.SetName(r.name);
        EXPECT_STREQ(h.GetFieldValue("Content-Type"), r.type);
    }
    CMimeHeader h;
    h.SetCharset("euc-kr");
    EXPECT_STREQ(h.GetFieldValue("Content-Type"), "text/plain; charset=\"euc-kr\"");
}

TEST(MimeModel, RawFieldLines) {
    CMimeMessage msg;
    ASSERT_GT(load(msg, "no colon here\r\nX-Long: one\r\n two\r\n\tthree\r\nContent-ID: <" + std::string(4000, 'c') +
                            ">\r\n\r\nbody"),
              0);
    // Five header lines make three fields, because the two that begin with a space or tab continue
    // X-Long.
    ASSERT_EQ(msg.m_listFields.size(), 3u);
    EXPECT_EQ(msg.m_listFields.front().m_strName, "");
    EXPECT_EQ(msg.m_listFields.front().m_strValue, "no colon here");
    // Without automatic folding the continuation lines are kept as they stand.
    EXPECT_STREQ(msg.GetFieldValue("x-long"), "one\r\n two\r\n\tthree");
    // A Content-ID of any length is kept whole.
    EXPECT_EQ(std::string(msg.GetFieldValue("Content-ID")).size(), 4002u);
    EXPECT_EQ(text(&msg), "body");
    std::string stored = store(msg);
    // The nameless field is stored with its empty name, so the line is 2 characters of colon and
    // space, 13 of value and 2 of line end: 17.
    EXPECT_EQ(stored.substr(0, 17), ": no colon here\r\n");
}

TEST(MimeModel, EmbeddedMessage) {
    CMimeMessage inner;
    inner.SetFieldValue("Subject", "inner");
    inner.SetText("inner body");
    CMimeBody part;
    ASSERT_TRUE(part.SetMessage(&inner));
    EXPECT_STREQ(part.GetFieldValue("Content-Type"), "message/rfc822");
    CMimeMessage back;
    EXPECT_GT(part.GetMessage(&back), 0);
    EXPECT_STREQ(back.GetFieldValue("subject"), "inner");
    EXPECT_EQ(text(&back), "inner body");
}

TEST(MimeModel, Files) {
    qxtest::TempDir dir;
    // The explicit length 7 keeps the zero byte and what follows; without it the literal would end
    // after "bin".
    std::string data = std::string("bin\0ary", 7) + std::string(2000, 'z');
    qxtest::writeFile(dir.file("report.pdf"), data);
    CMimeBody body;
    ASSERT_TRUE(body.ReadFromFile(dir.file("report.pdf").c_str()));
    EXPECT_EQ(text(&body), data);
    // The name carries the file's own name, not its folders.
    EXPECT_STREQ(body.GetFieldValue("Content-Type"), "application/pdf; name=\"report.pdf\"");
    ASSERT_TRUE(body.WriteToFile(dir.file("copy").c_str()));
    auto copy = qxtest::readFile(dir.file("copy"));
    EXPECT_EQ(std::string(copy.begin(), copy.end()), data);
    EXPECT_FALSE(body.ReadFromFile(dir.file("missing").c_str()));
    EXPECT_FALSE(body.WriteToFile((dir.file("missing") + "/x").c_str()));
    CMimeBody empty;
    EXPECT_TRUE(empty.WriteToFile(dir.file("untouched").c_str()));
}

TEST(MimeModel, DateField) {
    const char* old = std::getenv("TZ");
    // Copied before the loop, since setenv may invalidate the pointer from getenv. Later, old is
    // only tested for null, which tells an unset TZ from an empty one.
    std::string saved = old ? old : "";
    struct Row {
        const char* tz;
        int month;
        const char* expect;
    } rows[] = {
        {"UTC", 1, "Thu, 15 Jan 2026 10:20:30 +0000"},
        {"Asia/Seoul", 1, "Thu, 15 Jan 2026 10:20:30 +0900"},
        {"America/New_York", 1, "Thu, 15 Jan 2026 10:20:30 -0500"},
        // Summer time is part of the offset.
        {"Europe/London", 7, "Wed, 15 Jul 2026 10:20:30 +0100"},
    };
    for (const Row& r : rows) {
        setenv("TZ", r.tz, 1);
        tzset();
        CMimeMessage msg;
        // The time given is local: 10:20:30 stays as it is in each zone and just the offset
        // changes.
        msg.SetDate(2026, r.month, 15, 10, 20, 30);
        EXPECT_STREQ(msg.GetFieldValue("Date"), r.expect) << r.tz;
    }
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    CMimeMessage now;
    now.SetDate();
    EXPECT_NE(now.GetFieldValue("Date"), nullptr);
}

TEST(MimeModel, FreeFunctions) {
    const char text[] = "abcabd";
    EXPECT_EQ(FindString(text, "abd", text + 6), text + 3);
    // The end pointer is exclusive. The match takes positions 3 to 5, so an end of 5 leaves just
    // "ab" there.
    EXPECT_EQ(FindString(text, "abd", text + 5), nullptr);
    EXPECT_EQ(memicmp("ABC", "abd", 3), 'c' - 'd');
    EXPECT_EQ(memicmp("ABC", "abd", 0), 0);
    EXPECT_EQ(stricmp("Content-Type", "content-type"), 0);
    // A string that ends first compares as -1, not as the character difference that memicmp gives
    // above.
    EXPECT_EQ(stricmp("ab", "abc"), -1);
}
