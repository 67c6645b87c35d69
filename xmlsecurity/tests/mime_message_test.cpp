// The MIME message model: multipart messages loaded and stored again, the
// line break of a message, header-less messages, nesting, the parameters of
// Content-Type, the part lists and the layout that Store writes.
#include <gtest/gtest.h>

#include <string>

#include "CMimeBody.h"
#include "CMimeEnvironment.h"
#include "CMimeMessage.h"
#include "MimeTestUtil.h"

using namespace mimetest;

namespace {

// Checks the message model by round trips: load parses a text into a tree, leaves lists its
// innermost parts, text gives a part's decoded content, and store writes the tree back, often to
// be loaded once more. The message remembers the line break of its input, reported as 1 for CRLF
// and 2 for LF, and Store writes with it. The tests take a positive load result as success. This
// sample mixes plain, Base64 and quoted-printable parts and is run with both line breaks.
const char kRelated[] =
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/related; type=\"text/xml\"; boundary=\"BOUND\"\n"
    "\n"
    "--BOUND\n"
    "Content-Type: text/xml\n"
    "Content-ID: <soap>\n"
    "\n"
    "<env>body</env>\n"
    "--BOUND\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-ID: <att1>\n"
    "\n"
    "AAECAwQF\n"
    "BgcI\n"
    "--BOUND\n"
    "Content-Type: text/plain\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "Content-ID: <att2>\n"
    "\n"
    "caf=C3=A9 =3D soft=\n"
    "break\n"
    "--BOUND--\n"
    "epilogue\n";

}  // namespace

TEST(MimeMessage, LoadsMultipartWithCodedBodies) {
    for (bool useCrlf : {false, true}) {
        SCOPED_TRACE(useCrlf ? "CRLF" : "LF");
        std::string input = useCrlf ? crlf(kRelated) : std::string(kRelated);
        CMimeMessage msg;
        ASSERT_GT(load(msg, input), 0);
        EXPECT_EQ(msg.GetLineBreak(), useCrlf ? 1 : 2);
        EXPECT_EQ(msg.GetMediaType(), CMimeHeader::MEDIA_MULTIPART);
        auto parts = leaves(msg);
        ASSERT_EQ(parts.size(), 3u);
        // The line break before a delimiter belongs to the delimiter, so the text ends without
        // one.
        EXPECT_EQ(text(parts[0]), "<env>body</env>");
        // The length is given because the first byte is NUL, which would end a C string at once.
        // The two Base64 lines decode as one run.
        EXPECT_EQ(text(parts[1]), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9));
        EXPECT_EQ(text(parts[2]), useCrlf ? "caf\xC3\xA9 = softbreak" : "caf\xC3\xA9 = softbreak");
        EXPECT_STREQ(parts[1]->GetFieldValue("content-id"), "<att1>");
        std::list<CMimeBody*> attachments;
        // Only one of the three leaves counts as an attachment; the Base64 part is the only one
        // with a name parameter.
        EXPECT_EQ(msg.GetAttachmentList(attachments), 1);
    }
}

TEST(MimeMessage, StoreThenLoadKeepsTheTree) {
    for (bool useCrlf : {false, true}) {
        SCOPED_TRACE(useCrlf ? "CRLF" : "LF");
        std::string input = useCrlf ? crlf(kRelated) : std::string(kRelated);
        CMimeMessage msg;
        ASSERT_GT(load(msg, input), 0);
        std::string stored = store(msg);
        // The line break of the input is kept throughout.
        EXPECT_EQ(stored.find("\r\n") != std::string::npos, useCrlf);
        if (!useCrlf) {
            EXPECT_EQ(stored.find('\r'), std::string::npos);
        } else {
            // Every LF must follow a CR, so one bare LF in a delimiter, header or body fails the
            // test.
            for (size_t i = 0; i < stored.size(); ++i) {
                if (stored[i] != '\n') continue;
                ASSERT_TRUE(i > 0 && stored[i - 1] == '\r') << i;
            }
        }
        // The epilogue is dropped.
        EXPECT_EQ(stored.find("epilogue"), std::string::npos);
        CMimeMessage again;
        ASSERT_GT(load(again, stored), 0);
        auto a = leaves(msg), b = leaves(again);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(text(a[i]), text(b[i])) << i;
        // A second round changes nothing: the reloaded tree stores to the same bytes.
        EXPECT_EQ(store(again), stored);
    }
}

TEST(MimeMessage, StoreLayout) {
    CMimeMessage msg;
    // No Content-Type is set on the message. The boundary alone makes it multipart/mixed, as the
    // expected text shows.
    msg.SetBoundary("B");
    // The part is filled through the returned pointer and not deleted here; the message stores it
    // later.
    CMimeBody* one = msg.CreatePart();
    one->SetFieldValue("Content-Type", "text/plain");
    one->SetText("hello");
    CMimeBody* two = msg.CreatePart();
    two->SetFieldValue("Content-Type", "application/octet-stream");
    two->SetTransferEncoding("base64");
    two->SetText("\x01\x02\x03", 3);
    // A message built from nothing is written with CRLF. The Base64 coder ends its own line after
    // "AQID", and the break that belongs to the delimiter follows, which gives the empty line
    // before "--B--".
    EXPECT_EQ(store(msg),
              "Content-Type: multipart/mixed; boundary=\"B\"\r\n"
              "\r\n"
              "--B\r\n"
              "Content-Type: text/plain\r\n"
              "\r\n"
              "hello\r\n"
              "--B\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
              "AQID\r\n"
              "\r\n"
              "--B--\r\n");
}

