// The dispatcher's log lines: the trace lines are written, and no request
// parameter, body or reply text reaches the log file.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AgentLogFiles.h"
#include "DebugViewWin32.h"
#include "KestrovanNPDlg.h"
#include "TestUtil.h"

namespace {

TEST(DispatcherLog, NoParameterOrReplyText) {
    qxtest::TempDir dir;
    // The settings file has to exist before SetCurrentPath, the call after which the level is seen
    // to be 7. LOG_PATH ends in "/" because it is put before the file name as it stands.
    qxtest::writeFile(dir.file("_ZO4VA_LOG_"),
                      std::string("[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=") + dir.path() + "/\n");
    CDebugViewWin32* log = CDebugViewWin32::Instance();
    // SetCurrentPath and setCurrentPath are given a writable, zero-terminated buffer, so the path
    // is copied into a vector with a closing 0.
    std::vector<char> path(dir.path().begin(), dir.path().end());
    path.push_back(0);
    log->SetCurrentPath(path.data());
    // Without full logging the searches below for absent text would pass on an empty log and prove
    // nothing.
    ASSERT_EQ(log->m_nLogLevel, 7);

    CKestrovanNPDlg app;
    app.setFileVersion("1.0.0.5");
    app.setCurrentPath(path.data());
    ASSERT_EQ(app.InitToolkit(), 0);
    app.SetE2EMaterial({}, {}, "abc123");
    // Values that must stay out of the log contain SECRET or 5EC7E7, so two searches cover them
    // all; a new body needs one of these markers too. The last body is not JSON and leads to the
    // parse error line.
    const char* bodies[] = {
        "{\"MessageID\":\"makecert\",\"SessionID\":\"HDR\"}",
        "{\"MessageID\":\"encdata\",\"SessionID\":\"HDR\",\"key\":\"SECRETKEY\",\"edata\":\"5EC7E7ABCDEF\"}",
        "{\"MessageID\":\"encdata\",\"SessionID\":\"HDR\",\"edata\":\"5EC7E7ABCDEF00112233445566778899\"}",
        "{\"MessageID\":\"heartbeat\",\"SessionID\":\"HDR\",\"edata\":\"5EC7E7ABCDEF\"}",
        "{\"MessageID\":\"InstallCheck\",\"SessionID\":\"HDR\",\"0\":\"SECRETSID\",\"1\":\"SECRETBROWSER\"}",
        "{\"MessageID\":\"SignedData\",\"SessionID\":\"HDR\",\"0\":\"SECRETPARAM\",\"2\":\"SECRETDATA\"}",
        "{\"MessageID\":\"XBSP_MakeXMLDSIG\",\"SessionID\":\"HDR\",\"0\":\"SECRETXML\"}",
        "SECRETBODY not json"};
    for (const char* b : bodies) {
        AgentRequest req;
        req.request_data = b;
        app.Dispatch(&req);
        ASSERT_TRUE(req.has_response);
    }
    // Lines that must be present are checked along with those that must not, so a silent
    // dispatcher fails the test.
    std::string text = readAgentLogs(dir.path());
    EXPECT_NE(text.find("MessageID = SignedData"), std::string::npos) << text;
    EXPECT_NE(text.find("JSON.parse ERROR1"), std::string::npos);
    // Parameters are logged by length only: SECRETSID has 9 bytes and SECRETBROWSER 13. The odd
    // spelling is part of the logged text and must match it.
    EXPECT_NE(text.find("SseionID: (9 bytes), Broswer: (13 bytes)"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("5EC7E7"), std::string::npos) << text;
    EXPECT_NE(text.find("encdata key transport fail"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERR_API_NOT_INITIALIZED"), std::string::npos);
    log->Initialize();  // logging off again before the folder goes
}

// LOG_PATH is put before the daily file's name as it is: a folder carries
// its own closing '/'; without LOG_PATH the file is in the install folder.
TEST(AgentLog, LogPathIsAPrefixOfTheFileName) {
    struct Row {
        const char* name;
        const char* logPath;  // under the test folder; null: no LOG_PATH
        const char* folder;   // where the daily file must be
        const char* prefix;   // before "kestrovan4np_" in its name
    };
    // With "logs/kv" the last part runs into the file name, giving logs/kvkestrovan4np_ and so on,
    // still in the folder logs.
    const Row rows[] = {{"with slash", "logs/", "logs", ""},
                        {"without slash", "logs/kv", "logs", "kv"},
                        {"none", nullptr, "install", ""}};
    for (const Row& r : rows) {
        qxtest::TempDir dir;
        ASSERT_EQ(qxtest::runCommand("mkdir -p " + dir.file("install") + " " + dir.file("logs")), 0);
        std::string settings = "[ZO4VA]\nLOG_LEVEL=7\n";
        if (r.logPath) settings += std::string("LOG_PATH=") + dir.file(r.logPath) + "\n";
        qxtest::writeFile(dir.file("install/_ZO4VA_LOG_"), settings);
        // A logger of its own for each row keeps the shared instance's level and path out of this
        // test.
        CDebugViewWin32 log;
        std::string install = dir.file("install");
        log.SetCurrentPath(&install[0]);
        log.LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "line of %s", r.name);
        const std::string name = std::string(log.m_szLogFile).substr(dir.file(r.folder).size() + 1);
        EXPECT_EQ(std::string(log.m_szLogFile).compare(0, dir.file(r.folder).size() + 1, dir.file(r.folder) + "/"), 0)
            << r.name << ": " << log.m_szLogFile;
        // 13 is the length of "kestrovan4np_", so with the prefix "kv" the first 15 characters are
        // compared; what follows them in the name is left open.
        EXPECT_EQ(name.compare(0, strlen(r.prefix) + 13, std::string(r.prefix) + "kestrovan4np_"), 0) << name;
        std::vector<uint8_t> bytes = qxtest::readFile(log.m_szLogFile);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(std::string("line of ") + r.name), std::string::npos)
            << r.name;
    }
}

}  // namespace
