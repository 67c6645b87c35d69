// Threads kept for the cipher of large elements. Starting a thread costs
// from a third of a millisecond to more than one on a virtual machine (its
// stack is mapped, then unmapped at the join), as much as the CBC of 100 KB;
// a thread that is done waits here for the next work instead, and one that
// waited kIdleFor for nothing ends.
//
// At most kMaxKept threads wait at once; work posted while all are busy gets
// a new thread, which ends when its work does unless there is room to wait.
// Every thread started is joined, by the next post() once it has ended or by
// the destructor of the process's set (at exit, or when the library is
// unloaded), so no thread outlives the code it runs. A child of fork()
// starts with no thread: the parent's are not its own, and it leaves them.
#pragma once
#include <chrono>
#include <functional>

class QXXMLWorkerThreads {
public:
    static constexpr int kMaxKept = 2;
    static constexpr std::chrono::seconds kIdleFor{10};

    // Runs work on a waiting thread, or on a new one. work must not throw;
    // the caller learns of its end by its own means. False when no thread
    // can be had (or fork() could not be guarded): work was not run, and the
    // caller does it itself.
    static bool post(std::function<void()> work);

    // The threads waiting for work, and those not waiting and not ended:
    // running a work or on their way back to wait (tests).
    static int waiting();
    static int busy();
    // How long a thread waits for work before it ends, kIdleFor unless a
    // test sets it; waiting threads start their wait again with it.
    static void setIdleFor(std::chrono::milliseconds idle);
};
