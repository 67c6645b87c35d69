#include "QXNameLookup.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "QXCallDeadline.h"

namespace {

using Key = std::pair<std::string, int>;  // name, family

// One look-up: its thread writes the answer, and every caller that asked
// for the same name meanwhile reads it.
struct Lookup {
    Key key;
    std::string owner;  // whose share it takes
    bool done = false;
    int rc = EAI_AGAIN;
    std::vector<std::string> addresses;
};

// The look-ups running; never destroyed, as their threads may outlive the
// program's static objects.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // a look-up ended
    std::map<Key, std::shared_ptr<Lookup>> running;
    std::map<std::string, int> byOwner;  // owners with look-ups running
    int inAll = 0;
};

Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

// A thread still in the resolver when the library would be unloaded would
// return into nothing: the library stays loaded from the first look-up on
// (nothing to do where it is part of the program itself).
void keepLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self;
        if (::dladdr(reinterpret_cast<void*>(&keepLoaded), &self) == 0 || !self.dli_fname) return;
        ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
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

// The resolver's answer for name; flags AI_NUMERICHOST asks for no look-up.
int resolve(const char* name, int family, int flags, std::vector<std::string>* addresses) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &found);
    if (rc == 0) {
        try {
            rc = collect(found, addresses);
        } catch (...) {
            addresses->clear();
            rc = EAI_MEMORY;
        }
    }
    if (found) ::freeaddrinfo(found);
    return rc;
}

// The thread of one look-up.
void run(std::shared_ptr<Lookup> l) {
    std::vector<std::string> addresses;
    const int rc = resolve(l->key.first.c_str(), l->key.second, 0, &addresses);
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        l->rc = rc;
        l->addresses.swap(addresses);
        l->done = true;
        r.running.erase(l->key);
        auto owner = r.byOwner.find(l->owner);
        if (owner != r.byOwner.end() && --owner->second <= 0) r.byOwner.erase(owner);
        --r.inAll;
    }
    r.changed.notify_all();
}

// Under r.mutex: whether owner may start a look-up now.
bool roomFor(const Registry& r, const std::string& owner) {
    if (r.inAll >= QXNameLookup::kInAll) return false;
    if (owner.empty()) return true;
    auto it = r.byOwner.find(owner);
    return it == r.byOwner.end() || it->second < QXNameLookup::kPerOwner;
}

// Under r.mutex: the look-up started for owner; null when no thread could be
// started.
std::shared_ptr<Lookup> start(Registry& r, const Key& key, const std::string& owner) {
    std::shared_ptr<Lookup> l = std::make_shared<Lookup>();
    l->key = key;
    l->owner = owner;
    int& owners = r.byOwner[owner];
    try {
        r.running[key] = l;
        std::thread(run, l).detach();
    } catch (...) {
        r.running.erase(key);
        if (owners == 0) r.byOwner.erase(owner);
        return nullptr;
    }
    ++owners;
    ++r.inAll;
    return l;
}

// The look-up of key, joined or started, and its answer by `until`.
int lookUp(const Key& key, std::chrono::steady_clock::time_point until, std::vector<std::string>* addresses) {
    const std::string owner = QXCallDeadline::Owner();
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    std::shared_ptr<Lookup> l;
    // An owner whose share is taken waits for one of its look-ups to end.
    const bool ready = r.changed.wait_until(lock, until, [&] {
        auto it = r.running.find(key);
        if (it != r.running.end()) l = it->second;
        return l || roomFor(r, owner);
    });
    if (!ready) return QXNameLookup::kTimedOut;
    if (!l) l = start(r, key, owner);
    if (!l) return EAI_AGAIN;
    if (!r.changed.wait_until(lock, until, [&] { return l->done; })) return QXNameLookup::kTimedOut;
    *addresses = l->addresses;
    return l->rc;
}

}  // namespace

int QXNameLookup::Resolve(const char* host, int family, std::chrono::steady_clock::time_point until,
                          std::vector<std::string>* addresses) {
    addresses->clear();
    if (!host || !host[0]) return EAI_NONAME;
    // A numeric address needs no look-up.
    int rc = resolve(host, family, AI_NUMERICHOST, addresses);
    if (rc != EAI_NONAME) return rc;
    if (std::chrono::steady_clock::now() >= until) return kTimedOut;
    keepLoaded();
    try {
        rc = lookUp(Key(host, family), until, addresses);
    } catch (...) {
        rc = EAI_MEMORY;
    }
    if (rc != 0) addresses->clear();
    return rc;
}
