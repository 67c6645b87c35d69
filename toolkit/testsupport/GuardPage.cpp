#include "GuardPage.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qxtest {

namespace {

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

GuardPage::GuardPage() {
    const size_t page = pageSize();
    void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    m_base = static_cast<unsigned char*>(p);
    if (mprotect(m_base + page, page, PROT_NONE) != 0) return;
    m_end = m_base + page;
}

GuardPage::~GuardPage() {
    if (m_base) munmap(m_base, 2 * pageSize());
}

bool callInChild(const std::function<int()>& call, int* answer) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const int rc = call();
        const ssize_t n = write(fds[1], &rc, sizeof(rc));
        _exit(n == static_cast<ssize_t>(sizeof(rc)) ? 0 : 1);
    }
    close(fds[1]);
    int rc = 0;
    ssize_t got = 0;
    do {
        got = read(fds[0], &rc, sizeof(rc));
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof(rc)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *answer = rc;
    return true;
}

}  // namespace qxtest
