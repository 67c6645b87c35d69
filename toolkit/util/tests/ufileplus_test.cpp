// Whole-file load, atomic save with directory creation, copy and append.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "UFilePlus.h"
#include "ByteStringHex.h"

using B514Q::ByteString;

namespace {

ByteString bs(const std::string& s) { return qxtest::bsText(s); }
// Building from pointer and length keeps zero bytes inside the data. Going through a C string
// would cut "hello\0world" down to 5 of its 11 bytes and hide a truncated load.
std::string str(const ByteString& b) { return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength())); }
std::string readText(const std::string& p) {
    auto v = qxtest::readFile(p);
    return std::string(v.begin(), v.end());
}
// lstat reports on the name itself, so a link standing in place of the file would show its own
// mode. The mask drops the file type and keeps the permission bits together with setuid, setgid
// and sticky.
mode_t modeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(0, lstat(p.c_str(), &st)) << p;
    return st.st_mode & 07777;
}
// Names are sorted because readdir promises no order and callers compare the whole list. A
// directory that can't be opened gives an empty list, just like an empty one.
std::vector<std::string> listDir(const std::string& d) {
    std::vector<std::string> r;
    DIR* dir = opendir(d.c_str());
    if (!dir) return r;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") r.push_back(n);
    }
    closedir(dir);
    std::sort(r.begin(), r.end());
    return r;
}

// Runs fn as the unprivileged user 65534 when the tests run as root (root
// ignores permission bits), else in this process; returns fn's result.
template <class Fn>
int asUnprivileged(Fn fn) {
    if (geteuid() != 0) return fn();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group has to go first: once the user ID is no longer root, the process may not
        // change its group. Exit code 100 lies outside the results these tests expect, so a failed
        // switch shows up as a mismatch.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // _exit skips the exit handlers and stdio buffers inherited from the test process. The
        // result travels as an exit status, which holds 8 bits, so fn must return 0 to 255;
        // changes fn makes to variables stay in the child.
        _exit(fn());
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

TEST(UFilePlus, LoadResults) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("f"), std::string("hello\0world", 11));
    qxtest::writeFile(d.file("empty"), std::string());

    ByteString out("keep");
    EXPECT_EQ(0, UFilePlus::load(d.file("f").c_str(), out));
    EXPECT_EQ(std::string("hello\0world", 11), str(out));

    // The buffer is filled again so that the check after the five failing loads can prove that
    // none of them touched the caller's data.
    out = "keep";
    EXPECT_EQ(1, UFilePlus::load("", out));
    EXPECT_EQ(1, UFilePlus::load(nullptr, out));
    EXPECT_EQ(2, UFilePlus::load(d.file("missing").c_str(), out));
    EXPECT_EQ(2, UFilePlus::load(d.path().c_str(), out));
    // An empty file has its own code, apart from 2 for a missing path or a directory.
    EXPECT_EQ(3, UFilePlus::load(d.file("empty").c_str(), out));
    EXPECT_EQ("keep", str(out));
}

TEST(UFilePlus, IsExist) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("f"), "x");
    EXPECT_TRUE(UFilePlus::isExist(d.file("f").c_str()));
    EXPECT_TRUE(UFilePlus::isExist(d.path().c_str()));
    EXPECT_FALSE(UFilePlus::isExist(d.file("nope").c_str()));
    EXPECT_FALSE(UFilePlus::isExist(""));
    EXPECT_FALSE(UFilePlus::isExist(nullptr));
}

