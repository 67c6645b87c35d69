// The settings file read with CIniFile, and the checks of its values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AgentSettings.h"
#include "TestUtil.h"

namespace {

// The settings file as its owner keeps it: readable by nobody else.
void writeSettings(const qxtest::TempDir& dir, const std::string& text, mode_t mode = 0600) {
    // Naming the file through kFileName puts it where Read looks, since the tests hand Read only
    // the folder.
    const std::string path = dir.file(AgentSettings::kFileName);
    qxtest::writeFile(path, text);
    // The mode is set after the write because a new file's mode depends on the umask, while chmod
    // gives the exact bits. A failed ASSERT here leaves only this helper, so the calling test
    // would go on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// No settings file is written here, so the folder is empty. A missing file is a normal start: the
// defaults stay and no warning is given, unlike a file that is there but cannot be read.
TEST(Settings, MissingFileKeepsDefaults) {
    qxtest::TempDir dir;
    AgentSettings s;
    std::vector<std::string> warnings;
    s.Read(dir.path(), &warnings);
    EXPECT_TRUE(s.allowedOrigins.empty());
    EXPECT_EQ(s.hostName, "");
    EXPECT_EQ(s.bodyCap, AgentSettings::kDefaultBodyCap);
    EXPECT_EQ(s.user, "");
    EXPECT_TRUE(warnings.empty());
}

TEST(Settings, ReadsEveryValueAndSkipsBadOnes) {
    qxtest::TempDir dir;
    // The origins are split at commas and at spaces. Of the six entries three stay, in their
    // order, and three are dropped: null, the one with a path and the one with the ftp scheme.
    writeSettings(dir,
                      std::string("[Server]\n"
                                  "AllowedOrigins=https://app.example, http://127.0.0.1:8000 null "
                                  "https://x.example/path https://[::1]:9 ftp://a.example\n"
                                  "HostName=host.example\n"
                                  "BodyCap=4096\n"
                                  "[Agent]\n"
                                  "User=alice\n"));
    AgentSettings s;
    std::vector<std::string> warnings;
    s.Read(dir.path(), &warnings);
    EXPECT_EQ(s.allowedOrigins,
              (std::vector<std::string>{"https://app.example", "http://127.0.0.1:8000", "https://[::1]:9"}));
    // One warning for each dropped origin; the other settings in the file are valid and add none.
    EXPECT_EQ(warnings.size(), 3u);
    EXPECT_EQ(s.hostName, "host.example");
    EXPECT_EQ(s.bodyCap, 4096);
    EXPECT_EQ(s.user, "alice");
}

TEST(Settings, BadHostNameAndCapAreIgnored) {
    qxtest::TempDir dir;
    // Each bad value is dropped on its own with one warning, giving two. The host name fails for
    // its comma and colon, which the HostNames test below also refuses, and a cap of 0 counts as
    // out of range rather than as no limit.
    writeSettings(dir,
                      std::string("[Server]\nHostName=a,permitted;DNS:com\nBodyCap=0\n"));
    AgentSettings s;
    std::vector<std::string> warnings;
    s.Read(dir.path(), &warnings);
    EXPECT_EQ(s.hostName, "");
    EXPECT_EQ(s.bodyCap, AgentSettings::kDefaultBodyCap);
    EXPECT_EQ(warnings.size(), 2u);
}

// The end-to-end MAC key: exactly six printable characters, else a warning
// and no key (the layer stays off rather than running on a guessed value).
TEST(Settings, E2EMacKey) {
    struct Case {
        const char* line;
        const char* key;
        size_t warnings;
    };
    // The lengths around six are covered by abc12 (five) and abc1234 (seven). "abc 12" has six
    // characters but is refused for its space. The last row is six bytes long, as the accented
    // letter takes two, so only the check for printable characters can refuse it. Its literal is
    // split because the hex escape would otherwise take in the following c and d. An absent line
    // gives no key and no warning.
    const Case cases[] = {
        {"E2EMacKey=abc123", "abc123", 0}, {"E2EMacKey=Zz9!@#", "Zz9!@#", 0}, {"", "", 0},
        {"E2EMacKey=abc12", "", 1},        {"E2EMacKey=abc1234", "", 1},      {"E2EMacKey=abc 12", "", 1},
        {"E2EMacKey=ab\xc3\xa9" "cd", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qxtest::TempDir dir;
        writeSettings(dir, std::string("[Agent]\n") + c.line + "\n");
        AgentSettings s;
        std::vector<std::string> warnings;
        s.Read(dir.path(), &warnings);
        EXPECT_EQ(s.e2eMacKey, c.key);
        EXPECT_EQ(warnings.size(), c.warnings);
        // A warning may be shown or logged, so it must not carry the refused value; the refused
        // keys of plain letters and digits begin with abc, which makes a quoted one show up here.
        for (const std::string& w : warnings) EXPECT_EQ(w.find("abc"), std::string::npos) << "no key in a warning";
    }
}

TEST(Settings, HostNames) {
    // A hyphen is fine inside a label, and a single label without a dot is a valid name.
    for (const char* ok : {"localhost", "a.b-c.example", "x1"}) EXPECT_TRUE(AgentSettings::ValidHostName(ok)) << ok;
    // Empty labels (a leading dot or two dots in a row), a hyphen at either end of a label, and
    // separators such as space, slash, comma and colon are refused.
    for (const char* bad : {"", "a..b", "-a.b", "a-.b", "a b", "a/b", "a,b", "a:b", ".a"})
        EXPECT_FALSE(AgentSettings::ValidHostName(bad)) << bad;
    // One label of 64 characters is one more than the 63 DNS allows.
    EXPECT_FALSE(AgentSettings::ValidHostName(std::string(64, 'a')));
}

}  // namespace

namespace {

// The firm key and its IV are taken as a pair: if one is missing or has the wrong length, both
// stay empty and a single warning is given. Each is 32 hex digits, which make 16 bytes, in upper
// or lower case, as the "values" row shows.
TEST(Settings, KeyCacheMinutesAndPaymentFirmKey) {
    struct Case {
        const char* name;
        const char* text;
        // 0 is a valid number of minutes and must not be mistaken for an unset value, which gives
        // 5. In "badMinutes" the result is 5 whether the text is refused or cut at the x, so the
        // warning count is what proves the refusal.
        int minutes;
        bool firmKey;
        size_t warnings;
    } cases[] = {
        {"defaults", "", 5, false, 0},
        {"values", "[Process]\nKeyCacheMinutes=0\n[Payment]\nFirmKey=000102030405060708090A0B0C0D0E0F\n"
                   "FirmIV=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\n", 0, true, 0},
        {"badMinutes", "[Process]\nKeyCacheMinutes=5x\n", 5, false, 1},
        {"shortKey", "[Payment]\nFirmKey=0001\nFirmIV=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\n", 5, false, 1},
        {"keyWithoutIv", "[Payment]\nFirmKey=000102030405060708090a0b0c0d0e0f\n", 5, false, 1},
    };
    for (const Case& c : cases) {
        qxtest::TempDir dir;
        writeSettings(dir, std::string(c.text));
        AgentSettings s;
        std::vector<std::string> warnings;
        s.Read(dir.path(), &warnings);
        EXPECT_EQ(s.keyCacheMinutes, c.minutes) << c.name;
        EXPECT_EQ(s.paymentFirmKey.size(), c.firmKey ? 16u : 0u) << c.name;
        EXPECT_EQ(s.paymentFirmIv.size(), c.firmKey ? 16u : 0u) << c.name;
        EXPECT_EQ(warnings.size(), c.warnings) << c.name;
        if (c.firmKey) {
            // The length 16 is needed because the first byte is zero; without it the expected
            // string would end there and be empty.
            EXPECT_EQ(s.paymentFirmKey, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
            // Where char is signed, the byte 0xff would compare as a negative number, hence the
            // cast.
            EXPECT_EQ(static_cast<unsigned char>(s.paymentFirmIv[15]), 0xffu);
        }
    }
}

}  // namespace

namespace {

// The secrets are used only from a file that is its owner's alone; a file
// open to others keeps its other settings and says, once, which secrets it
// holds that are not used, without their values.
TEST(Settings, SecretsOnlyFromAPrivateFile) {
    // Five of these values are secrets; AllowedOrigins and KeyCacheMinutes are not. The 7 differs
    // from the default of 5, so finding it later proves that the line was read.
    const std::string secrets =
        "[Server]\nAllowedOrigins=https://app.example\n[Agent]\nE2EMacKey=abc123\n"
        "[Process]\nKeyCacheMinutes=7\nChallengeKey=00112233445566778899aabbccddeeff\n"
        "ChallengeIV=ffeeddccbbaa99887766554433221100\n[Payment]\nFirmKey=000102030405060708090a0b0c0d0e0f\n"
        "FirmIV=f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\n";
    // One extra permission bit is enough to lose the secrets: 0620 lets the group only write and
    // 0604 lets only others read. The warning lists just the secrets the file holds, in a fixed
    // order, so "challengeOnly" names one. A key with a blank value counts as no secret and brings
    // no warning.
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool used;           // the agent's secrets are taken
        const char* named;   // the secrets the warning names; null: no warning
    } cases[] = {
        {"private", secrets, 0600, true, nullptr},
        {"ownerReadOnly", secrets, 0400, true, nullptr},
        {"world", secrets, 0644, false, "E2EMacKey, ChallengeKey, ChallengeIV, FirmKey, FirmIV"},
        {"group", secrets, 0640, false, "E2EMacKey, ChallengeKey, ChallengeIV, FirmKey, FirmIV"},
        {"groupWrite", secrets, 0620, false, "E2EMacKey, ChallengeKey, ChallengeIV, FirmKey, FirmIV"},
        {"otherOnly", secrets, 0604, false, "E2EMacKey, ChallengeKey, ChallengeIV, FirmKey, FirmIV"},
        {"challengeOnly", "[Process]\nChallengeIV=ffeeddccbbaa99887766554433221100\n", 0644, false, "ChallengeIV"},
        {"blankSecret", "[Agent]\nE2EMacKey= \n[Server]\nAllowedOrigins=https://app.example\n", 0644, false,
         nullptr},
        {"noSecret", "[Server]\nAllowedOrigins=https://app.example\n", 0644, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::TempDir dir;
        writeSettings(dir, c.text, c.mode);
        AgentSettings s;
        std::vector<std::string> warnings;
        s.Read(dir.path(), &warnings);
        EXPECT_EQ(!s.e2eMacKey.empty(), c.used);
        EXPECT_EQ(s.paymentFirmKey.size(), c.used ? 16u : 0u);
        EXPECT_EQ(s.paymentFirmIv.size(), c.used ? 16u : 0u);
        // Only the rows with the full text hold both of these lines. They are checked for the
        // private and the open modes alike, since an open file loses its secrets and nothing else.
        if (c.text == secrets) {
            EXPECT_EQ(s.allowedOrigins, std::vector<std::string>{"https://app.example"});
            EXPECT_EQ(s.keyCacheMinutes, 7);
        }
        // Only warnings with this phrase are collected, so a warning about something else cannot
        // upset the count.
        std::vector<std::string> said;
        for (const std::string& w : warnings)
            if (w.find("open to other users") != std::string::npos) said.push_back(w);
        // This must stop the test on a mismatch, because said[0] is read below. One warning covers
        // all the secrets, not one for each.
        ASSERT_EQ(said.size(), c.named ? 1u : 0u);
        if (!c.named) continue;
        char mode[8];
        // Four octal digits with a leading zero, so 0640 is written as "0640", the form the
        // warning uses.
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        const std::string path = dir.file(AgentSettings::kFileName);
        EXPECT_EQ(said[0], path + " is open to other users (mode " + mode + "): its secrets (" + c.named +
                               ") are not used; make it the owner's alone (chmod 600 " + path + ")");
        // Each entry is the start of one of the five secrets, or the whole of it, so a leaked
        // value is reported as such and not only as a wrong message.
        for (const char* value : {"abc123", "0011", "ffee", "0001", "f0f1"}) EXPECT_EQ(said[0].find(value), std::string::npos);
    }
}

TEST(Settings, OpenToOthers) {
    qxtest::TempDir dir;
    const std::string path = dir.file("f");
    // 1 is a marker: it must still be there after the call on a missing file, which counts as not
    // open and leaves the output alone.
    unsigned mode = 1;
    EXPECT_FALSE(AgentSettings::OpenToOthers(path, &mode));
    EXPECT_EQ(mode, 1u);
    qxtest::writeFile(path, std::string("x"));
    // Only the group and other bits decide. The owner's execute bit and the set-user-ID bit in
    // 04600 do not make a file open, yet the reported mode includes them.
    for (mode_t m : {0600, 0400, 0700, 04600}) {
        ASSERT_EQ(chmod(path.c_str(), m), 0);
        EXPECT_FALSE(AgentSettings::OpenToOthers(path, &mode)) << m;
        EXPECT_EQ(mode, static_cast<unsigned>(m));
    }
    // A single bit is enough, even execute alone (0610, 0601) or write alone (0602).
    for (mode_t m : {0644, 0640, 0610, 0601, 0602, 0660}) {
        ASSERT_EQ(chmod(path.c_str(), m), 0);
        EXPECT_TRUE(AgentSettings::OpenToOthers(path, &mode)) << m;
        EXPECT_EQ(mode, static_cast<unsigned>(m));
    }
}

// A root start takes the file only when it is root's and neither the group
// nor others can write it, reached by no link; else nothing of it is used and
// the refusal names the file, its owner and its mode. A start that is not
// root's reads the same files as before.
TEST(Settings, ARootStartTakesOnlyRootsOwnFile) {
    // Giving a file to another user with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Row {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool link;
        const char* refusal;  // what the refusal holds; null: the file is read
    };
    // 0644 is accepted because this check is about who can change the file, not who can read it.
    // The user's file is refused even at 0600, as its owner could still rewrite it.
    const Row rows[] = {
        {"root's 0600", 0, 0600, false, nullptr},
        {"root's 0644", 0, 0644, false, nullptr},
        {"the user's", 65534, 0600, false, "owned by nobody (uid 65534), mode 0600"},
        {"group-writable", 0, 0660, false, "owned by root (uid 0), mode 0660"},
        {"others-writable", 0, 0606, false, "owned by root (uid 0), mode 0606"},
        {"a link to root's", 0, 0600, true, "is a link"},
    };
    for (const Row& r : rows) {
        qxtest::TempDir dir;
        const std::string path = dir.file(AgentSettings::kFileName);
        // In the link row the real file is root's with mode 0600, so the link is the only ground
        // for refusal.
        const std::string file = r.link ? dir.file("real.ini") : path;
        qxtest::writeFile(file, std::string("[Agent]\nUser=alice\n"));
        ASSERT_EQ(chown(file.c_str(), r.owner, r.owner), 0);
        ASSERT_EQ(chmod(file.c_str(), r.mode), 0);
        if (r.link) {
            ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
        }
        AgentSettings s;
        std::vector<std::string> warnings;
        std::string refusal;
        // The third argument asks for the root rules. Read returns false only for a refusal here,
        // and then the user stays empty, so nothing of the file was taken.
        EXPECT_EQ(s.Read(dir.path(), &warnings, true, &refusal), r.refusal == nullptr) << r.what;
        EXPECT_EQ(s.user, r.refusal ? "" : "alice") << r.what;
        if (r.refusal) {
            EXPECT_NE(refusal.find(path + ": " + r.refusal), std::string::npos) << r.what << ": " << refusal;
        }
        // The same file is read again without the root rules and is accepted in each row, though
        // the test itself runs as root. So the caller's argument turns the rules on, not the user
        // the process runs as.
        AgentSettings plain;
        EXPECT_TRUE(plain.Read(dir.path(), &warnings)) << r.what;
        EXPECT_EQ(plain.user, "alice") << r.what << ": a start that is not root's";
    }
}

// A file that is there but cannot be read is said, not silently lost.
TEST(Settings, AnUnreadableFileIsSaid) {
    qxtest::TempDir dir;
    // A folder under the file's name cannot be read as a file even by root, whereas root could
    // still read a file with mode 0000.
    ASSERT_EQ(mkdir(dir.file(AgentSettings::kFileName).c_str(), 0700), 0);
    AgentSettings s;
    std::vector<std::string> warnings;
    // This is a warning and not a refusal, so Read still returns true.
    EXPECT_TRUE(s.Read(dir.path(), &warnings));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot be read"), std::string::npos) << warnings[0];
}

}  // namespace
