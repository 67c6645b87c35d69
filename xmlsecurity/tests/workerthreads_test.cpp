// The threads kept for large element encryptions: a thread that is done runs
// the next work, work posted while all are busy gets a thread of its own, no
// more than kMaxKept wait, a thread that waited too long ends and the next
// post still runs, and a child of fork() runs its work on its own thread.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QXXMLWorkerThreads.h"

namespace {

using namespace std::chrono_literals;

// The thread that ran one posted work.
std::thread::id runOnce() {
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> id = ran.get_future();
    EXPECT_TRUE(QXXMLWorkerThreads::post([&ran] { ran.set_value(std::this_thread::get_id()); }));
    EXPECT_EQ(id.wait_for(10s), std::future_status::ready);
    return id.get();
}

// Waits until no thread is busy: each has gone back to waiting (which it
// does just after its work has said it is done) or has ended. With want,
// also until want threads wait.
bool settles(int want = -1) {
    for (int i = 0; i < 10000; ++i) {
        if (QXXMLWorkerThreads::busy() == 0 && (want < 0 || QXXMLWorkerThreads::waiting() == want)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Work that holds its thread until released, after telling it started.
class Gate {
public:
    std::function<void()> work() {
        return [this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_started;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        };
    }
    bool waitStarted(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this, n] { return m_started >= n; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_open = false;
};

// Each case starts with every thread waiting or ended: a thread of the case
// before may still be on its way back to wait.
class WorkerThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(settles()); }
};

TEST_F(WorkerThreads, ThreadIsKeptForTheNextWork) {
    const std::thread::id first = runOnce();
    ASSERT_TRUE(settles());
    ASSERT_GE(QXXMLWorkerThreads::waiting(), 1);
    EXPECT_EQ(runOnce(), first);
    EXPECT_NE(first, std::this_thread::get_id());
}

// All kMaxKept + 3 works run at once (each waits for the others), so each
// has a thread; afterwards only kMaxKept stay.
TEST_F(WorkerThreads, BusyThreadsGetCompanyAndOnlyAFewStay) {
    const int n = QXXMLWorkerThreads::kMaxKept + 3;
    Gate gate;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(QXXMLWorkerThreads::post(gate.work()));
    EXPECT_TRUE(gate.waitStarted(n));
    EXPECT_EQ(QXXMLWorkerThreads::waiting(), 0);
    gate.open();
    EXPECT_TRUE(settles(QXXMLWorkerThreads::kMaxKept));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(QXXMLWorkerThreads::waiting(), QXXMLWorkerThreads::kMaxKept);
}

TEST_F(WorkerThreads, IdleThreadEndsAndTheNextPostStillRuns) {
    QXXMLWorkerThreads::setIdleFor(30ms);
    runOnce();
    runOnce();
    EXPECT_TRUE(settles(0));
    QXXMLWorkerThreads::setIdleFor(QXXMLWorkerThreads::kIdleFor);
    runOnce();
    EXPECT_TRUE(settles(1));
}

// The parent keeps a thread waiting; in the child that thread does not
// exist, and work posted there must still run.
TEST_F(WorkerThreads, ChildOfForkRunsItsOwnWork) {
    runOnce();
    ASSERT_TRUE(settles());
    ASSERT_GE(QXXMLWorkerThreads::waiting(), 1);
    const int parentWaiting = QXXMLWorkerThreads::waiting();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (QXXMLWorkerThreads::waiting() != 0) _exit(2);
        std::promise<void> ran;
        std::future<void> done = ran.get_future();
        if (!QXXMLWorkerThreads::post([&ran] { ran.set_value(); })) _exit(3);
        _exit(done.wait_for(10s) == std::future_status::ready ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(QXXMLWorkerThreads::waiting(), parentWaiting);
}

}  // namespace