TEST(UFilePlus, SaveReplacesWholeContentWithPrivateFile) {
    qxtest::TempDir d;
    std::string f = d.file("f");
    qxtest::writeFile(f, "0123456789");
    // The old file starts with a wider mode than the 0600 expected below, so the check also shows
    // that the replacement doesn't inherit it.
    chmod(f.c_str(), 0644);
    // With the umask cleared, the mode found afterwards is the one save asked for. Under a umask
    // such as 077, a file requested with 0666 would come out as 0600 too. The umask belongs to the
    // whole process, so it is put back right after the call.
    mode_t old = umask(0);
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), bs("abc")));
    umask(old);
    EXPECT_EQ("abc", readText(f));
    EXPECT_EQ(0600u, modeOf(f));
    EXPECT_EQ(std::vector<std::string>{"f"}, listDir(d.path())) << "no temporary file may remain";

    // the other argument forms
    unsigned char raw[] = {1, 2, 0, 3};
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), raw, 4));
    EXPECT_EQ(std::string("\1\2\0\3", 4), readText(f));
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), "text"));
    EXPECT_EQ("text", readText(f));
    // The cast picks the text overload. Null text counts as empty content and truncates the file
    // with result 0, whereas a null or empty path is refused with 1.
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), static_cast<const char*>(nullptr)));
    EXPECT_EQ("", readText(f));
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), ByteString()));
    EXPECT_EQ("", readText(f));
    EXPECT_EQ(1, UFilePlus::save("", bs("x")));
    EXPECT_EQ(1, UFilePlus::save(static_cast<const char*>(nullptr), bs("x")));
}

TEST(UFilePlus, SaveCreatesMissingDirectoriesPrivately) {
    qxtest::TempDir d;
    std::string f = d.path() + "/a/b/c/key.der";
    mode_t old = umask(0);
    EXPECT_EQ(0, UFilePlus::save(f.c_str(), bs("DER")));
    umask(old);
    EXPECT_EQ("DER", readText(f));
    EXPECT_EQ(0600u, modeOf(f));
    for (const char* level : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(0700u, modeOf(d.path() + level)) << level;

    // a backslash also ends a level when directories are made
    std::string g = d.path() + "/x\\y/z.txt";
    EXPECT_EQ(0, UFilePlus::save(g.c_str(), bs("z")));
    EXPECT_TRUE(UFilePlus::isExist((d.path() + "/x").c_str()));
    // To the file system a backslash is an ordinary character, so the file lies in a directory
    // named "x\y". The directory "x" checked above is a by-product of cutting the path at the
    // backslash as well.
    EXPECT_EQ("z", readText(g));
}

TEST(UFilePlus, SaveFailureCodes) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("plain"), "p");

    // parent is a regular file: it exists, so nothing is made and the open fails
    EXPECT_EQ(5, UFilePlus::save((d.file("plain") + "/x").c_str(), bs("x")));
    // a level below a regular file can't be created
    EXPECT_EQ(2, UFilePlus::save((d.file("plain") + "/sub/x").c_str(), bs("x")));
    // too long a path in a missing directory
    std::string longPath = d.path() + "/missing/" + std::string(600, 'n');
    EXPECT_EQ(2, UFilePlus::save(longPath.c_str(), bs("x")));
    // the target is a directory
    mkdir(d.file("adir").c_str(), 0700);
    EXPECT_EQ(5, UFilePlus::save(d.file("adir").c_str(), bs("x")));
    EXPECT_EQ("p", readText(d.file("plain")));

    // a bare name that can't be written has no directory part to make
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The working directory is shared by the whole process, so it is restored before rc is
    // checked. The bare name refers to the directory made above, which is why it can't be written
    // as a file.
    ASSERT_EQ(0, chdir(d.path().c_str()));
    int rc = UFilePlus::save("adir", bs("x"));
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(4, rc);
}

TEST(UFilePlus, SaveRefusesSymlinkAtTarget) {
    qxtest::TempDir d;
    std::string victim = d.file("victim");
    qxtest::writeFile(victim, "precious");
    std::string link = d.file("link");
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    EXPECT_EQ(5, UFilePlus::save(link.c_str(), bs("attacker")));
    EXPECT_EQ("precious", readText(victim));
    struct stat st;
    // lstat looks at the link itself: save must neither write through it nor replace it with a
    // regular file.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // a dangling link is not followed to create its target either
    std::string dangling = d.file("dangling");
    ASSERT_EQ(0, symlink(d.file("created-through-link").c_str(), dangling.c_str()));
    EXPECT_EQ(5, UFilePlus::save(dangling.c_str(), bs("x")));
    EXPECT_FALSE(UFilePlus::isExist(d.file("created-through-link").c_str()));

    // append neither
    EXPECT_EQ(4, UFilePlus::append(link.c_str(), "x", "\n", 0));
    EXPECT_EQ(5, UFilePlus::append(link.c_str(), "x", "\n", 1));
    EXPECT_EQ("precious", readText(victim));
}

