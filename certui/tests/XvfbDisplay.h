// A private X display for window tests that look at real pixels: Xvfb on a
// display number it picks itself (-displayfd, so parallel programs never
// collide), no TCP listener, ready once xdpyinfo answers and the server that
// answers on the number is the one started. The server never resets: by
// default Xvfb starts afresh whenever its last client leaves and drops
// whoever connects meanwhile (the readiness check is such a last client). Screenshots come from
// ImageMagick's `import -window root`, text from `tesseract -l kor+eng`, keys
// and typing from xdotool. Everything runs as outside programs; a program that
// is missing makes Available() false so the test can skip.
//
// Use: start the display before the application object exists and create the
// application on the "xcb" platform with DISPLAY pointing at it (UseForQt()).
// Commands that need the window to react (keys) run in the background while the
// test keeps the event loop turning (RunPumping()).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EndWithParent.h"
#include "TestUtil.h"

namespace xvfbfx {

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // True when every outside program the pixel tests need is on PATH.
    static bool Available(std::string* missing = nullptr) {
        for (const char* p : {"Xvfb", "xdpyinfo", "xwininfo", "xdotool", "import", "convert", "tesseract"}) {
            if (qxtest::runCommand(std::string("command -v ") + p + " >/dev/null 2>&1") != 0) {
                if (missing) *missing = p;
                return false;
            }
        }
        std::string langs;
        qxtest::runCommand("tesseract --list-langs 2>&1", &langs);
        for (const char* l : {"\nkor", "\neng"}) {
            if (langs.find(l) == std::string::npos) {
                if (missing) *missing = std::string("tesseract language ") + (l + 1);
                return false;
            }
        }
        return true;
    }

