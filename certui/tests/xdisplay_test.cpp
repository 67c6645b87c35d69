// The private X display the window tests start: the number Xvfb reports is
// served by that server and no other, two displays started at once get two
// numbers, and the display answers every client, also one that connects
// just as another leaves (a server that starts afresh when its last client
// leaves drops it: "could not connect to display"). Skipped without Xvfb
// and xdpyinfo (scripts/setup.sh installs them).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "XvfbDisplay.h"

using xvfbfx::XvfbDisplay;

namespace {

bool HaveXvfb() {
    return qxtest::runCommand("command -v Xvfb >/dev/null 2>&1 && command -v xdpyinfo >/dev/null 2>&1") == 0;
}

// One X connection set up on the display's abstract socket, as a client
// library opens it: true when the server accepts the set-up.
bool SetsUp(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, path.data(), path.size());
    const socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Byte order 'l', protocol 11.0, no authorisation.
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char status = 0;
    const bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), len) == 0 &&
                    write(fd, prefix, sizeof prefix) == static_cast<ssize_t>(sizeof prefix) &&
                    read(fd, &status, 1) == 1 && status == 1;
    close(fd);
    return ok;
}

TEST(XDisplay, NumberServedByTheServerStarted) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb or xdpyinfo missing";
    XvfbDisplay a, b;
    std::string why;
    ASSERT_TRUE(a.Start(&why, "640x480x24")) << why;
    ASSERT_TRUE(b.Start(&why, "640x480x24")) << why;
    EXPECT_NE(a.Name(), b.Name());
    EXPECT_EQ(XvfbDisplay::ServerOf(a.Name().substr(1)), a.Pid());
    EXPECT_EQ(XvfbDisplay::ServerOf(b.Name().substr(1)), b.Pid());
    // Once stopped, the server no longer answers there (another may).
    const std::string gone = a.Name().substr(1);
    const pid_t stopped = a.Pid();
    a.Stop();
    EXPECT_NE(XvfbDisplay::ServerOf(gone), stopped);
}

// Clients come and go on four threads at once, so that each often finds
// itself the one that connects as the last one leaves.
TEST(XDisplay, AnswersClientsThatComeAsOthersLeave) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb or xdpyinfo missing";
    XvfbDisplay x;
    std::string why;
    ASSERT_TRUE(x.Start(&why, "640x480x24")) << why;
    const std::string number = x.Name().substr(1);
    const int kThreads = 4, kEach = 250;
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                if (!SetsUp(number)) ++refused;
        });
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(refused.load(), 0) << "of " << kThreads * kEach << " connections";
    EXPECT_EQ(x.Run("xdpyinfo >/dev/null 2>&1"), 0);
}

}  // namespace
