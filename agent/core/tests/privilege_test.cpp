// The user switch at start-up, run in a child process so that the test
// process keeps its identity.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Privilege.h"

namespace {

// Runs Apply(user) in a child; returns the Result, or -1 when the child died.
int applyInChild(const char* user) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string message;
        Privilege::Result r = Privilege::Apply(user, &message);
        if (r == Privilege::kSwitched && (setuid(0) == 0 || getuid() == 0)) _exit(99);
        _exit(static_cast<int>(r));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Privilege, RootSwitchesOnlyWhenAsked) {
    if (geteuid() != 0) {
        EXPECT_EQ(applyInChild("nobody"), Privilege::kNotRoot);
        EXPECT_EQ(applyInChild(""), Privilege::kNotRoot);
        return;
    }
    EXPECT_EQ(applyInChild("nobody"), Privilege::kSwitched);
    EXPECT_EQ(applyInChild(""), Privilege::kRootNoUser);
    EXPECT_EQ(applyInChild("no-such-user-kv4np"), Privilege::kFailed);
    EXPECT_EQ(applyInChild("root"), Privilege::kFailed);
}

}  // namespace