    // Starts Xvfb with one screen of the given size; false with a reason when
    // it did not come up within the time allowed.
    bool Start(std::string* why = nullptr, const std::string& screen = "1600x1200x24", int waitMs = 15000) {
        Stop();
        int fds[2];
        if (pipe(fds) != 0) return Fail(why, "pipe failed");
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return Fail(why, "fork failed");
        }
        if (pid == 0) {
            // The server goes with the test program, however that ends.
            qxtest::endWithParent(parent);
            close(fds[0]);
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   screen.c_str(), "-nocursor", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_pid = pid;

        // The number arrives as text ending in a newline once the server listens.
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (std::chrono::steady_clock::now() < until) {
            char c;
            const ssize_t n = read(fds[0], &c, 1);
            if (n == 1) {
                if (c == '\n') break;
                number.push_back(c);
                continue;
            }
            if (n == 0) break;  // the server closed the pipe: it ended
            if (errno != EAGAIN && errno != EINTR) break;
            if (Exited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            Stop();
            return Fail(why, "Xvfb did not report a display number");
        }
        m_name = ":" + number;
        while (std::chrono::steady_clock::now() < until) {
            if (Run("xdpyinfo -display " + m_name + " >/dev/null 2>&1") == 0) {
                if (ServerOf(number) == m_pid) return true;
                Stop();
                return Fail(why, "another X server answers on the display Xvfb reported");
            }
            if (Exited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Stop();
        return Fail(why, "Xvfb did not answer xdpyinfo");
    }

    // The process that serves display number (digits) where X clients
    // connect first, its abstract socket; -1 when none answers there.
    static pid_t ServerOf(const std::string& number) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        struct sockaddr_un addr;
        std::memset(&addr, 0, sizeof addr);
        if (path.size() + 1 > sizeof addr.sun_path) return -1;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, path.data(), path.size());  // sun_path[0] 0: the abstract name
        const socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        pid_t pid = -1;
        struct ucred peer;
        socklen_t peerLen = sizeof peer;
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), len) == 0 &&
            getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) == 0)
            pid = peer.pid;
        close(fd);
        return pid;
    }

    pid_t Pid() const { return m_pid; }

    // Ends the server and waits for it.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100; ++i) {
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = -1;
            }
        }
        m_name.clear();
    }

    bool Running() const { return m_pid > 0; }
    const std::string& Name() const { return m_name; }  // ":N"

    // Points this process's future Qt application at the display.
    // scale sets QT_SCALE_FACTOR (2 makes 9-point captions readable to OCR).
    void UseForQt(int scale = 2) const {
        setenv("DISPLAY", m_name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    }

    // Runs a command with DISPLAY set to this display; returns its exit status.
    int Run(const std::string& cmd, std::string* out = nullptr) const {
        return qxtest::runCommand("DISPLAY=" + qxtest::shq(m_name) + " " + cmd, out);
    }

    // Runs a command in the background with DISPLAY set, calling pump until it
    // ends (the caller's event loop keeps the windows answering meanwhile);
    // out receives its standard output. Returns its exit status, or -1 after
    // the time allowed (it is killed).
    int RunPumping(const std::string& cmd, const std::function<void()>& pump, std::string* out = nullptr,
                   int waitMs = 15000) const {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return -1;
        }
        if (pid == 0) {
            qxtest::endWithParent(parent);
            close(fds[0]);
            dup2(fds[1], 1);
            close(fds[1]);
            setenv("DISPLAY", m_name.c_str(), 1);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string text;
        auto drain = [&] {
            char buf[512];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        int status = 0;
        int rc = -1;
        for (;;) {
            drain();
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (r < 0) break;
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            if (pump) pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        drain();
        close(fds[0]);
        if (out) *out = text;
        return rc;
    }

    // The first window whose title matches the pattern, waiting for it to be
    // mapped (0 when none came up in time).
    unsigned long FindWindow(const std::string& titlePattern, const std::function<void()>& pump,
                             int waitMs = 15000) const {
        std::string out;
        if (RunPumping("xdotool search --sync --onlyvisible --name " + qxtest::shq(titlePattern), pump, &out,
                       waitMs) != 0)
            return 0;
        return std::strtoul(out.c_str(), nullptr, 10);
    }

    // A mapped window's size as xwininfo reports it (false when it is not mapped).
    bool WindowSize(unsigned long window, int* width, int* height) const {
        std::string out;
        if (Run("xwininfo -id " + std::to_string(window) + " 2>/dev/null", &out) != 0) return false;
        if (out.find("IsViewable") == std::string::npos) return false;
        const size_t w = out.find("Width: "), h = out.find("Height: ");
        if (w == std::string::npos || h == std::string::npos) return false;
        *width = std::atoi(out.c_str() + w + 7);
        *height = std::atoi(out.c_str() + h + 8);
        return true;
    }

    // The whole screen as a PNG file.
    bool Screenshot(const std::string& png) const {
        return Run("import -window root " + qxtest::shq(png) + " >/dev/null 2>&1") == 0;
    }

    // One window (by X id) as a PNG file.
    bool ScreenshotWindow(unsigned long window, const std::string& png) const {
        return Run("import -window " + std::to_string(window) + " " + qxtest::shq(png) + " >/dev/null 2>&1") == 0;
    }

    // The text tesseract reads in a picture (UTF-8), made grey first (and
    // scaled when asked); windows at QT_SCALE_FACTOR=2 read best at 1:1.
    // crop ("WxH+X+Y", empty for all) limits the reading to one window;
    // psm is tesseract's page layout (11: scattered words, 6: one block).
    static std::string Ocr(const std::string& png, const std::string& crop = std::string(),
                           const std::string& langs = "kor+eng", int scalePercent = 100, int psm = 11) {
        const std::string big = png + ".ocr.png";
        const std::string cut = crop.empty() ? std::string() : " -crop " + qxtest::shq(crop) + " +repage";
        if (qxtest::runCommand("convert " + qxtest::shq(png) + cut + " -resize " + std::to_string(scalePercent) +
                               "% -colorspace Gray " + qxtest::shq(big) + " >/dev/null 2>&1") != 0)
            return std::string();
        std::string text;
        // One thread: on a busy machine tesseract's own threads slow it down
        // a hundredfold.
        if (qxtest::runCommand("OMP_THREAD_LIMIT=1 tesseract " + qxtest::shq(big) + " stdout -l " + qxtest::shq(langs) +
                                   " --psm " + std::to_string(psm) + " 2>/dev/null",
                               &text) != 0)
            text.clear();
        std::remove(big.c_str());
        return text;
    }

    // Keys and typing go to the window that has the focus.
    int Key(const std::string& keys, const std::function<void()>& pump) const {
        return RunPumping("xdotool key --clearmodifiers " + keys, pump);
    }
    int Type(const std::string& text, const std::function<void()>& pump) const {
        return RunPumping("xdotool type --delay 30 -- " + qxtest::shq(text), pump);
    }
    // Gives the window the focus (there is no window manager on the display).
    int Focus(unsigned long window, const std::function<void()>& pump) const {
        return RunPumping("xdotool windowfocus --sync " + std::to_string(window), pump);
    }
    // A mapped window's place on the screen and size.
    bool WindowRect(unsigned long window, int* x, int* y, int* width, int* height) const {
        std::string out;
        if (Run("xwininfo -id " + std::to_string(window) + " 2>/dev/null", &out) != 0) return false;
        if (out.find("IsViewable") == std::string::npos) return false;
        const char* keys[] = {"Absolute upper-left X: ", "Absolute upper-left Y: ", "Width: ", "Height: "};
        int* into[] = {x, y, width, height};
        for (int i = 0; i < 4; ++i) {
            const size_t at = out.find(keys[i]);
            if (at == std::string::npos) return false;
            *into[i] = std::atoi(out.c_str() + at + std::strlen(keys[i]));
        }
        return true;
    }

    // True when the X window exists and is mapped.
    bool Viewable(unsigned long window) const {
        int w = 0, h = 0;
        return WindowSize(window, &w, &h);
    }

private:
    static bool Fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }
    bool Exited() {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        return m_pid <= 0;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

// OCR text with blanks and line breaks removed, for "reads as" checks where
// tesseract splits or joins words differently.
inline std::string Squeeze(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out.push_back(c);
    return out;
}

// Unicode code points of UTF-8 text (bytes that start no valid sequence
// count as one point each).
inline std::u32string Points(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (n == 1 || i + n > s.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t v = c & (0x7F >> n);
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

// The fewest edits (insert, delete, replace one code point) that turn some
// stretch of text into want: 0 when want appears as it is.
inline size_t EditsToFind(const std::string& text, const std::string& want) {
    const std::u32string t = Points(text), w = Points(want);
    std::vector<size_t> prev(w.size() + 1), cur(w.size() + 1);
    for (size_t j = 0; j <= w.size(); ++j) prev[j] = j;
    size_t best = prev[w.size()];
    for (size_t i = 1; i <= t.size(); ++i) {
        cur[0] = 0;  // a match may start anywhere in the text
        for (size_t j = 1; j <= w.size(); ++j) {
            const size_t sub = prev[j - 1] + (t[i - 1] == w[j - 1] ? 0 : 1);
            cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
        }
        best = std::min(best, cur[w.size()]);
        prev.swap(cur);
    }
    return best;
}

// OCR text holds want up to the misreadings tesseract makes on screen text
// (a doubled or misread syllable): at most one edit in four code points.
inline bool ReadsAs(const std::string& text, const std::string& want) {
    const size_t n = Points(want).size();
    return n > 0 && EditsToFind(text, want) * 4 <= n;
}

}  // namespace xvfbfx
