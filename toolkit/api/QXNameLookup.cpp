#include "QXNameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace {

// One look-up handed to the resolver's thread, which reads the name and the
// hints and writes the result until it is done with it.
struct Pending {
    std::string name;
    addrinfo hints;
    gaicb cb;
};

// Look-ups given up at their limit while the resolver still worked on them;
// never destroyed, as the resolver may outlive the program's static objects.
std::mutex g_givenUpMutex;
std::vector<Pending*>& givenUp() {  // under g_givenUpMutex
    static std::vector<Pending*>* const list = new std::vector<Pending*>;
    return *list;
}

void release(Pending* p) {
    if (p->cb.ar_result) ::freeaddrinfo(p->cb.ar_result);
    delete p;
}

// True when the resolver no longer holds p: done (and off its list, which
// gai_cancel looks at under the resolver's own lock) or taken off its queue
// before it began.
bool resolverLetGo(Pending* p) {
    const int c = ::gai_cancel(&p->cb);
    return c == EAI_ALLDONE || c == EAI_CANCELED;
}

void releaseFinishedGivenUp() {
    std::lock_guard<std::mutex> lock(g_givenUpMutex);
    std::vector<Pending*>& list = givenUp();
    auto done = std::remove_if(list.begin(), list.end(), [](Pending* p) {
        if (!resolverLetGo(p)) return false;
        release(p);
        return true;
    });
    list.erase(done, list.end());
}

// Kept until the resolver is done with it; a list that cannot grow leaves it
// unreleased rather than freed under the resolver.
void giveUp(Pending* p) {
    std::lock_guard<std::mutex> lock(g_givenUpMutex);
    try {
        givenUp().push_back(p);
    } catch (...) {
    }
}

struct timespec timeLeft(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
    struct timespec ts = {0, 0};
    if (left.count() > 0) {
        ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    return ts;
}

// Waits for the resolver until it answers or `until` passes.
void waitFor(gaicb* cb, std::chrono::steady_clock::time_point until) {
    const gaicb* list[1] = {cb};
    while (::gai_error(cb) == EAI_INPROGRESS && std::chrono::steady_clock::now() < until) {
        const struct timespec ts = timeLeft(until);
        ::gai_suspend(list, 1, &ts);
    }
}

int collect(const addrinfo* ai, std::vector<std::string>* addresses) {
    for (; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN];
        const void* where = nullptr;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
            where = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6))
            where = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
        if (!where || !::inet_ntop(ai->ai_family, where, text, sizeof text)) continue;
        if (std::find(addresses->begin(), addresses->end(), text) == addresses->end()) addresses->push_back(text);
    }
    return addresses->empty() ? EAI_NODATA : 0;
}

}  // namespace

int QXNameLookup::Resolve(const char* host, int family, std::chrono::steady_clock::time_point until,
                          std::vector<std::string>* addresses) {
    addresses->clear();
    if (!host || !host[0]) return EAI_NONAME;
    releaseFinishedGivenUp();
    Pending* p = new (std::nothrow) Pending;
    if (!p) return EAI_MEMORY;
    try {
        p->name = host;
    } catch (...) {
        delete p;
        return EAI_MEMORY;
    }
    std::memset(&p->hints, 0, sizeof p->hints);
    p->hints.ai_family = family;
    p->hints.ai_socktype = SOCK_STREAM;
    std::memset(&p->cb, 0, sizeof p->cb);
    p->cb.ar_name = p->name.c_str();
    p->cb.ar_request = &p->hints;
    gaicb* list[1] = {&p->cb};
    int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (rc != 0) {
        delete p;
        return rc;
    }
    // An answer comes a moment before the resolver lets go of the look-up.
    for (;;) {
        waitFor(&p->cb, until);
        if (resolverLetGo(p)) break;
        if (std::chrono::steady_clock::now() >= until) {
            giveUp(p);
            return kTimedOut;
        }
        sched_yield();
    }
    rc = ::gai_error(&p->cb);
    if (rc == EAI_INPROGRESS || rc == EAI_CANCELED) {
        release(p);
        return kTimedOut;
    }
    if (rc == 0) {
        try {
            rc = collect(p->cb.ar_result, addresses);
        } catch (...) {
            addresses->clear();
            rc = EAI_MEMORY;
        }
    }
    release(p);
    return rc;
}
