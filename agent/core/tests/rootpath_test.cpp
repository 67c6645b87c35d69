// RootPath: a path is trusted by root only when no other user can change
// any folder on its way.
#include "RootPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "TestUtil.h"

namespace {

TEST(RootPath, EveryFolderOnTheWayCounts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Row {
        const char* what;
        mode_t mode;   // of the folder "mid"
        uid_t owner;   // of "mid"
        bool link;     // "mid" is a link to a folder of root's
        bool trusted;
    };
    const Row rows[] = {
        {"root's 0755", 0755, 0, false, true},
        {"root's sticky 1777", 01777, 0, false, true},
        {"another user's", 0755, 4242, false, false},
        {"group-writable", 0775, 0, false, false},
        {"others-writable, not sticky", 0777, 0, false, false},
        {"a link", 0755, 0, true, false},
    };
    for (const Row& r : rows) {
        qxtest::TempDir dir;
        const std::string mid = dir.file("mid");
        if (r.link) {
            ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(dir.file("real/leaf").c_str(), 0700), 0);
            ASSERT_EQ(symlink(dir.file("real").c_str(), mid.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(mid.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((mid + "/leaf").c_str(), 0700), 0);
            ASSERT_EQ(chown(mid.c_str(), r.owner, r.owner), 0);
            ASSERT_EQ(chmod(mid.c_str(), r.mode), 0);
        }
        std::string why;
        EXPECT_EQ(RootPath::Trusted(mid + "/leaf", &why), r.trusted) << r.what << ": " << why;
        if (!r.trusted) {
            EXPECT_EQ(why.compare(0, mid.size(), mid), 0) << r.what << ": names the folder: " << why;
        }
    }
    std::string why;
    EXPECT_FALSE(RootPath::Trusted("relative/path", &why));
    EXPECT_TRUE(RootPath::Trusted("/", &why)) << why;
}

}  // namespace