TEST(UFilePlus, FailedWriteLeavesOldFileWhole) {
    qxtest::TempDir d;
    std::string f = d.file("key");
    qxtest::writeFile(f, "old content that must survive");

    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ign = {}, oldAct;
    // By default SIGXFSZ ends the process. When it is ignored, the write over the limit returns an
    // error that save can report.
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &oldAct);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise
    // the soft one again afterwards. The 100000 bytes written below are far beyond 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    std::string big(100000, 'B');
    int rc = UFilePlus::save(f.c_str(), bs(big));
    int rcNew = UFilePlus::save(d.file("new").c_str(), bs(big));
    // The limit and the signal action are restored before the first check, so that test output
    // written to a file isn't cut off by them.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &oldAct, nullptr);

    EXPECT_EQ(6, rc);
    EXPECT_EQ(6, rcNew);
    EXPECT_EQ("old content that must survive", readText(f));
    // The list also proves that the failed save to "new" left no partial file under its final
    // name.
    EXPECT_EQ(std::vector<std::string>{"key"}, listDir(d.path())) << "temporary file left behind";
}

TEST(UFilePlus, ReadOnlyDirectoryIsNotWrittenInPlace) {
    qxtest::TempDir d;
    std::string ro = d.file("ro");
    ASSERT_EQ(0, mkdir(ro.c_str(), 0755));
    std::string f = ro + "/f";
    qxtest::writeFile(f, "old");
    // The file may be written by anyone while its directory accepts no new names. Writing in place
    // would therefore succeed, and result 5 with the old content shows that save doesn't fall back
    // to it.
    chmod(f.c_str(), 0666);
    chmod(ro.c_str(), 0555);
    // User 65534 needs search permission here to reach the inner directory; otherwise the save
    // would fail for an unrelated reason.
    chmod(d.path().c_str(), 0755);

    int rc = asUnprivileged([&] { return UFilePlus::save(f.c_str(), bs("new")); });
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(5, rc);
    EXPECT_EQ("old", readText(f));
}

TEST(UFilePlus, FileCopy) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("src"), "payload");
    EXPECT_EQ(0, UFilePlus::fileCopy(d.file("src").c_str(), (d.path() + "/n/dst").c_str()));
    EXPECT_EQ("payload", readText(d.path() + "/n/dst"));
    // Code 1 stands for a source that gives no content, whether missing or empty; 2 stands for a
    // target that can't be saved.
    EXPECT_EQ(1, UFilePlus::fileCopy(d.file("missing").c_str(), d.file("dst2").c_str()));
    qxtest::writeFile(d.file("empty"), "");
    EXPECT_EQ(1, UFilePlus::fileCopy(d.file("empty").c_str(), d.file("dst2").c_str()));
    qxtest::writeFile(d.file("plain"), "p");
    EXPECT_EQ(2, UFilePlus::fileCopy(d.file("src").c_str(), (d.file("plain") + "/x").c_str()));
    EXPECT_FALSE(UFilePlus::isExist(d.file("dst2").c_str()));
}

