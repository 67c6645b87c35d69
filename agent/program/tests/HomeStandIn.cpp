// Preloaded into the installed agent by the page test (LD_PRELOAD): the
// user's home as the password database gives it (where the certificate list
// looks for the disk store) becomes QX_TEST_PASSWD_HOME, so that the test's
// temporary store is the one the real selection window lists. Without the
// variable every call goes to the C library unchanged. Only the program
// tests build it; the agent itself has no such switch.
#include <dlfcn.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using GetPwUidR = int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**);

// Puts the home text into the caller's buffer after what the C library used.
int replaceHome(struct passwd* pw, char* buf, size_t size, struct passwd** result) {
    const char* home = getenv("QX_TEST_PASSWD_HOME");
    if (!home || !*result) return 0;
    size_t used = 0;
    for (const char* field : {pw->pw_name, pw->pw_passwd, pw->pw_gecos, pw->pw_dir, pw->pw_shell}) {
        if (field >= buf && field < buf + size) {
            size_t end = static_cast<size_t>(field - buf) + strlen(field) + 1;
            if (end > used) used = end;
        }
    }
    size_t need = strlen(home) + 1;
    if (used + need > size) {
        *result = nullptr;
        return ERANGE;
    }
    memcpy(buf + used, home, need);
    pw->pw_dir = buf + used;
    return 0;
}

}  // namespace

extern "C" int getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t size, struct passwd** result) {
    static GetPwUidR next = reinterpret_cast<GetPwUidR>(dlsym(RTLD_NEXT, "getpwuid_r"));
    if (!next) return ENOSYS;
    int rc = next(uid, pw, buf, size, result);
    if (rc != 0) return rc;
    return replaceHome(pw, buf, size, result);
}
