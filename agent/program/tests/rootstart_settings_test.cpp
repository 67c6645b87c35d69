// A root start reads its settings file before it switches to its user; the
// process library, which reads its section only later (at a page's Init),
// then gets what the start read, even from a file its user cannot read.
// Each start runs in a child process so that the test keeps its identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AgentSettings.h"
#include "KestrovanProcessInterface.h"
#include "Privilege.h"
#include "TestUtil.h"

namespace {

const char kSettings[] =
    "[Agent]\nUser=nobody\n"
    "[Process]\nKeyCacheMinutes=7\nBindServerCertToOrigin=1\n"
    "ChallengeKey=00112233445566778899aabbccddeeff\nChallengeIV=ffeeddccbbaa99887766554433221100\n";

// The child's exit code: 0, or the first step that went wrong.
int startAndRead(const std::string& install, bool wantSecrets) {
    pid_t pid = fork();
    if (pid == 0) {
        AgentSettings settings;
        std::vector<std::string> warnings;
        std::string refusal;
        if (!settings.Read(install, &warnings, true, &refusal) || settings.user != "nobody") _exit(10);
        std::string message;
        if (Privilege::Apply(settings.user, &message) != Privilege::kSwitched) _exit(11);
        CKestrovanProcessInterface library(0, 48, 2, nullptr);
        library.ReadSettings(install.c_str());
        if (library.m_nKeyCacheMinutes != 7) _exit(12);
        if (!library.m_bBindServerCertToOrigin) _exit(13);
        const int secret = wantSecrets ? 16 : 0;
        if (library.m_binChallengeKey.m_nLength != secret || library.m_binChallengeIV.m_nLength != secret) _exit(14);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(RootStartSettings, TheProcessSectionReachesTheLibraryAfterTheSwitch) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Row {
        mode_t mode;
        bool secrets;  // a file that is root's alone keeps its secrets
    };
    for (const Row& row : {Row{0600, true}, Row{0644, false}}) {
        qxtest::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string ini = dir.file("Kestrovan4NP.ini");
        qxtest::writeFile(ini, std::string(kSettings));
        ASSERT_EQ(chmod(ini.c_str(), row.mode), 0);
        EXPECT_EQ(startAndRead(dir.path(), row.secrets), 0) << "mode " << std::oct << row.mode;
    }
}

}  // namespace
