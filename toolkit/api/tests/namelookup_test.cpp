// Name look-ups with a time limit: answers of the local resolver, and a
// resolver that never answers. For the latter this program runs itself in a
// private mount and network namespace (as root, or in a user namespace of
// its own where the system allows one) whose /etc/resolv.conf names
// 127.0.0.1, where a UDP socket takes the queries and never answers, and
// whose hosts file answers localhost and kHostsName; the system's files are
// left as they are.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CTCPComm.h"
#include "QXCallDeadline.h"
#include "QXNameLookup.h"
#include "QXToolkit.h"
#include "QXToolkit_QXAP.h"
#include "TestUtil.h"

using apitest::Context;
using apitest::errorTextUtf8;
using std::chrono::steady_clock;

namespace {

const char kSilentName[] = "silent.qxtk-lookup.example";
const char kHostsName[] = "crl.qxtk-lookup.example";
const char kChildPrefix[] = "SilentResolver.DISABLED_";
const char kDirVariable[] = "QXTK_SILENT_RESOLVER_DIR";
const char kNoNamespace[] = "no private namespace here: ";

double secondsSince(steady_clock::time_point t0) {
    return std::chrono::duration<double>(steady_clock::now() - t0).count();
}

TEST(NameLookup, AnswersOfTheLocalResolver) {
    const auto until = steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> found;
    ASSERT_EQ(0, QXNameLookup::Resolve("localhost", AF_INET, until, &found));
    EXPECT_NE(std::find(found.begin(), found.end(), "127.0.0.1"), found.end());
    ASSERT_EQ(0, QXNameLookup::Resolve("192.0.2.7", AF_UNSPEC, until, &found));
    EXPECT_EQ(std::vector<std::string>{"192.0.2.7"}, found);
    ASSERT_EQ(0, QXNameLookup::Resolve("2001:db8::7", AF_UNSPEC, until, &found));
    EXPECT_EQ(std::vector<std::string>{"2001:db8::7"}, found);
    EXPECT_NE(0, QXNameLookup::Resolve("2001:db8::7", AF_INET, until, &found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(EAI_NONAME, QXNameLookup::Resolve("", AF_INET, until, &found));
    EXPECT_EQ(EAI_NONAME, QXNameLookup::Resolve(nullptr, AF_INET, until, &found));
}

// A limit already passed ends even a look-up the resolver would answer at
// once without a wait; look-ups that follow are answered as ever.
TEST(NameLookup, APassedLimitEndsAtOnce) {
    std::vector<std::string> found;
    for (int i = 0; i < 50; ++i) {
        const int rc = QXNameLookup::Resolve("localhost", AF_INET, steady_clock::now(), &found);
        EXPECT_TRUE(rc == QXNameLookup::kTimedOut || rc == 0) << rc;
    }
    ASSERT_EQ(0, QXNameLookup::Resolve("localhost", AF_INET, steady_clock::now() + std::chrono::seconds(10), &found));
}

// Files of the namespace's own: made in dir, put over the system's.
bool putOver(const std::string& dir, const char* name, const std::string& text, std::string* why) {
    const std::string own = dir + "/" + name;
    qxtest::writeFile(own, text);
    const std::string target = std::string("/etc/") + name;
    if (::mount(own.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        *why = "bind " + target + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool writeProc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Enters a private mount and network namespace whose name server is a UDP
// socket on 127.0.0.1:53 that never answers. False (with why) where no such
// namespace may be made.
bool enterSilentResolver(const std::string& dir, std::string* why) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
            *why = std::string("unshare: ") + std::strerror(errno);
            return false;
        }
        if (!writeProc("/proc/self/setgroups", "deny") ||
            !writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            *why = "user namespace maps";
            return false;
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("private mounts: ") + std::strerror(errno);
        return false;
    }
    // Five seconds a try and two tries: without a limit of its own a look-up
    // takes ten seconds.
    if (!putOver(dir, "resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n", why) ||
        !putOver(dir, "nsswitch.conf", "hosts: files dns\n", why) ||
        !putOver(dir, "hosts", std::string("127.0.0.1 localhost\n127.0.0.1 ") + kHostsName + "\n", why))
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq lo;
    std::memset(&lo, 0, sizeof lo);
    std::strcpy(lo.ifr_name, "lo");
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &lo) != 0) {
        *why = "loopback flags";
        return false;
    }
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    sockaddr_in at;
    std::memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0 || ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        *why = std::string("silent name server: ") + std::strerror(errno);
        return false;
    }
    return true;  // the socket stays open, unread, while the process lives
}

// In a test run in the namespace (by runInside): false when the test is to
// end at once, the namespace not made or the test not started so.
bool inside() {
    const char* dir = std::getenv(kDirVariable);
    if (!dir) return false;
    std::string why;
    if (enterSilentResolver(dir, &why)) return true;
    std::printf("%s%s\n", kNoNamespace, why.c_str());
    return false;
}

// Runs inside the namespace only (started by the test below).
TEST(SilentResolver, DISABLED_InsideTheNamespace) {
    if (!inside()) return;
    // The look-up itself, by the limit given.
    std::vector<std::string> found;
    auto t0 = steady_clock::now();
    EXPECT_EQ(QXNameLookup::kTimedOut,
              QXNameLookup::Resolve(kSilentName, AF_INET, t0 + std::chrono::seconds(1), &found));
    double took = secondsSince(t0);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 2.0) << "the look-up itself";