TEST(UFilePlus, AppendCases) {
    struct Case {
        const char* initial;  // null: no file
        const char* data;
        const char* sep;      // null: none
        int where;
        int rc;
        const char* result;   // null: no file afterwards
    };
    // Position 0 puts separator and data behind the old content: "xyz" becomes "xyz\nabc".
    // Position 1 puts data and separator in front: "abc\nxyz". The separator is added even when
    // there is no old content, so a missing file gives "\nabc" or "abc\n". Other positions return
    // 1 and change nothing.
    const Case cases[] = {
        {"xyz", "abc", "\n", 0, 0, "xyz\nabc"},
        {"xyz", "abc", "\n", 1, 0, "abc\nxyz"},
        {"xyz", "abc", nullptr, 0, 0, "xyzabc"},
        {"xyz", "abc", nullptr, 1, 0, "abcxyz"},
        {"xyz", "abc", "\n", 2, 1, "xyz"},
        {"xyz", "abc", nullptr, 2, 1, "xyz"},
        {"xyz", "abc", "", -1, 1, "xyz"},
        {nullptr, "abc", "\n", 0, 0, "\nabc"},
        {nullptr, "abc", "\n", 1, 0, "abc\n"},
        {nullptr, "abc", "\n", 2, 1, nullptr},
        {"", "abc", "--", 1, 0, "abc--"},
        {"", "abc", "--", 0, 0, "--abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.initial ? c.initial : "(none)") + " where " + std::to_string(c.where));
        qxtest::TempDir d;
        std::string f = d.file("log");
        if (c.initial) qxtest::writeFile(f, c.initial);
        // all four argument forms agree
        for (int form = 0; form < 4; ++form) {
            // A successful append changes the file, so each form starts again from the initial
            // state. Without this the second form would see "xyz\nabc" instead of "xyz".
            if (c.initial)
                qxtest::writeFile(f, c.initial);
            else
                unlink(f.c_str());
            int rc = -1;
            // A ByteString separator has no null form here, so null becomes empty. The forms can
            // only agree if append treats a null and an empty separator alike.
            ByteString bd(c.data), bsep(c.sep ? c.sep : "");
            switch (form) {
                case 0: rc = UFilePlus::append(f.c_str(), bd, bsep, c.where); break;
                case 1: rc = UFilePlus::append(f.c_str(), c.data, c.sep, c.where); break;
                case 2: rc = UFilePlus::append(f.c_str(), bd, c.sep, c.where); break;
                case 3: rc = UFilePlus::append(f.c_str(), c.data, bsep, c.where); break;
            }
            EXPECT_EQ(c.rc, rc) << "form " << form;
            if (c.result)
                EXPECT_EQ(c.result, readText(f)) << "form " << form;
            else
                EXPECT_FALSE(UFilePlus::isExist(f.c_str())) << "form " << form;
        }
    }
}

TEST(UFilePlus, AppendEmptyInputs) {
    qxtest::TempDir d;
    std::string f = d.file("a");
    qxtest::writeFile(f, "x");
    ByteString none;
    // Empty ByteString data is refused only when the separator is empty too, with 2. Null or empty
    // C text is refused with 1 even though a separator is given.
    EXPECT_EQ(2, UFilePlus::append(f.c_str(), none, none, 0));
    EXPECT_EQ(2, UFilePlus::append(f.c_str(), none, static_cast<const char*>(nullptr), 1));
    EXPECT_EQ(1, UFilePlus::append(f.c_str(), static_cast<const char*>(nullptr), "\n", 0));
    EXPECT_EQ(1, UFilePlus::append(f.c_str(), "", "\n", 0));
    EXPECT_EQ(1, UFilePlus::append(f.c_str(), "", bs("\n"), 0));
    // a separator alone is a block of its own
    EXPECT_EQ(0, UFilePlus::append(f.c_str(), none, bs(";"), 0));
    EXPECT_EQ("x;", readText(f));
    // a new file made by append is private, also in new directories
    std::string g = d.path() + "/new/dir/file";
    EXPECT_EQ(0, UFilePlus::append(g.c_str(), "abc", "\n", 1));
    EXPECT_EQ(0600u, modeOf(g));
    EXPECT_EQ(0700u, modeOf(d.path() + "/new"));
    // where a new file can't be made: 3
    qxtest::writeFile(d.file("plain"), "p");
    EXPECT_EQ(3, UFilePlus::append((d.file("plain") + "/x").c_str(), "abc", "\n", 0));
}

TEST(UFilePlus, PrependKeepsAnUnreadableFile) {
    // A write-only file in a writable directory: reading it fails, so a rewrite
    // with the block in front would lose its content.
    qxtest::TempDir d;
    // Anyone may create and rename files here, so the directory doesn't stand in the way of a
    // rewrite. Only the unreadable file can cause the failure.
    chmod(d.path().c_str(), 0777);
    std::string f = d.file("f");
    qxtest::writeFile(f, "secret");
    if (geteuid() == 0) {
        // As owner, user 65534 is judged by the owner bits, so mode 0200 below lets it write the
        // file but not read it.
        ASSERT_EQ(0, chown(f.c_str(), 65534, 65534));
    }
    chmod(f.c_str(), 0200);
    int rc = asUnprivileged([&] { return UFilePlus::append(f.c_str(), "abc", "\n", 1); });
    // Read permission is needed again for the content check when the tests don't run as root.
    chmod(f.c_str(), 0600);
    EXPECT_EQ(5, rc);
    EXPECT_EQ("secret", readText(f));
}

}  // namespace
