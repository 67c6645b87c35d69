/*
 * Answers each question about the surroundings from a static override when one is set, and from
 * the platform otherwise. The text overrides are fixed arrays in which an empty string means "not
 * set"; the home directory has a flag of its own, so that even an empty path can be set. The
 * overrides are shared without a lock, so they are to be set before other threads ask.
 */
#include "CertStoreEnv.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

char s_mountTable[4096];
char s_home[4096];
bool s_homeSet = false;
char s_errorLogBase[4096];
time_t (*s_clock)() = nullptr;

void keep(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

const char* CCertStoreEnv::MountTable() { return s_mountTable[0] ? s_mountTable : "/etc/mtab"; }

bool CCertStoreEnv::HomeDirectory(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (s_homeSet) {
        std::snprintf(out, size, "%s", s_home);
        return true;
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // ERANGE means the entry did not fit: the buffer doubles, say from 16384 to 32768 bytes, until
    // it has reached 1 MiB.
    while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_dir) return false;
    std::snprintf(out, size, "%s", found->pw_dir);
    return true;
}

const char* CCertStoreEnv::ErrorLogBase() {
    return s_errorLogBase[0] ? s_errorLogBase : "/opt/OrvanePlugin/i386";
}

time_t CCertStoreEnv::Now() { return s_clock ? s_clock() : std::time(nullptr); }

void CCertStoreEnv::SetMountTable(const char* path) { keep(s_mountTable, sizeof s_mountTable, path); }

void CCertStoreEnv::SetHomeDirectory(const char* path) {
    keep(s_home, sizeof s_home, path);
    s_homeSet = path != nullptr;
}

void CCertStoreEnv::SetErrorLogBase(const char* path) { keep(s_errorLogBase, sizeof s_errorLogBase, path); }

void CCertStoreEnv::SetClock(time_t (*clock)()) { s_clock = clock; }