TEST(MimeMessage, HeaderlessInputGetsTheGeneratedHeader) {
    // The input starts at a delimiter with no header above it, so load takes the boundary "B" from
    // that first line and builds the Content-Type from it.
    const std::string input = crlf("--B\nContent-ID: <a>\n\n<x/>\n--B\nContent-ID: <b>\n\nbee\n--B--\n");
    CMimeMessage msg;
    ASSERT_GT(load(msg, input), 0);
    EXPECT_STREQ(msg.GetFieldValue("Content-Type"), "multipart/related; type=\"text/xml\"; boundary=\"B\"");
    std::string type;
    EXPECT_TRUE(msg.GetParameter("Content-Type", "type", type));
    EXPECT_EQ(type, "text/xml");
    auto parts = leaves(msg);
    ASSERT_EQ(parts.size(), 2u);
    // Each part keeps the line break before the next delimiter.
    EXPECT_EQ(text(parts[0]), "<x/>\r\n");
    EXPECT_EQ(text(parts[1]), "bee\r\n");
    std::string stored = store(msg);
    // rfind with position 0 can only match at the start, so this tests a prefix: the generated
    // header is stored like a real one.
    EXPECT_EQ(stored.rfind("Content-Type: multipart/related; type=\"text/xml\"; boundary=\"B\"\r\n\r\n--B\r\n", 0), 0u)
        << stored;
}

TEST(MimeMessage, NestedMultipartsAndTheNestingCap) {
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            // The final x keeps one boundary from being the start of another: without it "--b1"
            // would also match the beginning of "--b10".
            std::string b = "b" + std::to_string(i) + "x";
            open += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b + "\n";
            // Each new closing line goes in front of the earlier ones, so the innermost multipart
            // is closed first.
            close = "\n--" + b + "--\n" + close;
        }
        return open + "Content-Type: text/plain\n\nleaf" + close;
    };
    CMimeMessage ok;
    EXPECT_GT(load(ok, nested(32)), 0);
    auto parts = leaves(ok);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(text(parts[0]), "leaf");
    CMimeMessage deep;
    // 32 levels load and 33 do not. The whole load fails with its own code instead of giving a
    // tree cut off at the limit.
    EXPECT_EQ(load(deep, nested(33)), CMimeBody::MIME_ERR_TOO_DEEP);
}

TEST(MimeMessage, StoreFailsWhenAPartDoesNotFit) {
    CMimeMessage msg;
    ASSERT_GT(load(msg, kRelated), 0);
    // GetLength sizes the buffer; the loop below runs up to the size really stored.
    const int len = msg.GetLength();
    std::string full = store(msg);
    ASSERT_EQ(full.find("<store"), std::string::npos) << full;
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    // Every room below the real length fails; none returns a shorter message.
    for (int room = 1; room < static_cast<int>(full.size()); ++room) {
        int r = msg.Store(&buf[0], room);
        ASSERT_LE(r, 0) << room;
    }
    // A room of exactly the message's size is enough, so Store needs no extra byte for a
    // terminator.
    EXPECT_EQ(msg.Store(&buf[0], static_cast<int>(full.size())), static_cast<int>(full.size()));
}

TEST(MimeMessage, MissingOrAbsentBoundaryKeepsTheContent) {
    // The first input names no boundary, the second names one that does not occur in the body.
    // Both load as a single body whose text still holds the delimiter lines.
    for (const char* input : {"Content-Type: multipart/mixed\n\n--B\nx\n--B--\n",
                              "Content-Type: multipart/mixed; boundary=\"Q\"\n\n--B\nx\n--B--\n"}) {
        CMimeMessage msg;
        ASSERT_GT(load(msg, input), 0);
        EXPECT_TRUE(msg.GetChildren().empty());
        EXPECT_EQ(text(&msg), "--B\nx\n--B--\n");
    }
}

TEST(MimeMessage, MalformedHeadersFailLoad) {
    for (const char* input : {"Subject: no line end", "Subject: x\r\nTo: y\r\n", "-", "--B", "", "\r\n"}) {
        CMimeMessage msg;
        // The inputs lack a line end or the empty line that closes a header, and must give 0 or
        // less. The one starting with CR is just that empty line, so a result of up to its 2 bytes
        // is accepted.
        EXPECT_LE(load(msg, input), 0 + (input[0] == '\r' ? 2 : 0)) << input;
    }
}

TEST(MimeMessage, HeaderlessBoundaryWithAQuoteFails) {
    // The boundary would end the generated parameter early.
    CMimeMessage msg;
    EXPECT_EQ(load(msg, "--B\"; type=\"evil\r\n\r\nx\r\n--B--\r\n"), 0);
}

TEST(MimeMessage, LfMessageWithCrInQuotedPrintableStaysLf) {
    const std::string input =
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
        "Content-Transfer-Encoding: quoted-printable\n\nline=0D=0Anext=0D\n--b--\n";
    CMimeMessage msg;
    ASSERT_GT(load(msg, input), 0);
    auto parts = leaves(msg);
    ASSERT_EQ(parts.size(), 1u);
    // The coded CR and LF come back as content, while the bare LF before the delimiter is dropped,
    // so the text ends in the CR.
    EXPECT_EQ(text(parts[0]), "line\r\nnext\r");
    std::string stored = store(msg);
    // The content's CR bytes must go out coded again. Written raw, they would put a CRLF into an
    // LF message, and the reload below might no longer see LF as its line break.
    EXPECT_EQ(stored.find('\r'), std::string::npos) << stored;
    CMimeMessage again;
    ASSERT_GT(load(again, stored), 0);
    EXPECT_EQ(again.GetLineBreak(), 2);
    auto back = leaves(again);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(text(back[0]), "line\r\nnext\r");
}
