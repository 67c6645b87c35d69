// The engine lock and small thread utilities.
#include "ThreadSync.h"

#include <pthread.h>
#include <sys/select.h>
#include <sys/time.h>

namespace {

pthread_mutex_t g_engineMutex = PTHREAD_MUTEX_INITIALIZER;

// A fork while another thread holds the lock would leave the child with a
// lock nobody can release. Taking it around fork() keeps it consistent: the
// child starts with it free.
void fork_prepare() { pthread_mutex_lock(&g_engineMutex); }
void fork_parent() { pthread_mutex_unlock(&g_engineMutex); }
void fork_child() { pthread_mutex_unlock(&g_engineMutex); }

struct ForkHandlers {
    ForkHandlers() { pthread_atfork(fork_prepare, fork_parent, fork_child); }
};
const ForkHandlers g_forkHandlers;

}  // namespace

extern "C" {

int MutexLock(void) {
    pthread_mutex_lock(&g_engineMutex);
    return 0;
}

int MutexUnlock(void) { return pthread_mutex_unlock(&g_engineMutex); }

int InitMutex(void) { return 0; }

void CloseMutex(void) {}

uint64_t GetThreadid(void) { return static_cast<uint64_t>(pthread_self()); }

void Sleep(int ms) {
    if (ms <= 0) return;
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    select(0, nullptr, nullptr, nullptr, &tv);
}

}  // extern "C"