    // A connect by the deadline of the exchange (its time-out is 30 s)...
    {
        CTCPComm tcp;
        tcp.SetTimeOut(30);
        t0 = steady_clock::now();
        tcp.SetDeadline(t0 + std::chrono::seconds(1));
        EXPECT_EQ(2, tcp.Connect(kSilentName, 80));
        took = secondsSince(t0);
        EXPECT_LT(took, 2.0) << "a connect with a deadline of 1 s";
        EXPECT_EQ(std::string(static_cast<char*>(tcp.getErrorInfo())).rfind(std::string("Host Name(") + kSilentName, 0),
                  0u);
    }
    // ... and by its time-out alone.
    {
        CTCPComm tcp;
        tcp.SetTimeOut(1);
        t0 = steady_clock::now();
        EXPECT_EQ(2, tcp.Connect(kSilentName, 80));
        took = secondsSince(t0);
        EXPECT_LT(took, 2.0) << "a connect with a time-out of 1 s";
    }

    // The fetches of a check (HTTP and LDAP) by the deadline of the call, with
    // the network time-out at 30 s.
    Context ctx;
    qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 30\n"));
    const std::string conf = ctx.dir.file("tk.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    struct Fetch {
        std::string url;
        unsigned int code;
    } fetches[] = {
        {std::string("http://") + kSilentName + "/ca.crl", 6011u},
        {std::string("ldap://") + kSilentName + ":389/cn=CA,c=KR?certificateRevocationList", 6005u},
    };
    for (const Fetch& f : fetches) {
        BINSTR out{nullptr, 0};
        t0 = steady_clock::now();
        {
            QXCallDeadline deadline(t0 + std::chrono::seconds(1));
            EXPECT_EQ(f.code, QXTK_QXAP_GetDataByURL(ctx.h, 6, const_cast<char*>(f.url.c_str()), &out))
                << f.url << ": " << errorTextUtf8(ctx.h);
        }
        took = secondsSince(t0);
        EXPECT_LT(took, 2.0) << f.url;
        EXPECT_EQ(out.data, nullptr);
        QXTK_BINSTR_Delete(&out);
    }
}

// The process's threads now.
int threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// Each owner (none for "") gives up a look-up of each of its names, `count`
// names that never resolve, at a limit of `limit`; all owners side by side.
// The codes.
std::vector<int> giveUp(const std::vector<std::string>& owners, const std::string& tag, int count,
                        std::chrono::milliseconds limit) {
    std::vector<int> codes(owners.size() * count, 0);
    std::vector<std::thread> pages;
    for (size_t o = 0; o < owners.size(); ++o)
        pages.emplace_back([&, o] {
            for (int i = 0; i < count; ++i) {
                const std::string name = tag + std::to_string(o) + "-" + std::to_string(i) + "." + kSilentName;
                QXCallDeadline deadline(steady_clock::now() + std::chrono::seconds(30), owners[o].c_str());
                std::vector<std::string> found;
                codes[o * count + i] =
                    QXNameLookup::Resolve(name.c_str(), AF_INET, steady_clock::now() + limit, &found);
            }
        });
    for (std::thread& t : pages) t.join();
    return codes;
}

