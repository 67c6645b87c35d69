// The settings file read with CIniFile, and the checks of its values.
#include <gtest/gtest.h>

#include "AgentSettings.h"
#include "TestUtil.h"

namespace {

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
    qxtest::writeFile(dir.file(AgentSettings::kFileName),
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
    EXPECT_EQ(warnings.size(), 3u);
    EXPECT_EQ(s.hostName, "host.example");
    EXPECT_EQ(s.bodyCap, 4096);
    EXPECT_EQ(s.user, "alice");
}

TEST(Settings, BadHostNameAndCapAreIgnored) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file(AgentSettings::kFileName),
                      std::string("[Server]\nHostName=a,permitted;DNS:com\nBodyCap=0\n"));
    AgentSettings s;
    std::vector<std::string> warnings;
    s.Read(dir.path(), &warnings);
    EXPECT_EQ(s.hostName, "");
    EXPECT_EQ(s.bodyCap, AgentSettings::kDefaultBodyCap);
    EXPECT_EQ(warnings.size(), 2u);
}

TEST(Settings, HostNames) {
    for (const char* ok : {"localhost", "a.b-c.example", "x1"}) EXPECT_TRUE(AgentSettings::ValidHostName(ok)) << ok;
    for (const char* bad : {"", "a..b", "-a.b", "a-.b", "a b", "a/b", "a,b", "a:b", ".a"})
        EXPECT_FALSE(AgentSettings::ValidHostName(bad)) << bad;
    EXPECT_FALSE(AgentSettings::ValidHostName(std::string(64, 'a')));
}

}  // namespace
