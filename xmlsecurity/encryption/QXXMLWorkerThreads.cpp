#include "QXXMLWorkerThreads.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Worker {
    std::thread thread;
    std::function<void()> work;  // the next work; empty while it waits
    std::condition_variable wake;
    bool ended = false;  // out of its loop: to be joined
};

class Threads {
public:
    Threads();
    ~Threads();

    bool post(std::function<void()>& work);
    int waiting();
    int busy();
    void setIdleFor(std::chrono::milliseconds idle);

private:
    void loop(Worker* w);
    // Takes the threads that ended out of the set, to be joined unlocked.
    void takeEnded(std::vector<std::unique_ptr<Worker>>& ended);
    void forgetWaiting(Worker* w);
    static void join(std::vector<std::unique_ptr<Worker>>& workers);

    static void beforeFork();
    static void afterForkParent();
    static void afterForkChild();

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_all;  // every thread not yet joined
    std::vector<Worker*> m_waiting;
    std::chrono::milliseconds m_idleFor = QXXMLWorkerThreads::kIdleFor;
    bool m_closing = false;
    bool m_forkSafe = false;  // the fork handlers are in place
};

Threads& threads() {
    static Threads set;
    return set;
}

Threads::Threads() {
    // The set's lock is held across fork(), so that the child finds it free
    // and its state whole. Without that guard no thread is started.
    m_forkSafe = pthread_atfork(&Threads::beforeFork, &Threads::afterForkParent, &Threads::afterForkChild) == 0;
}

Threads::~Threads() {
    std::vector<std::unique_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_waiting.clear();
        for (auto& w : m_all) w->wake.notify_one();
        all.swap(m_all);
    }
    join(all);
}

void Threads::beforeFork() { threads().m_mutex.lock(); }

void Threads::afterForkParent() { threads().m_mutex.unlock(); }

// The child has none of the parent's threads: their records are left as
// they are, never joined (a join would wait for a thread that is not there).
void Threads::afterForkChild() {
    Threads& t = threads();
    for (auto& w : t.m_all) w.release();
    t.m_all.clear();
    t.m_waiting.clear();
    t.m_mutex.unlock();
}

void Threads::join(std::vector<std::unique_ptr<Worker>>& workers) {
    for (auto& w : workers) {
        if (w->thread.joinable()) w->thread.join();
    }
    workers.clear();
}

void Threads::takeEnded(std::vector<std::unique_ptr<Worker>>& ended) {
    auto firstEnded = std::stable_partition(m_all.begin(), m_all.end(), [](const std::unique_ptr<Worker>& w) { return !w->ended; });
    std::move(firstEnded, m_all.end(), std::back_inserter(ended));
    m_all.erase(firstEnded, m_all.end());
}

void Threads::forgetWaiting(Worker* w) {
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), w), m_waiting.end());
}

bool Threads::post(std::function<void()>& work) {
    if (!m_forkSafe) return false;
    std::vector<std::unique_ptr<Worker>> ended;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        takeEnded(ended);
        if (!m_waiting.empty()) {
            Worker* w = m_waiting.back();
            m_waiting.pop_back();
            w->work = std::move(work);
            w->wake.notify_one();
            started = true;
        } else {
            // Started with the lock held: the thread's first look at its
            // record waits until the record is whole.
            std::unique_ptr<Worker> w(new Worker);
            w->work = std::move(work);
            Worker* raw = w.get();
            m_all.push_back(std::move(w));
            try {
                raw->thread = std::thread(&Threads::loop, this, raw);
                started = true;
            } catch (const std::system_error&) {
                m_all.pop_back();
            }
        }
    }
    join(ended);
    return started;
}

void Threads::loop(Worker* w) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (w->work) {
            std::function<void()> work = std::move(w->work);
            w->work = nullptr;
            lock.unlock();
            work();
            work = nullptr;  // what it holds goes before the thread waits
            lock.lock();
            if (m_closing || m_waiting.size() >= static_cast<size_t>(QXXMLWorkerThreads::kMaxKept)) break;
            m_waiting.push_back(w);
            continue;
        }
        if (m_closing) break;
        // A wake with nothing to do (a new idle time, or none at all) starts
        // the wait again.
        if (w->wake.wait_for(lock, m_idleFor) == std::cv_status::timeout && !w->work && !m_closing) {
            forgetWaiting(w);
            break;
        }
    }
    w->ended = true;
}

int Threads::waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_waiting.size());
}

int Threads::busy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto alive = std::count_if(m_all.begin(), m_all.end(), [](const std::unique_ptr<Worker>& w) { return !w->ended; });
    return static_cast<int>(alive) - static_cast<int>(m_waiting.size());
}

void Threads::setIdleFor(std::chrono::milliseconds idle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idleFor = idle;
    for (Worker* w : m_waiting) w->wake.notify_one();
}

}  // namespace

bool QXXMLWorkerThreads::post(std::function<void()> work) { return threads().post(work); }

int QXXMLWorkerThreads::waiting() { return threads().waiting(); }

int QXXMLWorkerThreads::busy() { return threads().busy(); }

void QXXMLWorkerThreads::setIdleFor(std::chrono::milliseconds idle) { threads().setIdleFor(idle); }
