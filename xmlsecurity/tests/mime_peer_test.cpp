// python3's email package as the peer of the MIME model, both ways: messages
// stored here parse there into the same leaves, types and decoded payloads
// (and Subject); messages built with email.mime load here into the same
// leaves, with LF and with CRLF line ends.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CMimeEnvironment.h"
#include "CMimeMessage.h"
#include "MimeTestUtil.h"
#include "TestUtil.h"

using namespace mimetest;

namespace {

const std::string kScript = std::string(QX_TEST_DATA_DIR) + "/mime_peer.py";

std::string hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Our leaves in the peer's line form.
std::vector<std::string> ourLeaves(CMimeMessage& msg) {
    std::vector<std::string> lines;
    for (CMimeBody* part : leaves(msg)) {
        const char* cid = part->GetFieldValue("Content-ID");
        lines.push_back(lower(part->GetMainType() + "/" + part->GetSubType()) + "\t" + (cid ? cid : "") + "\t" +
                        hex(text(part)));
    }
    return lines;
}

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

std::string binaryData() {
    std::string s;
    for (int i = 0; i < 700; ++i) s += static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

// A message built with the model: SOAP part, Base64 and QP attachments and a
// nested multipart, with a Subject in euc-kr.
void build(CMimeMessage& msg, int lineBreak) {
    msg.SetLineBreak(lineBreak);
    msg.SetFieldValue("MIME-Version", "1.0");
    msg.SetFieldValue("Subject", "\xC7\xD1\xB1\xDB subject", "euc-kr");
    msg.SetBoundary("outer-boundary");
    CMimeBody* soap = msg.CreatePart();
    soap->SetFieldValue("Content-Type", "text/xml; charset=\"utf-8\"");
    soap->SetFieldValue("Content-ID", "<soap>");
    soap->SetText("<env:Envelope xmlns:env=\"urn:e\"><env:Body>x</env:Body></env:Envelope>");
    CMimeBody* bin = msg.CreatePart();
    bin->SetName("data.bin");
    bin->SetTransferEncoding("base64");
    bin->SetFieldValue("Content-ID", "<att1>");
    std::string data = binaryData();
    bin->SetText(data.data(), static_cast<int>(data.size()));
    CMimeBody* qp = msg.CreatePart();
    qp->SetFieldValue("Content-Type", "text/plain; charset=\"utf-8\"");
    qp->SetTransferEncoding("quoted-printable");
    std::string text = "caf\xC3\xA9 = na\xC3\xAFve ";
    for (int i = 0; i < 12; ++i) text += "long line ";
    qp->SetText(text.c_str());
    CMimeBody* nested = msg.CreatePart();
    nested->SetBoundary("inner-boundary");
    nested->SetFieldValue("Content-Type", "multipart/alternative; boundary=\"inner-boundary\"");
    CMimeBody* a = nested->CreatePart();
    a->SetFieldValue("Content-Type", "text/plain");
    a->SetText("alternative one");
    CMimeBody* b = nested->CreatePart();
    b->SetFieldValue("Content-Type", "text/html");
    b->SetText("<p>two</p>");
}

}  // namespace

TEST(MimePeer, StoredMessagesParseInPython) {
    for (int lineBreak : {1, 2}) {
        SCOPED_TRACE(lineBreak);
        CMimeMessage msg;
        build(msg, lineBreak);
        std::string stored = store(msg);
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("m.eml"), stored);
        std::string out;
        ASSERT_EQ(qxtest::runCommand("python3 " + kScript + " parse " + dir.file("m.eml"), &out), 0);
        auto theirs = splitLines(out);
        auto ours = ourLeaves(msg);
        ASSERT_EQ(theirs.size(), ours.size() + 1) << out;
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << i;
        // The Subject's encoded words read back as the Korean text.
        EXPECT_EQ(theirs.back(), "subject\t\t" + hex("\xED\x95\x9C\xEA\xB8\x80 subject"));
        // And our own reading of what we stored is the same tree.
        CMimeMessage again;
        ASSERT_GT(load(again, stored), 0);
        EXPECT_EQ(ourLeaves(again), ours);
        EXPECT_STREQ(again.GetFieldValue("Subject"), "\xC7\xD1\xB1\xDB subject");
    }
}

TEST(MimePeer, PythonMessagesLoadHere) {
    qxtest::TempDir dir;
    std::string count;
    ASSERT_EQ(qxtest::runCommand("python3 " + kScript + " build " + dir.path(), &count), 0);
    const int n = std::stoi(count);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        auto eml = qxtest::readFile(dir.file(std::to_string(i) + ".eml"));
        auto expected = qxtest::readFile(dir.file(std::to_string(i) + ".txt"));
        std::string input(eml.begin(), eml.end());
        CMimeMessage msg;
        ASSERT_GT(load(msg, input), 0);
        EXPECT_EQ(msg.GetLineBreak(), input.find("\r\n") != std::string::npos ? 1 : 2);
        EXPECT_EQ(ourLeaves(msg), splitLines(std::string(expected.begin(), expected.end())));
        // Stored again, python still reads the same leaves.
        qxtest::writeFile(dir.file("again.eml"), store(msg));
        std::string out;
        ASSERT_EQ(qxtest::runCommand("python3 " + kScript + " parse " + dir.file("again.eml"), &out), 0);
        auto theirs = splitLines(out);
        theirs.pop_back();
        EXPECT_EQ(theirs, splitLines(std::string(expected.begin(), expected.end())));
    }
}