// A name the hosts file answers, looked up for owner with a limit of 2 s:
// the code and the seconds it took.
int hostsLookup(const char* owner, double* took) {
    QXCallDeadline deadline(steady_clock::now() + std::chrono::seconds(30), owner);
    std::vector<std::string> found;
    const auto t0 = steady_clock::now();
    const int rc = QXNameLookup::Resolve(kHostsName, AF_INET, t0 + std::chrono::seconds(2), &found);
    *took = secondsSince(t0);
    EXPECT_TRUE(rc != 0 || found == std::vector<std::string>{"127.0.0.1"});
    return rc;
}

// Runs inside the namespace only (started by the test below). Three owners
// give up thirteen look-ups each (more than the system's resolver runs at
// once of its own): a fourth owner's name, answered by the hosts file, is
// answered at once; so too with no owner named anywhere. An owner's
// look-ups beyond its share wait for its own, and a name being looked up is
// joined.
TEST(SilentResolver, DISABLED_GivenUpLookups) {
    if (!inside()) return;
    const auto limit = std::chrono::milliseconds(50);
    struct Case {
        const char* label;
        std::vector<std::string> owners;
        const char* other;
    } cases[] = {
        {"three owners", {"https://a.example", "https://c.example", "https://d.example"}, "https://b.example"},
        {"no owner", {"", "", ""}, ""},
    };
    for (const Case& c : cases) {
        for (int rc : giveUp(c.owners, c.label[0] == 't' ? "owned" : "unowned", 13, limit))
            EXPECT_EQ(QXNameLookup::kTimedOut, rc) << c.label;
        double took = 0;
        EXPECT_EQ(0, hostsLookup(c.other, &took)) << c.label;
        EXPECT_LT(took, 1.0) << c.label;
    }

    // One owner's share: its threads are bounded, the look-ups beyond it end
    // at their limit (none started), while another owner is answered at once.
    const int before = threads();
    const std::vector<int> codes = giveUp({"https://e.example"}, "share", 3 * QXNameLookup::kPerOwner, limit);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), QXNameLookup::kTimedOut), static_cast<long>(codes.size()));
    EXPECT_LE(threads() - before, QXNameLookup::kPerOwner);
    double took = 0;
    EXPECT_EQ(QXNameLookup::kTimedOut, hostsLookup("https://e.example", &took)) << "the owner waits for its own";
    EXPECT_EQ(0, hostsLookup("https://f.example", &took));
    EXPECT_LT(took, 1.0) << "another owner";

    // Twenty owners asking for the same name join one look-up.
    const int joined = threads();
    std::vector<std::thread> pages;
    for (int o = 0; o < 20; ++o)
        pages.emplace_back([o] {
            const std::string owner = "https://j" + std::to_string(o) + ".example";
            QXCallDeadline deadline(steady_clock::now() + std::chrono::seconds(30), owner.c_str());
            const std::string name = std::string("joined.") + kSilentName;
            std::vector<std::string> found;
            EXPECT_EQ(QXNameLookup::kTimedOut, QXNameLookup::Resolve(name.c_str(), AF_INET,
                                                                     steady_clock::now() + std::chrono::seconds(1), &found));
        });
    for (std::thread& t : pages) t.join();
    EXPECT_LE(threads() - joined, 1);
}

// The test childTest, run in the namespace by this program again; skipped
// where no namespace may be made.
void runInside(const std::string& childTest) {
    qxtest::TempDir dir;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string out;
    const auto t0 = steady_clock::now();
    const int rc = qxtest::runCommand(std::string(kDirVariable) + "=" + qxtest::shq(dir.path()) + " " +
                                          qxtest::shq(self) + " --gtest_also_run_disabled_tests --gtest_filter=" +
                                          kChildPrefix + childTest + " 2>&1",
                                      &out);
    const double took = secondsSince(t0);
    if (out.find(kNoNamespace) != std::string::npos) GTEST_SKIP() << out;
    EXPECT_EQ(0, rc) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_LT(took, 20.0) << out;
}

// A resolver that never answers: the look-up, a connect and a check's
// fetches end at their limit of 1 s, where the resolver alone takes 10 s.
TEST(SilentResolver, LookupsEndAtTheirLimit) { runInside("InsideTheNamespace"); }

// Look-ups given up at their limit keep no other owner's look-up from
// starting at once.
TEST(SilentResolver, GivenUpLookupsHoldNoOtherOwner) { runInside("GivenUpLookups"); }

}  // namespace
